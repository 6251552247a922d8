// Is an MP4/QuickTime find whole? Its `moov` says where every chunk of its
// media lies (`stco`/`co64`, with `stsc` and `stsz`): a file cut in pieces
// has another file's bytes at some of those places, which a copy read on
// contiguously would pass off as the film. Each chunk is looked at where
// the index puts it: inside the find, not another file's header, and for
// H.264/HEVC tracks its first sample's units adding up to the sample's size.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inspect/decode_check.h"

// One chunk of a track's media, where the index puts it in the file.
struct movie_chunk {
    uint64_t offset = 0;
    uint64_t length = 0;        // all its samples
    uint64_t first_sample = 0;  // the first one's size
    int unit_length_size = 0;   // H.264/HEVC: the bytes before each unit; 0 for others
};

// Every track's chunks in the order they lie in the file; none when the
// film has no index to go by.
std::optional<std::vector<movie_chunk>> movie_chunks(find_content& bytes);
// Empty when the chunk's bytes in `bytes` are the film's; else why not.
std::string chunk_trouble(find_content& bytes, const movie_chunk& chunk);

// Intact, damaged from the first chunk that is not the film's (with the
// share of the film before it), or unchecked (no index to go by: a
// fragmented MP4's moof pieces, a HEIF picture, more tables than bounded).
decode_result check_movie_index(find_content& bytes);
