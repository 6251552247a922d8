#include "window/ux_recovery_file_window.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "window/base/ux_static_text.h"
#include "window/base/ux_word_button.h"
#include "window/results_browser.h"

wxIMPLEMENT_DYNAMIC_CLASS(UxRecoveryFileWindow, wxControl);

wxBEGIN_EVENT_TABLE(UxRecoveryFileWindow, wxControl)
    EVT_PAINT(UxRecoveryFileWindow::OnPaint)
    EVT_BUTTON(UxRecoveryFileWindow::ID_STOP, UxRecoveryFileWindow::OnStop)
    EVT_BUTTON(UxRecoveryFileWindow::ID_PAUSE, UxRecoveryFileWindow::OnPauseResume)
    EVT_BUTTON(UxRecoveryFileWindow::ID_BACK, UxRecoveryFileWindow::OnBack)
    EVT_BUTTON(UxRecoveryFileWindow::ID_RECOVER, UxRecoveryFileWindow::OnRecover)
    EVT_COMMAND(wxID_ANY, EVT_SCAN_PROGRESS, UxRecoveryFileWindow::OnScanEvent)
wxEND_EVENT_TABLE()

namespace {

const wxColour kFrameColour(43, 144, 104);
// The percentage text is laid out for this height.
constexpr int kTextHeight = 16;

UxStaticText* CreateStatusText(wxWindow* parent, const wxString& label, const wxBitmap* background)
{
    auto* text = new UxStaticText;
    text->Create(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    text->SetParentBackground(background);
    text->SetForegroundColour(*wxRED);
    return text;
}

}  // namespace

UxRecoveryFileWindow::UxRecoveryFileWindow() = default;

bool UxRecoveryFileWindow::Create(wxWindow* parent, const wxBitmap* background, const wxPoint& position,
                                  const wxValidator& validator)
{
    background_ = background;
    bool have_background = background && background->IsOk();
    width_ = have_background ? background->GetWidth() : 0;
    height_ = have_background ? background->GetHeight() : 0;
    if (!wxControl::Create(parent, ID_PAGE, position, wxSize(width_, height_), wxBORDER_NONE, validator))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    back_button_ = CreateBigButton(ID_BACK);
    recover_button_ = CreateBigButton(ID_RECOVER);
    stop_button_ = new wxButton(this, ID_STOP, wxString());
    pause_button_ = new wxButton(this, ID_PAUSE, wxString());
    gauge_ = new wxGauge(this, wxID_ANY, 100, wxPoint(0, 0), wxDefaultSize, long(wxGA_HORIZONTAL) | long(wxBORDER_NONE));
    gauge_->SetValue(1);
    percent_text_ = CreateStatusText(this, "1%", background_);
    failure_text_ = CreateStatusText(this, wxString(), background_);
    failure_text_->Hide();
    finds_text_ = CreateStatusText(this, FindsText(0), background_);
    time_left_text_ = CreateStatusText(this, wxString(), background_);
    time_left_text_->Hide();
    status_timer_.SetOwner(this);
    Bind(wxEVT_TIMER, &UxRecoveryFileWindow::OnStatusTimer, this);
    RefreshLabels();

    wxPoint stop = stop_button_->GetPosition();
    int stop_height = stop_button_->GetSize().y;
    int top = 2 * stop.y + stop_height;
    browser_ = new ResultsBrowser(this, wxPoint(3, top),
                                    wxSize(width_ - 4, back_button_->GetPosition().y - top - 22), "splitter");
    return true;
}

UxWordButton* UxRecoveryFileWindow::CreateBigButton(int id)
{
    wxBitmap normal = ThemeBitmap("image/base/big-normal.png");
    auto* button = new UxWordButton;
    button->Create(this, id, wxPoint(0, height_ - (normal.IsOk() ? normal.GetHeight() : 0) - 10));
    wxRect crop = FaceRect("/face/base-button/big-button-crop");
    if (normal.IsOk())
        button->SetBitmaps(normal, crop.x, crop.width, ThemeBitmap("image/base/big-current.png"),
                           ThemeBitmap("image/base/big-pressed.png"));
    if (background_ && background_->IsOk())
        button->SetBackgroundBitmap(*background_);
    button->SetForegroundColour(FaceColour("/face/base-button/big-button-crop/textcolour"));
    button->SetTextY(crop.y);
    return button;
}

void UxRecoveryFileWindow::RefreshLabels()
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetWeight(wxFONTWEIGHT_BOLD);
    font.SetPointSize(14);
    back_button_->SetCaption(_("Back"), font);
    recover_button_->SetCaption(_("Recover"), font);

