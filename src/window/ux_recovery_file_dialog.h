// UxRecoveryFileDialog: the small modal dialog that runs one recovery. It
// starts the recovery thread when its event loop is first idle, shows a
// pulsing bar with "Stop" while files are copied, and ends with a message and
// "Close" when the recovery thread reports back.
//
// Use: construct, Create, SetTask, ShowModal, then let it go out of scope.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

class wxButton;
class wxGauge;
class wxStaticText;
struct RecoveryTask;

class UxRecoveryFileDialog : public wxDialog {
public:
    UxRecoveryFileDialog();

    // No parent, caption only: it cannot be closed while files are copied.
    bool Create(const wxPoint& position, const wxSize& size, const wxString& title,
                const wxString& name = wxDialogNameStr);
    // The task whose ticked files are recovered; not owned.
    void SetTask(RecoveryTask* task) { task_ = task; }

    // The closing message for an EVT_RECOVERY_FINISHED payload: the event's
    // text when nothing was copied, how many files failed and why when some
    // did, otherwise "Recovery finish.".
    static wxString FinishMessage(int result, const wxString& text, long written);

    wxButton* GetStopButton() const { return stop_button_; }
    wxButton* GetCloseButton() const { return close_button_; }
    wxStaticText* GetMessage() const { return message_; }
    bool HasStarted() const { return started_; }

private:
    void OnFirstIdle(wxIdleEvent& event);
    void OnStopOrClose(wxCommandEvent& event);
    void OnRecoveryFinished(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxGauge* gauge_ = nullptr;
    wxButton* stop_button_ = nullptr;
    RecoveryTask* task_ = nullptr;
    bool started_ = false;
    wxButton* close_button_ = nullptr;
    wxStaticText* message_ = nullptr;
    bool finished_ = false;
    wxTimer pulse_;

    wxDECLARE_DYNAMIC_CLASS(UxRecoveryFileDialog);
    wxDECLARE_EVENT_TABLE();
};
