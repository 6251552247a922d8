// The title bar, the toolbar and the About dialog, on strips cut from the
// shipped background picture the way the main frame cuts them.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "common/language.h"
#include "window/base/control_events.h"
#include "gui_helpers.h"
#include "window/base/about_dialog.h"
#include "window/base/rounded_shape.h"
#include "window/base/title_window.h"
#include "window/base/ux_bitmap_button.h"
#include "window/base/ux_bottom_word_button.h"
#include "window/base/ux_hyperlink_ctrl.h"
#include "window/base/ux_toolbar.h"
#include "window/base/web_links.h"

namespace {

// The frame takes the full background picture's size and becomes the app's top window. The title
// strip runs from the title rectangle's corner to the right edge of the picture, and the toolbar
// strip spans the full width just below it.
class FrameStripsTest : public testing::Test {
protected:
    void SetUp() override
    {
        wxBitmap background = ThemeBitmap("image/base/bg.png");
        ASSERT_TRUE(background.IsOk());
        frame_ = std::make_unique<TestFrame>(background, background.GetSize());
        // The close button's close goes to the top window, so the fixture sets this frame.
        // TearDown clears it before destroying the frame, so the app never points at a destroyed
        // window.
        wxTheApp->SetTopWindow(frame_.get());
        title_rect_ = FaceRect("/face/titlewindow");
        toolbar_height_ = FaceHeight("/face/toolwindow");
        title_strip_ = CropBitmap(background, title_rect_.x, title_rect_.y, background.GetWidth() - title_rect_.x,
                                  title_rect_.height);
        // GetBottom is the title's last row, so + 1 is the first toolbar row. For a title at y 0
        // that is 30 high, the bottom is 29 and the toolbar starts at 30.
        toolbar_strip_ = CropBitmap(background, 0, title_rect_.GetBottom() + 1, background.GetWidth(),
                                    toolbar_height_);
    }
    void TearDown() override
    {
        wxTheApp->SetTopWindow(nullptr);
        frame_.reset();
    }

    std::unique_ptr<TestFrame> frame_;
    wxRect title_rect_;
    int toolbar_height_ = 0;
    wxBitmap title_strip_;
    wxBitmap toolbar_strip_;
};

TEST_F(FrameStripsTest, TitleBarButtonsSitFlushRightOnePixelApart)
{
    auto* title = new TitleWindow;
    ASSERT_TRUE(title->Create(frame_->Page(), title_strip_, title_rect_.GetTopLeft()));
    // The buttons are checked right to left, and each must end one pixel left of the previous
    // one's left edge. With a page 800 wide and a close button 30 wide, close spans 770 to 799, so
    // minimize must end at 769.
    int right = frame_->Page()->GetClientSize().x;
    for (int id : {TitleWindow::ID_CLOSE, TitleWindow::ID_MINIMIZE, TitleWindow::ID_SETTINGS}) {
        auto* button = wxDynamicCast(title->FindWindow(id), UxBitmapButton);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->GetRect().GetRight() + 1, right) << id;
        EXPECT_EQ(button->GetPosition().y, 0);
        right = button->GetPosition().x - 1;
    }
}

