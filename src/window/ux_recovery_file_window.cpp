#include "window/ux_recovery_file_window.h"

#include <algorithm>
#include <cmath>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "domain/domain_option.h"
#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "window/saved_scans.h"
#include "window/base/ux_static_text.h"
#include "window/base/ux_word_button.h"
#include "window/results_browser.h"
#include "window/ux_recovery_file_dialog.h"

wxIMPLEMENT_DYNAMIC_CLASS(UxRecoveryFileWindow, wxControl);

wxBEGIN_EVENT_TABLE(UxRecoveryFileWindow, wxControl)
    EVT_PAINT(UxRecoveryFileWindow::OnPaint)
    EVT_BUTTON(UxRecoveryFileWindow::ID_STOP, UxRecoveryFileWindow::OnStop)
    EVT_BUTTON(UxRecoveryFileWindow::ID_PAUSE, UxRecoveryFileWindow::OnPauseResume)
    EVT_BUTTON(UxRecoveryFileWindow::ID_BACK, UxRecoveryFileWindow::OnBack)
    EVT_BUTTON(UxRecoveryFileWindow::ID_RECOVER, UxRecoveryFileWindow::OnRecover)
    EVT_COMMAND(wxID_ANY, EVT_SCAN_PROGRESS, UxRecoveryFileWindow::OnScanEvent)
    EVT_COMMAND(wxID_ANY, EVT_FIND_DETAILS, UxRecoveryFileWindow::OnFindDetails)
wxEND_EVENT_TABLE()

namespace {

const wxColour kFrameColour(43, 144, 104);
// The percentage text is laid out for this height.
constexpr int kTextHeight = 16;

// Red is kept for a scan that could not run or went wrong; the progress
// and a clean end are told in the ordinary text colour.
UxStaticText* CreateStatusText(wxWindow* parent, const wxString& label, const wxBitmap* background,
                               const wxColour& colour = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT))
{
    auto* text = new UxStaticText;
    text->Create(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    text->SetParentBackground(background);
    text->SetForegroundColour(colour);
    return text;
}

// "0:03", "12:40", "1:30:00".
wxString ClockText(unsigned long seconds)
{
    return seconds >= 3600 ? wxString::Format("%lu:%02lu:%02lu", seconds / 3600, seconds / 60 % 60, seconds % 60)
                           : wxString::Format("%lu:%02lu", seconds / 60, seconds % 60);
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
    save_results_button_ = new wxButton(this, ID_SAVE_RESULTS, wxString());
    save_results_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (task_)
            SaveResultsAs(this, task_->session_file);
    });
    // Copies are named by their dates taken; the person may keep the
    // sector names, and the choice holds for later runs.
    sector_names_box_ = new wxCheckBox(this, wxID_ANY, wxString());
    sector_names_box_->SetValue(DomainOption::ReadSectorNames());
    sector_names_box_->Bind(wxEVT_CHECKBOX,
                            [](wxCommandEvent& event) { DomainOption::WriteSectorNames(event.IsChecked()); });
    gauge_ = new wxGauge(this, wxID_ANY, 100, wxPoint(0, 0), wxDefaultSize, long(wxGA_HORIZONTAL) | long(wxBORDER_NONE));
    gauge_->SetValue(1);
    percent_text_ = CreateStatusText(this, "1%", background_);
    failure_text_ = CreateStatusText(this, wxString(), background_, UxRecoveryFileDialog::FailedColour());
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

void UxRecoveryFileWindow::Resize(const wxSize& size)
{
    int moved = size.y - height_;
    width_ = size.x;
    height_ = size.y;
    SetSize(size);
    for (UxWordButton* button : {back_button_, recover_button_}) {
        button->Move(button->GetPosition().x, button->GetPosition().y + moved);
        if (background_ && background_->IsOk())
            button->SetBackgroundBitmap(*background_);
        button->Refresh();
    }
    RefreshLabels();  // the progress row follows the right edge
    wxPoint browser = browser_->GetPosition();
    browser_->SetSize(width_ - 4, back_button_->GetPosition().y - browser.y - 22);
    Refresh();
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
    save_results_button_->SetLabel(_("Save results..."));
    save_results_button_->SetSize(save_results_button_->GetBestSize());
    save_results_button_->Move(width_ - save_results_button_->GetSize().x - 10,
                               buttons_y + (recover_button_->GetSize().y - save_results_button_->GetSize().y) / 2);
    sector_names_box_->SetLabel(_("Keep sector names"));
    sector_names_box_->SetToolTip(_("Recovered files are named by the date they were taken, such as "
                                    "\"2019-12-20 17.08.32.jpg\", where they have one. Tick this to name every "
                                    "file by the sector it was found at instead, such as \"15282.jpg\"."));
    sector_names_box_->SetSize(sector_names_box_->GetBestSize());
    sector_names_box_->Move(save_results_button_->GetPosition().x - sector_names_box_->GetSize().x - 16,
                            buttons_y + (recover_button_->GetSize().y - sector_names_box_->GetSize().y) / 2);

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
    return wxString::Format(_("Time left: %s"), ClockText(left));
}

