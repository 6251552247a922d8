/*
 * Builds a window shape: it draws a white rounded rectangle on a black bitmap and makes the region
 * from every pixel that is not black.
 */
#include "window/base/rounded_shape.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>

wxRegion RoundedShape(int width, int height, double radius)
{
    // A zero or negative size returns an empty region without making a bitmap.
    if (width <= 0 || height <= 0)
        return wxRegion();
    wxBitmap mask(width, height);
    {
        wxMemoryDC dc(mask);
        if (wxGraphicsContext* gc = dc.GetGraphicsContext())
            gc->SetAntialiasMode(wxANTIALIAS_NONE);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        dc.SetPen(*wxWHITE_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawRoundedRectangle(0, 0, width, height, radius);
    }
    // Tolerance 0 leaves out only pixels that are exactly black, so the corners outside the
    // rounded edge are cut away.
    return wxRegion(mask, *wxBLACK, 0);
}
