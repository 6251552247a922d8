// Pictures: theme pictures out of the theme archive, cropping, mask to alpha,
// and decoding a picture in memory for the preview.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/string.h>

// Registers the archive file-system handler and the image handlers when they
// are not registered yet. Start-up does it; the loaders below call it too, so
// they also work in programs that skipped it.
void EnsureImageSupport();

// The PNG `entry` of the theme archive (e.g. "image/base/bg.png") as a bitmap;
// the toolkit's null bitmap when the archive or the entry is missing.
wxBitmap ThemeBitmap(const wxString& entry);
// The same on the heap, owned by the caller; null when missing.
wxBitmap* LoadThemeBitmap(const wxString& entry);
// The PNG `entry` of any zip archive, owned by the caller; null when missing.
wxBitmap* LoadArchiveBitmap(const wxString& archive, const wxString& entry);

// A width x height bitmap holding source's pixels from (x, y). Parts of the
// rectangle outside the source stay black. Null bitmap for an empty size.
wxBitmap CropBitmap(const wxBitmap& source, int x, int y, int width, int height);
// The same on the heap, owned by the caller.
wxBitmap* CropBitmapNew(const wxBitmap& source, int x, int y, int width, int height);

// Turns the image's mask colour into an alpha channel (0 where the pixel is
// the mask colour, 255 elsewhere) and removes the mask. The image must have a
// mask and no alpha.
void MaskToAlpha(wxImage& image);

// Decodes a picture of any format the toolkit knows from the `size` bytes at
// `bytes`. Returns width x height x 3 bytes of red, green, blue, rows from the
// top, from malloc (the caller frees it, or hands it to a wxImage), or null
// when they do not decode.
unsigned char* DecodeImageRgb(const void* bytes, size_t size, int* width, int* height);
