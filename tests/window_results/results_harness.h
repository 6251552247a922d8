// What the page, browser and dialog tests share: the found-files page in a
// shown frame on the theme's page picture, wired to a stand-in for the source
// page; tasks over real disk-image files; event pumping; and answers for the
// folder chooser and the message boxes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/modalhook.h>

#include "domain/recovery_controller.h"
#include "support_gui/screen_capture.h"
#include "domain/lum_observer.h"
#include "window/ux_recovery_file_window.h"
#include "window/results_browser.h"

// Lets the toolkit deliver what is pending for `ms` milliseconds.
void Pump(int ms = 50);
// Pumps until `done` holds or `seconds` passed; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int seconds = 60);
// Runs `work` on another thread; false when it has not returned after
// `seconds` (the test then reports a hang instead of hanging itself).
bool FinishesWithin(const std::function<void()>& work, int seconds = 20);

// Plays the source page: sends MSG_SOURCE_CHOSEN and hears MSG_BACK_TO_SOURCES.
class SourceStandIn : public LumSubject, public LumObserver {
public:
    void Choose(RecoveryTask* task);
    void OnNotify(LumSubject* subject, void* arg) override;
    int backs = 0;
};

// A task whose chosen source is a disk-image file, opened by the real bridge.
class ImageTask {
public:
    explicit ImageTask(const std::string& path);
    ~ImageTask();
    RecoveryTask task;

private:
    wxFrame* source_window_;
};

// The page in a shown frame, created as the main frame creates it.
class PageFixture {
public:
    PageFixture();
    ~PageFixture();
    UxRecoveryFileWindow* page;
    ResultsBrowser* browser;
    SourceStandIn source;
    wxFrame* frame;
    wxBitmap background;

    // Starts a scan of `task` and returns once its end has been handled.
    void ScanToEnd(RecoveryTask& task);
    // Clicks a button of the page as a person's click arrives: wxEVT_BUTTON from the button.
    void Press(wxWindow* button);
    bool ScanEnded() const;
};

// Answers the modal dialogs the browser opens: folder questions from a list
// (an empty answer cancels), message boxes recorded and answered with OK.
class DialogAnswers : public wxModalDialogHook {
public:
    DialogAnswers();
    ~DialogAnswers() override;
    std::vector<wxString> folders;   // answers, in order
    std::vector<wxString> messages;  // what the message boxes said
    std::vector<int> message_answers;  // answers to the message boxes, in order; then OK
    int folder_questions = 0;
    // Called when the recovery dialog opens, inside its modal loop.
    std::function<void(wxDialog*)> on_recovery_dialog;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

// A hand-made source with type folders of numbered files ("0.jpg", "1.jpg",
// ...), as a scan leaves them, without bridge records: for what the browser
// does with the display tree alone.
class SyntheticSource {
public:
    SyntheticSource();
    ~SyntheticSource();
    ShownFolder* AddFolder(ShownFolder* parent, const wxString& name, int files, const wxString& extension = "jpg");
    // Appends the file "<number>.<extension>" to `folder`, as a scan does.
    ShownFile* AddFile(ShownFolder* folder, int number, const wxString& extension = "jpg");
    ShownFolder* source;
};

// Pixels of `shot` inside `rect` that stand out from the background colour
// `paper`: drawn text or lines.
int InkIn(const wxImage& shot, const wxRect& rect, const wxColour& paper);

// Where to click row `row` of the browser's list, `x` pixels from its left,
// in the coordinates of the list's row area (GetListClickWindow).
wxPoint RowPoint(ResultsBrowser* browser, long row, int x);
// Clicks the mouse at `point` of the list's row area.
void ClickRow(ResultsBrowser* browser, const wxPoint& point);
