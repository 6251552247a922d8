// A film cut in pieces, joined again by its own index. An MP4/MOV whose
// `moov` comes before its media says where in the file every chunk lies; a
// camera that cut the file around others left the chunks after the cut in
// the clusters no find claims. A run of them is taken when the chunks the
// index puts there begin as their samples do (H.264/HEVC units adding up to
// the first sample's size, no other file's header), and the file is kept
// only when every chunk of the join fits.
#pragma once

#include <optional>

#include "rebuild/jpeg_rebuild.h"

// The length the film's top-level boxes declare, read hop by hop from
// `start` on the source; 0 when it starts with no box.
uint64_t declared_movie_length(find_content& source, uint64_t start);

// Where the film at `start` breaks: the byte of the file up to which its
// chunks lie as its index says (0 when it does not break, or has no index
// to go by within its first piece).
uint64_t movie_break(find_content& source, uint64_t start);

// The pieces of the film at `start`, or none when it lies whole, has no
// index before its media, or no join of free clusters fits within the
// limits. The pieces found are claimed.
std::optional<std::vector<extent>> rebuild_movie(find_content& source, uint64_t start, const cluster_grid& grid,
                                                 claimed_clusters& claimed, const rebuild_limits& limits = {});
