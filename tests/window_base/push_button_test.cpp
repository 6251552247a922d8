// The push buttons' state machine, driven by the real mouse: a click is a
// press and a release on the button, nothing else.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/settings.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "gui_helpers.h"
#include "window/base/ux_bitmap_button.h"
#include "window/base/ux_word_button.h"

namespace {

// The id each button is created with; the tests compare the frame's recorded click ids against it.
const int kButtonId = 41;

// One kind of push button on the page, and how to read its state.
struct ButtonKind {
    // Used by the instantiation below as the test-name suffix.
    std::string name;
    // Builds the button on the page it is given, which must be a TestPage, at (40, 40) with
    // kButtonId.
    std::function<wxWindow*(wxWindow* page)> make;
    // Reads the button's state back through its concrete class.
    std::function<int(wxWindow*)> state;
};

wxWindow* MakeWordButton(wxWindow* page)
{
    auto* button = new UxWordButton;
    button->Create(page, kButtonId, wxPoint(40, 40));
    // The face rectangle gives the crop's x and width passed to SetBitmaps, and the caption's y.
    wxRect crop = FaceRect("/face/base-button/big-button-crop");
    button->SetBitmaps(ThemeBitmap("image/base/big-normal.png"), crop.x, crop.width,
                       ThemeBitmap("image/base/big-current.png"), ThemeBitmap("image/base/big-pressed.png"));
    // The page is cast to TestPage to borrow its painted background, so this maker works only on a
    // TestPage.
    button->SetBackgroundBitmap(static_cast<TestPage*>(page)->Background());
    button->SetForegroundColour(*wxWHITE);
    button->SetTextY(crop.y);
    button->SetCaption("Next", wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
    return button;
}

wxWindow* MakeBitmapButton(wxWindow* page)
{
    wxBitmap* normal = LoadThemeBitmap("image/titlebar/close_normal.png");
    // Sized to the normal image; all three images are theme-loaded pointers handed to SetImages.
    auto* button = new UxBitmapButton(page, kButtonId, wxPoint(40, 40), normal->GetSize());
    button->SetImages(normal, LoadThemeBitmap("image/titlebar/close_hover.png"),
                      LoadThemeBitmap("image/titlebar/close_pressed.png"));
    button->SetBackgroundColour(wxColour(30, 110, 80));
    return button;
}

class PushButtonTest : public testing::TestWithParam<ButtonKind> {
protected:
    void SetUp() override
    {
        // A plain light page, so each button is seen against a single colour.
        frame_ = std::make_unique<TestFrame>(PlainBitmap(wxSize(640, 420), wxColour(240, 244, 242)));
        button_ = GetParam().make(frame_->Page());
        Pump();
        // Start every case with the pointer well away from the button.
        mouse_.MoveTo(frame_->Page(), wxPoint(400, 300));
    }
    // Destroying the frame also destroys the button, a child of its page, before the next case
    // builds a fresh one.
    void TearDown() override { frame_.reset(); }

    // State goes through the parameter's reader, so each test body serves both button classes.
    int State() const { return GetParam().state(button_); }
    std::vector<int>& Clicks() { return frame_->clicks; }
    // The same spot SetUp starts from, away from the button.
    void MoveAway() { mouse_.MoveTo(frame_->Page(), wxPoint(400, 300)); }

    std::unique_ptr<TestFrame> frame_;
    wxWindow* button_ = nullptr;
    Mouse mouse_;
};

TEST_P(PushButtonTest, PressAndReleaseOnTheButtonClicksOnceWithItsId)
{
    // The full cycle: hover makes the button current, the press makes it pressed with no click
    // yet, and the release gives released with exactly one click carrying kButtonId.
    mouse_.MoveToCentre(button_);
    EXPECT_EQ(State(), StateCurrent);
    mouse_.Down();
    EXPECT_EQ(State(), StatePressed);
    EXPECT_TRUE(Clicks().empty()) << "the click comes with the release, not the press";
    mouse_.Up();
    EXPECT_EQ(State(), StateReleased);
    EXPECT_EQ(Clicks(), std::vector<int>{kButtonId});
}

TEST_P(PushButtonTest, PressMoveOutMoveInAndReleaseIsNoClick)
{
    mouse_.MoveToCentre(button_);
    mouse_.Down();
    MoveAway();
    EXPECT_EQ(State(), StateLeft);
    mouse_.MoveToCentre(button_);
    EXPECT_EQ(State(), StateCurrent);
    mouse_.Up();
    EXPECT_TRUE(Clicks().empty());
    EXPECT_EQ(State(), StateCurrent);
}

TEST_P(PushButtonTest, ReleaseAwayFromTheButtonIsNoClick)
{
    mouse_.MoveToCentre(button_);
    mouse_.Down();
    MoveAway();
    mouse_.Up();
    EXPECT_TRUE(Clicks().empty());
    EXPECT_NE(State(), StatePressed);
}

TEST_P(PushButtonTest, DoubleClickGivesTwoClicks)
{
    // Two ids are expected: each press and release pair of the double click counts as one click.
    mouse_.MoveToCentre(button_);
    mouse_.DoubleClick();
    EXPECT_EQ(Clicks(), (std::vector<int>{kButtonId, kButtonId}));
}

TEST_P(PushButtonTest, DisablingWhileHoveredHoldsUntilEnabled)
{
    mouse_.MoveToCentre(button_);
    ASSERT_EQ(State(), StateCurrent);
    button_->Disable();
    EXPECT_EQ(State(), StateDisabled);
    MoveAway();
    EXPECT_EQ(State(), StateDisabled) << "a leave while disabled changes nothing";
    mouse_.MoveToCentre(button_);
    mouse_.Click();
    EXPECT_TRUE(Clicks().empty());
    button_->Enable();
    EXPECT_EQ(State(), StateNormal);
}

// Runs every test above once per button kind; the name generator takes each kind's name as the
// suffix.
INSTANTIATE_TEST_SUITE_P(Buttons, PushButtonTest,
                         testing::Values(ButtonKind{"UxWordButton", MakeWordButton,
                                                    [](wxWindow* w) { return static_cast<UxWordButton*>(w)->GetState(); }},
                                         ButtonKind{"UxBitmapButton", MakeBitmapButton,
                                                    [](wxWindow* w) {
                                                        return static_cast<UxBitmapButton*>(w)->GetState();
                                                    }}),
                         [](const testing::TestParamInfo<ButtonKind>& info) { return info.param.name; });

TEST(PushButtonLook, DisabledWordButtonShowsItsGreyFaceAtOnce)
{
    // Built with the same maker as the parameterised tests, but outside that suite.
    TestFrame frame(PlainBitmap(wxSize(640, 420), wxColour(240, 244, 242)));
    auto* button = static_cast<UxWordButton*>(MakeWordButton(frame.Page()));
    Pump();
    // A spot of the face clear of the caption: the left edge's middle.
    wxPoint spot(14, button->GetSize().y / 2);
    wxImage before = Grab(button);
    // First checks the spot lies on the green face, so the comparison below is not against the
    // page's grey.
    EXPECT_GT(before.GetGreen(spot.x, spot.y), before.GetRed(spot.x, spot.y) + 40) << "the normal face is green";
    button->Disable();
    wxImage after = Grab(button);
    // The disabled face: the normal one faded by the toolkit, brightness 100.
    wxImage normal_pixel(1, 1);
    normal_pixel.SetRGB(0, 0, before.GetRed(spot.x, spot.y), before.GetGreen(spot.x, spot.y),
                        before.GetBlue(spot.x, spot.y));
    // The expected colour comes from fading a one-pixel copy of the normal colour with the same
    // toolkit call; a tolerance of 2 per channel allows for rounding.
    wxImage faded = normal_pixel.ConvertToDisabled(100);
    EXPECT_NEAR(after.GetRed(spot.x, spot.y), faded.GetRed(0, 0), 2);
    EXPECT_NEAR(after.GetGreen(spot.x, spot.y), faded.GetGreen(0, 0), 2);
    EXPECT_NEAR(after.GetBlue(spot.x, spot.y), faded.GetBlue(0, 0), 2);
}

} // namespace
