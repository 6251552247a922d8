// UxRecoveryFileWindow: the third wizard page. On MSG_SOURCE_CHOSEN it
// scans the chosen source on a worker thread, showing a gauge, a percentage,
// "Pause"/"Resume" and "Stop", while the results browser below fills with
// the finds. "Recover" runs the browser's recovery command; "Back" stops
// everything, frees the results and returns to the source page
// (MSG_BACK_TO_SOURCES).
//
// Like the other pages: default-construct, Create, then the main frame
// attaches it as observer and subject and calls RefreshLabels on a language
// change (after the browser's own RefreshLabels).
#pragma once

#include <cstdint>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include "domain/lum_observer.h"

class wxButton;
class wxCheckBox;
class wxGauge;
class ResultsBrowser;
class UxStaticText;
class UxWordButton;
struct RecoveryTask;

class UxRecoveryFileWindow : public wxControl, public LumObserver, public LumSubject {
public:
    enum { ID_PAGE = 2006, ID_BACK = 1, ID_RECOVER = 2, ID_PAUSE = 5, ID_STOP = 6, ID_SAVE_RESULTS = 7 };

    UxRecoveryFileWindow();

    // `background` is the frame's page picture (not owned; it outlives the
    // page); the page takes its size.
    bool Create(wxWindow* parent, const wxBitmap* background, const wxPoint& position,
                const wxValidator& validator = wxDefaultValidator);
    void RefreshLabels();
    // Takes the size of the page picture, made anew at a new size: the
    // results browser takes what the page gains.
    void Resize(const wxSize& size);

    // Reacts to MSG_SOURCE_CHOSEN (argument: the RecoveryTask) by starting the scan.
    void OnNotify(LumSubject* subject, void* arg) override;

    // "128 files found".
    static wxString FindsText(uint64_t finds);
    // "Time left: 3:20" for a scan that has spent `seconds` (pauses not
    // counted) going from `start` to `position` of an area ending at `end`;
    // empty while too little is done to tell.
    static wxString TimeLeftText(double seconds, uint64_t start, uint64_t position, uint64_t end);
    // What the page says when a scan has ended: "Scan finished: 128 files
    // found in 0:03" or "Scan stopped: 128 files found so far", followed by
    // the unreadable-sectors sentence when there is one.
    static wxString EndText(bool stopped, uint64_t finds, double seconds, const wxString& unreadable);
    // "Rebuilt 3 of 4 photos cut in pieces", said after the end text; empty
    // when the scan found none cut.
    static wxString RebuiltText(uint64_t rebuilt, uint64_t cut);
    // How often the finds, the time left and the tree's counts are redrawn.
    static constexpr int kStatusMilliseconds = 250;

    // The files the shown scan found when none of them has been recovered
    // yet (no recovery ran since), else 0; 0 too when the page is not shown.
    uint64_t UnrecoveredFinds() const;

    ResultsBrowser* GetBrowser() const { return browser_; }
    RecoveryTask* GetTask() const { return task_; }
    wxGauge* GetGauge() const { return gauge_; }
    UxStaticText* GetPercentText() const { return percent_text_; }
    // The finds while the scan runs, the end sentence afterwards.
    UxStaticText* GetFindsText() const { return finds_text_; }
    // Hidden until the time left can be estimated, and after the scan;
    // "Paused" while paused.
    UxStaticText* GetTimeLeftText() const { return time_left_text_; }
    // Says why the scan could not run; hidden otherwise.
    UxStaticText* GetFailureText() const { return failure_text_; }
    wxButton* GetPauseButton() const { return pause_button_; }
    wxButton* GetStopButton() const { return stop_button_; }
    UxWordButton* GetBackButton() const { return back_button_; }
    UxWordButton* GetRecoverButton() const { return recover_button_; }
    // "Save results...": the scan's session, copied where the person says.
    wxButton* GetSaveResultsButton() const { return save_results_button_; }
    // "Keep sector names": recovered files named "15282.jpg" rather than by
    // their dates taken; remembered between runs.
    wxCheckBox* GetSectorNamesBox() const { return sector_names_box_; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnPauseResume(wxCommandEvent& event);
    void OnBack(wxCommandEvent& event);
    void OnRecover(wxCommandEvent& event);
    void OnScanEvent(wxCommandEvent& event);
    void OnFindDetails(wxCommandEvent& event);

    void StopScan();
    void ShowProgress(int percentage);
    void ShowFailure(const wxString& reason);
    void ResetProgress();
    void OnStatusTimer(wxTimerEvent& event);
    void ShowStatus();
    void ShowEnd(uint64_t finds);
    void ShowSentence(const wxString& text, const wxColour& colour);
    uint64_t CountFinds() const;
    UxWordButton* CreateBigButton(int id);

    ResultsBrowser* browser_ = nullptr;
    const wxBitmap* background_ = nullptr;
    UxWordButton* back_button_ = nullptr;
    UxWordButton* recover_button_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    RecoveryTask* task_ = nullptr;
    wxGauge* gauge_ = nullptr;
    UxStaticText* percent_text_ = nullptr;
    wxButton* pause_button_ = nullptr;
    wxButton* stop_button_ = nullptr;
    wxButton* save_results_button_ = nullptr;
    wxCheckBox* sector_names_box_ = nullptr;
    UxStaticText* failure_text_ = nullptr;
    UxStaticText* finds_text_ = nullptr;
    UxStaticText* time_left_text_ = nullptr;
    wxTimer status_timer_;
    wxStopWatch scan_clock_;  // paused with the scan
    enum class End { None, Finished, Stopped };
    End end_ = End::None;
    bool recovered_ = false;  // a recovery ran since the scan started
    double end_seconds_ = 0;  // how long the ended scan ran, pauses not counted
    wxString rebuilt_text_;   // how many photos cut in pieces the ended scan rebuilt

    wxDECLARE_DYNAMIC_CLASS(UxRecoveryFileWindow);
    wxDECLARE_EVENT_TABLE();
};
