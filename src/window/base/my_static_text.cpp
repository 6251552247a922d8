/*
 * Draws a caption in its own font and foreground colour over an optional background picture. The
 * window takes the size the caption measures in that font at creation. When a drag target is
 * given, the left button drags that target through a DragMove: the press captures the mouse and
 * the release frees it.
 */
#include "window/base/my_static_text.h"

#include <wx/dcclient.h>

wxIMPLEMENT_DYNAMIC_CLASS(MyStaticText, wxControl);

wxBEGIN_EVENT_TABLE(MyStaticText, wxControl)
    EVT_PAINT(MyStaticText::OnPaint)
    EVT_ERASE_BACKGROUND(MyStaticText::OnEraseBackground)
    EVT_LEFT_DOWN(MyStaticText::OnLeftDown)
    EVT_LEFT_UP(MyStaticText::OnLeftUp)
    EVT_MOTION(MyStaticText::OnMotion)
    EVT_MOUSE_CAPTURE_LOST(MyStaticText::OnCaptureLost)
wxEND_EVENT_TABLE()

bool MyStaticText::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxFont& font,
                          wxWindow* drag_target, const wxPoint& pos, const wxSize&, long style,
                          const wxValidator& validator)
{
    label_ = label;
    font_ = font;
    drag_target_ = drag_target;
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    wxCoord width = 0, height = 0;
    // The text is measured on the parent with font_ passed explicitly, so the control's own font
    // plays no part. The window is then created at exactly that size, and DoGetBestSize reports it
    // back so sizers keep it.
    parent->GetTextExtent(label_, &width, &height, nullptr, nullptr, &font_);
    return wxControl::Create(parent, id, pos, wxSize(width, height), style, validator, wxControlNameStr);
}

wxSize MyStaticText::DoGetBestSize() const
{
    return GetSize();
}

void MyStaticText::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.SetFont(font_);
    // Transparent mode leaves the erased background visible between the letters, so the text
    // background colour set next is never painted.
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(GetForegroundColour());
    dc.SetTextBackground(*wxWHITE);
    dc.DrawText(label_, 0, 0);
}

void MyStaticText::OnEraseBackground(wxEraseEvent& event)
{
    if (erase_bitmap_ && erase_bitmap_->IsOk() && event.GetDC())
        event.GetDC()->DrawBitmap(*erase_bitmap_, 0, 0, false);
    else
        event.Skip();
}

// Without a drag target the press is consumed and goes no further, since the event is not skipped.
void MyStaticText::OnLeftDown(wxMouseEvent& event)
{
    if (drag_target_)
        drag_.OnLeftDown(*this, *drag_target_, event);
}

void MyStaticText::OnMotion(wxMouseEvent& event)
{
    if (drag_target_)
        drag_.OnMotion(*this, *drag_target_, event);
}

void MyStaticText::OnLeftUp(wxMouseEvent&)
{
    if (drag_target_)
        drag_.OnLeftUp(*this);
}

// Handling this event at all is what the toolkit expects from a window that captures the mouse.
void MyStaticText::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another window took the mouse: the drag is over.
}
