// Rebuilding over arbitrary bytes: the JPEG marker walk, a film's index held
// against its data, and rebuilds of a photo and of a film whose first piece
// is the input's start and whose free clusters are all the rest (its index
// looked for there when its first piece holds none).
#include "inspect/find_content.h"
#include "rebuild/jpeg_rebuild.h"
#include "rebuild/movie_index.h"
#include "rebuild/movie_rebuild.h"

namespace {

// Pieces lie inside the input, in order, and never overlap.
void check_pieces(const std::optional<std::vector<extent>>& pieces, size_t size)
{
    if (!pieces)
        return;
    uint64_t last_end = 0;
    for (const extent& piece : *pieces) {
        if (piece.end() > size || piece.offset < last_end)
            __builtin_trap();
        last_end = piece.end();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    memory_content bytes(data, size);
    const jpeg_walk walk = walk_jpeg(bytes);
    if (walk.at > size)
        __builtin_trap();
    const decode_result film = check_movie_index(bytes);
    if (film.damaged() && film.damaged_from > UINT64_MAX / 2)
        __builtin_trap();

    const cluster_grid grid{512, 0};
    claimed_clusters claimed(grid, size);
    const extent first{0, std::min<uint64_t>(size, 2048)};
    rebuild_limits limits;
    limits.tries = 8;
    check_pieces(rebuild_jpeg(bytes, first, grid, claimed, limits), size);

    claimed_clusters film_claimed(grid, size);
    limits.index_search = 1u << 20;
    std::optional<movie_layout> layout = own_movie_layout(bytes, 0);
    if (!layout)
        layout = movie_layout_apart(bytes, 0, film_claimed, limits);
    if (layout) {
        film_claimed.claim({0, movie_break(bytes, 0, *layout)});
        check_pieces(rebuild_movie(bytes, 0, *layout, grid, film_claimed, limits), size);
    }
    return 0;
}
