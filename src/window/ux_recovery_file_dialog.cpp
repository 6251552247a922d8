/*
 * Shows a file recovery run from start to end: a pulsing bar and a Stop button while it runs, then
 * the outcome in up to three coloured lines. Create builds every control but hides the ones for
 * the end. The first idle event hands the dialog to the task and starts both the recovery and a
 * timer. The timer reads the task's counters and current file under the task's mutex.
 * EVT_RECOVERY_FINISHED carries the result in its int, the files written in its extra long and a
 * reason in its string.
 */
#include "window/ux_recovery_file_dialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "window/message_box.h"

namespace {

enum { ID_STOP = 1, ID_CLOSE = 2, ID_OPEN_FOLDER = 3 };

// A long failure reason wraps instead of stretching the dialog across the screen.
constexpr int kMessageWrapWidth = 360;
// The bar pulses (GTK moves it one step a pulse) until the files are counted;
// then the count and the file being copied are redrawn ten times a second.
constexpr int kPulseMilliseconds = 100;

}  // namespace

// Lets the dialog be built with the default constructor and then Create.
wxIMPLEMENT_DYNAMIC_CLASS(UxRecoveryFileDialog, wxDialog);

wxBEGIN_EVENT_TABLE(UxRecoveryFileDialog, wxDialog)
    EVT_BUTTON(ID_STOP, UxRecoveryFileDialog::OnStopOrClose)
    EVT_BUTTON(ID_CLOSE, UxRecoveryFileDialog::OnStopOrClose)
    EVT_BUTTON(ID_OPEN_FOLDER, UxRecoveryFileDialog::OnOpenFolder)
    EVT_COMMAND(wxID_ANY, EVT_RECOVERY_FINISHED, UxRecoveryFileDialog::OnRecoveryFinished)
wxEND_EVENT_TABLE()

UxRecoveryFileDialog::UxRecoveryFileDialog() = default;

