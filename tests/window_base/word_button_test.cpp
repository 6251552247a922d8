// Faces and backgrounds of the word buttons: the face follows the caption,
// and the piece of page background under a button is cut only when the
// button's rectangle changes.
#include <memory>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "gui_helpers.h"
#include "window/base/ux_bottom_word_button.h"
#include "window/base/ux_word_button.h"

namespace {

// Lets a test look at the composed face and paint the background band.
class InspectedWordButton : public UxWordButton {
public:
    // Returns element 3 of the protected normal_bitmap_, which these tests read as the composed
    // normal face.
    const wxBitmap& NormalFace() const { return normal_bitmap_[3]; }
    // Draws only the background band into a bitmap of the button's size, so a test can read the
    // band's pixels and count its cuts.
    wxImage PaintedBackground()
    {
        wxBitmap canvas(GetSize());
        wxMemoryDC dc(canvas);
        DrawBackground(dc);
        // The bitmap is taken out of the memory DC before conversion, because a bitmap still
        // selected into a DC cannot be used on its own.
        dc.SelectObject(wxNullBitmap);
        return canvas.ConvertToImage();
    }
};

class InspectedBottomButton : public UxBottomWordButton {
public:
    const wxBitmap& NormalFace() const { return normal_bitmap_[3]; }
};

// The same bold default font scaled by 1.4 on every call, so caption widths measured in one test
// compare exactly.
wxFont CaptionFont()
{
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold().Scaled(1.4f);
}

class WordButtonTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The page shows a coordinate picture. The band tests read the red and green of a pixel as
        // its x and y (low 8 bits), which tells which part of the page a band was cut from.
        frame_ = std::make_unique<TestFrame>(CoordinateBitmap(wxSize(640, 420)));
        // crop_.x and crop_.width mark the middle column between the picture's fixed edges;
        // crop_.y is handed on as the caption's y.
        crop_ = FaceRect("/face/base-button/big-button-crop");
        picture_ = ThemeBitmap("image/base/big-normal.png");
        ASSERT_TRUE(picture_.IsOk());
        button_ = new InspectedWordButton;
        button_->Create(frame_->Page(), 7, wxPoint(30, 200));
        button_->SetBitmaps(picture_, crop_.x, crop_.width, ThemeBitmap("image/base/big-current.png"),
                            ThemeBitmap("image/base/big-pressed.png"));
        // The band under the button is cut from this page background.
        button_->SetBackgroundBitmap(frame_->Page()->Background());
        button_->SetTextY(crop_.y);
    }
    void TearDown() override { frame_.reset(); }

    int CaptionWidth(const wxString& caption) { return button_->GetTextExtent(caption).x; }

    std::unique_ptr<TestFrame> frame_;
    wxRect crop_;
    wxBitmap picture_;
    InspectedWordButton* button_ = nullptr;
};

// The button's width is left edge + caption width + right edge. A new caption, longer or shorter
// ("Ok"), changes the width by exactly the change in caption width.
TEST_F(WordButtonTest, CaptionChangeResizesByExactlyTheCaptionWidthChange)
{
    int right_width = picture_.GetWidth() - crop_.x - crop_.width;
    button_->SetCaption("Next", CaptionFont());
    wxSize short_size = button_->GetSize();
    int short_caption = CaptionWidth("Next");
    EXPECT_EQ(short_size.x, crop_.x + short_caption + right_width);
    EXPECT_EQ(short_size.y, picture_.GetHeight());
    EXPECT_EQ(button_->GetTextPosition().x, crop_.x) << "the caption starts where the middle starts";

    button_->SetCaption("Continue with the scan", CaptionFont());
    EXPECT_EQ(button_->GetSize().x - short_size.x, CaptionWidth("Continue with the scan") - short_caption);

    button_->SetCaption("Ok", CaptionFont());
    EXPECT_EQ(button_->GetSize().x - short_size.x, CaptionWidth("Ok") - short_caption);
}

TEST_F(WordButtonTest, EdgesKeepTheirPixelsWhateverTheCaption)
{
    button_->SetCaption("A fairly long caption", CaptionFont());
    wxImage face = button_->NormalFace().ConvertToImage();
    wxImage source = picture_.ConvertToImage();
    int right_width = source.GetWidth() - crop_.x - crop_.width;
    // The right edge moves right by however much wider the face is than the source picture.
    int shift = face.GetWidth() - source.GetWidth();
    for (int y = 0; y < source.GetHeight(); ++y) {
        for (int x = 0; x < crop_.x; ++x) {
            ASSERT_EQ(face.GetAlpha(x, y), source.GetAlpha(x, y)) << "left edge at " << x << "," << y;
            ASSERT_EQ(face.GetGreen(x, y), source.GetGreen(x, y)) << "left edge at " << x << "," << y;
        }
        for (int x = source.GetWidth() - right_width; x < source.GetWidth(); ++x) {
            ASSERT_EQ(face.GetAlpha(x + shift, y), source.GetAlpha(x, y)) << "right edge at " << x << "," << y;
            ASSERT_EQ(face.GetGreen(x + shift, y), source.GetGreen(x, y)) << "right edge at " << x << "," << y;
        }
    }
}

