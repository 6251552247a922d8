// TIFF and the camera RAW formats built on it (CR2, NEF, NRW, ARW, SR2, DNG,
// ORF, RW2, PEF, SRW), and Fujifilm's RAF.
#pragma once

#include "engine/walk_source.h"

// A TIFF file's length is the furthest byte its directories reference: the
// chain of image directories and their SubIFDs, the Exif, GPS and
// interoperability directories, strips and tiles with their byte counts, the
// JPEG preview with its length, and the directories of the maker notes whose
// layout is known. Every offset is checked against the source; a reference
// past it is a file cut short (a miss that says how much it needs).
//
// The first directory must parse as TIFF writers write it (a sane entry
// count, field types TIFF defines, tags in ascending order) and reference
// image data, else there is no find. The kind comes from the header's
// variant (CR2's "CR", ORF's and RW2's own magic numbers), a DNGVersion
// field, or the Make (and Model) fields; anything else is a tif.
walk_result walk_tiff(walk_source& source);

// Fujifilm RAF: the "FUJIFILMCCD-RAW " header and its directory of the JPEG
// preview, the raw header and the raw data (offsets and lengths); the file
// ends with the last of them.
walk_result walk_raf(walk_source& source);
