/*
 * Erases a control with the part of its parent's picture that lies under it, or leaves the erase
 * to the toolkit.
 */
#include "window/base/see_through.h"

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/window.h>

void SeeThrough::Erase(wxWindow& control, wxEraseEvent& event)
{
    wxDC* dc = event.GetDC();
    if (!background_ || !dc) {
        event.Skip();
        return;
    }
    // GetRect is in the parent's client coordinates, the same frame as the parent's picture drawn
    // at (0, 0), so the band lines up. It is cut again only after the control moves or resizes.
    const wxBitmap& band = band_.Cut(*background_, control.GetRect());
    if (!band.IsOk()) {
        event.Skip();
        return;
    }
    dc->DrawBitmap(band, 0, 0, false);
}
