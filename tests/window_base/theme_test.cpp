// The shipped theme against what the program asks of it: every picture and
// face key the code names (and those of the pages, which the design lists),
// and picture sizes that fit the layouts built from them.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "common/theme_store.h"
#include "common/image_util.h"

namespace {

// What the main frame, the pages and the results browser read; the controls
// name theirs in code, found by ScanSources below.
const char* const kDesignPictures[] = {
    "image/base/bg.png",
    "image/base/big-normal.png",
    "image/base/big-current.png",
    "image/base/big-pressed.png",
    "image/content/all-normal.png",
    "image/content/all-pressed.png",
    "image/content/photo-normal.png",
    "image/content/photo-pressed.png",
    "image/content/media-normal.png",
    "image/content/media-pressed.png",
    "image/content/document-normal.png",
    "image/content/document-pressed.png",
    "image/base/disk.png",
    "image/base/usb.png",
    "image/base/search.png",
    "image/base/file-20.png",
    "image/base/folder-20.png",
    "image/titlebar/close_normal.png",
    "image/titlebar/close_hover.png",
    "image/titlebar/close_pressed.png",
    "image/titlebar/minimize_normal.png",
    "image/titlebar/minimize_hover.png",
    "image/titlebar/minimize_pressed.png",
    "image/titlebar/setting-normal.png",
    "image/titlebar/setting-current.png",
    "image/titlebar/setting-pressed.png",
    "image/toolbar/home-normal.png",
    "image/toolbar/home-current.png",
    "image/toolbar/home-pressed.png",
    "image/toolbar/help-normal.png",
    "image/toolbar/help-current.png",
    "image/toolbar/help-pressed.png",
    "image/dialog/dialog_bg.png",
    "application/application.png",
};

// These are keys the pages build or read in ways the source scan cannot find. They are merged with
// the scanned keys before the check.
const char* const kDesignKeys[] = {
    "/face/titlewindow",
    "/face/toolwindow",
    "/face/toolwindow/home-button",
    "/face/toolwindow/home-button/textcolour",
    "/face/toolwindow/home-button/textsize",
    "/face/toolwindow/textcolour",
    "/face/toolwindow/logo",
    "/face/toolwindow/titletext",
    "/face/toolwindow/titlefont",
    "/face/base-button/big-button-crop",
    "/face/base-button/big-button-crop/textcolour",
    "/face/type-window/check-button",
    "/face/type-window/check-button/textcolour",
    "/face/type-window/type-text/font",
    "/face/type-window/tiptext/font",
    "/face/type-window/tiptext/colour",
    "/face/type-window/tiptext/rect",
    "/face/partition-window/paint-color/client-rect-line",
    "/face/partition-window/paint-color/drive-partition/light-rect",
    "/face/partition-window/paint-color/drive-partition/deep-rect",
    "/face/partition-window/paint-color/erase-line",
    "/face/partition-window/hyperlink/textcolour",
    "/face/partition-window/import-file",
    "/face/partition-window/disk-radio-button/selected-pen",
    "/face/partition-window/disk-radio-button/selected-brush",
    "/face/partition-window/disk-radio-button/used-pen",
    "/face/file-window/progress",
    "/face/file-window/progress/gauge",
    "/face/file-window/preview-window",
    "/face/file-window/list-window",
};

// Every picture name and face key written as a literal in the program's sources.
void ScanSources(std::set<std::string>& pictures, std::set<std::string>& keys)
{
    // Matches a double-quoted literal that starts with image/ or application/ and ends in .png;
    // group 1 holds the name without its quotes. The key pattern works the same way for literals
    // that start with /face/. A name built by joining strings never matches, which is why the
    // design lists exist.
    const std::regex picture(R"re("((?:image|application)/[A-Za-z0-9_./-]+\.png)")re");
    const std::regex key(R"re("(/face/[A-Za-z0-9_/-]+)")re");
    // Walks every file under NORVANE_SOURCE_DIR's src folder; only .cpp and .h files are read.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(NORVANE_SOURCE_DIR "/src")) {
        std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h")
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        // Each file is read whole into one string so the regex can run across all of it.
        text << file.rdbuf();
        std::string source = text.str();
        // The sets drop duplicates, so a name written in many files is checked once.
        for (std::sregex_iterator it(source.begin(), source.end(), picture), end; it != end; ++it)
            pictures.insert((*it)[1]);
        for (std::sregex_iterator it(source.begin(), source.end(), key), end; it != end; ++it)
            keys.insert((*it)[1]);
    }
}

