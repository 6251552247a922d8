// Sound files: MP3 (an ID3v2 tag and MPEG audio Layer III frames) and Ogg.
#pragma once

#include "engine/walk_source.h"

// An optional ID3v2 tag, then MPEG audio Layer III frames of one version and
// sample rate, each as long as its header says, then an optional ID3v1 tag.
// Without an ID3v2 tag the frames must begin the source and run at least
// `mp3_min_frames` in a row; the file ends before the first byte that is
// not a frame's header.
walk_result walk_mp3(walk_source& source);

// Ogg pages from a first page that begins a stream, to the page that ends
// the last stream begun (or to the last page before bytes that are no page).
// Opus in Ogg is an opus; anything else an ogg.
walk_result walk_ogg(walk_source& source);

// Frames in a row that make a stream without a tag in front: random bytes
// chain four headers far less than once in 2^40 candidates.
inline constexpr uint64_t mp3_min_frames = 4;
