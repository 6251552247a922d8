// UxRecoveryFileDialog: the modal dialog that runs one recovery. It
// starts the recovery thread when its event loop is first idle, shows a bar,
// "12 of 40 files" and the file being copied, with "Stop", and ends, when the
// recovery thread reports back, with how many files went into which folder,
// the damaged files in amber and the failures in red, "Open folder" (the
// desktop's file manager) and "Close".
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

    // Modal over `parent` (the frame), with a title and the desktop's
    // border; no close box: it cannot be closed while files are copied.
    bool Create(wxWindow* parent, const wxPoint& position, const wxSize& size, const wxString& title,
                const wxString& name = wxDialogNameStr);
    // The task whose ticked files are recovered; not owned.
    void SetTask(RecoveryTask* task) { task_ = task; }

    // The closing texts for an EVT_RECOVERY_FINISHED payload, each shown in
    // its own colour: what was done ("40 files recovered to F", or the
    // event's text when nothing was copied), which of the written files are
    // damaged (parts unreadable, zeros in their place, or cut) and which,
    // then how many could not be written and why, or, with `output_full`,
    // that the other `result` files were not recovered because the output
    // folder's drive is full.
    struct FinishTexts {
        wxString done;     // the normal text colour
        wxString damaged;  // amber
        wxString failed;   // red
    };
    static FinishTexts FinishMessage(int result, const wxString& text, long written, const wxString& folder,
                                     long damaged = 0, const wxString& damaged_names = wxString(),
                                     bool output_full = false);
    static const wxColour& DamagedColour();
    static const wxColour& FailedColour();
    // "12 of 40 files recovered".
    static wxString ProgressText(long done, long total);

    wxButton* GetStopButton() const { return stop_button_; }
    wxButton* GetCloseButton() const { return close_button_; }
    // Shown at the end when files were written.
    wxButton* GetOpenFolderButton() const { return open_button_; }
    wxStaticText* GetMessage() const { return message_; }
    wxStaticText* GetDamagedText() const { return damaged_text_; }
    wxStaticText* GetFailedText() const { return failed_text_; }
    wxStaticText* GetProgressText() const { return progress_text_; }
    wxStaticText* GetFileText() const { return file_text_; }
    bool HasStarted() const { return started_; }

private:
    void OnFirstIdle(wxIdleEvent& event);
    void OnStopOrClose(wxCommandEvent& event);
    void OnRecoveryFinished(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnOpenFolder(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxGauge* gauge_ = nullptr;
    wxButton* stop_button_ = nullptr;
    RecoveryTask* task_ = nullptr;
    bool started_ = false;
    wxButton* close_button_ = nullptr;
    wxStaticText* message_ = nullptr;
    wxStaticText* damaged_text_ = nullptr;
    wxStaticText* failed_text_ = nullptr;
    wxStaticText* progress_text_ = nullptr;
    wxStaticText* file_text_ = nullptr;
    wxButton* open_button_ = nullptr;
    bool finished_ = false;
    wxTimer pulse_;

    wxDECLARE_DYNAMIC_CLASS(UxRecoveryFileDialog);
    wxDECLARE_EVENT_TABLE();
};
