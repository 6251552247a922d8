// RIFF files: WebP, AVI (with the OpenDML extension's AVIX chunks) and WAVE.
#pragma once

#include "engine/walk_source.h"

// A RIFF file is its 8-byte header and the size it gives, padded to an even
// length. An AVI over 1 GiB goes on in "RIFF…AVIX" chunks written right
// after it; each one that follows is part of the file. The form names the
// kind: "WEBP" (its first chunk VP8, VP8L or VP8X), "AVI " (its first chunk
// a LIST) or "WAVE"; other forms are no find. A WAVE over 4 GiB is an RF64
// file, its size in the ds64 chunk that comes first.
walk_result walk_riff(walk_source& source);
