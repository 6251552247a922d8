/*
 * Cuts and caches the piece of a background picture that lies under a control's rectangle, either
 * clipped from one picture or built by repeating a pattern. Both paths share the cache key rect_,
 * so an equal rectangle returns the stored band whichever of them made it, until Reset clears it.
 */
#include "window/base/background_band.h"

#include <wx/image.h>

const wxBitmap& BackgroundBand::Cut(const wxBitmap& source, const wxRect& rect)
{
    if (rect == rect_)
        return band_;
    rect_ = rect;
    ++cuts_;
    // An invalid source gives an empty rectangle, so the band becomes the null bitmap instead of a
    // sub-bitmap of nothing.
    wxRect inside = source.IsOk() ? rect.Intersect(wxRect(source.GetSize())) : wxRect();
    // A control overhanging the picture shows the part that lies on it.
    band_ = inside.IsEmpty() ? wxNullBitmap : source.GetSubBitmap(inside);
    return band_;
}

void BackgroundBand::Reset()
{
    rect_ = wxRect();
    band_ = wxNullBitmap;
}

const wxBitmap& BackgroundBand::CutTiled(const wxBitmap& pattern, const wxRect& rect)
{
    if (rect == rect_)
        return band_;
    rect_ = rect;
    ++cuts_;
    band_ = wxNullBitmap;
    if (!pattern.IsOk() || rect.width <= 0 || rect.height <= 0)
        return band_;
    wxImage tile = pattern.ConvertToImage();
    int tile_width = tile.GetWidth(), tile_height = tile.GetHeight();
    wxImage band(rect.width, rect.height);
    if (tile.HasAlpha())
        band.InitAlpha();
    for (int y = 0; y < rect.height; ++y) {
        // The double modulo keeps from_y within 0..tile_height-1 even when rect.y is negative:
        // with a tile 10 high and rect.y + y = -3, -3 % 10 is -3, and (-3 + 10) % 10 is 7. Columns
        // use x alone, so each band starts at the pattern's left edge.
        int from_y = ((rect.y + y) % tile_height + tile_height) % tile_height;
        for (int x = 0; x < rect.width; ++x) {
            int from_x = x % tile_width;
            band.SetRGB(x, y, tile.GetRed(from_x, from_y), tile.GetGreen(from_x, from_y), tile.GetBlue(from_x, from_y));
            if (tile.HasAlpha())
                band.SetAlpha(x, y, tile.GetAlpha(from_x, from_y));
        }
    }
    band_ = wxBitmap(band);
    return band_;
}