TEST_F(FrameStripsTest, MenuShowsTheActiveLanguageCheckedAndFollowsTheChoice)
{
    auto* title = new TitleWindow;
    ASSERT_TRUE(title->Create(frame_->Page(), title_strip_, title_rect_.GetTopLeft()));
    // The language marked active here is the only one the menu must show checked.
    title->SetLanguage(89);

    std::unique_ptr<wxMenu> menu(title->BuildMenu());
    const wxMenuItemList& items = menu->GetMenuItems();
    // The menu has eight entries. The checks below fix help, the language submenu, a separator,
    // support, check for update and about at indexes 0, 1, 2, 3, 5 and 7.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0]->GetId(), TitleWindow::ID_HELP);
    wxMenu* languages = items[1]->GetSubMenu();
    ASSERT_NE(languages, nullptr);
    EXPECT_TRUE(items[2]->IsSeparator());
    EXPECT_EQ(items[3]->GetId(), TitleWindow::ID_SUPPORT);
    EXPECT_EQ(items[5]->GetId(), TitleWindow::ID_CHECK_UPDATE);
    EXPECT_EQ(items[7]->GetId(), TitleWindow::ID_ABOUT);

    const auto& choices = LanguageChoices();
    // The submenu follows LanguageChoices in order. Each item's id is the language number and its
    // label is the choice's UTF-8 label.
    ASSERT_EQ(languages->GetMenuItemCount(), choices.size());
    for (size_t i = 0; i < choices.size(); ++i) {
        wxMenuItem* item = languages->GetMenuItems()[i];
        EXPECT_EQ(item->GetId(), choices[i].number);
        EXPECT_EQ(item->GetItemLabelText(), wxString::FromUTF8(choices[i].label));
        EXPECT_EQ(item->IsChecked(), choices[i].number == 89) << choices[i].label;
    }

    // Choosing French: the frame is told, and the next menu shows it checked.
    int chosen = 0, chosen_id = 0;
    // The handler records the language number carried in GetInt and the window id the event names.
    frame_->Bind(wxEventTypeTag<wxCommandEvent>(EVT_LANGUAGE_CHOSEN), [&](wxCommandEvent& event) {
        chosen = event.GetInt();
        chosen_id = event.GetId();
    });
    wxCommandEvent pick(wxEVT_MENU, 80);
    // The menu event is handled at once, but the title bar queues its language event, so nothing
    // has arrived until the loop runs.
    title->ProcessWindowEvent(pick);
    EXPECT_EQ(chosen, 0) << "queued, not sent at once";
    EXPECT_TRUE(PumpUntil([&] { return chosen == 80; }));
    EXPECT_EQ(chosen_id, frame_->GetId());
    // Rebuilding the menu after the choice must check the new language and no other, so the title
    // bar has stored the chosen number.
    menu.reset(title->BuildMenu());
    for (wxMenuItem* item : menu->GetMenuItems()[1]->GetSubMenu()->GetMenuItems())
        EXPECT_EQ(item->IsChecked(), item->GetId() == 80);
}

// The menu's Check for Update starts what the program handed in; the bar
// itself knows no update checker. Without one the item does nothing.
TEST_F(FrameStripsTest, CheckForUpdateStartsWhatTheProgramHandedIn)
{
    auto* title = new TitleWindow;
    ASSERT_TRUE(title->Create(frame_->Page(), title_strip_, title_rect_.GetTopLeft()));
    // No links have been handed in yet, so this first event must do nothing and must not fail.
    wxCommandEvent check(wxEVT_MENU, TitleWindow::ID_CHECK_UPDATE);
    title->ProcessWindowEvent(check);

    int checks = 0;
    WebLinks links;
    links.check_for_update = [&checks] { ++checks; };
    // After SetLinks, each Check for Update event calls the callback once: two events give 2.
    title->SetLinks(links);
    title->ProcessWindowEvent(check);
    title->ProcessWindowEvent(check);
    EXPECT_EQ(checks, 2);
}