    // The pause button is as wide as the wider of its two labels, so it
    // does not change size between them; its label follows the scan.
    pause_button_->SetLabel(_("Resume"));
    wxSize resume_size = pause_button_->GetBestSize();
    pause_button_->SetLabel(_("Pause"));
    wxSize pause_size = pause_button_->GetBestSize();
    pause_button_->SetSize(std::max(resume_size.x, pause_size.x), std::max(resume_size.y, pause_size.y));
    if (task_ && pause_button_->IsEnabled() && RecoveryController::Instance()->ScanState() == scan_state_paused)
        pause_button_->SetLabel(_("Resume"));
    stop_button_->SetLabel(_("Stop"));
    stop_button_->SetSize(stop_button_->GetBestSize());

    int buttons_y = recover_button_->GetPosition().y;
    back_button_->Move(30, buttons_y);
    recover_button_->Move(30 + back_button_->GetSize().x + 10, buttons_y);

    int y = FacePosition("/face/file-window/progress").y;
    int gauge_height = FaceHeight("/face/file-window/progress/gauge");
    wxSize stop = stop_button_->GetSize();
    stop_button_->Move(width_ - stop.x - 10, y);
    int pause_x = stop_button_->GetPosition().x - 10 - pause_button_->GetSize().x;
    pause_button_->Move(pause_x, y);
    int text_y = y + (stop.y - kTextHeight) / 2;
    percent_text_->Move(pause_x - 40, text_y);
    // The finds and the time left sit between the gauge and the percentage,
    // in slots as wide as their longest texts in this language, so the
    // gauge keeps its length while the numbers grow.
    int finds_slot = finds_text_->GetTextExtent(FindsText(9999999)).x;
    int time_slot = time_left_text_->GetTextExtent(wxString::Format(_("Time left: %s"), "88:88:88")).x;
    int time_x = pause_x - 50 - time_slot;
    int finds_x = time_x - 16 - finds_slot;
    gauge_->SetSize(std::max(40, finds_x - 16 - 10), gauge_height);
    gauge_->Move(10, y + (stop.y - gauge_height) / 2);
    finds_text_->Move(finds_x, text_y);
    time_left_text_->Move(time_x, text_y);
    failure_text_->Move(10, text_y);
    if (task_)
        ShowStatus();
}

wxString UxRecoveryFileWindow::FindsText(uint64_t finds)
{
    wxString number = wxString::Format("%llu", static_cast<unsigned long long>(finds));
    return wxString::Format(wxPLURAL("%s file found", "%s files found", finds), number);
}

wxString UxRecoveryFileWindow::TimeLeftText(double seconds, uint64_t start, uint64_t position, uint64_t end)
{
    // Too early to tell: the first seconds and the first per cent move in
    // bursts (the read-ahead, a cache).
    if (end <= start || position <= start || seconds < 2)
        return wxString();
    double done = double(std::min(position, end) - start);
    double total = double(end - start);
    if (done / total < 0.01)
        return wxString();
    unsigned long left = static_cast<unsigned long>(std::ceil((total - done) / (done / seconds)));
    wxString clock = left >= 3600 ? wxString::Format("%lu:%02lu:%02lu", left / 3600, left / 60 % 60, left % 60)
                                  : wxString::Format("%lu:%02lu", left / 60, left % 60);
    return wxString::Format(_("Time left: %s"), clock);
}

void UxRecoveryFileWindow::OnStatusTimer(wxTimerEvent&)
{
    ShowStatus();
}

void UxRecoveryFileWindow::ShowStatus()
{
    if (!task_ || !task_->chosen_source)
        return;
    uint64_t finds = 0;
    for (ShownFolder* folder = task_->chosen_source->FirstChild(); folder; folder = folder->Next())
        finds += folder->FileCount();
    wxString found = FindsText(finds);
    if (finds_text_->GetLabel() != found) {
        finds_text_->SetLabel(found);
        finds_text_->Refresh();
    }
    browser_->RefreshFolderCounts();

    wxString left;
    if (status_timer_.IsRunning())
        left = TimeLeftText(scan_clock_.Time() / 1000.0, task_->scan_start.load(std::memory_order_relaxed),
                            task_->scan_position.load(std::memory_order_relaxed),
                            task_->scan_end.load(std::memory_order_relaxed));
    if (time_left_text_->GetLabel() != left || time_left_text_->IsShown() == left.empty()) {
        time_left_text_->SetLabel(left);
        time_left_text_->Show(!left.empty());
        time_left_text_->Refresh();
    }
}

void UxRecoveryFileWindow::OnNotify(LumSubject* subject, void* arg)
{
    if (!subject || subject->GetMessageCode() != MSG_SOURCE_CHOSEN || !arg)
        return;
    auto* task = static_cast<RecoveryTask*>(arg);
    ResetProgress();
    Show();
    task->results_browser = browser_;
    task->found_files_window = this;
    task_ = task;
    if (task->chosen_source)
        browser_->ShowSource(task->chosen_source);
    stop_button_->Enable();
    pause_button_->Enable();
    scan_clock_.Start();
    status_timer_.Start(kStatusMilliseconds);
    RecoveryController::Instance()->StartScan(task);
}

