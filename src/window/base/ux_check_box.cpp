/*
 * Implements a check box that paints its own picture and caption. Create takes the two pictures
 * and sizes the control once. Painting shows the picture for the flag, with the caption 6 pixels
 * to its right. A press followed by a release inside the box flips the flag and queues the toggle
 * event, and armed_ links the press handlers to the release handler.
 */
#include "window/base/ux_check_box.h"

#include <algorithm>
#include <cstdlib>

#include <wx/dcclient.h>

#include "window/base/control_events.h"

wxIMPLEMENT_DYNAMIC_CLASS(UxCheckBox, wxControl);

wxBEGIN_EVENT_TABLE(UxCheckBox, wxControl)
    EVT_PAINT(UxCheckBox::OnPaint)
    EVT_ERASE_BACKGROUND(UxCheckBox::OnEraseBackground)
    EVT_LEFT_DOWN(UxCheckBox::OnArm)
    EVT_LEFT_DCLICK(UxCheckBox::OnArm)
    EVT_LEFT_UP(UxCheckBox::OnToggle)
wxEND_EVENT_TABLE()

namespace {

const int kCaptionGap = 6;

} // namespace

bool UxCheckBox::Create(wxWindow* parent, wxWindowID id, const wxString& label, wxBitmap* unchecked,
                        wxBitmap* checked, const wxPoint& pos, const wxValidator& validator)
{
    unchecked_.reset(unchecked);
    checked_bitmap_.reset(checked);
    if (!wxControl::Create(parent, id, pos, wxDefaultSize, wxBORDER_NONE, validator, wxControlNameStr))
        return false;
    label_ = label;
    wxSize caption = GetTextExtent(label_);
    label_height_ = caption.y;
    wxSize picture = unchecked_ && unchecked_->IsOk() ? unchecked_->GetSize() : wxSize(0, 0);
    // E.g. a 16×16 picture and a 50×14 caption give 72×16. The size is fixed here, and
    // DoGetBestSize reports it back.
    SetSize(picture.x + kCaptionGap + caption.x, std::max(picture.y, caption.y));
    return true;
}

wxSize UxCheckBox::DoGetBestSize() const
{
    return GetSize();
}

void UxCheckBox::OnEraseBackground(wxEraseEvent& event)
{
    // Without a cut background, Skip lets the default erase run.
    if (background_.IsOk() && event.GetDC())
        event.GetDC()->DrawBitmap(background_, 0, 0, true);
    else
        event.Skip();
}

void UxCheckBox::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxBitmap* picture = checked_ ? checked_bitmap_.get() : unchecked_.get();
    int picture_width = 0;
    if (picture && picture->IsOk()) {
        dc.DrawBitmap(*picture, 0, 0, true);
        picture_width = picture->GetWidth();
    }
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.DrawText(label_, picture_width + kCaptionGap, std::abs(GetClientSize().y - label_height_) / 2);
}

void UxCheckBox::OnArm(wxMouseEvent&)
{
    armed_ = true;
}

void UxCheckBox::OnToggle(wxMouseEvent& event)
{
    // Disarmed before the test, so a later release without a fresh press never toggles.
    bool armed = armed_;
    armed_ = false;
    // GTK sends the release to the window that saw the press even when the
    // pointer has left it; only a release on the box completes a click.
    if (!armed || !wxRect(GetClientSize()).Contains(event.GetPosition()))
        return;
    checked_ = !checked_;
    Refresh(true);
    // Queued, so handlers run after this returns and read the new state from the int.
    auto* toggled = new wxCommandEvent(uxEVT_CHECKBOX_TOGGLED, GetId());
    toggled->SetInt(checked_ ? 1 : 0);
    wxQueueEvent(GetEventHandler(), toggled);
}
