/*
 * Runs make_disk_image on a worker thread and shows its progress in a modal dialog. The worker
 * starts on the dialog's first idle event and reports through a callback. The callback stores the
 * latest progress in a mutex-guarded shared_state and answers from the pause and stop atomics. A
 * 250 ms timer copies that record out and updates the gauge and texts. When the worker marks
 * itself done, the timer joins it and either shows the end text with Close and "Scan the image"
 * or, if the window was closed meanwhile, ends the dialog. SaveDiskImageAs checks the source, the
 * folder and the file before running the dialog on its own copy of the source. SaveDiskImage first
 * asks for the file.
 */
#include "window/disk_image_dialog.h"

#include <chrono>
#include <mutex>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "bridge/bridge.h"
#include "common/product_info.h"
#include "domain/recovery_controller.h"
#include "window/message_box.h"
#include "window/page_parts.h"

namespace {

// Four redraws a second: enough for a speed and a time left, and cheap.
constexpr int kRefreshMilliseconds = 250;
// Shared width of the target name, the gauge, the numbers and the wrapped end text.
constexpr int kTextWidth = 420;

wxString TimeText(double seconds)
{
    // Rounds to the nearest second: 3725.4 gives 3725, shown as 1:02:05; 59.6 gives 60, shown as
    // 1:00.
    unsigned long total = static_cast<unsigned long>(seconds + 0.5);
    // Hours appear only from one hour up; below that the text is minutes and seconds.
    if (total >= 3600)
        return wxString::Format("%lu:%02lu:%02lu", total / 3600, total / 60 % 60, total % 60);
    return wxString::Format("%lu:%02lu", total / 60, total % 60);
}

wxString FromUtf8(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

}  // namespace

// What the worker leaves for the dialog, and what the dialog asks of it.
struct DiskImageDialog::shared_state {
    // Guards progress, has_progress, done and result; the worker reads pause and stop, which are
    // atomics, without it.
    std::mutex mutex;
    imaging_progress progress;
    // False until the worker's first report, so the timer does not show a record that was never
    // filled.
    bool has_progress = false;
    bool done = false;
    imaging_result result;
    std::atomic<bool> pause{false};
    std::atomic<bool> stop{false};
};

DiskImageDialog::DiskImageDialog(wxWindow* parent, device_node* source, const wxString& image)
    : wxDialog(parent, wxID_ANY, _("Save a disk image"), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX),
      source_(source),
      image_(image),
      state_(std::make_shared<shared_state>()),
      timer_(this)
{
    // Fixed width with an ellipsis in the middle: a long path does not widen the dialog.
    auto* target = new wxStaticText(this, wxID_ANY, image, wxDefaultPosition, wxSize(kTextWidth, -1),
                                    wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    target->SetFont(BoldGuiFont(10));
    // Range 1000: the gauge moves in tenths of a percent.
    gauge_ = new wxGauge(this, wxID_ANY, 1000, wxDefaultPosition, wxSize(kTextWidth, 14));
    pass_text_ = new wxStaticText(this, wxID_ANY, PassText(1));
    imaging_progress sample;
    // 999 << 30 bytes in each field, 999e6 bytes a second and 99 hours: the widest numbers the
    // text is sized for.
    sample.size = sample.read = sample.unreadable = uint64_t(999) << 30;
    sample.speed = 999e6;
    sample.seconds_left = 99 * 3600;
    // Room for the longest numbers from the start: the dialog does not grow as they do.
    numbers_text_ = new wxStaticText(this, wxID_ANY, wxString());
    numbers_text_->SetLabel(NumbersText(sample));
    // The sample's height becomes the minimum size; the label is then emptied until the first
    // report.
    numbers_text_->SetMinSize(wxSize(kTextWidth, numbers_text_->GetBestSize().y));
    numbers_text_->SetLabel(wxString());
    end_text_ = new wxStaticText(this, wxID_ANY, wxString());
    end_text_->Hide();

    pause_button_ = new wxButton(this, ID_PAUSE, _("Pause"));
    stop_button_ = new wxButton(this, ID_STOP, _("Stop"));
    scan_button_ = new wxButton(this, ID_SCAN_IMAGE, _("Scan the image"));
    close_button_ = new wxButton(this, ID_CLOSE, _("Close"));
    // Scan and Close appear only in ShowEnd, in place of Pause and Stop.
    scan_button_->Hide();
    close_button_->Hide();

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(pause_button_, 0, wxLEFT, 6);
    buttons->Add(stop_button_, 0, wxLEFT, 6);
    buttons->Add(scan_button_, 0, wxLEFT, 6);
    buttons->Add(close_button_, 0, wxLEFT, 6);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(target, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 12);
    column->Add(gauge_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 12);
    column->Add(pass_text_, 0, wxLEFT | wxRIGHT | wxTOP, 12);
    column->Add(numbers_text_, 0, wxLEFT | wxRIGHT | wxTOP, 12);
    column->Add(end_text_, 0, wxLEFT | wxRIGHT | wxTOP, 12);
    column->Add(buttons, 0, wxEXPAND | wxALL, 12);
    SetSizerAndFit(column);
    CentreOnParent();

    // The imaging starts from the first idle event, which comes once the modal loop is running.
    Bind(wxEVT_IDLE, &DiskImageDialog::OnFirstIdle, this);
    Bind(wxEVT_TIMER, &DiskImageDialog::OnTimer, this);
    Bind(wxEVT_BUTTON, &DiskImageDialog::OnPause, this, ID_PAUSE);
    Bind(wxEVT_BUTTON, &DiskImageDialog::OnStop, this, ID_STOP);
    Bind(wxEVT_BUTTON, &DiskImageDialog::OnCloseButton, this, ID_CLOSE);
    Bind(wxEVT_BUTTON, &DiskImageDialog::OnScanImage, this, ID_SCAN_IMAGE);
    Bind(wxEVT_CLOSE_WINDOW, &DiskImageDialog::OnClose, this);
}

DiskImageDialog::~DiskImageDialog()
{
    // Order matters: the timer stops, the worker is told to stop and is joined, and only then is
    // the source freed, because the worker still reads it through its copied pointer.
    timer_.Stop();
    state_->stop = true;
    if (worker_.joinable())
        worker_.join();
    scan_node_free(source_);
}

void DiskImageDialog::OnFirstIdle(wxIdleEvent& event)
{
    // Skipped so other idle handlers still run.
    event.Skip();
    if (started_)
        return;
    started_ = true;
    // Unbound after the first call; started_ also covers an idle event that was already queued.
    Unbind(wxEVT_IDLE, &DiskImageDialog::OnFirstIdle, this);
    // The thread gets its own copies of the shared pointer, the source pointer and the path as
    // UTF-8, and touches no dialog member.
    std::shared_ptr<shared_state> state = state_;
    const device_node* source = source_;
    const std::string image = image_.utf8_string();
    worker_ = std::thread([state, source, image] {
        imaging_result result = make_disk_image(source, image, [&state](const imaging_progress& now) {
            {
                std::lock_guard<std::mutex> hold(state->mutex);
                state->progress = now;
                state->has_progress = true;
            }
            // Stop wins when both stop and pause are set.
            if (state->stop)
                return imaging_reply::stop;
            return state->pause ? imaging_reply::pause : imaging_reply::go_on;
        });
        // Result and done are set together under the lock, so the timer never sees done without
        // the result.
        std::lock_guard<std::mutex> hold(state->mutex);
        state->result = result;
        state->done = true;
    });
    timer_.Start(kRefreshMilliseconds);
}

void DiskImageDialog::OnTimer(wxTimerEvent&)
{
    imaging_progress progress;
    bool has_progress = false;
    bool done = false;
    {
        std::lock_guard<std::mutex> hold(state_->mutex);
        // Values are copied under the lock and the windows are updated after it is released, so
        // the worker's callback waits only for the copy.
        progress = state_->progress;
        has_progress = state_->has_progress;
        done = state_->done;
        if (done)
            result_ = state_->result;
    }
    if (has_progress)
        ShowProgress(progress);
    if (!done)
        return;
    // done is the worker's last step, so the join returns at once.
    timer_.Stop();
    worker_.join();
    finished_ = true;
    // If a close was asked for while the worker ran, the dialog ends here with cancel instead of
    // showing the end.
    if (closing_) {
        EndDialog(wxID_CANCEL);
        return;
    }
    ShowEnd();
}

void DiskImageDialog::ShowProgress(const imaging_progress& progress)
{
    const uint64_t settled = progress.read + progress.unreadable;
    // Read and unreadable bytes both count as settled: 300 GiB read and 100 GiB unreadable of 1000
    // GiB gives 400 of 1000. A size of zero shows a full gauge.
    gauge_->SetValue(progress.size ? int(1000.0 * double(settled) / double(progress.size)) : 1000);
    wxString pass = PassText(progress.pass);
    // The flag is read directly, so "(paused)" appears at the next tick after a Pause click.
    if (state_->pause)
        pass += " " + _("(paused)");
    pass_text_->SetLabel(pass);
    numbers_text_->SetLabel(NumbersText(progress));
}

void DiskImageDialog::ShowEnd()
{
    // The last progress is shown once more, so the numbers match the end.
    ShowProgress(result_.last);
    pass_text_->Hide();
    // Wrapped to kTextWidth, so the end text grows downward, not sideways.
    end_text_->SetLabel(WrapText(*end_text_, EndText(result_), kTextWidth));
    end_text_->Show();
    pause_button_->Hide();
    stop_button_->Hide();
    // An image that holds something is worth a scan, also when it is not complete.
    scan_button_->Show(result_.end != imaging_end::refused && result_.last.read > 0);
    close_button_->Show();
    (scan_button_->IsShown() ? scan_button_ : close_button_)->SetFocus();
    // Refitted because the end text and the swapped buttons change the dialog's height.
    GetSizer()->Fit(this);
    Layout();
}

void DiskImageDialog::SetPaused(bool paused)
{
    state_->pause = paused;
    pause_button_->SetLabel(paused ? _("Resume") : _("Pause"));
    // "Resume" and "Pause" differ in length, so the button row is laid out again.
    Layout();
}

void DiskImageDialog::OnPause(wxCommandEvent&)
{
    SetPaused(!state_->pause);
}

void DiskImageDialog::OnStop(wxCommandEvent&)
{
    // The worker picks up stop at its next progress report.
    state_->stop = true;
    state_->pause = false;
    stop_button_->Disable();
    pause_button_->Disable();
    pass_text_->SetLabel(_("Stopping..."));
}

void DiskImageDialog::OnCloseButton(wxCommandEvent&)
{
    EndDialog(wxID_CANCEL);
}

void DiskImageDialog::OnScanImage(wxCommandEvent&)
{
    EndDialog(wxID_OK);
}

void DiskImageDialog::OnClose(wxCloseEvent& event)
{
    // Before the worker starts, or after it ends, there is nothing to wait for.
    if (!started_ || finished_) {
        EndDialog(wxID_CANCEL);
        return;
    }
    // The worker may be in a read that takes the drive a while: the dialog
    // goes once it has stopped and written the map.
    if (event.CanVeto())
        event.Veto();
    // closing_ makes OnTimer end the dialog once the worker has finished.
    closing_ = true;
    // OnStop is reused with a local event, which it does not read.
    wxCommandEvent stop;
    OnStop(stop);
}

wxString DiskImageDialog::PassText(int pass)
{
    switch (pass) {
    case 1: return _("Pass 1 of 3: copying what can be read");
    case 2: return _("Pass 2 of 3: narrowing the places that failed");
    // Any pass other than 1 or 2 gets the third pass's text.
    default: return _("Pass 3 of 3: trying each sector that is left");
    }
}

wxString DiskImageDialog::NumbersText(const imaging_progress& progress)
{
    wxString text = wxString::Format(_("Read: %s of %s"), FormatSize(progress.read), FormatSize(progress.size));
    // Skipped bytes are counted with the unreadable ones.
    text += "\n" + wxString::Format(_("Unreadable: %s"), FormatSize(progress.unreadable + progress.skipped));
    // Speed is truncated to whole bytes per second.
    text += "\n" + wxString::Format(_("Speed: %s/s"), FormatSize(uint64_t(progress.speed)));
    // A negative estimate reads as not known yet.
    text += "\n" + (progress.seconds_left < 0 ? wxString(_("Time left: not known yet"))
                                              : wxString::Format(_("Time left: %s"), TimeText(progress.seconds_left)));
    return text;
}

wxString DiskImageDialog::EndText(const imaging_result& result)
{
    const imaging_progress& last = result.last;
    switch (result.end) {
    case imaging_end::complete:
        // Only a complete image with no unreadable bytes gets the short message.
        if (last.unreadable == 0)
            return _("The image is complete: every sector was read.");
        return wxString::Format(_("The image is complete. %s could not be read: the image has zeros there."),
                                FormatSize(last.unreadable));
    case imaging_end::stopped:
        return _("The imaging was stopped. Save the image into the same file again to go on where it stopped.");
    case imaging_end::source_gone:
        return _("The drive went away before the image was complete. Connect it again and save the image into "
                 "the same file to go on where it stopped.");
    case imaging_end::destination_full:
        return _("The disk that holds the image is full. The image holds what was read until then.");
    case imaging_end::refused:
    // Refused, failed and any other value end with the worker's reason text.
    case imaging_end::failed:
        break;
    }
    return wxString::Format(_("The imaging failed: %s"), FromUtf8(result.reason));
}

wxString SaveDiskImageAs(wxWindow* parent, const device_node* source, const wxString& image)
{
    // A missing source or an image source is turned away: only drives, partitions and disks are
    // imaged.
    if (!source || source->image) {
        ShowMessage(_("Choose a drive, a partition or a whole disk to save as a disk image."), wxOK | wxICON_INFORMATION,
                    parent);
        return wxString();
    }
    // A source that failed to open or has no scan handle gets the read failure message.
    if (source->open_error || source->scan_handle == no_handle) {
        ShowMessage(SourceReadFailure(source), wxOK | wxICON_WARNING, parent);
        return wxString();
    }
    const std::string path = image.utf8_string();
    const std::string folder = wxFileName(image).GetPath().utf8_string();
    // A bare file name has no folder part, so the current folder "." is checked instead.
    output_folder_check check = check_output_folder(folder.empty() ? "." : folder, source);
    if (check.place == folder_place::on_source_drive) {
        ShowMessage(_("The image must go on another disk: this folder lies on the drive being imaged."),
                    wxOK | wxICON_WARNING, parent);
        return wxString();
    }
    // A folder whose drive cannot be told is refused too, since it could be the source.
    if (check.place == folder_place::unknown) {
        ShowMessage(_("Cannot tell which drive this folder lies on, so it could be the drive being imaged. Choose "
                      "a folder on another disk."),
                    wxOK | wxICON_WARNING, parent);
        return wxString();
    }
    bool resumes = false;
    // An empty refusal means the file may be used; resumes is set when the file holds an
    // unfinished image of this source.
    const std::string refusal = imaging_refusal(source, path, &resumes);
    if (!refusal.empty()) {
        ShowMessage(_("The image cannot be saved in this file:") + "\n" + FromUtf8(refusal), wxOK | wxICON_WARNING,
                    parent);
        return wxString();
    }
    // Answering anything but Yes cancels the whole save.
    if (resumes && ShowMessage(_("An unfinished image of this source is in this file. Go on where it stopped?"),
                               wxYES_NO | wxICON_QUESTION, parent) != wxID_YES)
        return wxString();
    // The dialog owns this copy and frees it in its destructor.
    device_node* own = scan_node_new(source);
    DiskImageDialog dialog(parent, own, image);
    // Only "Scan the image" ends with wxID_OK, so the path is returned only then.
    return dialog.ShowModal() == wxID_OK ? image : wxString();
}

wxString SaveDiskImage(wxWindow* parent, const device_node* source)
{
    // These sources skip the file dialog: SaveDiskImageAs, given an empty path, shows their
    // message at once.
    if (!source || source->image || source->open_error) {
        // Said before the file dialog: there is nothing to save.
        return SaveDiskImageAs(parent, source, wxString());
    }
    wxString name = FromUtf8(source->name);
    // Slashes in the source name would read as folders in the proposed file name.
    name.Replace("/", "-");
    wxFileDialog chooser(parent, _("Save a disk image"), GetDocumentsFolder(), name + ".img",
                         _("Disk images") + " (*.img)|*.img|" + _("All files") + " (*)|*", wxFD_SAVE);
    if (chooser.ShowModal() != wxID_OK)
        return wxString();
    return SaveDiskImageAs(parent, source, chooser.GetPath());
}