TEST(ShippedTheme, HasEveryPictureAndKeyThatIsAskedFor)
{
    // The sets start from the design lists; a name that is both listed and found in the sources is
    // checked once.
    std::set<std::string> pictures(std::begin(kDesignPictures), std::end(kDesignPictures));
    std::set<std::string> keys(std::begin(kDesignKeys), std::end(kDesignKeys));
    ScanSources(pictures, keys);

    for (const std::string& name : pictures) {
        // Every picture must load through ThemeBitmap. A missing one is reported by name and the
        // loop goes on, so one run lists all the gaps.
        wxBitmap bitmap = ThemeBitmap(name);
        EXPECT_TRUE(bitmap.IsOk()) << "missing picture " << name;
    }
    for (const std::string& name : keys)
        EXPECT_NE(FaceLookup(wxString::FromUTF8(name)), nullptr) << "missing face key " << name;
}

// A missing picture gives 0x0 instead of stopping the test, so the size checks below still run and
// fail on their comparisons.
wxSize PictureSize(const char* name)
{
    wxBitmap bitmap = ThemeBitmap(name);
    return bitmap.IsOk() ? bitmap.GetSize() : wxSize(0, 0);
}

// Measures text in the default GUI face at the given point size, bold if asked. The 8x8 bitmap
// only gives the memory DC something to select; its size has no effect on the measurement.
wxSize TextSize(const wxString& text, int points, bool bold)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(points);
    if (bold)
        font.MakeBold();
    wxBitmap canvas(8, 8);
    wxMemoryDC dc(canvas);
    dc.SetFont(font);
    return dc.GetTextExtent(text);
}

// "Ag" has both a rising and a descending letter, so its height is a full line in the default GUI
// font.
int DefaultTextHeight()
{
    return TextSize("Ag", wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize(), false).y;
}

TEST(ShippedTheme, StripsAndTitleBarFitTheFrame)
{
    wxSize frame = PictureSize("image/base/bg.png");
    wxRect title = FaceRect("/face/titlewindow");
    int toolbar = FaceHeight("/face/toolwindow");
    ASSERT_GT(title.height, 0);
    ASSERT_GT(toolbar, 0);
    // The title strip and the toolbar together must use less than half the background's height.
    // For a background 600 high, they must end above row 300.
    EXPECT_LT(title.y + title.height + toolbar, frame.y / 2) << "the pages need the rest";

    int buttons = 0;
    for (const char* name : {"image/titlebar/close_normal.png", "image/titlebar/minimize_normal.png",
                             "image/titlebar/setting-normal.png"}) {
        wxSize size = PictureSize(name);
        EXPECT_LE(size.y, title.height) << name;
        // Each button adds its width plus the one-pixel gap the title bar leaves between buttons.
        // Each one must also be no taller than the title strip.
        buttons += size.x + 1;
    }
    // The three buttons and their gaps must take under a quarter of the frame width. Below, the
    // hover and pressed pictures of each family must match its normal size, so a change of state
    // never resizes the button.
    EXPECT_LT(buttons, frame.x / 4);
    // Every state of a family has the size of its normal picture.
    for (const char* family : {"image/titlebar/close_", "image/titlebar/minimize_"})
        for (const char* state : {"hover", "pressed"})
            EXPECT_EQ(PictureSize((std::string(family) + state + ".png").c_str()),
                      PictureSize((std::string(family) + "normal.png").c_str()));
}

