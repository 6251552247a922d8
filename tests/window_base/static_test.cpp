// The see-through statics show the piece of the page picture under them,
// cut again only when they move or change size; MyStaticText keeps to its
// caption's size and drags its target.
#include <memory>

#include <gtest/gtest.h>
#include <wx/settings.h>

#include "gui_helpers.h"
#include "window/base/my_static_text.h"
#include "window/base/ux_hyperlink_ctrl.h"
#include "window/base/ux_static_bitmap.h"
#include "window/base/ux_static_text.h"

namespace {

// The pixel of the coordinate picture at page point (x, y).
wxColour PagePixel(int x, int y)
{
    // Only the low byte of each page coordinate shows and blue stays at 90, so page point (300,
    // 200) gives (44, 200, 90). Every see-through check below compares grabbed pixels against
    // this.
    return wxColour(x & 0xff, y & 0xff, 90);
}

// Packs one image pixel's red, green and blue into a wxColour and drops any alpha, so it compares
// equal to PagePixel's colours.
wxColour Pixel(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Each test gets a fresh TestFrame whose page shows a 640x420 coordinate picture. Controls made
// with new in a test are children of that page, so resetting the frame in TearDown destroys them
// along with it.
class SeeThroughTest : public testing::Test {
protected:
    void SetUp() override { frame_ = std::make_unique<TestFrame>(CoordinateBitmap(wxSize(640, 420))); }
    void TearDown() override { frame_.reset(); }

    // Checks that the control's corners (clear of any glyph) show the page
    // picture exactly as it lies under the control.
    void ExpectSeeThrough(wxWindow* control)
    {
        // The shot has the control's own size, and GetPosition is relative to the page, so shot
        // pixel (cx, cy) lies over page point at + (cx, cy). For a control at (100, 50), the
        // top-left corner must equal PagePixel(100, 50), which is (100, 50, 90).
        wxImage shot = Grab(control);
        wxPoint at = control->GetPosition();
        wxSize size = shot.GetSize();
        for (wxPoint corner : {wxPoint(0, 0), wxPoint(size.x - 1, 0), wxPoint(0, size.y - 1),
                               wxPoint(size.x - 1, size.y - 1)})
            EXPECT_EQ(Pixel(shot, corner.x, corner.y), PagePixel(at.x + corner.x, at.y + corner.y))
                << "corner " << corner.x << "," << corner.y;
    }

    std::unique_ptr<TestFrame> frame_;
};

TEST_F(SeeThroughTest, StaticTextShowsThePageUnderItAndItsTextOverIt)
{
    auto* text = new UxStaticText;
    text->Create(frame_->Page(), wxID_ANY, "Partition 1", wxPoint(100, 50));
    // The control is handed the page's picture to cut its band from; it is the same bitmap the
    // page shows, so the corners can match it.
    text->SetParentBackground(&frame_->Page()->Background());
    ExpectSeeThrough(text);
    // The caption itself is drawn over it, in the default white.
    wxImage shot = Grab(text);
    // Scans the rows until the first near-white pixel turns up. Every page pixel has blue 90,
    // below the threshold of 200, so only caption pixels can count.
    bool has_white = false;
    for (int y = 0; y < shot.GetHeight() && !has_white; ++y)
        for (int x = 0; x < shot.GetWidth() && !has_white; ++x)
            has_white = shot.GetRed(x, y) > 200 && shot.GetGreen(x, y) > 200 && shot.GetBlue(x, y) > 200;
    EXPECT_TRUE(has_white);
}

TEST_F(SeeThroughTest, GrowingTextIsRecutForItsNewRectangle)
{
    auto* text = new UxStaticText;
    text->Create(frame_->Page(), wxID_ANY, "1%", wxPoint(200, 80));
    text->SetParentBackground(&frame_->Page()->Background());
    // The first grab paints the control and cuts its band. The count is taken only after that, so
    // the second grab can show that a plain repaint cuts nothing.
    Grab(text);
    int cuts = text->GetSeeThrough().Band().CutCount();
    Grab(text);
    EXPECT_EQ(text->GetSeeThrough().Band().CutCount(), cuts) << "a repaint reuses the band";

    // A much longer label widens the control. ExpectSeeThrough repaints it and checks the new
    // corners, and the count must go up by exactly one.
    text->SetLabel("100% of the disk was read");
    ExpectSeeThrough(text);
    EXPECT_EQ(text->GetSeeThrough().Band().CutCount(), cuts + 1);
}

TEST_F(SeeThroughTest, BitmapAndLinkAreSeeThroughToo)
{
    // Pixels whose squared distance from (6, 6) is under 16 are opaque and the rest are
    // transparent. The corners are at squared distance 72 for (0, 0) and 50 for (11, 11), so they
    // must show the page.
    wxImage dot(12, 12);
    dot.InitAlpha();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            dot.SetAlpha(x, y, (x - 6) * (x - 6) + (y - 6) * (y - 6) < 16 ? 255 : 0);
    auto* picture = new UxStaticBitmap;
    picture->Create(frame_->Page(), wxID_ANY, wxBitmap(dot), wxPoint(30, 300));
    picture->SetParentBackground(&frame_->Page()->Background());
    ExpectSeeThrough(picture);

    auto* link = new UxHyperLinkCtrl;
    link->Create(frame_->Page(), wxID_ANY, "example.org", "https://example.org/", wxPoint(300, 300),
                 wxDefaultSize, wxBORDER_NONE | wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT);
    link->SetParentBackground(&frame_->Page()->Background());
    ExpectSeeThrough(link);
}

TEST_F(SeeThroughTest, TextOverhangingThePictureShowsTheClippedBand)
{
    auto* text = new UxStaticText;
    text->Create(frame_->Page(), wxID_ANY, "corner", wxPoint(0, 0));
    // The size is read while the text still sits at (0, 0), before any picture is set, so it is
    // the caption's own size.
    wxSize size = text->GetSize();
    // A picture smaller than the page: the text reaches past its corner.
    wxBitmap small = CoordinateBitmap(wxSize(300 + size.x / 2, 200 + size.y / 2));
    text->SetParentBackground(&small);
    text->Move(300, 200);
    Grab(text);
    // One cut after both SetParentBackground and Move shows the band was cut once, for the final
    // rectangle, and not again for the picture and then the move.
    EXPECT_EQ(text->GetSeeThrough().Band().CutCount(), 1);
    wxImage shot = Grab(text);
    // The top-left pixel still lies inside the smaller picture, so it must equal PagePixel(300,
    // 200), which is (44, 200, 90).
    EXPECT_EQ(Pixel(shot, 0, 0), PagePixel(300, 200));
}

TEST(MyStaticTextTest, SizeIsTheCaptionsWhateverCreateIsGiven)
{
    TestFrame frame(PlainBitmap(wxSize(640, 420), *wxWHITE));
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold().Scaled(1.5f);
    auto* text = new MyStaticText;
    // A 400x120 size is passed on purpose; the checks below expect it to be ignored in favour of
    // the caption's extent.
    ASSERT_TRUE(text->Create(frame.Page(), wxID_ANY, "Norvane Photo Recovery", font, nullptr, wxPoint(10, 10),
                             wxSize(400, 120)));
    wxCoord width = 0, height = 0;
    // The caption is measured with the same bold font, scaled by 1.5, through the page. Both the
    // actual size and the best size must equal that extent exactly.
    frame.Page()->GetTextExtent("Norvane Photo Recovery", &width, &height, nullptr, nullptr, &font);
    EXPECT_EQ(text->GetSize(), wxSize(width, height));
    EXPECT_EQ(text->GetBestSize(), wxSize(width, height));
}

TEST(MyStaticTextTest, DraggingMovesTheTargetAndReleasingAnywhereEndsIt)
{
    TestFrame frame(PlainBitmap(wxSize(640, 420), *wxWHITE));
    auto* text = new MyStaticText;
    // The frame is passed as the target, so dragging the caption must move the frame.
    text->Create(frame.Page(), wxID_ANY, "drag me", wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT), &frame,
                 wxPoint(20, 20));
    // Lets the frame settle at its position before the start point is recorded.
    Pump();
    wxPoint start = frame.GetPosition();
    Mouse mouse;
    mouse.MoveTo(text, wxPoint(5, 5));
    mouse.Down();
    EXPECT_TRUE(text->HasCapture());
    wxUIActionSimulator simulator;
    wxPoint pointer = wxGetMousePosition();
    // Four steps of (10, 5) add up to (40, 20). Each step is pumped so its motion event is handled
    // before the next one.
    for (int step = 1; step <= 4; ++step) {
        simulator.MouseMove(pointer + wxPoint(step * 10, step * 5));
        Pump();
    }
    EXPECT_EQ(frame.GetPosition(), start + wxPoint(40, 20));
    mouse.Up();
    EXPECT_FALSE(text->HasCapture());
    // After the release, a further move from the first pointer position must leave the frame where
    // the drag left it.
    simulator.MouseMove(pointer + wxPoint(80, 60));
    Pump();
    EXPECT_EQ(frame.GetPosition(), start + wxPoint(40, 20)) << "the drag has ended";
}

} // namespace