// Only web addresses open in the browser: the option file must not make the
// program start anything else.
TEST(WebLinks, OnlyHttpAndHttpsAddressesAreWebAddresses)
{
    // The cases pin the rule: http or https in any letter case, followed by a host, with no spaces
    // and nothing before the scheme. Other schemes, bare file names, an empty string and a missing
    // host are all refused.
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"https://www.example.com/norvane-photo-recovery/", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/help", true},
        {"", false},
        {"help.html", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///path-without-host", false},
        {"https://example.com/a page", false},
        {"xdg-open https://example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

TEST_F(FrameStripsTest, CloseButtonQueuesACloseToTheTopWindow)
{
    auto* title = new TitleWindow;
    ASSERT_TRUE(title->Create(frame_->Page(), title_strip_, title_rect_.GetTopLeft()));
    bool closed = false;
    // The frame's close event is caught here, so the frame stays open while the test sees that a
    // close was asked for.
    frame_->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent&) { closed = true; });
    Mouse mouse;
    mouse.MoveToCentre(title->FindWindow(TitleWindow::ID_CLOSE));
    mouse.Click();
    // The close is queued rather than sent, so the loop is pumped until it arrives.
    EXPECT_TRUE(PumpUntil([&] { return closed; }));
}

TEST_F(FrameStripsTest, DraggingTheTitleBarMovesTheFrameAndDoubleClickDoesNothing)
{
    auto* title = new TitleWindow;
    ASSERT_TRUE(title->Create(frame_->Page(), title_strip_, title_rect_.GetTopLeft()));
    Pump();
    wxPoint start = frame_->GetPosition();
    Mouse mouse;
    mouse.MoveTo(title, wxPoint(200, 10));
    // The double click lands inside the bar, clear of its buttons. The frame must not move, so the
    // bar gives a double click no meaning.
    mouse.DoubleClick();
    EXPECT_EQ(frame_->GetPosition(), start);

    // Waits 700 ms before pressing again, so the press that starts the drag comes well after the
    // double click.
    Pump(700);
    mouse.Down();
    wxUIActionSimulator simulator;
    wxPoint pointer = wxGetMousePosition();
    // A single pointer move of (30, 12) while the button is held must move the frame by exactly
    // that much.
    simulator.MouseMove(pointer + wxPoint(30, 12));
    Pump();
    EXPECT_EQ(frame_->GetPosition(), start + wxPoint(30, 12));
    mouse.Up();
    // Releasing the button must drop the capture the drag took.
    EXPECT_FALSE(title->HasCapture());
}

class ToolbarTest : public FrameStripsTest {
protected:
    void SetUp() override
    {
        FrameStripsTest::SetUp();
        toolbar_ = new UxToolbar;
        // The toolbar sits on the first row below the title strip, the same place its strip was
        // cut from.
        ASSERT_TRUE(toolbar_->Create(frame_->Page(), toolbar_strip_, wxPoint(0, title_rect_.GetBottom() + 1)));
        Pump();
    }

    UxToolbar* toolbar_ = nullptr;
};

TEST_F(ToolbarTest, ButtonsSitWhereTheThemePutsThemSideBySide)
{
    // The help button is placed before the home button has its caption, so
    // the captions push the pair against the right edge; the shipped theme
    // puts the home button exactly there.
    wxPoint first = FacePosition("/face/toolwindow/home-button");
    // The toolbar takes its strip's size. The home button stays at the theme's position, and help
    // sits right after it at the same y.
    EXPECT_EQ(toolbar_->GetSize(), toolbar_strip_.GetSize());
    EXPECT_EQ(toolbar_->GetHomeButton()->GetPosition(), first);
    EXPECT_EQ(toolbar_->GetHelpButton()->GetPosition(),
              wxPoint(first.x + toolbar_->GetHomeButton()->GetSize().x, first.y));
    // The pair ends 2 pixels short of the toolbar's right edge.
    EXPECT_EQ(toolbar_->GetHelpButton()->GetRect().GetRight() + 1, toolbar_->GetSize().x - 2);
    EXPECT_EQ(toolbar_->GetHomeButton()->GetId(), UxToolbar::ID_HOME);
    EXPECT_EQ(toolbar_->GetHelpButton()->GetId(), UxToolbar::ID_HELP);
}

TEST_F(ToolbarTest, WideHelpCaptionMovesBothAgainstTheRightEdge)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // A wider help caption must keep help 2 pixels from the right edge and pull home left so it
    // touches help.
    toolbar_->GetHelpButton()->SetCaption("Hilfe und Anleitung", font);
    wxRect help = toolbar_->GetHelpButton()->GetRect();
    wxRect home = toolbar_->GetHomeButton()->GetRect();
    EXPECT_EQ(help.GetRight() + 1, toolbar_->GetSize().x - 2);
    EXPECT_EQ(home.GetRight() + 1, help.x);
    EXPECT_EQ(home.y, help.y);
}

TEST_F(ToolbarTest, WideHomeCaptionDoesNotLeaveTheButtonsOverlapping)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    toolbar_->GetHomeButton()->SetCaption("Page d'accueil du produit", font);
    wxRect help = toolbar_->GetHelpButton()->GetRect();
    wxRect home = toolbar_->GetHomeButton()->GetRect();
    // A wide home caption must not make the buttons overlap, and help must still keep its 2-pixel
    // margin on the right.
    EXPECT_FALSE(home.Intersects(help));
    EXPECT_LE(help.GetRight() + 1 + 2, toolbar_->GetSize().x);
}

