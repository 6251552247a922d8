/*
 * Loads a theme picture and rescales it to a square.
 */
#include "window/base/theme_picture.h"

#include <wx/image.h>

#include "common/image_util.h"

wxBitmap ScaledThemePicture(const wxString& entry, int size)
{
    wxImage image = ThemeBitmap(entry).ConvertToImage();
    if (!image.IsOk())
        return wxNullBitmap;
    // Both sides become `size`, so a picture that is not square gets stretched: 64x32 at size 48
    // becomes 48x48.
    image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
    return wxBitmap(image);
}
