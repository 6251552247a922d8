/*
 * Paints a fixed picture at its top left with the picture's mask, and erases with an optional
 * picture owned by the caller. With no such picture, or when the event has no device context, it
 * leaves erasing to the toolkit. Its best size is the picture's size, or zero when it has none.
 */
#include "window/base/my_static_bitmap.h"

#include <wx/dcclient.h>

wxIMPLEMENT_DYNAMIC_CLASS(MyStaticBitmap, wxControl);

wxBEGIN_EVENT_TABLE(MyStaticBitmap, wxControl)
    EVT_PAINT(MyStaticBitmap::OnPaint)
    EVT_ERASE_BACKGROUND(MyStaticBitmap::OnEraseBackground)
wxEND_EVENT_TABLE()

bool MyStaticBitmap::Create(const wxBitmap& bitmap, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                            const wxSize& size, long style, const wxValidator& validator)
{
    bitmap_ = bitmap;
    if (!wxControl::Create(parent, id, pos, size, style, validator, wxControlNameStr))
        return false;
    // wxBG_STYLE_ERASE makes the toolkit send the erase event that OnEraseBackground answers
    // before each paint.
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    return true;
}

wxSize MyStaticBitmap::DoGetBestSize() const
{
    return bitmap_.IsOk() ? bitmap_.GetSize() : wxSize(0, 0);
}

void MyStaticBitmap::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (bitmap_.IsOk())
        dc.DrawBitmap(bitmap_, 0, 0, true);
}

void MyStaticBitmap::OnEraseBackground(wxEraseEvent& event)
{
    // The erase picture is drawn without its mask, so it covers the whole area before the masked
    // picture goes on top.
    if (erase_bitmap_ && erase_bitmap_->IsOk() && event.GetDC())
        event.GetDC()->DrawBitmap(*erase_bitmap_, 0, 0, false);
    else
        event.Skip();
}
