// A film cut in pieces, joined again by its own index. An MP4/MOV's `moov`
// says where in the file every chunk of its media lies; a camera that cut
// the file around others left the chunks after the cut in the clusters no
// find claims. A run of them is taken when the chunks the index puts there
// begin as their samples do (H.264/HEVC units adding up to the first
// sample's size, no other file's header), and the file is kept only when
// every chunk of the join fits.
//
// Most cameras write the `moov` after the media data: then the first piece
// holds no index, and the piece that does (the media data's tail, then the
// `moov`) is looked for first among the free clusters after the film.
#pragma once

#include <optional>

#include "rebuild/jpeg_rebuild.h"
#include "rebuild/movie_index.h"

// A film's index, and the stretch of the file its chunks are joined over.
struct movie_layout {
    std::vector<movie_chunk> chunks;
    // The film's length, or where its index starts when that lies apart.
    uint64_t media_end = 0;
    // Where on the source the index lies when the film's first piece does
    // not hold it; empty when it does.
    extent index;

    uint64_t length() const { return media_end + index.length; }
};

// The index in the boxes the film at `start` declares, read hop by hop on
// the source; none when they hold none.
std::optional<movie_layout> own_movie_layout(find_content& source, uint64_t start);

// The film at `start` ends with media data that no index follows: it was
// written index last, and cut off after its first piece.
bool index_after_media(find_content& source, uint64_t start);

// The index of such a film: the first `moov` box in the clusters `claimed`
// leaves free after it whose boxes parse, whose chunks all lie in its media
// data and whose first ones fit the film's first piece. The film's bytes
// before its index lie in free clusters from its first one on, in order, so
// as many free bytes as its media data holds are passed over unread; past
// them, at most `limits.index_search` bytes are searched.
std::optional<movie_layout> movie_layout_apart(find_content& source, uint64_t start, const claimed_clusters& claimed,
                                               const rebuild_limits& limits = {});

// Where the film at `start` breaks: the byte of the file up to which its
// chunks lie as its index says (0 when they all do).
uint64_t movie_break(find_content& source, uint64_t start, const movie_layout& layout);

// The pieces of the film at `start`, or none when it lies whole or no join
// of free clusters fits within the limits. An index found apart ends the
// film: in the piece that holds the media data's last bytes, or in one of
// its own. The pieces found are claimed.
std::optional<std::vector<extent>> rebuild_movie(find_content& source, uint64_t start, const movie_layout& layout,
                                                 const cluster_grid& grid, claimed_clusters& claimed,
                                                 const rebuild_limits& limits = {});