void UxRecoveryFileWindow::OnScanEvent(wxCommandEvent& event)
{
    // Events of a scan this page has left refer to freed folders.
    if (!task_ || !RecoveryController::IsCurrentScanEvent(task_, event))
        return;
    if (void* data = event.GetClientData()) {
        browser_->AddFolder(static_cast<ShownFile*>(data)->parent);
        return;
    }
    if (event.GetInt() != -1) {
        ShowProgress(event.GetInt());
        return;
    }

    RecoveryController* dr = RecoveryController::Instance();
    status_timer_.Stop();
    ShowStatus();  // the final counts; no time left
    const bool stopped = dr->ScanState() == scan_state_stopping;
    // Sectors that could not be read were searched as zeros: a full gauge
    // alone would say everything was.
    wxString note = task_->scan_source ? UnreadableNote(task_->scan_source, stopped) : wxString();
    if (!event.GetString().empty())
        ShowFailure(event.GetString());  // not a scan that found nothing: it could not run, or its source went away
    else if (!note.empty())
        ShowFailure(note);
    else if (!stopped)
        ShowProgress(100);
    dr->SetScanState(scan_state_finished);
    pause_button_->SetLabel(_("Pause"));
    pause_button_->Disable();
    stop_button_->Disable();
}

void UxRecoveryFileWindow::OnPauseResume(wxCommandEvent&)
{
    if (!task_)
        return;
    // The controller answers false without waiting once the scan thread has
    // ended, so the label changes only when the scan really parked or resumed.
    RecoveryController* dr = RecoveryController::Instance();
    if (dr->ScanState() == scan_state_paused) {
        if (dr->ResumeScan(task_)) {
            pause_button_->SetLabel(_("Pause"));
            scan_clock_.Resume();
        }
    } else if (dr->ScanState() == scan_state_running) {
        if (dr->PauseScan(task_)) {
            pause_button_->SetLabel(_("Resume"));
            scan_clock_.Pause();  // a pause is not time the scan needs
        }
    }
}

void UxRecoveryFileWindow::OnStop(wxCommandEvent&)
{
    StopScan();
}

void UxRecoveryFileWindow::StopScan()
{
    pause_button_->Disable();
    stop_button_->Disable();
    if (task_)
        RecoveryController::Instance()->StopScan(task_);
    // The scan may sit in a slow read a while before it ends: there is no
    // time left to tell meanwhile.
    if (status_timer_.IsRunning()) {
        status_timer_.Stop();
        ShowStatus();
    }
}

void UxRecoveryFileWindow::OnBack(wxCommandEvent&)
{
    StopScan();
    status_timer_.Stop();
    ResetProgress();
    Hide();
    browser_->Clear();
    if (task_) {
        RecoveryController* dr = RecoveryController::Instance();
        dr->CancelPreviews();
        dr->ClearScanResults(task_);
    }
    SetMessageCode(MSG_BACK_TO_SOURCES);
    Notify(nullptr);
}

void UxRecoveryFileWindow::OnRecover(wxCommandEvent&)
{
    if (task_)
        browser_->Recover(task_);
}

void UxRecoveryFileWindow::ShowProgress(int percentage)
{
    gauge_->SetValue(std::clamp(percentage, 0, 100));
    percent_text_->SetLabel(wxString::Format("%d", percentage) + "%");
    percent_text_->Refresh();
}

void UxRecoveryFileWindow::ShowFailure(const wxString& reason)
{
    gauge_->Hide();
    percent_text_->Hide();
    finds_text_->Hide();
    time_left_text_->Hide();
    // A long device path must not run under the buttons; the whole text
    // stays in the tooltip.
    wxClientDC dc(failure_text_);
    dc.SetFont(failure_text_->GetFont());
    int room = pause_button_->GetPosition().x - failure_text_->GetPosition().x - 10;
    failure_text_->SetLabel(wxControl::Ellipsize(reason, dc, wxELLIPSIZE_MIDDLE, std::max(room, 50)));
    failure_text_->SetToolTip(reason);
    failure_text_->Show();
    failure_text_->Refresh();
}

void UxRecoveryFileWindow::ResetProgress()
{
    failure_text_->Hide();
    gauge_->Show();
    percent_text_->Show();
    finds_text_->SetLabel(FindsText(0));
    finds_text_->Show();
    time_left_text_->SetLabel(wxString());
    time_left_text_->Hide();
    ShowProgress(1);
    pause_button_->SetLabel(_("Pause"));
}

void UxRecoveryFileWindow::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    if (background_ && background_->IsOk())
        dc.DrawBitmap(*background_, 0, 0);
    dc.SetPen(wxPen(kFrameColour, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(1, 1, width_ - 2, back_button_->GetPosition().y - 20);
}
