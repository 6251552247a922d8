/*
 * Shows one found file's picture in a non-modal dialog: a black canvas with the picture fitted and
 * centred in it, and the details text below. The constructor copies the file's texts, lays out
 * canvas and details, and asks the recovery controller for a preview addressed to this window.
 * OnPreviewReady takes the decoded image, marks the window decoded and redraws both the text and
 * the canvas. Until that answer comes, both show "..." where the picture and its dimensions will
 * be.
 */
#include "window/picture_window.h"

#include <memory>

#include <wx/dcbuffer.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common/product_info.h"
#include "domain/domain_events.h"
#include "domain/recovery_controller.h"
#include "window/results_browser.h"
#include "window/results_view.h"

namespace {

// Only the canvas's starting size: it is added with proportion 1, so it grows with the resizable
// dialog.
const wxSize kCanvasSize(720, 540);

}  // namespace

PictureWindow::PictureWindow(wxWindow* parent, ShownFile* file, const wxString& damage)
    : wxDialog(parent, wxID_ANY, file ? file->Name() : wxString(), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      damage_(damage)
{
    // Kept as texts: the find may be freed while the window is open.
    if (file) {
        name_ = file->Name();
        const std::string date = FileDate(file);
        // A dash stands for a date or camera the file does not carry.
        date_ = date.empty() ? wxString::FromUTF8("\u2014") : wxString::FromUTF8(date);
        const std::string& camera = FileCamera(file);
        camera_ = camera.empty() ? wxString::FromUTF8("\u2014") : wxString::FromUTF8(camera);
        size_ = FormatSize(file->Size());
    }
    canvas_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, kCanvasSize);
    canvas_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    canvas_->Bind(wxEVT_PAINT, &PictureWindow::OnPaintPicture, this);
    details_ = new wxStaticText(this, wxID_ANY, DetailsText());
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(canvas_, 1, wxEXPAND);
    column->Add(details_, 0, wxALL, 10);
    SetSizerAndFit(column);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE)
            Close();
        else
            event.Skip();
    });
    // The controller's answer to RequestPreview comes back as this event, with the picture in its
    // client data.
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_PREVIEW_READY), &PictureWindow::OnPreviewReady, this);
    if (file)
        RecoveryController::Instance()->RequestPreview(file, this);
    CentreOnParent();
}

wxString PictureWindow::DetailsText() const
{
    if (name_.empty())
        return wxString();
    // Three cases: a decoded picture gives e.g. "3000 × 2000", an answer without a picture gives a
    // dash, and no answer yet gives "...".
    wxString dimensions = picture_.IsOk() ? wxString::Format("%d", picture_.GetWidth()) + wxString::FromUTF8(" \u00d7 ") +
                                                wxString::Format("%d", picture_.GetHeight())
                          : decoded_      ? wxString::FromUTF8("\u2014")
                                          : wxString("...");
    wxString text;
    text << _("Name") << ": " << name_ << "\n"
         << _("Dimensions") << ": " << dimensions << "\n"
         << _("Date") << ": " << date_ << "\n"
         << _("Camera") << ": " << camera_ << "\n"
         << _("Size") << ": " << size_ << "\n"
         << _("State") << ": " << (damage_.empty() ? _("intact as far as the scan can tell") : damage_);
    return text;
}

void PictureWindow::OnPreviewReady(wxCommandEvent& event)
{
    // The client data is owned here from now on and is freed on every path; a null one still
    // counts as an answer, so decoded_ is set and the text shows a dash.
    std::unique_ptr<PreviewImage> image(static_cast<PreviewImage*>(event.GetClientData()));
    decoded_ = true;
    if (image)
        picture_ = image->TakeImage();
    details_->SetLabel(DetailsText());
    // The details text changes length when the dimensions replace "...", so the sizer is laid out
    // again.
    Layout();
    canvas_->Refresh(false);
}

void PictureWindow::OnPaintPicture(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(canvas_);
    wxSize pane = canvas_->GetClientSize();
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    // Before an answer, or with a pane of no size, the canvas shows centred text instead: "..."
    // while waiting, "No preview..." once the answer came without a picture.
    if (!picture_.IsOk() || pane.x <= 0 || pane.y <= 0) {
        wxString text = decoded_ ? _("No preview...") : wxString("...");
        dc.SetTextForeground(*wxWHITE);
        wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, (pane.x - extent.x) / 2, (pane.y - extent.y) / 2);
        return;
    }
    wxSize fitted = ResultsBrowser::PreviewSize(picture_.GetSize(), pane);
    // Scaled only when the pane is smaller than the picture: a 3000 × 2000 picture on a 720 × 540
    // canvas is drawn 720 × 480, with 30 black pixels above and below.
    wxBitmap shown(fitted == picture_.GetSize() ? picture_ : picture_.Scale(fitted.x, fitted.y, wxIMAGE_QUALITY_HIGH));
    dc.DrawBitmap(shown, (pane.x - fitted.x) / 2, (pane.y - fitted.y) / 2);
}