TEST(ShippedTheme, ToolbarContentFitsItsStrip)
{
    wxSize frame = PictureSize("image/base/bg.png");
    int toolbar = FaceHeight("/face/toolwindow");
    wxPoint logo = FacePosition("/face/toolwindow/logo");
    // The logo is taken as 48 pixels square; it must end inside the toolbar, and the title text
    // must start to its right.
    EXPECT_LE(logo.y + 48, toolbar);

    // Home and Help: icon, gap, caption and the 10 spare pixels below it.
    FaceValue* home = FaceLookup("/face/toolwindow/home-button");
    ASSERT_NE(home, nullptr);
    wxSize icon = PictureSize("image/toolbar/home-normal.png");
    EXPECT_EQ(PictureSize("image/toolbar/help-normal.png"), icon);
    int caption = TextSize("Home", FaceTextSize("/face/toolwindow/home-button/textsize"), false).y;
    // Stacks, from the button's top: the icon's height, home->height as the gap, the caption's
    // line and 10 spare pixels. The total must not pass the toolbar's bottom.
    EXPECT_LE(home->y + icon.y + home->height + caption + 10, toolbar);
    // The two icons, side by side, plus 2 pixels must fit between the home button's left edge and
    // the frame's width.
    EXPECT_LE(home->x + 2 * icon.x + 2, frame.x);

    // The product name sits in the band and clear of the buttons.
    wxPoint title = FacePosition("/face/toolwindow/titletext");
    wxSize name = TextSize("Norvane Photo Recovery", FaceTextSize("/face/toolwindow/titlefont"), true);
    // The product name is measured in bold at the theme's title size. It must fit in the band's
    // height and end left of the home button.
    EXPECT_LE(title.y + name.y, toolbar);
    EXPECT_LT(title.x + name.x, home->x);
    EXPECT_GE(title.x, logo.x + 48);
}

TEST(ShippedTheme, CategoryCardsAndNextButtonFitThePage)
{
    wxSize frame = PictureSize("image/base/bg.png");
    // The page gets what is left below the title strip and the toolbar; GetBottom is the last row,
    // so 1 more is taken off. For example, a frame 600 high with a title bottom of 29 and a
    // toolbar of 80 leaves 600 - 29 - 1 - 80 = 490.
    int page_height = frame.y - FaceRect("/face/titlewindow").GetBottom() - 1 - FaceHeight("/face/toolwindow");
    wxSize card = PictureSize("image/content/all-normal.png");
    for (const char* name : {"photo", "media", "document"}) {
        // Every category picture, normal and pressed, must have the All card's size, because the
        // layout uses one card size for all four.
        EXPECT_EQ(PictureSize((std::string("image/content/") + name + "-normal.png").c_str()), card) << name;
        EXPECT_EQ(PictureSize((std::string("image/content/") + name + "-pressed.png").c_str()), card) << name;
    }
    // The page puts the last card at 3w + 100; the caption is drawn at y 164 inside.
    EXPECT_LE(3 * card.x + 100 + card.x, frame.x);
    // The card caption is bold at the type-text size and starts at y 164, so it needs 164 + its
    // height to fit within the card.
    int caption = TextSize("Document", FaceTextSize("/face/type-window/type-text/font"), true).y;
    EXPECT_LE(164 + caption, card.y);

    int top = FacePosition("/face/type-window/check-button").y;
    // The Next button sits 10 pixels above the page bottom. The cards, which start at the check
    // button's y, must end above its top.
    int next_y = page_height - PictureSize("image/base/big-normal.png").y - 10;
    EXPECT_LT(top + card.y, next_y);
    int tip = FaceRect("/face/type-window/tiptext/rect").y;
    // The tip line's top plus its text height must stay at or above the cards' top.
    EXPECT_LE(tip + TextSize("To get started", FaceTextSize("/face/type-window/tiptext/font"), false).y, top);
}

