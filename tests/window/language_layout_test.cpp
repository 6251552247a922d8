// The pages in German, whose texts run longest, at the smallest window and
// at a larger one: every control keeps its whole text and stays inside its
// parent, and no two controls side by side cover each other. The screenshots
// (NORVANE_SCREENSHOTS) are for a person to look at as well.
#include <gtest/gtest.h>

#include <wx/app.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>
#include <wx/treectrl.h>

#include "domain/domain_events.h"
#include "domain/recovery_controller.h"
#include "support/corpus.h"
#include "support/system_tools.h"
#include "support/temp_folder.h"
#include "window/base/control_events.h"
#include "window/base/ux_word_button.h"
#include "window/main_frame.h"
#include "window/results_browser.h"
#include "window/ux_tree_ctrl.h"
#include "window/ux_recovery_file_dialog.h"
#include "window/ux_recovery_file_window.h"
#include "window/ux_recovery_partition_window.h"
#include "window/ux_recovery_type_window.h"
#include "window_test_support.h"

namespace {

// The language number whose catalogue holds the German texts, as the frame test's captions show.
constexpr int kGerman = 89;

// Gives the class name and the label on one line. Newlines are turned into spaces, so each fault
// stays one line of the report and can be found in it by this same text.
std::string Describe(const wxWindow* window)
{
    wxString label = window->GetLabel();
    label.Replace("\n", " ");
    return wxString(window->GetClassInfo()->GetClassName()).utf8_string() + " \"" + label.utf8_string() + "\"";
}

// The width a control needs for its whole text, or 0 for a control that
// shows none of its own.
int NeededWidth(wxWindow* window)
{
    // For these controls, the best size takes in the label and the box or the button frame around
    // it.
    if (wxDynamicCast(window, wxButton) || wxDynamicCast(window, wxToggleButton) || wxDynamicCast(window, wxCheckBox))
        return window->GetBestSize().x;
    // A text that is cut short on purpose returns 0 and is never reported as cut.
    if (auto* text = wxDynamicCast(window, wxStaticTextBase)) {
        // An ellipsized text says so in its tooltip; its room is what it has.
        if (text->HasFlag(wxST_ELLIPSIZE_END) || text->HasFlag(wxST_ELLIPSIZE_MIDDLE))
            return 0;
        // Measures the label in the control's own font. The multi-line extent is the width of the
        // widest line.
        wxClientDC dc(window);
        dc.SetFont(window->GetFont());
        return dc.GetMultiLineTextExtent(text->GetLabel()).x;
    }
    return 0;
}

// Whether the controls inside `window` are the toolkit's own business.
bool IsComposite(const wxWindow* window)
{
    // The items of list and tree controls are drawn by the toolkit, so their children are not
    // checked.
    if (wxDynamicCast(window, wxListCtrl) || wxDynamicCast(window, wxTreeCtrl))
        return true;
    // The three pages are controls with children too, but their layout is the point of the check,
    // so they are walked into.
    const bool page = wxDynamicCast(window, UxRecoveryFileWindow) || wxDynamicCast(window, UxRecoveryPartitionWindow) ||
                      wxDynamicCast(window, UxRecoveryTypeWindow);
    return !page && !window->GetChildren().IsEmpty() && window->GetClassInfo()->IsKindOf(wxCLASSINFO(wxControl));
}

// What is wrong with the layout below `window`: texts cut, controls outside
// their parent's client area, siblings covering each other.
void FindLayoutFaults(wxWindow* window, std::vector<std::string>* faults)
{
    // Only shown, non-top-level children count: hidden controls may lie anywhere, and dialogs are
    // checked on their own.
    std::vector<wxWindow*> shown;
    for (wxWindow* child : window->GetChildren())
        if (child->IsShown() && !child->IsTopLevel())
            shown.push_back(child);
    // The client size is used, so that borders do not count as room.
    const wxSize room = window->GetClientSize();
    for (size_t i = 0; i < shown.size(); ++i) {
        wxWindow* child = shown[i];
        const wxRect rect = child->GetRect();
        // Zero-sized children take no room and are skipped for every check, including the pairs
        // they would form with others.
        if (rect.width <= 0 || rect.height <= 0)
            continue;
        // GetRight and GetBottom are inclusive. In a 300-wide room x may reach 299, so a control
        // at x 280 that is 30 wide ends at 309 and is reported.
        if (rect.x < 0 || rect.y < 0 || rect.GetRight() >= room.x || rect.GetBottom() >= room.y)
            faults->push_back(Describe(child) + " reaches outside " + Describe(window));
        const int needed = NeededWidth(child);
        if (needed > rect.width)
            faults->push_back(Describe(child) + " needs " + std::to_string(needed) + " px, has " +
                              std::to_string(rect.width));
        // Each pair is tested once, with j always after i.
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[j]->GetSize().x > 0 && rect.Intersects(shown[j]->GetRect()))
                faults->push_back(Describe(child) + " and " + Describe(shown[j]) + " cover each other");
        // Goes on into the child's own children, unless the toolkit owns what is inside.
        if (!IsComposite(child))
            FindLayoutFaults(child, faults);
    }
}

