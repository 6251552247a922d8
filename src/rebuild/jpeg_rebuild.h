// A JPEG cut in pieces. A camera that fills a hole with a photo's first
// clusters goes on with the next free ones after the files beyond it, so a
// find cut where another file starts may have its rest in the clusters no
// find claims after that file. They are tried nearest first, and a join is
// kept only when its markers run on to the end marker and the whole picture
// decodes without a complaint: another file's bytes, zeros or garbage make
// the decoder or the marker structure fail.
#pragma once

#include <optional>

#include "rebuild/pieces.h"

struct rebuild_limits {
    size_t pieces = 16;                  // a file in more pieces stays as it is
    size_t tries = 32;                   // runs of free clusters tried per file
    uint64_t length = 64ull << 20;       // the longest file rebuilt
    // Free bytes read in looking for the index of a film written index
    // last, past those its own media data takes up.
    uint64_t index_search = 64ull << 20;
};

// How a JPEG's markers run through `bytes`.
enum class jpeg_walk_end {
    end_marker,  // its end marker, after a scan: the file is `at` bytes long
    breaks,      // something that is no JPEG structure starts at byte `at`
    runs_out,    // the bytes end first
};
struct jpeg_walk {
    jpeg_walk_end how = jpeg_walk_end::runs_out;
    uint64_t at = 0;
};
jpeg_walk walk_jpeg(find_content& bytes);

// The pieces of the file whose first piece is `first` (a JPEG find that
// does not reach its end marker), or none when no join of free clusters
// decodes cleanly within the limits. The pieces found are claimed.
std::optional<std::vector<extent>> rebuild_jpeg(find_content& source, const extent& first, const cluster_grid& grid,
                                                claimed_clusters& claimed, const rebuild_limits& limits = {});
