/*
 * Draws a push button whose face is built from a picture cut into left, middle and right slices.
 * SetBitmaps cuts each state's picture. SetCaption then composes each full face by tiling the
 * middle slice under the caption's width, resizes the control to the normal face and derives a
 * greyed disabled face from it. OnPaint fills the client area from the background band or colour,
 * draws the face for state_ (falling back to the normal face), then the caption at text_x_,
 * text_y_. Mouse events only pass state_ to the PushButton helpers.
 */
#include "window/base/ux_word_button.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "common/image_util.h"

// Dynamic class, so the control can be made with the default constructor and given its window by
// Create afterwards.
wxIMPLEMENT_DYNAMIC_CLASS(UxWordButton, wxControl);

wxBEGIN_EVENT_TABLE(UxWordButton, wxControl)
    EVT_PAINT(UxWordButton::OnPaint)
    EVT_ENTER_WINDOW(UxWordButton::OnMouseEnter)
    EVT_LEAVE_WINDOW(UxWordButton::OnMouseLeave)
    EVT_LEFT_DOWN(UxWordButton::OnLeftDown)
    EVT_LEFT_DCLICK(UxWordButton::OnLeftDClick)
    EVT_LEFT_UP(UxWordButton::OnLeftUp)
wxEND_EVENT_TABLE()

namespace {

// Copies `from` into `to` at (x, 0), replacing colour and alpha; columns
// past `right` are left alone.
void CopyColumns(const wxImage& from, wxImage& to, int x, int right)
{
    int height = std::min(from.GetHeight(), to.GetHeight());
    // Width is clipped to the room left before `right`: a 20-pixel source at x 50 with right 55
    // writes only 5 columns.
    int width = std::min(from.GetWidth(), right - x);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            to.SetRGB(x + column, row, from.GetRed(column, row), from.GetGreen(column, row), from.GetBlue(column, row));
            // Alpha is written only when the target has a channel; a source without one writes
            // opaque pixels.
            if (to.HasAlpha())
                to.SetAlpha(x + column, row, from.HasAlpha() ? from.GetAlpha(column, row) : wxIMAGE_ALPHA_OPAQUE);
        }
    }
}

void CutSlices(const wxBitmap& picture, int left_width, int middle_width, wxBitmap slices[4])
{
    // Masked pictures become alpha first, so every slice carries transparency the same way;
    // slices[3] is left for ComposeFaces to fill.
    wxBitmap face = NormalisedFace(picture);
    int height = face.GetHeight();
    slices[0] = CropBitmap(face, 0, 0, left_width, height);
    slices[1] = CropBitmap(face, left_width, 0, middle_width, height);
    // The right slice is whatever remains: a 40-pixel picture cut with 10 and 20 gives a 10-pixel
    // right edge.
    slices[2] = CropBitmap(face, left_width + middle_width, 0, face.GetWidth() - left_width - middle_width, height);
}

} // namespace

wxBitmap NormalisedFace(const wxBitmap& picture)
{
    // Invalid pictures, pictures that already have alpha and pictures without a mask all come back
    // unchanged.
    if (!picture.IsOk())
        return picture;
    wxImage image = picture.ConvertToImage();
    if (image.HasAlpha() || !image.HasMask())
        return picture;
    MaskToAlpha(image);
    return wxBitmap(image);
}

UxWordButton::UxWordButton() = default;

bool UxWordButton::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos)
{
    // Colour mode until a background picture or pattern is set.
    bg_mode_ = BgColour;
    text_x_ = 0;
    text_y_ = 0;
    if (!wxControl::Create(parent, id, pos, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, wxControlNameStr))
        return false;
    // Paint style: OnPaint covers the whole client area itself, so no system erase is wanted
    // before it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    return true;
}

