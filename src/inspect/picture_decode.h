// Today's photo kinds decoded in memory, for previews and thumbnails:
//
//   heic, heif, avif: libheif, the primary image
//   webp:             libwebp
//   camera RAW (cr2, cr3, nef, nrw, arw, sr2, dng, orf, rw2, pef, srw, raf):
//       the largest embedded JPEG preview that decodes. TIFF-based files
//       point at theirs from their directories (JPEGInterchangeFormat and
//       its length, a single JPEG strip, RW2's JpgFromRaw), in IFD0 and
//       the chain after it, SubIFDs and the Exif directory; CR3 keeps one in
//       its PRVW box and a small one in THMB; RAF's header points at a
//       JPEG, whose own Exif thumbnail is the fallback.
//
// JPEG, PNG, GIF and BMP are left to the toolkit. Every offset is checked
// against the bytes there are; the pixels are bounded by
// preview_pixel_limit, so a hostile header cannot ask for gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr uint64_t preview_pixel_limit = 120ull * 1000 * 1000;

enum class picture_family {
    none,     // no picture to show (a video, a document)
    toolkit,  // jpg, png, gif, bmp
    heif,
    webp,
    raw,
};

// By a find's extension (lower case, without the dot).
picture_family picture_family_of(std::string_view extension);
// The extension of a file name ("15282.cr3" -> "cr3"), lower case.
std::string_view extension_of(std::string_view name);

struct embedded_jpeg {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// The JPEGs a RAW file's structure points at that lie whole within its
// bytes and start as a JPEG does, the largest picture first (by its frame
// header's size; the longer first between equals).
std::vector<embedded_jpeg> raw_previews(const uint8_t* bytes, size_t size);

// A decoded picture: width x height x 3 bytes of red, green, blue, rows from
// the top, from malloc (the caller frees it). Null when the bytes do not
// decode as `family`, or for the toolkit's kinds.
unsigned char* decode_picture_rgb(picture_family family, const uint8_t* bytes, size_t size, int* width,
                                  int* height);

// Each decoder on its own, as decode_picture_rgb uses them.
unsigned char* decode_jpeg_rgb(const uint8_t* bytes, size_t size, int* width, int* height);
unsigned char* decode_heif_rgb(const uint8_t* bytes, size_t size, int* width, int* height);
unsigned char* decode_webp_rgb(const uint8_t* bytes, size_t size, int* width, int* height);
