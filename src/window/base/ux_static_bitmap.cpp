/*
 * Gives the generic static picture the erase background style so that erase events reach
 * OnEraseBackground, which passes them to see_through_.
 */
#include "window/base/ux_static_bitmap.h"

wxBEGIN_EVENT_TABLE(UxStaticBitmap, UxStaticBitmapBase)
    EVT_ERASE_BACKGROUND(UxStaticBitmap::OnEraseBackground)
wxEND_EVENT_TABLE()

UxStaticBitmap::UxStaticBitmap()
{
    SetBackgroundStyle(wxBG_STYLE_ERASE);
}

void UxStaticBitmap::OnEraseBackground(wxEraseEvent& event)
{
    see_through_.Erase(*this, event);
}