TEST_F(ToolbarTest, NarrowCaptionsLeaveTheButtonsWhereTheyAre)
{
    wxPoint home = toolbar_->GetHomeButton()->GetPosition();
    wxPoint help = toolbar_->GetHelpButton()->GetPosition();
    // Setting the default captions again must move neither button.
    toolbar_->SetCaptions();
    EXPECT_EQ(toolbar_->GetHomeButton()->GetPosition(), home);
    EXPECT_EQ(toolbar_->GetHelpButton()->GetPosition(), help);
}

// With no browser to start, the Home button says so in the person's
// language; the toolkit's own complaint, which would be in English, is not
// shown.
TEST_F(ToolbarTest, HomeButtonFailureIsToldInThePersonsLanguage)
{
    // Counts every log record that reaches it while it is the active target. A count of zero shows
    // the toolkit logged nothing.
    class LogRecorder : public wxLog {
    public:
        int messages = 0;

    protected:
        void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++messages; }
    };
    auto* recorder = new LogRecorder;
    // SetActiveTarget returns the target it replaced; holding that here lets it be restored once
    // the click is done.
    std::unique_ptr<wxLog> previous(wxLog::SetActiveTarget(recorder));
    wxString path;
    // PATH is saved so it can be put back after it is pointed at a folder with nothing to start.
    const bool had_path = wxGetEnv("PATH", &path);
    // Nothing to find: neither xdg-open nor a browser by name.
    wxSetEnv("PATH", "/nonexistent");
    wxUnsetEnv("BROWSER");

    std::vector<wxString> told;
    WebLinks links;
    links.home_page = "https://www.example.com/norvane-photo-recovery/";
    links.tell_failure = [&told](const wxString& why) { told.push_back(why); };
    toolbar_->SetLinks(links);
    wxLocale* locale = nullptr;
    // ApplyLanguage fills the locale pointer it is given. The switch to 58 afterwards and the
    // delete undo this change.
    ApplyLanguage(locale, 89);
    const wxString english =
        "No web browser could be started to open https://www.example.com/norvane-photo-recovery/. Please open the "
        "address in your browser.";
    wxCommandEvent home(wxEVT_BUTTON, UxToolbar::ID_HOME);
    // The event is handled synchronously, so tell_failure has already run before the language is
    // switched back.
    toolbar_->GetEventHandler()->ProcessEvent(home);
    ApplyLanguage(locale, 58);
    delete locale;
    if (had_path)
        wxSetEnv("PATH", path);
    // The old target is put back before the recorder is deleted, so the active log target never
    // points at a freed object.
    wxLog::SetActiveTarget(previous.release());
    const int logged = recorder->messages;
    delete recorder;

    // Some desktops open the address without any browser on PATH; then nothing is told and the
    // test is skipped instead of failed.
    if (told.empty())
        GTEST_SKIP() << "this machine opened the page without a browser on the PATH (a desktop's own handler)";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].Contains(links.home_page)) << told[0];
    EXPECT_NE(told[0], english) << "the German catalogue has no text for it";
    EXPECT_TRUE(told[0].Contains("Browser")) << told[0];
    EXPECT_EQ(logged, 0) << "the toolkit's English message was let through";
}

// Shows the About dialog and, once it is up, clicks the button with `id`.
int ShowAboutAndClick(wxWindow* parent, int id)
{
    bool clicked = false;
    wxTimer guard; // a dialog that does not close must not hang the suite
    // After 8 seconds, any About dialog still open is ended with -2, which fails the expected 0
    // instead of hanging.
    guard.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = wxDynamicCast(window, AboutDialog))
                dialog->EndModal(-2);
    });
    guard.StartOnce(8000);
    // ShowAboutDialog blocks in its modal loop, so the click is scheduled to run from inside that
    // loop. It waits until the dialog is on screen, lets it settle for 200 ms, then clicks the
    // button by id.
    wxTheApp->CallAfter([&] {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = wxDynamicCast(window, AboutDialog);
            if (!dialog)
                continue;
            PumpUntil([dialog] { return dialog->IsShownOnScreen(); });
            Pump(200);
            wxWindow* button = dialog->FindWindow(id);
            // Without that button nothing is clicked; clicked stays false and the guard ends the
            // dialog.
            if (!button)
                return;
            Mouse mouse;
            mouse.MoveToCentre(button);
            mouse.Click();
            clicked = true;
        }
    });
    int result = ShowAboutDialog(parent);
    EXPECT_TRUE(clicked) << "no button " << id;
    return result;
}

