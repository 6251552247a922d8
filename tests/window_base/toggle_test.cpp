// Check buttons, radio groups, drive cards and the check box, driven by the
// real mouse.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "window/base/control_events.h"
#include "gui_helpers.h"
#include "window/base/ux_check_box.h"
#include "window/base/ux_check_button.h"
#include "window/base/ux_disk_radio_button.h"
#include "window/base/ux_radio_button.h"

namespace {

// Presses further apart than a double click, so each is a press of its own.
const int kApart = 700;

// Fixture for the toggle tests. It puts up a plain white 640 by 420 frame and records, in events_,
// every check button, radio button and check box event that reaches the page.
class ToggleTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame_ = std::make_unique<TestFrame>(PlainBitmap(wxSize(640, 420), *wxWHITE));
        // Command events bubble from the child controls up to their parent page, so one handler
        // per event type on the page sees the events of every control a test creates.
        for (wxEventType type : {uxEVT_CHECKBUTTON_TOGGLED, uxEVT_RADIOBUTTON_SELECTED, uxEVT_CHECKBOX_TOGGLED}) {
            frame_->Page()->Bind(wxEventTypeTag<wxCommandEvent>(type), [this](wxCommandEvent& event) {
                // The int of the event is kept as value; the check box test reads it as 1 after
                // checking and 0 after unchecking.
                events_.push_back({event.GetEventType(), event.GetId(), event.GetInt()});
            });
        }
    }
    // Destroying the frame here also takes down the controls the tests created with new on its
    // page. The tests never delete those controls themselves.
    void TearDown() override { frame_.reset(); }

    // One recorded event, in order of arrival, so a test can check both how many were sent and
    // which control sent each.
    struct Seen {
        wxEventType type;
        int id;
        int value;
    };

    std::unique_ptr<TestFrame> frame_;
    std::vector<Seen> events_;
    Mouse mouse_;
};

// The check button toggles on the press itself: the event is already recorded after Down(), before
// any Up().
TEST_F(ToggleTest, CheckButtonFlipsAndReportsOnEveryPress)
{
    auto* button = new UxCheckButton;
    wxBitmap normal = ThemeBitmap("image/content/photo-normal.png");
    button->Create(frame_->Page(), 2, normal, ThemeBitmap("image/content/photo-pressed.png"), wxPoint(20, 20),
                   normal.GetSize());
    // Lets the new button be shown and laid out before the pointer is moved onto its centre.
    Pump();
    mouse_.MoveToCentre(button);
    mouse_.Down();
    EXPECT_TRUE(button->IsChecked());
    ASSERT_EQ(events_.size(), 1u) << "sent on the press, before the release";
    EXPECT_EQ(events_[0].type, uxEVT_CHECKBUTTON_TOGGLED);
    EXPECT_EQ(events_[0].id, 2);
    mouse_.Up();
    // Waiting kApart keeps the next click from joining the first press as a double click, which
    // could be handled differently.
    Pump(kApart);
    mouse_.Click();
    EXPECT_FALSE(button->IsChecked());
    EXPECT_EQ(events_.size(), 2u);
}

// Adds three disk cards with ids 20, 21 and 22 at x 20 and y 20, 110 and 200. Each card is the
// disk picture grown by 200 by 16 pixels, and all three are joined into group_ in that order.
class RadioGroupTest : public ToggleTest {
protected:
    void SetUp() override
    {
        ToggleTest::SetUp();
        wxBitmap disk = ThemeBitmap("image/base/disk.png");
        for (int i = 0; i < 3; ++i) {
            auto* button = new UxDiskRadioButton;
            button->Create(frame_->Page(), 20 + i, disk, disk, wxPoint(20, 20 + i * 90),
                           disk.GetSize() + wxSize(200, 16));
            // A white background gives the paint tests a known colour for an unselected card.
            button->SetBackgroundColour(*wxWHITE);
            button->SetText(wxString::Format("Partition %d", i + 1));
            group_.Add(button);
            buttons_.push_back(button);
        }
        Pump();
    }

