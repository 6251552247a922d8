/*
 * Builds the face of an icon-over-caption button. Only the icon is kept, and the caption's x and y
 * are worked out from the icon's size and the text gap. The composed face is a transparent canvas
 * with the icon centred at the top, tall enough for the caption that is later drawn over the
 * background.
 */
#include "window/base/ux_bottom_word_button.h"

#include <algorithm>

#include <wx/image.h>

#include "common/image_util.h"

namespace {

// Returns the picture as an image that always has an alpha channel, so its pixels can be copied
// with their transparency: a mask becomes alpha, and a picture with neither gets a fully opaque
// channel.
wxImage WithAlphaChannel(const wxBitmap& bitmap)
{
    wxImage image = bitmap.ConvertToImage();
    if (image.HasMask() && !image.HasAlpha())
        MaskToAlpha(image);
    else if (!image.HasAlpha())
        image.InitAlpha();
    return image;
}

} // namespace

void UxBottomWordButton::SetBitmaps(const wxBitmap& icon, int, int, const wxBitmap& current, const wxBitmap& pressed)
{
    wxASSERT(icon.IsOk());
    normal_bitmap_[0] = icon;
    if (current.IsOk())
        current_bitmap_[0] = current;
    if (pressed.IsOk())
        pressed_bitmap_[0] = pressed;
}

void UxBottomWordButton::UpdateTextX()
{
    int caption_width = GetTextExtent(label_).x;
    int icon_width = normal_bitmap_[0].IsOk() ? normal_bitmap_[0].GetWidth() : 0;
    // Centres a narrower caption under the icon, e.g. an icon 48 wide and a caption 30 wide give x
    // 9. A wider caption starts at 0, since the face then takes the caption's width.
    text_x_ = caption_width > icon_width ? 0 : (icon_width - caption_width) / 2;
}

void UxBottomWordButton::UpdateTextY()
{
    text_y_ = (normal_bitmap_[0].IsOk() ? normal_bitmap_[0].GetHeight() : 0) + text_gap_;
}

wxBitmap UxBottomWordButton::ComposeBitmap(const wxBitmap& icon, const wxBitmap&, const wxBitmap&)
{
    if (!icon.IsOk())
        return wxNullBitmap;
    wxSize caption = GetTextExtent(label_);
    int width = std::max(caption.x, icon.GetWidth());
    // Room for the caption below the icon plus 10 pixels, e.g. text_y_ 52 and a 15-pixel caption
    // give 77.
    int height = text_y_ + caption.y + 10;
    // Fully transparent, with the icon centred at the top: the caption is
    // drawn below it, over the background.
    wxImage face(width, height);
    face.InitAlpha();
    std::fill_n(face.GetAlpha(), size_t(width) * height, wxIMAGE_ALPHA_TRANSPARENT);
    wxImage icon_image = WithAlphaChannel(icon);
    int left = (width - icon_image.GetWidth()) / 2;
    for (int y = 0; y < std::min(icon_image.GetHeight(), height); ++y) {
        for (int x = 0; x < icon_image.GetWidth(); ++x) {
            face.SetRGB(left + x, y, icon_image.GetRed(x, y), icon_image.GetGreen(x, y), icon_image.GetBlue(x, y));
            face.SetAlpha(left + x, y, icon_image.GetAlpha(x, y));
        }
    }
    return wxBitmap(face);
}
