// Theme pictures at the size a control shows them.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

// The theme picture `entry` scaled to size x size with high quality; the
// null bitmap when the picture is missing.
wxBitmap ScaledThemePicture(const wxString& entry, int size);
