// DiskImageDialog: copies a drive, a partition or a whole disk into an image
// file (bridge/disk_imager.h) on a worker thread, showing the pass, what was
// read and what could not be, the speed and the time left, with "Pause" and
// "Stop". At the end it says how it went and offers "Scan the image".
//
// The worker never touches a window: it leaves its progress in a shared
// record that a timer reads. Closing the dialog while it runs stops the
// imaging (with the map written) and waits for the worker.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "bridge/disk_imager.h"

class wxButton;
class wxGauge;
class wxStaticText;
struct device_node;

class DiskImageDialog : public wxDialog {
public:
    enum { ID_PAUSE = 1, ID_STOP = 2, ID_CLOSE = 3, ID_SCAN_IMAGE = 4 };

    // `source` is the dialog's own (a scan_node_new copy, freed by the
    // dialog); the imaging starts when the dialog is first idle.
    DiskImageDialog(wxWindow* parent, device_node* source, const wxString& image);
    ~DiskImageDialog() override;

    // Asks the imaging to pause or go on, as the "Pause" button does.
    void SetPaused(bool paused);
    bool IsRunning() const { return started_ && !finished_; }
    bool IsFinished() const { return finished_; }
    const imaging_result& Result() const { return result_; }
    const wxString& ImagePath() const { return image_; }

    wxGauge* GetGauge() const { return gauge_; }
    wxStaticText* GetPassText() const { return pass_text_; }
    wxStaticText* GetNumbersText() const { return numbers_text_; }
    wxStaticText* GetEndText() const { return end_text_; }
    wxButton* GetPauseButton() const { return pause_button_; }
    wxButton* GetStopButton() const { return stop_button_; }
    wxButton* GetScanButton() const { return scan_button_; }
    wxButton* GetCloseButton() const { return close_button_; }

    // "Pass 1 of 3: copying what reads"
    static wxString PassText(int pass);
    // Read, unreadable, speed and time left, one to a line.
    static wxString NumbersText(const imaging_progress& progress);
    // What the end of an imaging says.
    static wxString EndText(const imaging_result& result);

private:
    struct shared_state;

    void OnFirstIdle(wxIdleEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnPause(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void OnScanImage(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void ShowProgress(const imaging_progress& progress);
    void ShowEnd();

    device_node* source_;
    wxString image_;
    std::shared_ptr<shared_state> state_;
    std::thread worker_;
    bool started_ = false;
    bool finished_ = false;
    bool closing_ = false;  // closed while running: ends once the worker does
    imaging_result result_;
    wxTimer timer_;

    wxGauge* gauge_ = nullptr;
    wxStaticText* pass_text_ = nullptr;
    wxStaticText* numbers_text_ = nullptr;
    wxStaticText* end_text_ = nullptr;
    wxButton* pause_button_ = nullptr;
    wxButton* stop_button_ = nullptr;
    wxButton* scan_button_ = nullptr;
    wxButton* close_button_ = nullptr;
};

// What the source page's "Save a disk image..." does for `source` once the
// file is chosen: says why it cannot when it cannot (an image source, a
// drive that cannot be read, a file on the drive itself or on one that
// cannot be told apart from it), asks before going on with an unfinished
// image, and runs the dialog. Returns the image's path when the user chose
// to scan it, else empty.
wxString SaveDiskImageAs(wxWindow* parent, const device_node* source, const wxString& image);
// The same, asking for the file first.
wxString SaveDiskImage(wxWindow* parent, const device_node* source);