    RadioGroup group_;
    std::vector<UxDiskRadioButton*> buttons_;
};

TEST_F(RadioGroupTest, MembersAreIndexedInOrderOfAdding)
{
    EXPECT_EQ(group_.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons_[i]->GetIndex(), i);
        EXPECT_EQ(buttons_[i]->GetGroup(), &group_);
    }
    EXPECT_EQ(group_.selected, -1);
}

// Button 0 is checked from code first: the flag is set, the group is told with Select, and Sync
// runs. None of these sends an event, so only the click counts.
TEST_F(RadioGroupTest, PressingAnUncheckedMemberSelectsItAndUnchecksThePrevious)
{
    buttons_[0]->SetChecked(true);
    group_.Select(buttons_[0]);
    group_.Sync();
    EXPECT_TRUE(events_.empty()) << "Select sends nothing";

    mouse_.MoveToCentre(buttons_[1]);
    mouse_.Click();
    EXPECT_TRUE(buttons_[1]->IsChecked());
    EXPECT_FALSE(buttons_[0]->IsChecked());
    EXPECT_EQ(group_.selected, 1);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].type, uxEVT_RADIOBUTTON_SELECTED);
    // The event comes from the second card, whose id is 20 + 1.
    EXPECT_EQ(events_[0].id, 21);

    Pump(kApart);
    // Pressing the member that is already selected sends nothing and changes nothing.
    mouse_.Click(); // the checked member again
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_TRUE(buttons_[1]->IsChecked());
    EXPECT_EQ(group_.selected, 1);
}

// Sync reads the checked flags: with card 2 checked, selected and previous both become 2. The
// later click proves the group unchecks that card.
TEST_F(RadioGroupTest, SyncTakesTheSelectionFromTheFlags)
{
    buttons_[2]->SetChecked(true);
    group_.Sync();
    EXPECT_EQ(group_.selected, 2);
    EXPECT_EQ(group_.previous, 2);

    mouse_.MoveToCentre(buttons_[0]);
    mouse_.Click();
    EXPECT_TRUE(buttons_[0]->IsChecked());
    EXPECT_FALSE(buttons_[2]->IsChecked());
    EXPECT_EQ(group_.selected, 0);
}

// With no flag set, Sync leaves both selected and previous at the fixture's -1.
TEST_F(RadioGroupTest, SyncWithNothingCheckedKeepsTheGroupAsItWas)
{
    group_.Sync();
    EXPECT_EQ(group_.selected, -1);
    EXPECT_EQ(group_.previous, -1);
}

// The usage bar: a 180-pixel frame, and a fill of used / total of it, or
// 178 pixels whenever the ratio leaves 0..1.
TEST(UsageBar, FillFollowsTheRatioAnd178OutsideIt)
{
    struct Case {
        float used, total;
        int fill;
    };
    // Fill is used / total of 180 pixels, for example 50/100 gives 90 and 1/3 gives 60. Huge equal
    // values still give a ratio of 1 and so 180. A ratio above 1, a negative ratio, or a total of
    // zero or less gives 178.
    const Case cases[] = {
        {0, 100, 0},     {50, 100, 90},  {1, 3, 60},          {100, 100, 180}, {4e12f, 4e12f, 180},
        {150, 100, 178}, {-1, 100, 178}, {0, 0, 178},         {5, 0, 178},     {5, -10, 178},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UxDiskRadioButton::UsageFillWidth(c.used, c.total), c.fill) << c.used << " of " << c.total;
}

