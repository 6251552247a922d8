/*
 * Tests LoadFace, which reads an XML file into a table keyed by element path, such as "/face/a",
 * with x, y, width and height taken from attributes. It also tests the readers that turn an entry
 * into a rectangle, point, size or colour. Reloading replaces entries in place, and a parse error
 * keeps what was read before it.
 */
#include <gtest/gtest.h>

#include "common/theme_store.h"
#include "support/temp_folder.h"

// The store is process-wide: each test uses element names of its own.

TEST(ThemeStore, AttributeRules)
{
    TempFolder folder;
    std::string path = folder.write("face.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<face>
  <a x="1"/>
  <rule-all x="10" y="20" width="30" height="40"/>
  <rule-h h="7"/>
  <rule-size size="9" x="  -12px"/>
  <rule-nodigits x="abc" y="+5"/>
  <rule-group>
    <inner x="3" y="4">ignored text</inner>
  </rule-group>
  <rule-both width="2"><child height="8"/></rule-both>
</face>)");
    // LoadFace returns 0 here, also returns 0 after a parse error, and returns -1 for a missing
    // file.
    ASSERT_EQ(LoadFace(path), 0);

    // size sets height, as h does. Numbers are read after leading spaces and stop at the first
    // non-digit, so "-12px" gives -12, "abc" gives 0 and "+5" gives 5. Element text is ignored,
    // and an element with both attributes and children gets an entry of its own as well as its
    // children's.
    struct Case {
        const char* key;
        FaceValue value;
    } cases[] = {
        {"/face/a", {1, 0, 0, 0}},
        {"/face/rule-all", {10, 20, 30, 40}},
        {"/face/rule-h", {0, 0, 0, 7}},
        {"/face/rule-size", {-12, 0, 0, 9}},
        {"/face/rule-nodigits", {0, 5, 0, 0}},
        {"/face/rule-group/inner", {3, 4, 0, 0}},
        {"/face/rule-both", {0, 0, 2, 0}},
        {"/face/rule-both/child", {0, 0, 0, 8}},
    };
    for (const Case& c : cases) {
        FaceValue* value = FaceLookup(c.key);
        ASSERT_NE(value, nullptr) << c.key;
        EXPECT_EQ(value->x, c.value.x) << c.key;
        EXPECT_EQ(value->y, c.value.y) << c.key;
        EXPECT_EQ(value->width, c.value.width) << c.key;
        EXPECT_EQ(value->height, c.value.height) << c.key;
    }
    // An element with only children has no entry of its own; neither has the root.
    EXPECT_EQ(FaceLookup("/face/rule-group"), nullptr);
    EXPECT_EQ(FaceLookup("/face"), nullptr);
    EXPECT_EQ(FaceLookup("/face/A"), nullptr);  // keys are case-sensitive
}

TEST(ThemeStore, LaterElementsReplaceEarlierOnes)
{
    TempFolder folder;
    ASSERT_EQ(LoadFace(folder.write("first.xml", R"(<face><later x="1" y="2" width="3" height="4"/></face>)")), 0);
    FaceValue* first = FaceLookup("/face/later");
    ASSERT_NE(first, nullptr);

    ASSERT_EQ(LoadFace(folder.write("second.xml", R"(<face><later x="5"/><later y="6"/></face>)")), 0);
    FaceValue* value = FaceLookup("/face/later");
    EXPECT_EQ(value, first);  // replaced in place: pointers held by windows stay valid
    // The second <later> wholly replaces the first: x is back to 0, y is 6 and height is 0.
    EXPECT_EQ(value->x, 0);
    EXPECT_EQ(value->y, 6);
    EXPECT_EQ(value->height, 0);
}

TEST(ThemeStore, ParseErrorKeepsWhatCameBefore)
{
    TempFolder folder;
    // Well past one 1024-byte read, so the error lies in a later piece.
    std::string text = "<face>\n";
    for (int i = 0; i < 100; ++i)
        text += "  <err-before-" + std::to_string(i) + " x=\"" + std::to_string(i) + "\"/>\n";
    text += "  <err-broken x=\"1\"></wrong>\n  <err-after x=\"1\"/>\n</face>\n";
    ASSERT_GT(text.size(), 2048u);

    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadFace(folder.write("broken.xml", text)), 0);
    std::string error = testing::internal::GetCapturedStderr();

    EXPECT_NE(error.find("mismatched tag at line 102 ->"), std::string::npos) << error;
    ASSERT_NE(FaceLookup("/face/err-before-99"), nullptr);
    EXPECT_EQ(FaceLookup("/face/err-before-99")->x, 99);
    // The broken element's opening tag was read before the error, so it keeps its entry;
    // err-after, past the error, gets none.
    EXPECT_NE(FaceLookup("/face/err-broken"), nullptr);
    EXPECT_EQ(FaceLookup("/face/err-after"), nullptr);

    EXPECT_EQ(LoadFace(folder / "missing.xml"), -1);
}

TEST(ThemeStore, ValueForms)
{
    TempFolder folder;
    ASSERT_EQ(LoadFace(folder.write("forms.xml",
                                    R"(<face><form-colour x="255" y="300" width="-1" height="128"/></face>)")),
              0);
    EXPECT_EQ(FaceRect("/face/form-colour"), wxRect(255, 300, -1, 128));
    EXPECT_EQ(FacePosition("/face/form-colour"), wxPoint(255, 300));
    EXPECT_EQ(FaceHeight("/face/form-colour"), 128);
    // FaceTextSize reads height, just as FaceHeight does.
    EXPECT_EQ(FaceTextSize("/face/form-colour"), 128);
    // Low 8 bits of each integer.
    EXPECT_EQ(FaceColour("/face/form-colour"), wxColour(255, 44, 255, 255));
    // x, y and width give red, green and blue: 300 wraps to 44 and -1 to 255. Here height 128 is
    // the alpha, while FaceColour keeps 255.
    EXPECT_EQ(FaceColourAlpha("/face/form-colour"), wxColour(255, 44, 255, 128));

    // Absent keys read as zeros.
    EXPECT_EQ(FaceRect("/face/form-absent"), wxRect());
    EXPECT_EQ(FaceTextSize("/face/form-absent"), 0);
    EXPECT_EQ(FaceColour("/face/form-absent"), wxColour(0, 0, 0));
}