bool UxRecoveryFileDialog::Create(wxWindow* parent, const wxPoint& position, const wxSize& size,
                                  const wxString& title, const wxString& name)
{
    // If the base dialog cannot be created, false is returned and nothing else is built.
    if (!wxDialog::Create(parent, wxID_ANY, title, position, size, wxCAPTION, name))
        return false;

    stop_button_ = new wxButton(this, ID_STOP, _("Stop"));
    gauge_ = new wxGauge(this, wxID_ANY, 100, wxPoint(0, 0), wxSize(200, 10), long(wxGA_HORIZONTAL) | long(wxBORDER_NONE));
    // The bar pulses from the start, because the total is not known yet.
    gauge_->Pulse();
    message_ = new wxStaticText(this, wxID_ANY, wxString());
    damaged_text_ = new wxStaticText(this, wxID_ANY, wxString());
    damaged_text_->SetForegroundColour(DamagedColour());
    failed_text_ = new wxStaticText(this, wxID_ANY, wxString());
    failed_text_->SetForegroundColour(FailedColour());
    close_button_ = new wxButton(this, ID_CLOSE, _("Close"));
    open_button_ = new wxButton(this, ID_OPEN_FOLDER, _("Open folder"));
    // Empty until the files are counted, with room for a large count.
    progress_text_ = new wxStaticText(this, wxID_ANY, wxString());
    // Sized for six-digit counts, so the label does not grow as the numbers climb.
    progress_text_->SetMinSize(progress_text_->GetTextExtent(ProgressText(999999, 999999)));
    // A long name is cut in the middle, keeping its folder and its extension.
    file_text_ = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(kMessageWrapWidth, -1),
                                  wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    // These stay hidden until OnRecoveryFinished shows the ones it needs.
    message_->Hide();
    damaged_text_->Hide();
    failed_text_->Hide();
    close_button_->Hide();
    open_button_->Hide();

    auto* progress_row = new wxBoxSizer(wxHORIZONTAL);
    progress_row->AddSpacer(10);
    progress_row->Add(gauge_, 1, wxALIGN_CENTER_VERTICAL);
    progress_row->AddSpacer(10);
    progress_row->Add(stop_button_);
    progress_row->AddSpacer(10);
    auto* end_row = new wxBoxSizer(wxHORIZONTAL);
    end_row->AddStretchSpacer();
    end_row->Add(open_button_, 0, wxALIGN_CENTER_VERTICAL);
    end_row->AddSpacer(6);
    end_row->Add(close_button_, 0, wxALIGN_CENTER_VERTICAL);
    end_row->AddSpacer(10);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddSpacer(10);
    column->Add(progress_row, 0, wxEXPAND);
    column->AddSpacer(8);
    column->Add(progress_text_, 0, wxLEFT | wxRIGHT, 10);
    column->AddSpacer(4);
    column->Add(file_text_, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    column->Add(message_, 0, wxLEFT | wxRIGHT, 10);
    column->Add(damaged_text_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    column->Add(failed_text_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    column->AddSpacer(10);
    column->Add(end_row, 0, wxEXPAND);
    column->AddSpacer(10);
    // Fitted without fixing a minimum size, so the dialog can shrink to its
    // closing message at the end.
    SetSizer(column);
    column->Fit(this);

    // The recovery thread reports to this dialog, so it must not go away
    // before the end: no Escape, and a close request waits for the end.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CLOSE_WINDOW, &UxRecoveryFileDialog::OnClose, this);
    pulse_.SetOwner(this);
    Bind(wxEVT_TIMER, &UxRecoveryFileDialog::OnTimer, this);
    // Nothing starts in Create: task_ must be set before the first idle event, or no recovery
    // runs.
    Bind(wxEVT_IDLE, &UxRecoveryFileDialog::OnFirstIdle, this);
    return true;
}

const wxColour& UxRecoveryFileDialog::DamagedColour()
{
    static const wxColour amber(184, 110, 0);  // dark enough to read on a light dialog
    return amber;
}

const wxColour& UxRecoveryFileDialog::FailedColour()
{
    static const wxColour red(200, 0, 0);
    return red;
}

UxRecoveryFileDialog::FinishTexts UxRecoveryFileDialog::FinishMessage(int result, const wxString& text, long written,
                                                                      const wxString& folder, long damaged,
                                                                      const wxString& damaged_names, bool output_full)
{
    FinishTexts texts;
    // A negative result shows only the given text, with no counts.
    if (result < 0) {
        texts.done = text;
        return texts;
    }
    // A full drive: how many made it is the first thing to know.
    if (written > 0 || result == 0 || output_full)
        texts.done = wxString::Format(wxPLURAL("%ld file recovered to %s", "%ld files recovered to %s", written),
                                      written, folder);
    // Any names given follow the count on a new line.
    if (damaged > 0) {
        texts.damaged = wxString::Format(wxPLURAL("%ld file is damaged: parts of it could not be read and are zeros, another file starts inside it and its end was not found, or it is cut short by the end of the source.",
                                                  "%ld files are damaged: parts of them could not be read and are zeros, another file starts inside them and their ends were not found, or they are cut short by the end of the source.",
                                                  damaged),
                                         damaged);
        if (!damaged_names.empty())
            texts.damaged += "\n" + damaged_names;
    }
    // Nothing failed, so there is no third line.
    if (result == 0)
        return texts;
    // With the output drive full, the reason text is not added to the count.
    if (output_full) {
        texts.failed = wxString::Format(wxPLURAL("The drive of the output folder is full, so %d file was not recovered.",
                                                 "The drive of the output folder is full, so %d files were not recovered.",
                                                 result),
                                        result);
        return texts;
    }
    // Worked example: 8 written and 2 failed give "2 of 10 files could not be written." The plural
    // follows the total, 10, and the reason goes on its own line after it.
    long total = written + result;
    texts.failed = wxString::Format(
        wxPLURAL("%d of %ld file could not be written.", "%d of %ld files could not be written.", total), result,
        total);
    if (!text.empty())
        texts.failed += "\n" + text;
    return texts;
}

wxString UxRecoveryFileDialog::ProgressText(long done, long total)
{
    // The plural form follows the total, not the count done.
    return wxString::Format(wxPLURAL("%ld of %ld file recovered", "%ld of %ld files recovered", total), done, total);
}

void UxRecoveryFileDialog::OnFirstIdle(wxIdleEvent& event)
{
    // Skipped so that other idle handlers still run.
    event.Skip();
    if (started_)
        return;
    started_ = true;
    // Unbinding here, together with started_, makes this run only once.
    Unbind(wxEVT_IDLE, &UxRecoveryFileDialog::OnFirstIdle, this);
    // Without a task nothing starts, and OnClose then lets the dialog close.
    if (!task_)
        return;
    // The task points to this dialog before the recovery starts.
    task_->recovery_dialog = this;
    pulse_.Start(kPulseMilliseconds);
    RecoveryController::Instance()->StartRecovery(task_);
}

void UxRecoveryFileDialog::OnStopOrClose(wxCommandEvent& event)
{
    if (event.GetId() == ID_STOP) {
        // Stop only asks the run to end. The dialog stays until the finished event, and the button
        // is disabled so the request is made only once.
        RecoveryController::Instance()->RequestCancel();
        stop_button_->Disable();
        return;
    }
    // The Close button is shown only after the end.
    EndModal(0);
}

void UxRecoveryFileDialog::OnClose(wxCloseEvent& event)
{
    // Closing is refused only while a started run that has a task has not finished yet.
    if (finished_ || !started_ || !task_)
        EndModal(0);
    else
        event.Veto();
}

void UxRecoveryFileDialog::OnTimer(wxTimerEvent&)
{
    // After the end, or without a task, the timer has nothing to show.
    if (finished_ || !task_)
        return;
    long done, total;
    wxString current;
    {
        wxMutexLocker lock(*task_->mutex);
        done = task_->recovery_done;
        total = task_->recovery_total;
        // Clone gives a copy that is not shared with the string the recovery thread goes on
        // writing.
        current = task_->recovery_current.Clone();
    }
    if (total <= 0) {
        gauge_->Pulse();  // not counted yet
        return;
    }
    // Capped at the total so the bar never passes 100: 37 of 50 gives 74.
    gauge_->SetValue(int(std::min(done, total) * 100 / total));
    wxString progress = ProgressText(done, total);
    // Labels are reset only when their text has changed.
    if (progress_text_->GetLabel() != progress)
        progress_text_->SetLabel(progress);
    if (file_text_->GetLabel() != current)
        file_text_->SetLabel(current);
}

void UxRecoveryFileDialog::OnOpenFolder(wxCommandEvent&)
{
    // The desktop's file manager, through its own launcher (xdg-open).
    if (task_ && !wxLaunchDefaultApplication(task_->output_folder))
        ShowMessage(wxString::Format(_("The folder %s could not be opened."), task_->output_folder),
                    wxOK | wxICON_WARNING, this);
}

void UxRecoveryFileDialog::OnRecoveryFinished(wxCommandEvent& event)
{
    // Set first, so OnTimer and OnClose treat the run as ended from here on.
    finished_ = true;
    pulse_.Stop();
    stop_button_->Hide();
    gauge_->Hide();
    progress_text_->Hide();
    file_text_->Hide();
    close_button_->Show();
    long written = event.GetExtraLong();
    // Open folder appears only when something was written and the result is not negative.
    open_button_->Show(event.GetInt() >= 0 && written > 0 && task_);
    wxString folder = task_ ? task_->output_folder : wxString();
    long damaged = task_ ? task_->damaged_files : 0;
    FinishTexts texts = FinishMessage(event.GetInt(), event.GetString(), written, folder, damaged,
                                      task_ ? task_->damaged_names : wxString(), task_ && task_->output_full);
    // Each in its colour: what went well reads as such, what needs a look stands apart.
    const std::pair<wxStaticText*, const wxString*> parts[] = {
        {message_, &texts.done}, {damaged_text_, &texts.damaged}, {failed_text_, &texts.failed}};
    for (const auto& [control, label] : parts) {
        control->SetLabel(*label);
        control->Wrap(kMessageWrapWidth);
        control->Show(!label->empty());
    }
    close_button_->SetFocus();
    // Smaller now: keep it centred where it stood.
    wxPoint centre = GetRect().GetPosition() + GetSize() / 2;
    GetSizer()->Fit(this);
    Layout();
    // Fitting shrinks the dialog to the lines now shown, and the move keeps its centre. For
    // example, at (100, 100) and 400 by 200 the centre is (300, 200), so a 400 by 120 dialog moves
    // to (100, 140).
    Move(centre - GetSize() / 2);
}
