// ISO base media files (ISO/IEC 14496-12) and QuickTime movies: MP4, M4V,
// M4A, 3GP, 3G2, MOV, HEIC, AVIF and Canon CR3.
#pragma once

#include "engine/walk_source.h"

// Walks the top-level boxes from the source's first byte.
//
// The file starts with an `ftyp` box, whose brands name the kind; a
// QuickTime movie of the years before `ftyp` starts with one of the atoms
// such movies begin with (moov, mdat, wide, free, skip, pnot) and is a mov.
// Boxes follow while their type is one a file holds at its top level; a box
// of size 1 carries a 64-bit size, a box of size 0 runs to the end of the
// source. The file ends before the first box of another type, before a second
// `ftyp`, `moov` or `meta` (the next file's), or at the source's end.
//
// A file is complete when it holds the boxes its kind needs: a movie (and a
// cr3) its `moov` and its media data (`mdat`), a HEIF image (heic, avif) its
// `meta`. Anything less is a miss, but for a movie whose `ftyp` and media
// data are followed by bytes that are no box: its movie box, written after
// the media data, lies elsewhere (a file cut in pieces). It is found short of
// its end, as long as its boxes declare.
walk_result walk_isobmff(walk_source& source);

// The kind (file extension) the brands of an `ftyp` name, or empty when
// none is known. `compatible` holds the compatible brands, 4 bytes each.
std::string_view isobmff_kind(std::string_view major, std::string_view compatible);