// Puts each fault on its own indented line. An empty result means no fault was found, and
// EXPECT_EQ against an empty string prints the whole list when it fails.
std::string Faults(wxWindow* window)
{
    std::vector<std::string> faults;
    FindLayoutFaults(window, &faults);
    std::string text;
    for (const std::string& fault : faults)
        text += "\n  " + fault;
    return text;
}

void Press(wxWindow* button)
{
    // Processed at once on the button's own handler, so Press returns only after the handlers have
    // run, including any modal dialog they open.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

void Screenshot(const std::string& name)
{
    // Only with the screenshot variable set: ImageMagick's import grabs the whole X root window
    // into that folder, with the path quoted for the shell.
    if (const char* shots = std::getenv("NORVANE_SCREENSHOTS"))
        run_shell(std::string("import -window root ") + shell_quote(std::string(shots) + "/" + name));
}

// Runs `look` on each recovery dialog once its modal loop runs.
class DialogWatch : public wxModalDialogHook {
public:
    // The hook is active from construction to destruction, so it watches only the dialogs opened
    // within its scope.
    explicit DialogWatch(std::function<void(wxDialog*)> look) : look_(std::move(look)) { Register(); }
    ~DialogWatch() override { Unregister(); }
    // Counts the recovery dialogs entered, and no other kind.
    int seen = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (wxDynamicCast(dialog, UxRecoveryFileDialog)) {
            ++seen;
            // CallAfter delays the look until the dialog's modal loop handles events, so the
            // callback sees the dialog shown and can end it.
            wxTheApp->CallAfter([this, dialog] { look_(dialog); });
        }
        // wxID_NONE lets the dialog run its modal loop as usual.
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog*)> look_;
};

// The check itself sees a cut label, a control past its parent's edge and
// two controls on top of each other.
TEST(LayoutCheck, SeesCutTextsStrayControlsAndOverlaps)
{
    auto* frame = new PageFrame;
    // A 300x200 panel gives the check a room whose edges are known.
    auto* panel = new wxPanel(frame->panel, wxID_ANY, wxPoint(0, 0), wxSize(300, 200));
    auto* whole = new wxButton(panel, wxID_ANY, "Ergebnisse speichern...");
    whole->SetSize(whole->GetBestSize());
    whole->Move(10, 10);
    Pump(100);
    // A single button at its best size, well inside the room, must give no fault.
    EXPECT_EQ(Faults(panel), "");

    // 30 pixels is narrower than this label's best width, so the button must be reported as cut.
    auto* cut = new wxButton(panel, wxID_ANY, "Wiederherstellen", wxPoint(10, 100), wxSize(30, -1));
    // Starting at x 280 leaves 20 pixels, too few for the box and its label, so the control runs
    // past the room's last column, 299.
    auto* stray = new wxCheckBox(panel, wxID_ANY, "Sektornamen", wxPoint(280, 150));
    // At (15, 15) this text lies over the button at (10, 10).
    auto* over = new wxStaticText(panel, wxID_ANY, "Zustand", wxPoint(15, 15));
    Pump(100);
    const std::string faults = Faults(panel);
    // Each wrong control's description must appear somewhere in the report.
    for (wxWindow* wrong : {static_cast<wxWindow*>(cut), static_cast<wxWindow*>(stray), static_cast<wxWindow*>(over)})
        EXPECT_NE(faults.find(Describe(wrong)), std::string::npos) << Describe(wrong) << " not in" << faults;
    frame->Destroy();
    Pump();
}

class LanguageLayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_CORPUS();
        // The scan runs on a copy of the corpus image, placed in the test's own temporary folder.
        image_ = folder_ / "card.img";
        ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image_)).status, 0);
        frame_ = new MainFrameDIVUVUVADODE;
        ASSERT_TRUE(frame_->Create(MainFrameDIVUVUVADODE::ID_FRAME, "ignored"));
        frame_->Show();
        Pump(200);
        // Every test starts with the frame switched to German, and waits until the frame reports
        // it.
        auto* event = new wxCommandEvent(EVT_LANGUAGE_CHOSEN, frame_->GetId());
        event->SetInt(kGerman);
        wxQueueEvent(frame_->GetEventHandler(), event);
        ASSERT_TRUE(PumpUntil([&] { return frame_->GetLanguage() == kGerman; }));
    }
    void TearDown() override
    {
        if (frame_) {
            // Switches back to 58 before destroying the frame, so the stored choice is English
            // again for later tests in this process.
            auto* event = new wxCommandEvent(EVT_LANGUAGE_CHOSEN, frame_->GetId());
            event->SetInt(58);
            wxQueueEvent(frame_->GetEventHandler(), event);
            PumpUntil([&] { return frame_->GetLanguage() == 58; });
            frame_->Destroy();
        }
        Pump();
    }

    TempFolder folder_;
    std::string image_;
    MainFrameDIVUVUVADODE* frame_ = nullptr;
};

