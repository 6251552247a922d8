#include "window/ux_recovery_file_dialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "domain/domain_dr.h"
#include "domain/domain_events.h"

namespace {

enum { ID_STOP = 1, ID_CLOSE = 2 };

// A long failure reason wraps instead of stretching the dialog across the screen.
constexpr int kMessageWrapWidth = 360;
// GTK's bar moves one step per pulse; the timer keeps it moving.
constexpr int kPulseMilliseconds = 100;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(UxRecoveryFileDialog, wxDialog);

wxBEGIN_EVENT_TABLE(UxRecoveryFileDialog, wxDialog)
    EVT_BUTTON(ID_STOP, UxRecoveryFileDialog::OnStopOrClose)
    EVT_BUTTON(ID_CLOSE, UxRecoveryFileDialog::OnStopOrClose)
    EVT_COMMAND(wxID_ANY, EVT_RECOVERY_FINISHED, UxRecoveryFileDialog::OnRecoveryFinished)
wxEND_EVENT_TABLE()

UxRecoveryFileDialog::UxRecoveryFileDialog() = default;

bool UxRecoveryFileDialog::Create(const wxPoint& position, const wxSize& size, const wxString& title,
                                  const wxString& name)
{
    if (!wxDialog::Create(nullptr, wxID_ANY, title, position, size, wxCAPTION, name))
        return false;

    stop_button_ = new wxButton(this, ID_STOP, _("Stop"));
    gauge_ = new wxGauge(this, wxID_ANY, 100, wxPoint(0, 0), wxSize(200, 10), long(wxGA_HORIZONTAL) | long(wxBORDER_NONE));
    gauge_->Pulse();
    message_ = new wxStaticText(this, wxID_ANY, _("Recovery finish."));
    message_->SetForegroundColour(*wxRED);
    close_button_ = new wxButton(this, ID_CLOSE, _("Close"));
    message_->Hide();
    close_button_->Hide();

    auto* progress_row = new wxBoxSizer(wxHORIZONTAL);
    progress_row->AddSpacer(10);
    progress_row->Add(gauge_, 1, wxALIGN_CENTER_VERTICAL);
    progress_row->AddSpacer(10);
    progress_row->Add(stop_button_);
    progress_row->AddSpacer(10);
    auto* end_row = new wxBoxSizer(wxHORIZONTAL);
    end_row->AddSpacer(10);
    end_row->Add(message_, 0, wxALIGN_CENTER_VERTICAL);
    end_row->AddSpacer(10);
    end_row->Add(close_button_);
    end_row->AddSpacer(10);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddSpacer(10);
    column->Add(progress_row, 0, wxEXPAND);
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
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { gauge_->Pulse(); });
    Bind(wxEVT_IDLE, &UxRecoveryFileDialog::OnFirstIdle, this);
    return true;
}

wxString UxRecoveryFileDialog::FinishMessage(int result, const wxString& text, long written)
{
    if (result < 0)
        return text;
    if (result == 0)
        return _("Recovery finish.");
    long total = written + result;
    wxString counted = wxString::Format(
        wxPLURAL("%d of %ld file could not be written.", "%d of %ld files could not be written.", total), result,
        total);
    if (text.empty())
        return counted;
    return counted + "\n" + text;
}

void UxRecoveryFileDialog::OnFirstIdle(wxIdleEvent& event)
{
    event.Skip();
    if (started_)
        return;
    started_ = true;
    Unbind(wxEVT_IDLE, &UxRecoveryFileDialog::OnFirstIdle, this);
    if (!task_)
        return;
    task_->recovery_dialog = this;
    pulse_.Start(kPulseMilliseconds);
    DomainDr::Instance()->StartRecovery(task_);
}

void UxRecoveryFileDialog::OnStopOrClose(wxCommandEvent& event)
{
    if (event.GetId() == ID_STOP) {
        DomainDr::Instance()->RequestCancel();
        stop_button_->Disable();
        return;
    }
    EndModal(0);
}

void UxRecoveryFileDialog::OnClose(wxCloseEvent& event)
{
    if (finished_ || !started_ || !task_)
        EndModal(0);
    else
        event.Veto();
}

void UxRecoveryFileDialog::OnRecoveryFinished(wxCommandEvent& event)
{
    finished_ = true;
    pulse_.Stop();
    stop_button_->Hide();
    gauge_->Hide();
    close_button_->Show();
    message_->SetLabel(FinishMessage(event.GetInt(), event.GetString(), event.GetExtraLong()));
    message_->Wrap(kMessageWrapWidth);
    message_->Show();
    close_button_->SetFocus();
    // Smaller now: keep it centred where it stood.
    wxPoint centre = GetRect().GetPosition() + GetSize() / 2;
    GetSizer()->Fit(this);
    Layout();
    Move(centre - GetSize() / 2);
}