// The band is cut once for a rectangle: repaints reuse it, a move cuts once more, and a caption
// change that resizes cuts again.
TEST_F(WordButtonTest, BackgroundBandIsCutOnlyWhenTheRectangleChanges)
{
    button_->SetCaption("Next", CaptionFont());
    Pump();
    int cuts = button_->GetBand().CutCount();
    for (int i = 0; i < 3; ++i) {
        button_->Refresh();
        button_->Update();
    }
    button_->PaintedBackground();
    EXPECT_EQ(button_->GetBand().CutCount(), cuts) << "repaints reuse the band";

    // The band shows the page under the button: the coordinate picture says where.
    wxImage band = button_->PaintedBackground();
    // The band's top left corner is the page pixel at the button's position (30, 200).
    EXPECT_EQ(band.GetRed(0, 0), 30);
    EXPECT_EQ(band.GetGreen(0, 0), 200);

    button_->Move(90, 120);
    band = button_->PaintedBackground();
    EXPECT_EQ(button_->GetBand().CutCount(), cuts + 1);
    EXPECT_EQ(band.GetRed(0, 0), 90);
    EXPECT_EQ(band.GetGreen(0, 0), 120);

    button_->SetCaption("Longer caption", CaptionFont()); // same place, new size
    button_->PaintedBackground();
    EXPECT_EQ(button_->GetBand().CutCount(), cuts + 2);
}

// A button hanging past the picture's corner still cuts its band from the part that lies on the
// picture. With a 640 by 420 picture, its origin is (620, 410), read back as red 108 and green
// 154.
TEST_F(WordButtonTest, ButtonOverhangingThePictureUsesThePartOnIt)
{
    button_->SetCaption("Next", CaptionFont());
    wxSize page = frame_->Page()->Background().GetSize();
    button_->Move(page.x - 20, page.y - 10);
    wxImage band = button_->PaintedBackground();
    EXPECT_EQ(band.GetRed(0, 0), (page.x - 20) & 0xff);
    EXPECT_EQ(band.GetGreen(0, 0), (page.y - 10) & 0xff);
}

// With a caption wider than the icon, the button is as wide as the caption. Its height is icon +
// gap 2 + caption + 10, and the caption starts at x 0 just below the gap.
TEST(BottomWordButton, CaptionWiderThanTheIconSetsTheWidthAndTheIconStaysCentred)
{
    TestFrame frame(PlainBitmap(wxSize(640, 420), wxColour(30, 110, 80)));
    wxBitmap icon = ThemeBitmap("image/toolbar/home-normal.png");
    ASSERT_TRUE(icon.IsOk());
    auto* button = new InspectedBottomButton;
    button->Create(frame.Page(), 3, wxPoint(10, 10));
    // A crop of 0 and 0 with no pressed picture: the icon is used whole.
    button->SetBitmaps(icon, 0, 0, ThemeBitmap("image/toolbar/home-current.png"), wxNullBitmap);
    button->SetBackgroundBitmap(frame.Page()->Background());
    button->SetTextGap(2);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);

    const wxString wide = "Startseite der Anwendung";
    button->SetCaption(wide, font);
    wxSize caption = button->GetTextExtent(wide);
    // Only a caption wider than the icon tests this case at all.
    ASSERT_GT(caption.x, icon.GetWidth());
    EXPECT_EQ(button->GetSize(), wxSize(caption.x, icon.GetHeight() + 2 + caption.y + 10));
    EXPECT_EQ(button->GetTextPosition(), wxPoint(0, icon.GetHeight() + 2));

    // The face holds the icon, untouched, centred at the top.
    wxImage face = button->NormalFace().ConvertToImage();
    wxImage icon_image = icon.ConvertToImage();
    // The icon sits (caption width − icon width) / 2 pixels from the left.
    int left = (caption.x - icon.GetWidth()) / 2;
    for (int y = 0; y < icon.GetHeight(); ++y)
        for (int x = 0; x < icon.GetWidth(); ++x)
            ASSERT_EQ(face.GetAlpha(left + x, y), icon_image.GetAlpha(x, y)) << x << "," << y;
    // Just below the icon the face is left transparent, where the caption is drawn.
    EXPECT_EQ(face.GetAlpha(0, icon.GetHeight() + 4), wxIMAGE_ALPHA_TRANSPARENT) << "room for the caption";

    const wxString narrow = "Go";
    button->SetCaption(narrow, font);
    // With a narrow caption the icon's width wins, and the caption is centred under it.
    EXPECT_EQ(button->GetSize().x, icon.GetWidth());
    EXPECT_EQ(button->GetTextPosition().x, (icon.GetWidth() - button->GetTextExtent(narrow).x) / 2);
}

} // namespace