TEST_F(LanguageLayoutTest, GermanPagesShowTheirWholeTextsAtEverySize)
{
    // A saved scan of the image, which the results page opens directly.
    const std::string session = SaveScanOf(image_);
    const wxSize smallest = frame_->GetSize();
    // The window's smallest size, then a larger one. Each pass starts on the type page, which the
    // end of the pass restores.
    for (const wxSize& size : {smallest, wxSize(1200, 800)}) {
        const std::string at = std::to_string(size.x) + "x" + std::to_string(size.y);
        SCOPED_TRACE(at);
        frame_->ResizeTo(size);
        frame_->Centre();
        Pump(200);

        UxRecoveryTypeWindow* types = frame_->GetTypePage();
        ASSERT_TRUE(types->IsShown());
        EXPECT_EQ(types->GetRebuildBox()->GetLabel(), "Zerteilte Fotos zusammensetzen");
        EXPECT_EQ(Faults(types), "");
        Screenshot("de-" + at + "-first-page.png");

        types->OpenResults(session);
        UxRecoveryFileWindow* results = frame_->GetFilePage();
        // Waits up to 20000 for the results page to show and the controller's scan to finish.
        ASSERT_TRUE(PumpUntil([&] { return results->IsShown() &&
                                           RecoveryController::Instance()->ScanState() == scan_state_finished; },
                              20000));
        ResultsBrowser* browser = results->GetBrowser();
        // Choosing the jpg folder fills the list but leaves the preview pane empty, which brings
        // up its German text.
        browser->GetTree()->SelectItem(browser->FindFolderItem("jpg"));
        Pump(300);
        EXPECT_EQ(results->GetRecoverButton()->GetCaption(), "Wiederherstellen");
        EXPECT_EQ(results->GetSectorNamesBox()->GetLabel(), "Sektornamen behalten");
        // The empty preview pane's text is checked with the rest: it must be there to be.
        ASSERT_TRUE(browser->GetNoPreviewText()->IsShown());
        wxString no_preview = browser->GetNoPreviewText()->GetLabel();
        no_preview.Replace("\n", " ");
        EXPECT_EQ(no_preview, wxString::FromUTF8("Keine Vorschau \u2026"));
        EXPECT_EQ(Faults(results), "");
        Screenshot("de-" + at + "-results.png");

        // The recovery dialog at its end, over the page.
        TempFolder output;
        // Stands in for the folder dialog with the temporary output folder, so no extra modal
        // window blocks the test.
        browser->SetFolderChooser([&](const wxString&) { return wxString::FromUTF8(output.path()); });
        // Ticks the jpg folder, so that the recovery has files to write.
        browser->ToggleFolder(browser->FindFolderItem("jpg"));
        DialogWatch watch([&](wxDialog* dialog) {
            auto* recovery = static_cast<UxRecoveryFileDialog*>(dialog);
            // The Close button is taken as the sign that the recovery has ended. The wait is up to
            // 30000.
            EXPECT_TRUE(PumpUntil([&] { return recovery->GetCloseButton()->IsShown(); }, 30000));
            Pump(200);
            EXPECT_EQ(Faults(recovery), "");
            Screenshot("de-" + at + "-recovery-dialog.png");
            // Ending the modal loop lets the Press below return.
            recovery->EndModal(wxID_CLOSE);
        });
        Press(results->GetRecoverButton());
        EXPECT_EQ(watch.seen, 1);
        // The chooser is set for the whole class, so it is reset before the next pass.
        ResultsBrowser::SetFolderChooser({});

        // Back leads to the source page. The Back there returns to the type page, which the next
        // pass expects to find shown.
        Press(results->GetBackButton());
        Pump(200);
        UxRecoveryPartitionWindow* sources = frame_->GetPartitionPage();
        ASSERT_TRUE(PumpUntil([&] { return sources->IsShown(); }));
        Pump(300);
        EXPECT_EQ(Faults(sources), "");
        Screenshot("de-" + at + "-sources.png");
        Press(sources->GetBackButton());
        ASSERT_TRUE(PumpUntil([&] { return types->IsShown(); }));
    }
}

}  // namespace