void UxWordButton::SetBitmaps(const wxBitmap& normal, int left_width, int middle_width, const wxBitmap& current,
                              const wxBitmap& pressed)
{
    wxASSERT(normal.IsOk());
    // An invalid current or pressed picture leaves that state's array as it was.
    CutSlices(normal, left_width, middle_width, normal_bitmap_);
    if (current.IsOk())
        CutSlices(current, left_width, middle_width, current_bitmap_);
    if (pressed.IsOk())
        CutSlices(pressed, left_width, middle_width, pressed_bitmap_);
}

void UxWordButton::SetBackgroundBitmap(const wxBitmap& bitmap)
{
    // band_ is reset along with the picture it is cut from.
    background_ = bitmap;
    band_.Reset();
    bg_mode_ = BgImage;
}

void UxWordButton::SetBackgroundPattern(const wxBitmap& pattern)
{
    background_ = pattern;
    band_.Reset();
    bg_mode_ = BgTiled;
}

void UxWordButton::SetCaption(const wxString& label, const wxFont& font)
{
    label_ = label;
    SetFont(font);
    // Needs SetBitmaps first: the text position and every face come from the normal slices.
    wxASSERT(normal_bitmap_[0].IsOk());
    UpdateTextX();
    UpdateTextY();
    ComposeFaces();
}

void UxWordButton::ComposeFaces()
{
    // Faces depend on the caption width, so they are rebuilt each time SetCaption runs.
    normal_bitmap_[3] = ComposeBitmap(normal_bitmap_[0], normal_bitmap_[1], normal_bitmap_[2]);
    if (normal_bitmap_[3].IsOk()) {
        // The control takes the normal face's size; DoGetBestSize reports it back to sizers.
        SetSize(normal_bitmap_[3].GetWidth(), normal_bitmap_[3].GetHeight());
        disabled_bitmap_ = wxBitmap(normal_bitmap_[3].ConvertToImage().ConvertToDisabled(100));
    }
    if (current_bitmap_[0].IsOk())
        current_bitmap_[3] = ComposeBitmap(current_bitmap_[0], current_bitmap_[1], current_bitmap_[2]);
    if (pressed_bitmap_[0].IsOk())
        pressed_bitmap_[3] = ComposeBitmap(pressed_bitmap_[0], pressed_bitmap_[1], pressed_bitmap_[2]);
}

wxBitmap UxWordButton::ComposeBitmap(const wxBitmap& left, const wxBitmap& middle, const wxBitmap& right)
{
    if (!left.IsOk() || !right.IsOk())
        return wxNullBitmap;
    // An empty caption leaves no middle: the edges meet.
    int caption_width = label_.empty() ? 0 : GetTextExtent(label_).x;
    wxImage left_image = left.ConvertToImage();
    wxImage right_image = right.ConvertToImage();
    int left_width = left_image.GetWidth();
    // Example: left 10, caption 45 and right 10 give a 65-pixel face, as tall as the left slice.
    int width = left_width + caption_width + right_image.GetWidth();

    wxImage face(width, left_image.GetHeight());
    if (left_image.HasAlpha()) {
        face.InitAlpha();
        // Every pixel starts transparent so only copied slices show; if the left slice has no
        // alpha the face gets no channel and CopyColumns writes none.
        std::fill_n(face.GetAlpha(), size_t(width) * face.GetHeight(), wxIMAGE_ALPHA_TRANSPARENT);
    }
    if (caption_width > 0) {
        // The middle slice repeats side by side under the caption.
        wxASSERT(middle.IsOk() && middle.GetWidth() > 0);
        if (middle.IsOk() && middle.GetWidth() > 0) {
            wxImage middle_image = middle.ConvertToImage();
            // With a 20-pixel middle and a caption span from 10 to 55, copies land at x 10 and 30,
            // and CopyColumns clips the one at 50 to 5 columns.
            for (int x = left_width; x < left_width + caption_width; x += middle_image.GetWidth())
                CopyColumns(middle_image, face, x, left_width + caption_width);
        }
    }
    // The edges are copied after the middle: the left at 0, the right just past the caption.
    CopyColumns(left_image, face, 0, left_width);
    CopyColumns(right_image, face, left_width + caption_width, width);
    return wxBitmap(face);
}

