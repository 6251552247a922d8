/*
 * Shared drawing for picture toggles. Create keeps the two pictures, GetStateBitmap picks one by
 * the flag, and OnPaint draws background, picture and caption into a buffer. FitToLabel sizes the
 * control for the caption-beside layout.
 */
#include "window/base/ux_toggle_control.h"

#include <algorithm>

#include <wx/dcbuffer.h>

wxBEGIN_EVENT_TABLE(UxToggleControl, wxControl)
    EVT_PAINT(UxToggleControl::OnPaint)
wxEND_EVENT_TABLE()

namespace {

wxSize PictureSize(const wxBitmap& bitmap)
{
    return bitmap.IsOk() ? bitmap.GetSize() : wxSize(0, 0);
}

} // namespace

bool UxToggleControl::Create(wxWindow* parent, wxWindowID id, const wxBitmap& normal, const wxBitmap& checked,
                             const wxPoint& pos, const wxSize& size, const wxValidator& validator)
{
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE, validator, wxControlNameStr))
        return false;
    normal_ = normal;
    checked_bitmap_ = checked;
    checked_ = false;
    // With the paint style nothing erases the window, so OnPaint covers every pixel itself; that
    // is why it clears when no background was given.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    return true;
}

const wxBitmap& UxToggleControl::GetStateBitmap() const
{
    return checked_ ? checked_bitmap_ : normal_;
}

void UxToggleControl::FitToLabel()
{
    wxSize caption = label_.empty() ? wxSize(0, 0) : GetTextExtent(label_);
    wxSize picture = PictureSize(normal_);
    // E.g. a 20×20 picture, gap 6 and a 40×14 caption give 66×20.
    SetSize(picture.x + gap_ + caption.x, std::max(picture.y, caption.y));
}

void UxToggleControl::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    wxSize size = GetClientSize();
    if (background_.IsOk()) {
        dc.DrawBitmap(background_, 0, 0, true);
    } else {
        // Nothing was cut for us: at least no stale pixels from the buffer.
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
    }
    const wxBitmap& picture = GetStateBitmap();
    wxSize picture_size = PictureSize(picture);
    if (picture.IsOk())
        dc.DrawBitmap(picture, 0, (size.y - picture_size.y) / 2, true);

    dc.SetFont(GetFont());
    if (label_.empty())
        return;
    wxSize caption = dc.GetTextExtent(label_);
    dc.SetTextForeground(GetForegroundColour());
    if (!text_below_) {
        dc.DrawText(label_, picture_size.x + gap_, (size.y - caption.y) / 2);
    } else {
        // Centred under the picture, or at 0 when the caption is wider, e.g. a picture 48 wide and
        // a caption 30 wide give 9.
        int x = caption.x > picture_size.x ? 0 : (picture_size.x - caption.x) / 2;
        dc.DrawText(label_, x, text_y_);
    }
}
