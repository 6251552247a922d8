/*
 * Tests the stored language number and its mapping to the toolkit's language codes. The fixture
 * points HOME and XDG_CONFIG_HOME into a fresh temporary folder, so GetLanguageFilePath and the
 * files read and written by each test stay inside it.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <wx/intl.h>

#include "common/language.h"
#include "common/product_info.h"
#include "support/temp_folder.h"

namespace {

class LanguageTest : public testing::Test {
protected:
    TempFolder home_;
    // Members are initialised in declaration order, so home_ must be declared before these so that
    // it exists when its path goes into HOME.
    ScopedEnv home_env_{"HOME", home_.path()};
    ScopedEnv config_env_{"XDG_CONFIG_HOME", home_ / "config"};

    std::string FileText()
    {
        // Binary mode compares the exact bytes, including whether a line break is present.
        std::ifstream file(std::string(GetLanguageFilePath().utf8_str()), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void WriteFile(const std::string& text)
    {
        std::ofstream(std::string(GetLanguageFilePath().utf8_str()), std::ios::binary) << text;
    }
};

}  // namespace

TEST_F(LanguageTest, FirstStartWritesEnglish)
{
    // With no file yet, ReadLanguage returns 58 and also writes it, as FileText shows.
    EXPECT_EQ(ReadLanguage(), 58);
    EXPECT_EQ(FileText(), "58");  // digits only, no line break
    EXPECT_EQ(ToolkitLanguage(58), wxLANGUAGE_ENGLISH);
}

// Reading follows strtol: leading spaces are skipped and trailing text is ignored. No digits at
// all gives 0, and numbers with no menu entry map to wxLANGUAGE_DEFAULT.
TEST_F(LanguageTest, StoredTextIsReadLikeStrtol)
{
    struct Case {
        const char* text;
        int number;
        int toolkit;
    } cases[] = {
        {"80\n", 80, wxLANGUAGE_FRENCH},
        {"  112", 112, wxLANGUAGE_JAPANESE},
        {"", 0, wxLANGUAGE_DEFAULT},
        {"fr", 0, wxLANGUAGE_DEFAULT},
        {"12345678999", 12345678, wxLANGUAGE_DEFAULT},  // only the first 8 bytes count
    };
    for (const Case& c : cases) {
        WriteFile(c.text);
        EXPECT_EQ(ReadLanguage(), c.number) << c.text;
        EXPECT_EQ(ToolkitLanguage(ReadLanguage()), c.toolkit) << c.text;
    }
    WriteLanguage(89);
    EXPECT_EQ(FileText(), "89");
    EXPECT_EQ(ReadLanguage(), 89);
}

TEST_F(LanguageTest, EveryMenuEntryMapsToItsToolkitLanguageAndBack)
{
    const std::vector<LanguageChoice>& choices = LanguageChoices();
    ASSERT_EQ(choices.size(), 7u);
    // The menu order is not numeric; each entry's number must round-trip through ToolkitLanguage
    // and LanguageNumber.
    const int menu_order[] = {46, 47, 89, 58, 80, 110, 112};
    const int toolkit[] = {wxLANGUAGE_CHINESE_SIMPLIFIED, wxLANGUAGE_CHINESE_TRADITIONAL, wxLANGUAGE_GERMAN,
                           wxLANGUAGE_ENGLISH, wxLANGUAGE_FRENCH, wxLANGUAGE_ITALIAN, wxLANGUAGE_JAPANESE};
    for (size_t i = 0; i < choices.size(); ++i) {
        EXPECT_EQ(choices[i].number, menu_order[i]);
        EXPECT_EQ(ToolkitLanguage(choices[i].number), toolkit[i]) << choices[i].label;
        EXPECT_EQ(LanguageNumber(toolkit[i]), choices[i].number);
    }
    EXPECT_STREQ(choices[4].label, "Fran\xC3\xA7" "ais");
    EXPECT_EQ(ToolkitLanguage(0), wxLANGUAGE_DEFAULT);
    EXPECT_EQ(LanguageNumber(wxLANGUAGE_DEFAULT), 0);
}

TEST_F(LanguageTest, ApplyLanguageReplacesTheLocale)
{
    wxLocale* locale = nullptr;
    // Given null, ApplyLanguage creates the locale, and the next call replaces it through the same
    // pointer; the test deletes the last one.
    ApplyLanguage(locale, 80);
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(locale->GetLanguage(), wxLANGUAGE_FRENCH);
    ApplyLanguage(locale, 58);
    EXPECT_EQ(locale->GetLanguage(), wxLANGUAGE_ENGLISH);
    delete locale;
}