TEST_F(RadioGroupTest, UsageBarIsPaintedToTheRule)
{
    wxColour used = FaceColour("/face/partition-window/disk-radio-button/used-pen");
    struct Case {
        float used, total;
        int run; // pixels of the bar's colour right of the frame's left edge
    };
    // A 178-pixel fill runs into the frame's right edge, one pixel further.
    const Case cases[] = {{100, 100, 180}, {0, 0, 178 + 1}, {25, 100, 45}};
    // Each card gets its own usage: card 0 full, card 1 with a zero total, card 2 a quarter
    // (25/100 of 180 is 45).
    for (int i = 0; i < 3; ++i)
        buttons_[i]->SetUsage(cases[i].used, cases[i].total);
    for (int i = 0; i < 3; ++i) {
        wxImage shot = Grab(buttons_[i]);
        // The scan line starts at a fixed offset past the disk picture's width and lies 25 pixels
        // above the card's bottom. run counts how many pixels in a row match the used pen.
        int x = ThemeBitmap("image/base/disk.png").GetWidth() + 6 + 4 + 1;
        int y = shot.GetHeight() - 25;
        int run = 0;
        // The width check stops the count at the image's edge if the colour runs all the way.
        while (x + run < shot.GetWidth() && wxColour(shot.GetRed(x + run, y), shot.GetGreen(x + run, y),
                                                     shot.GetBlue(x + run, y)) == used)
            ++run;
        EXPECT_EQ(run, cases[i].run) << cases[i].used << " of " << cases[i].total;
    }
}

TEST_F(RadioGroupTest, SelectedCardIsHighlightedWithTheThemeColours)
{
    // Only the flag is set, without the group: the highlight follows IsChecked alone.
    buttons_[1]->SetChecked(true);
    wxImage selected = Grab(buttons_[1]);
    wxImage plain = Grab(buttons_[0]);
    wxColour pen = FaceColour("/face/partition-window/disk-radio-button/selected-pen");
    // Row 0 at x 10 is drawn in the selected pen for the checked card and stays white for the
    // plain one.
    EXPECT_EQ(wxColour(selected.GetRed(10, 0), selected.GetGreen(10, 0), selected.GetBlue(10, 0)), pen);
    EXPECT_EQ(wxColour(plain.GetRed(10, 0), plain.GetGreen(10, 0), plain.GetBlue(10, 0)), *wxWHITE);
    EXPECT_NE(wxColour(selected.GetRed(2, 30), selected.GetGreen(2, 30), selected.GetBlue(2, 30)), *wxWHITE)
        << "the tinted fill";
}

// A check box toggles only on a press and release both on the box. The press arms it, and a
// release elsewhere drops the toggle without an event.
TEST_F(ToggleTest, CheckBoxToggleNeedsPressAndReleaseOnIt)
{
    auto* box = new UxCheckBox;
    box->Create(frame_->Page(), 9, "Keep folders", new wxBitmap(PlainBitmap(wxSize(16, 16), *wxRED)),
                new wxBitmap(PlainBitmap(wxSize(16, 16), *wxGREEN)), wxPoint(30, 30));
    Pump();
    mouse_.MoveToCentre(box);
    mouse_.Down();
    EXPECT_TRUE(box->IsArmed());
    // The button is still held while the pointer moves well away from the box, to (400, 300) on
    // the page.
    mouse_.MoveTo(frame_->Page(), wxPoint(400, 300));
    mouse_.Up();
    Pump();
    EXPECT_FALSE(box->IsChecked()) << "released away from the box";
    EXPECT_TRUE(events_.empty());

    Pump(kApart);
    mouse_.MoveToCentre(box);
    mouse_.Click();
    // The check box's event is awaited with PumpUntil, which returns true once it has arrived
    // after the release.
    EXPECT_TRUE(PumpUntil([&] { return !events_.empty(); }));
    EXPECT_TRUE(box->IsChecked());
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].type, uxEVT_CHECKBOX_TOGGLED);
    EXPECT_EQ(events_[0].id, 9);
    EXPECT_EQ(events_[0].value, 1);

    Pump(kApart);
    mouse_.Click();
    EXPECT_TRUE(PumpUntil([&] { return events_.size() == 2; }));
    EXPECT_FALSE(box->IsChecked());
    EXPECT_EQ(events_.back().value, 0);
}

} // namespace