wxString UxRecoveryFileWindow::EndText(bool stopped, uint64_t finds, double seconds, const wxString& unreadable)
{
    wxString number = wxString::Format("%llu", static_cast<unsigned long long>(finds));
    unsigned plural = finds > 1000000 ? 1000000 : unsigned(finds);  // only picks the plural form
    wxString text =
        stopped ? wxString::Format(wxPLURAL("Scan stopped: %s file found so far", "Scan stopped: %s files found so far",
                                            plural),
                                   number)
                : wxString::Format(wxPLURAL("Scan finished: %s file found in %s", "Scan finished: %s files found in %s",
                                            plural),
                                   number, ClockText(static_cast<unsigned long>(std::lround(std::max(seconds, 0.0)))));
    if (!unreadable.empty())
        text += ". " + unreadable;
    return text;
}

wxString UxRecoveryFileWindow::RebuiltText(uint64_t rebuilt, uint64_t cut)
{
    if (cut == 0)
        return wxString();
    unsigned plural = cut > 1000000 ? 1000000 : unsigned(cut);
    return wxString::Format(wxPLURAL("Rebuilt %s of %s photo cut in pieces", "Rebuilt %s of %s photos cut in pieces",
                                     plural),
                            wxString::Format("%llu", static_cast<unsigned long long>(rebuilt)),
                            wxString::Format("%llu", static_cast<unsigned long long>(cut)));
}

void UxRecoveryFileWindow::OnStatusTimer(wxTimerEvent&)
{
    ShowStatus();
}

uint64_t UxRecoveryFileWindow::CountFinds() const
{
    uint64_t finds = 0;
    for (ShownFolder* folder = task_->chosen_source->FirstChild(); folder; folder = folder->Next())
        finds += folder->FileCount();
    return finds;
}

void UxRecoveryFileWindow::ShowStatus()
{
    if (!task_ || !task_->chosen_source)
        return;
    uint64_t finds = CountFinds();
    browser_->RefreshFolderCounts();
    if (end_ != End::None) {
        ShowEnd(finds);
        return;
    }
    // The search is done and the photos cut in pieces are being joined: the
    // time left is no more, the page says what it waits for.
    if (const uint64_t cut = task_->rebuild_total.load(std::memory_order_relaxed); cut > 0) {
        time_left_text_->Hide();
        const uint64_t tried = task_->rebuild_tried.load(std::memory_order_relaxed);
        ShowSentence(FindsText(finds) + ". " +
                         wxString::Format(_("Rebuilding photos cut in pieces: %s of %s"),
                                          wxString::Format("%llu", static_cast<unsigned long long>(tried)),
                                          wxString::Format("%llu", static_cast<unsigned long long>(cut))),
                     wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
        return;
    }
    wxString found = FindsText(finds);
    if (finds_text_->GetLabel() != found) {
        finds_text_->SetLabel(found);
        finds_text_->Refresh();
    }

    // While paused the time left would only grow stale: the page says why nothing moves.
    wxString left;
    if (status_timer_.IsRunning() && RecoveryController::Instance()->ScanState() == scan_state_paused)
        left = _("Paused");
    else if (status_timer_.IsRunning())
        left = TimeLeftText(scan_clock_.Time() / 1000.0, task_->scan_start.load(std::memory_order_relaxed),
                            task_->scan_position.load(std::memory_order_relaxed),
                            task_->scan_end.load(std::memory_order_relaxed));
    if (time_left_text_->GetLabel() != left || time_left_text_->IsShown() == left.empty()) {
        time_left_text_->SetLabel(left);
        time_left_text_->Show(!left.empty());
        time_left_text_->Refresh();
    }
}

void UxRecoveryFileWindow::ShowEnd(uint64_t finds)
{
    time_left_text_->Hide();
    wxString unreadable = task_->scan_source ? UnreadableNote(task_->scan_source) : wxString();
    wxString text = EndText(end_ == End::Stopped, finds, end_seconds_, unreadable);
    if (!rebuilt_text_.empty())
        text += ". " + rebuilt_text_;
    // Sectors that could not be read left files damaged: amber, as the
    // recovery dialog lists those.
    ShowSentence(text, unreadable.empty() ? wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)
                                          : UxRecoveryFileDialog::DamagedColour());
}