void UxWordButton::UpdateTextX()
{
    // The caption starts where the middle slice starts.
    text_x_ = normal_bitmap_[0].IsOk() ? normal_bitmap_[0].GetWidth() : 0;
}

void UxWordButton::UpdateTextY()
{
    // The owner sets the caption's height with SetTextY.
}

bool UxWordButton::Enable(bool enable)
{
    // state_ is handed to PushButtonEnable before the base class changes the window's enabled
    // state.
    PushButtonEnable(*this, state_, enable);
    return wxControl::Enable(enable);
}

bool UxWordButton::SetBackgroundColour(const wxColour& colour)
{
    // Switching to colour mode makes DrawBackground ignore any picture set earlier.
    bg_mode_ = BgColour;
    return wxControl::SetBackgroundColour(colour);
}

wxSize UxWordButton::DoGetBestSize() const
{
    // The current size is the best size; ComposeFaces set it from the normal face.
    return GetSize();
}

void UxWordButton::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    DrawBackground(dc);
    switch (state_) {
    case StateCurrent:
        // Current, pressed and disabled fall back to the normal face when their own face is
        // missing.
        DrawStateBitmap(dc, current_bitmap_[3], normal_bitmap_[3]);
        break;
    case StatePressed:
        DrawStateBitmap(dc, pressed_bitmap_[3], normal_bitmap_[3]);
        break;
    case StateDisabled:
        DrawStateBitmap(dc, disabled_bitmap_, normal_bitmap_[3]);
        break;
    default:
        DrawStateBitmap(dc, normal_bitmap_[3], wxNullBitmap);
        break;
    }
    dc.SetTextForeground(GetForegroundColour());
    dc.SetFont(GetFont());
    dc.DrawText(label_, text_x_, text_y_);
}

void UxWordButton::DrawStateBitmap(wxDC& dc, const wxBitmap& bitmap, const wxBitmap& fallback)
{
    const wxBitmap& face = bitmap.IsOk() ? bitmap : fallback;
    if (face.IsOk())
        dc.DrawBitmap(face, 0, 0, true);
}

void UxWordButton::DrawBackground(wxDC& dc)
{
    dc.SetPen(*wxTRANSPARENT_PEN);
    wxSize size = GetClientSize();
    const wxBitmap* band = nullptr;
    if (bg_mode_ == BgImage)
        band = &band_.Cut(background_, GetRect());
    else if (bg_mode_ == BgTiled)
        band = &band_.CutTiled(background_, GetRect());
    // A band covering the whole client area is drawn alone; a smaller band is drawn over the
    // background colour, which fills the rest.
    if (band && band->IsOk() && band->GetWidth() >= size.x && band->GetHeight() >= size.y) {
        dc.DrawBitmap(*band, 0, 0, true);
        return;
    }
    // Plain colour mode, and whatever part of the button no band covers.
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.DrawRectangle(0, 0, size.x, size.y);
    if (band && band->IsOk())
        dc.DrawBitmap(*band, 0, 0, true);
}

void UxWordButton::DrawCaptionOn(wxBitmap& bitmap)
{
    wxMemoryDC dc(bitmap);
    dc.SetTextForeground(GetForegroundColour());
    dc.SetFont(GetFont());
    dc.DrawText(label_, text_x_, text_y_);
}

void UxWordButton::OnMouseEnter(wxMouseEvent&)
{
    PushButtonEnter(*this, state_);
}

void UxWordButton::OnMouseLeave(wxMouseEvent&)
{
    PushButtonLeave(*this, state_);
}

void UxWordButton::OnLeftDown(wxMouseEvent&)
{
    PushButtonDown(*this, state_, true);
}

void UxWordButton::OnLeftDClick(wxMouseEvent&)
{
    // The second press of a double click arrives as this event rather than EVT_LEFT_DOWN, so it is
    // routed to PushButtonDown too, with false as last argument.
    PushButtonDown(*this, state_, false);
}

void UxWordButton::OnLeftUp(wxMouseEvent& event)
{
    PushButtonUp(*this, state_, event);
}
