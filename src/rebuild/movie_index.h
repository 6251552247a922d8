// Is an MP4/QuickTime find whole? Its `moov` says where every chunk of its
// media lies (`stco`/`co64`, with `stsc` and `stsz`): a file cut in pieces
// has another file's bytes at some of those places, which a copy read on
// contiguously would pass off as the film. Each chunk is looked at where
// the index puts it: inside the find, not another file's header, and for
// H.264/HEVC tracks its first sample's units adding up to the sample's size.
#pragma once

#include "inspect/decode_check.h"

// Intact, damaged from the first chunk that is not the film's (with the
// share of the film before it), or unchecked (no index to go by: a
// fragmented MP4's moof pieces, a HEIF picture, more tables than bounded).
decode_result check_movie_index(find_content& bytes);