TEST(ShippedTheme, BigButtonSlicesAndCaptionFitItsPicture)
{
    wxSize big = PictureSize("image/base/big-normal.png");
    EXPECT_EQ(PictureSize("image/base/big-current.png"), big);
    EXPECT_EQ(PictureSize("image/base/big-pressed.png"), big);
    wxRect crop = FaceRect("/face/base-button/big-button-crop");
    // The crop must leave a left edge (x > 0), a middle slice (width > 0) and a right edge. This
    // matches a picture that is stretched through its middle.
    EXPECT_GT(crop.x, 0);
    EXPECT_GT(crop.width, 0);
    EXPECT_GT(big.x - crop.x - crop.width, 0) << "a right edge is left";
    // The pages caption it in bold at the theme's size or at 14 points.
    for (int points : {crop.height, 14}) {
        int caption = TextSize("Recover", points, true).y;
        EXPECT_LE(crop.y + caption, big.y) << points;
        // The space above the caption (crop.y) and the space below it (big.y - caption - crop.y)
        // may differ by at most 6. For a picture 40 high, a caption 16 high and a crop.y of 12,
        // both are 12.
        EXPECT_LE(std::abs(crop.y - (big.y - caption - crop.y)), 6) << "roughly centred at " << points;
    }
}

TEST(ShippedTheme, DriveCardRoomForCaptionAndUsageBar)
{
    wxSize disk = PictureSize("image/base/disk.png");
    // The drive card is the disk picture plus 16 pixels. Its caption starts at y 4, and the usage
    // bar's frame starts 34 above the card's bottom.
    int card_height = disk.y + 16;
    // Caption at y 4, bar frame from height - 34, 18 high.
    EXPECT_LE(4 + DefaultTextHeight(), card_height - 34);
    EXPECT_LE(disk.x + 10 + 4 + 180, disk.x + 200);
    // The file and folder pictures in the results list must be exactly 20x20, while the USB and
    // search pictures need only be at least 20 wide.
    EXPECT_EQ(PictureSize("image/base/file-20.png"), wxSize(20, 20));
    EXPECT_EQ(PictureSize("image/base/folder-20.png"), wxSize(20, 20));
    EXPECT_GE(PictureSize("image/base/usb.png").x, 20);
    EXPECT_GE(PictureSize("image/base/search.png").x, 20);
}

TEST(ShippedTheme, AboutDialogLayoutFitsItsPicture)
{
    wxSize dialog = PictureSize("image/dialog/dialog_bg.png");
    wxSize close = PictureSize("image/titlebar/close_normal.png");
    // The close button is placed at y 2 and must end by y 36, where the logo starts.
    EXPECT_LE(2 + close.y, 36) << "caption buttons above the logo";
    EXPECT_LE(36 + 80, 120);
    int line = DefaultTextHeight();
    EXPECT_LE(120 + line, 150);
    EXPECT_LE(150 + line, 190);
    // The Ok button, 40 from the bottom, stays below the link.
    int ok_height = TextSize("Ok", 10, true).y + 8;
    // The Ok button's top is the dialog height less 40 and less its own height, which is the bold
    // 10-point text plus 8. It must lie below the link line, which ends at 190 plus one line.
    EXPECT_GT(dialog.y - 40 - ok_height, 190 + line);
    EXPECT_GE(dialog.x, TextSize("Norvane Photo Recovery 1.0.20", 10, false).x + 40);
}

TEST(ShippedTheme, ResultsPanesFitTheFoundFilesPage)
{
    wxSize frame = PictureSize("image/base/bg.png");
    wxRect list = FaceRect("/face/file-window/list-window");
    wxRect preview = FaceRect("/face/file-window/preview-window");
    // The splitter is the page width less 4; the tree keeps 240 pixels and the sash a few.
    EXPECT_LE(list.width + preview.width, frame.x - 4 - 240 - 6);
    // The list pane must be taller than 24 pixels, and the progress gauge must have a height.
    EXPECT_GT(list.height, 24);
    EXPECT_GT(FaceHeight("/face/file-window/progress/gauge"), 0);
}

} // namespace
