// JPEG pictures, with the further images a camera lists after them.
#pragma once

#include "engine/walk_source.h"

// SOI, then marker segments by their lengths; after each start of scan the
// entropy-coded data is read through to the next marker that is neither a
// stuffed byte nor a restart. The picture ends with EOI after at least one
// frame and one scan. Where an APP2 "MPF" index lists further images (the
// previews a camera writes after the picture), the file runs to the end of
// the last of them. No size cap: the data is read a block at a time.
walk_result walk_jpeg(walk_source& source);