void UxRecoveryFileWindow::ShowSentence(const wxString& text, const wxColour& colour)
{
    if (finds_text_->GetForegroundColour() != colour) {
        finds_text_->SetForegroundColour(colour);
        finds_text_->Refresh();
    }
    // The sentence takes the room of the finds and the time left, and the
    // gauge gives up what more it needs; a very long one is cut, whole in
    // its tooltip.
    int right = percent_text_->GetPosition().x - 10;
    int room = right - 10 - 60 - 16;
    wxClientDC dc(finds_text_);
    dc.SetFont(finds_text_->GetFont());
    wxString shown = dc.GetTextExtent(text).x > room ? wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, room) : text;
    int width = dc.GetTextExtent(shown).x;
    if (finds_text_->GetLabel() != shown) {
        finds_text_->SetLabel(shown);
        finds_text_->SetSize(width + 2, finds_text_->GetSize().y);
        finds_text_->Refresh();
    }
    finds_text_->SetToolTip(shown == text ? wxString() : text);
    int x = right - width;
    finds_text_->Move(x, finds_text_->GetPosition().y);
    gauge_->SetSize(std::max(40, x - 16 - 10), gauge_->GetSize().y);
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
    end_ = End::None;
    recovered_ = false;
    rebuilt_text_.clear();
    task->rebuild_pieces = DomainOption::ReadRebuildPieces();
    if (task->chosen_source)
        browser_->ShowSource(task->chosen_source);
    stop_button_->Enable();
    pause_button_->Enable();
    recover_button_->Enable();
    recover_button_->SetToolTip(wxString());
    scan_clock_.Start();
    status_timer_.Start(kStatusMilliseconds);
    if (task->resume_session.empty())
        task->resume_session = AskToGoOn(this, task->scan_source);
    RecoveryController::Instance()->StartScan(task);
}

void UxRecoveryFileWindow::OnFindDetails(wxCommandEvent& event)
{
    // The worker tells at most ten times a second that it has read more. A
    // page on its way out (its frame closed and waiting to be deleted, its
    // task and the finds it shows maybe gone already) reads nothing.
    if (IsBeingDeleted() || (wxTheApp && wxTheApp->IsScheduledForDestruction(wxGetTopLevelParent(this))))
        return;
    if (task_ && RecoveryController::IsCurrentScanEvent(task_, event))
        browser_->RefreshDetails();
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
    const bool stopped = dr->ScanState() == scan_state_stopping;
    // Now the finds that touch what could not be read can be marked.
    if (task_->scan_source)
        browser_->SetUnreadable(&task_->scan_source->unreadable);
    bool read_only = false;
    {
        wxMutexLocker lock(*task_->mutex);
        read_only = task_->read_only;
    }
    // Saved results of a source that is gone or changed: a copy would hold
    // another file's bytes, or none.
    recover_button_->Enable(!read_only);
    recover_button_->SetToolTip(read_only ? _("These results are shown read-only: their source is not there or "
                                              "has changed, so nothing can be recovered from them.")
                                          : wxString());
    if (!event.GetString().empty()) {
        ShowStatus();
        ShowFailure(event.GetString());  // not a scan that found nothing: it could not run, or its source went away
    } else {
        // Sectors that could not be read were searched as zeros: the end
        // says so beside the full gauge.
        if (!stopped)
            ShowProgress(100);
        end_ = stopped ? End::Stopped : End::Finished;
        end_seconds_ = scan_clock_.Time() / 1000.0;
        rebuilt_text_ = RebuiltText(task_->rebuilt_photos.load(), task_->cut_photos.load());
        ShowStatus();
    }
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
            ShowStatus();
        }
    } else if (dr->ScanState() == scan_state_running) {
        if (dr->PauseScan(task_)) {
            pause_button_->SetLabel(_("Resume"));
            scan_clock_.Pause();  // a pause is not time the scan needs
            ShowStatus();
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
    if (!task_ || !recover_button_->IsEnabled())
        return;
    task_->sector_names = sector_names_box_->GetValue();
    if (browser_->Recover(task_))
        recovered_ = true;
}

uint64_t UxRecoveryFileWindow::UnrecoveredFinds() const
{
    if (!IsShown() || recovered_ || !task_ || !task_->chosen_source)
        return 0;
    return CountFinds();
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
    end_ = End::None;
    finds_text_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    finds_text_->SetToolTip(wxString());
    failure_text_->Hide();
    gauge_->Show();
    percent_text_->Show();
    finds_text_->SetLabel(FindsText(0));
    finds_text_->Show();
    time_left_text_->SetLabel(wxString());
    time_left_text_->Hide();
    ShowProgress(1);
    pause_button_->SetLabel(_("Pause"));
    // The end sentence may have narrowed the gauge.
    RefreshLabels();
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
