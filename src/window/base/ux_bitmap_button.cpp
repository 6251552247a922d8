/*
 * Draws a picture button. It paints a backdrop, either a given bitmap or its background colour,
 * then the picture for its current state. The shared PushButton functions move state_ on enter,
 * leave, press, double click and release, and send the click. The button owns its pictures.
 */
#include "window/base/ux_bitmap_button.h"

#include <wx/dcclient.h>

wxIMPLEMENT_DYNAMIC_CLASS(UxBitmapButton, wxControl);

wxBEGIN_EVENT_TABLE(UxBitmapButton, wxControl)
    EVT_PAINT(UxBitmapButton::OnPaint)
    EVT_ENTER_WINDOW(UxBitmapButton::OnMouseEnter)
    EVT_LEAVE_WINDOW(UxBitmapButton::OnMouseLeave)
    EVT_LEFT_DOWN(UxBitmapButton::OnLeftDown)
    EVT_LEFT_DCLICK(UxBitmapButton::OnLeftDClick)
    EVT_LEFT_UP(UxBitmapButton::OnLeftUp)
wxEND_EVENT_TABLE()

UxBitmapButton::UxBitmapButton() = default;

UxBitmapButton::UxBitmapButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                               const wxValidator& validator)
{
    Create(parent, id, pos, size, validator);
}

UxBitmapButton::~UxBitmapButton() = default;

bool UxBitmapButton::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                            const wxValidator& validator)
{
    // The whole face is painted here; nothing to erase first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    return wxControl::Create(parent, id, pos, size, wxBORDER_NONE, validator, wxControlNameStr);
}

void UxBitmapButton::SetImages(wxBitmap* normal, wxBitmap* current, wxBitmap* pressed, wxBitmap* disabled)
{
    // Each reset deletes the picture held before, and a null pointer leaves that state with no
    // picture of its own.
    normal_.reset(normal);
    current_.reset(current);
    pressed_.reset(pressed);
    disabled_.reset(disabled);
}

void UxBitmapButton::SetBackground(const wxBitmap& bitmap)
{
    background_ = bitmap;
    has_background_ = true;
}

bool UxBitmapButton::Enable(bool enable)
{
    PushButtonEnable(*this, state_, enable);
    return wxControl::Enable(enable);
}

bool UxBitmapButton::SetBackgroundColour(const wxColour& colour)
{
    // A colour set later replaces the bitmap backdrop until SetBackground is called again.
    has_background_ = false;
    return wxControl::SetBackgroundColour(colour);
}

wxSize UxBitmapButton::DoGetBestSize() const
{
    // The best size is the size given at creation, so sizers keep the button at that size.
    return GetSize();
}

void UxBitmapButton::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    wxSize size = GetClientSize();
    if (has_background_ && background_.IsOk()) {
        dc.DrawBitmap(background_, 0, 0, true);
    } else {
        dc.SetPen(wxPen(GetBackgroundColour()));
        dc.SetBrush(wxBrush(GetBackgroundColour()));
        dc.DrawRectangle(0, 0, size.x, size.y);
    }

    // The normal picture is the fallback: a pressed or disabled state without its own picture
    // shows it, and StateNormal, StateReleased and StateLeft always do.
    const wxBitmap* picture = normal_.get();
    switch (state_) {
    case StatePressed:
        if (pressed_)
            picture = pressed_.get();
        break;
    case StateDisabled:
        if (disabled_)
            picture = disabled_.get();
        break;
    case StateCurrent:
        // Hover without a hover picture draws no picture at all, only the outline below.
        picture = current_.get();
        if (!picture) {
            // Shows that the mouse is over a button that has no hover picture.
            dc.SetPen(*wxRED_PEN);
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            // GetBestSize here is the window's own size, so the outline frames the whole button.
            dc.DrawRectangle(wxPoint(0, 0), GetBestSize());
        }
        break;
    default:
        break;
    }
    if (picture && picture->IsOk())
        dc.DrawBitmap(*picture, 0, 0, true);
}

void UxBitmapButton::OnMouseEnter(wxMouseEvent&)
{
    PushButtonEnter(*this, state_);
}

void UxBitmapButton::OnMouseLeave(wxMouseEvent&)
{
    PushButtonLeave(*this, state_);
}

void UxBitmapButton::OnLeftDown(wxMouseEvent&)
{
    PushButtonDown(*this, state_, true);
}

void UxBitmapButton::OnLeftDClick(wxMouseEvent&)
{
    // A double click counts as a press too, and its repaint is asked for without erasing.
    PushButtonDown(*this, state_, false);
}

void UxBitmapButton::OnLeftUp(wxMouseEvent& event)
{
    // The release clicks only when state_ is StatePressed and the pointer is inside the button;
    // the result is not used here.
    PushButtonUp(*this, state_, event);
}
