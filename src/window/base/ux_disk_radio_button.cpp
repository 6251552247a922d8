/*
 * Paints a partition card in one buffered pass: background fill, a rounded highlight from theme
 * values when checked, the state picture, the caption, and a usage bar whose fill width
 * UsageFillWidth derives from used and total.
 */
#include "window/base/ux_disk_radio_button.h"

#include <wx/dcbuffer.h>

#include "common/theme_store.h"

wxIMPLEMENT_DYNAMIC_CLASS(UxDiskRadioButton, UxRadioButton);

wxBEGIN_EVENT_TABLE(UxDiskRadioButton, UxRadioButton)
    EVT_PAINT(UxDiskRadioButton::OnPaint)
wxEND_EVENT_TABLE()

namespace {

const int kBarWidth = 180;

wxColour Opaque(const FaceValue& value)
{
    // Takes the red, green and blue from the low byte of the value's x, y and width; alpha stays
    // opaque.
    return wxColour(value.x & 0xff, value.y & 0xff, value.width & 0xff);
}

} // namespace

int UxDiskRadioButton::UsageFillWidth(float used, float total)
{
    // E.g. used 45 of total 100 gives 81 pixels; total 0 or a negative ratio gives 178.
    double fill = double(used) / double(total) * kBarWidth;
    // Written so that NaN (0 / 0) fails the test too.
    if (!(fill >= 0 && fill <= kBarWidth))
        return kBarWidth - 2;
    return int(fill);
}

void UxDiskRadioButton::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    wxSize size = GetClientSize();
    dc.SetPen(wxPen(GetBackgroundColour(), 1));
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.DrawRectangle(0, 0, size.x, size.y);

    // A theme without these values simply shows no highlight.
    const FaceValue* selected_pen = FaceLookup("/face/partition-window/disk-radio-button/selected-pen");
    const FaceValue* selected_brush = FaceLookup("/face/partition-window/disk-radio-button/selected-brush");
    if (checked_ && selected_pen && selected_brush) {
        dc.SetPen(wxPen(Opaque(*selected_pen), 1));
        // Here height supplies the alpha, so the highlight can be translucent.
        dc.SetBrush(wxBrush(wxColour(selected_brush->x & 0xff, selected_brush->y & 0xff, selected_brush->width & 0xff,
                                     selected_brush->height & 0xff)));
        dc.DrawRoundedRectangle(0, 0, size.x, size.y, 2.0);
    }

    const wxBitmap& picture = GetStateBitmap();
    int picture_width = picture.IsOk() ? picture.GetWidth() : 0;
    if (picture.IsOk())
        dc.DrawBitmap(picture, 4, (size.y - picture.GetHeight()) / 2, true);

    int x = picture_width + gap_ + 4;
    dc.SetFont(GetFont());
    if (!label_.empty()) {
        dc.SetTextForeground(GetForegroundColour());
        dc.DrawText(label_, x, 4);
    }

    const FaceValue* used_pen = FaceLookup("/face/partition-window/disk-radio-button/used-pen");
    wxColour used_colour = used_pen ? Opaque(*used_pen) : GetForegroundColour();
    dc.SetPen(wxPen(used_colour, 1));
    dc.SetBrush(*wxWHITE_BRUSH);
    // The outline is 180×18 and sits 34 pixels above the bottom; the fill starts one pixel inside
    // it and is 16 high.
    dc.DrawRectangle(x, size.y - 34, kBarWidth, 18);
    dc.SetBrush(wxBrush(used_colour));
    dc.DrawRectangle(x + 1, size.y - 33, UsageFillWidth(used_, total_), 16);
}
