/*
 * Gives the generic static text the erase background style and white text; erase events are passed
 * to see_through_.
 */
#include "window/base/ux_static_text.h"

wxBEGIN_EVENT_TABLE(UxStaticText, UxStaticTextBase)
    EVT_ERASE_BACKGROUND(UxStaticText::OnEraseBackground)
wxEND_EVENT_TABLE()

UxStaticText::UxStaticText()
{
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    SetForegroundColour(*wxWHITE);
}

void UxStaticText::OnEraseBackground(wxEraseEvent& event)
{
    see_through_.Erase(*this, event);
}