TEST_F(FrameStripsTest, AboutDialogClosesWithZeroFromCloseAndFromOk)
{
    // Both the close button and Ok must end the dialog with 0.
    EXPECT_EQ(ShowAboutAndClick(frame_.get(), AboutDialogBase::ID_CLOSE), 0);
    EXPECT_EQ(ShowAboutAndClick(frame_.get(), AboutDialogBase::ID_OK), 0);
}

// The About box links to the home page it was handed, and to none without one.
TEST_F(FrameStripsTest, AboutDialogLinksToTheHomePageItWasGiven)
{
    // Runs once with a home page and once with an empty one.
    for (const wxString& home : {wxString("https://www.example.com/norvane-photo-recovery/"), wxString()}) {
        SCOPED_TRACE(home);
        AboutDialog dialog;
        dialog.SetHomePage(home);
        ASSERT_TRUE(dialog.Create(LoadThemeBitmap("image/dialog/dialog_bg.png"), frame_.get(), wxID_ANY, "About"));
        std::vector<wxString> links;
        for (wxWindow* child : dialog.GetChildren())
            if (auto* link = dynamic_cast<wxGenericHyperlinkCtrl*>(child))
                links.push_back(link->GetURL());
        // An empty home page must give no link at all; otherwise exactly one link with that
        // address.
        EXPECT_EQ(links, home.empty() ? std::vector<wxString>{} : std::vector<wxString>{home});
    }
}

TEST_F(FrameStripsTest, AboutDialogOkButtonIsAnchoredBottomRight)
{
    AboutDialog dialog;
    wxBitmap* background = LoadThemeBitmap("image/dialog/dialog_bg.png");
    ASSERT_NE(background, nullptr);
    wxSize size = background->GetSize();
    ASSERT_TRUE(dialog.Create(background, frame_.get(), wxID_ANY, "About", wxDefaultPosition, size));
    // The Ok button is found by id and must be a wxButton labelled "Ok".
    auto* ok = wxDynamicCast(dialog.FindWindow(AboutDialogBase::ID_OK), wxButton);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetLabel(), "Ok");
    wxRect rect = ok->GetRect();
    // Ok's right edge is 20 pixels from the dialog's right and its bottom is 40 pixels from the
    // dialog's bottom. The close button is 4 pixels from the right, at y 2.
    EXPECT_EQ(rect.GetRight() + 1, size.x - 20);
    EXPECT_EQ(rect.GetBottom() + 1, size.y - 40);
    auto* close = dialog.FindWindow(AboutDialogBase::ID_CLOSE);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->GetRect().GetRight() + 1, size.x - 4);
    EXPECT_EQ(close->GetPosition().y, 2);
}

} // namespace

namespace {

TEST(RoundedShapeTest, CornersAreCutAndTheRestIsInside)
{
    // Taking each arc's centre 8 pixels in from both edges, (1, 1) is about 9.9 from (8, 8),
    // farther than the radius of 8, so it is cut. (438, 298) is cut the same way against (431,
    // 291).
    wxRegion shape = RoundedShape(440, 300, 8.0);
    for (wxPoint corner : {wxPoint(0, 0), wxPoint(1, 1), wxPoint(439, 0), wxPoint(0, 299), wxPoint(438, 298)})
        EXPECT_EQ(shape.Contains(corner), wxOutRegion) << corner.x << "," << corner.y;
    // The arc centres (8, 8) and (431, 291), the middles of the edges and the middle of the shape
    // must all be inside.
    for (wxPoint inside : {wxPoint(220, 0), wxPoint(0, 150), wxPoint(8, 8), wxPoint(431, 291), wxPoint(220, 150)})
        EXPECT_EQ(shape.Contains(inside), wxInRegion) << inside.x << "," << inside.y;
}

} // namespace
