#include "rebuild/movie_rebuild.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

const size_t none = SIZE_MAX;
// Cluster edges a piece may end on, between the last chunk that fits and
// the first that does not: a handful for a film's chunk spacing.
const size_t max_edges = 64;
const uint64_t max_top_boxes = 4096;
// Boxes inside a `moov`: a track's few, a few hundred tracks at most.
const size_t max_index_boxes = 4096;
// An index larger than this is no film's: its tables are bounded too.
const uint64_t max_index_size = 256ull << 20;
// `moov` types met in the free clusters and parsed, per film.
const size_t max_index_candidates = 16;

uint64_t be32(const uint8_t* b) { return uint64_t(b[0]) << 24 | uint64_t(b[1]) << 16 | uint64_t(b[2]) << 8 | b[3]; }

// The boxes a film's top level holds: what follows its last one is another
// file's.
bool top_level_box(const uint8_t* type)
{
    static const char* const known[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "meta",
                                        "uuid", "udta", "pnot", "moof", "mfra", "sidx"};
    return std::any_of(std::begin(known), std::end(known),
                       [type](const char* name) { return std::equal(name, name + 4, type); });
}

// The first chunk from `from` (a byte of the file) on that does not fit
// the joined bytes, `none` when all that lie within them fit. A chunk the
// join's end cuts is judged by what it holds.
size_t first_misfit(find_content& joined, const std::vector<movie_chunk>& chunks, uint64_t from)
{
    for (size_t i = 0; i < chunks.size(); ++i) {
        movie_chunk part = chunks[i];
        if (part.offset < from)
            continue;
        if (part.offset >= joined.length())
            break;
        part.length = std::min(part.length, joined.length() - part.offset);
        if (part.first_sample > part.length)
            part.first_sample = 0;
        if (!chunk_trouble(joined, part).empty())
            return i;
    }
    return none;
}

// A chunk whose units are counted when it is checked: only these tell the
// film's bytes from others (audio would take any).
bool telling(const movie_chunk& chunk)
{
    return chunk.unit_length_size > 0 && chunk.first_sample > 0;
}

// The last telling chunk before chunk `misfit` (all of them when `none`)
// from chunk `first` on: where the file's bytes were last seen to be its
// own; `none` when no such chunk.
size_t last_telling(const std::vector<movie_chunk>& chunks, size_t first, size_t misfit, uint64_t within)
{
    size_t last = none;
    for (size_t i = first; i < chunks.size() && i != misfit && chunks[i].offset < within; ++i)
        if (telling(chunks[i]) && chunks[i].offset + chunks[i].first_sample <= within)
            last = i;
    return last;
}

// The first chunk at or after `from`.
size_t chunk_at(const std::vector<movie_chunk>& chunks, uint64_t from)
{
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].offset >= from)
            return i;
    return none;
}

// The piece being followed: it starts at `offset` on the source and at byte
// `base` of the file, and ends on a cluster edge at a byte of the file in
// (after, before]; which one, the next piece tells.
struct open_piece {
    uint64_t offset = 0;
    uint64_t base = 0;
    uint64_t after = 0;
    uint64_t before = 0;
};

// Its possible ends, latest first, as bytes of the file.
std::vector<uint64_t> piece_ends(const open_piece& piece, const cluster_grid& grid)
{
    std::vector<uint64_t> ends;
    uint64_t at = grid.down(piece.offset + (piece.before - piece.base));
    while (ends.size() < max_edges && at > piece.offset && at - piece.offset + piece.base > piece.after) {
        ends.push_back(at - piece.offset + piece.base);
        at -= grid.size;
    }
    return ends;
}

// Where the open piece goes on, from the chunks of `run` (joined after it
// at byte `end` of the file): the next open piece, or none when the first
// chunk there does not fit (the run, or that end, is not the film's).
std::optional<open_piece> try_run(find_content& source, const std::vector<extent>& fixed, const open_piece& piece,
                                  uint64_t end, const extent& run, uint64_t length, const std::vector<movie_chunk>& chunks)
{
    std::vector<extent> trial = fixed;
    trial.push_back({piece.offset, end - piece.base});
    trial.push_back({run.offset, std::min(run.length, length - end)});
    pieces_content joined(source, trial);
    const size_t first = chunk_at(chunks, end);
    if (first == none || chunks[first].offset >= joined.length())
        return std::nullopt;  // no chunk to tell by
    const size_t misfit = first_misfit(joined, chunks, end);
    if (misfit == first)
        return std::nullopt;
    const size_t seen = last_telling(chunks, first, misfit, joined.length());
    if (seen == none)
        return std::nullopt;
    open_piece next{run.offset, end, chunks[seen].offset, joined.length()};
    if (misfit != none)
        next.before = chunks[misfit].offset;
    return next;
}


// The film's top-level boxes, read hop by hop from `start` on the source.
struct film_boxes {
    uint64_t length = 0;      // what they declare
    uint64_t media_from = 0;  // the last media data box's content
    uint64_t media_to = 0;
    bool index = false;       // a `moov` among them
};

film_boxes top_boxes(find_content& source, uint64_t start)
{
    film_boxes film;
    uint64_t& at = film.length;
    for (uint64_t boxes = 0; boxes < max_top_boxes; ++boxes) {
        uint8_t head[16] = {};
        const size_t got = source.read(start + at, head, sizeof head);
        if (got < 8 || !top_level_box(head + 4))
            break;
        uint64_t size = be32(head);
        uint64_t header = 8;
        if (size == 1 && got == sizeof head) {
            size = be32(head + 8) << 32 | be32(head + 12);
            header = 16;
        }
        if (size < header || size > source.length() - std::min(source.length(), start + at))
            break;
        if (std::memcmp(head + 4, "mdat", 4) == 0) {
            film.media_from = at + header;
            film.media_to = at + size;
        }
        film.index = film.index || std::memcmp(head + 4, "moov", 4) == 0;
        at += size;
    }
    return film;
}

// The boxes in [from, to) of the source follow one another to `to` exactly.
bool boxes_fill(find_content& source, uint64_t from, uint64_t to)
{
    uint64_t at = from;
    for (size_t boxes = 0; boxes < max_index_boxes && at + 8 <= to; ++boxes) {
        uint8_t head[8];
        if (source.read(at, head, sizeof head) != sizeof head)
            return false;
        const uint64_t size = be32(head);
        for (int i = 4; i < 8; ++i)
            if (head[i] < 0x20 || head[i] > 0x7E)
                return false;
        if (size < 8 || size > to - at)
            return false;
        at += size;
    }
    return at == to;
}

// The film's chunks, were the `moov` box at `at` on the source (its `size`
// bytes lying there in one piece) its index: none unless its boxes parse,
// every chunk lies in the film's media data and its first chunk fits the
// film's first piece.
std::optional<std::vector<movie_chunk>> index_at(find_content& source, uint64_t start, const film_boxes& film,
                                                 uint64_t at, uint64_t size)
{
    if (size < 16 || size > max_index_size || !boxes_fill(source, at + 8, at + size))
        return std::nullopt;
    pieces_content joined(source, {{start, film.length}, {at, size}});
    std::optional<std::vector<movie_chunk>> chunks = movie_chunks(joined);
    if (!chunks)
        return std::nullopt;
    bool telling_chunks = false;
    for (const movie_chunk& chunk : *chunks) {
        if (chunk.offset < film.media_from || chunk.offset > film.media_to ||
            chunk.length > film.media_to - chunk.offset)
            return std::nullopt;
        telling_chunks = telling_chunks || telling(chunk);
    }
    // Another film's index may list chunks where this one's media data
    // lies too: its samples' sizes tell them apart.
    pieces_content first(source, {{start, film.length}});
    const size_t misfit = first_misfit(first, *chunks, 0);
    if (misfit == 0 || (telling_chunks && last_telling(*chunks, 0, misfit, film.length) == none))
        return std::nullopt;
    return chunks;
}

// The pieces the film's bytes [0, length) lie in, joined by `chunks`: the
// first from `start` up to where a chunk stops fitting, then free runs,
// nearest first, each taken when the chunks the index puts there fit.
std::optional<std::vector<extent>> join_by_chunks(find_content& source, uint64_t start,
                                                  const std::vector<movie_chunk>& chunks, uint64_t length,
                                                  const cluster_grid& grid, const claimed_clusters& claimed,
                                                  const rebuild_limits& limits)
{
    pieces_content contiguous(source, {{start, length}});
    const size_t misfit = first_misfit(contiguous, chunks, 0);
    if (misfit == none)
        return std::vector<extent>{{start, length}};
    if (misfit == 0)
        return std::nullopt;  // no chunk of it where it starts

    const size_t seen = last_telling(chunks, 0, misfit, length);
    std::vector<extent> fixed;
    open_piece piece{start, 0, seen == none ? 0 : chunks[seen].offset, chunks[misfit].offset};
    uint64_t search_from = start + piece.before;
    size_t tries = 0;
    while (fixed.size() + 1 < limits.pieces && tries < limits.tries) {
        const extent run = claimed.free_run(search_from, length);
        if (run.length == 0)
            return std::nullopt;
        ++tries;
        search_from = run.end();
        for (uint64_t end : piece_ends(piece, grid)) {
            const std::optional<open_piece> next = try_run(source, fixed, piece, end, run, length, chunks);
            if (!next)
                continue;
            fixed.push_back({piece.offset, end - piece.base});
            piece = *next;
            // The film's last bytes, every chunk in place: done.
            if (piece.before == length && piece.base + run.length >= length) {
                fixed.push_back({piece.offset, length - piece.base});
                pieces_content joined(source, fixed);
                if (first_misfit(joined, chunks, 0) != none)
                    return std::nullopt;
                return fixed;
            }
            break;
        }
    }
    return std::nullopt;
}

// None of the clusters `part` touches is claimed.
bool all_free(const claimed_clusters& claimed, const cluster_grid& grid, const extent& part)
{
    const uint64_t from = grid.down(part.offset);
    const extent run = claimed.free_run(from, part.end() - from);
    return run.offset == from && run.end() >= part.end();
}

} // namespace

std::optional<movie_layout> own_movie_layout(find_content& source, uint64_t start)
{
    const film_boxes film = top_boxes(source, start);
    if (!film.index)
        return std::nullopt;
    pieces_content contiguous(source, {{start, film.length}});
    std::optional<std::vector<movie_chunk>> chunks = movie_chunks(contiguous);
    if (!chunks)
        return std::nullopt;
    return movie_layout{std::move(*chunks), film.length, {}};
}

bool index_after_media(find_content& source, uint64_t start)
{
    const film_boxes film = top_boxes(source, start);
    return !film.index && film.media_to != 0 && film.media_to == film.length;
}

std::optional<movie_layout> movie_layout_apart(find_content& source, uint64_t start, const claimed_clusters& claimed,
                                               const rebuild_limits& limits)
{
    const film_boxes film = top_boxes(source, start);
    if (film.index || film.media_to == 0 || film.media_to != film.length)
        return std::nullopt;
    extent run = claimed.free_run(start, source.length());
    if (run.length == 0)
        return std::nullopt;
    // Before its first free cluster lies its first piece at most: the rest
    // of its media data lies in free clusters before its index, unread.
    uint64_t skip = film.length - std::min(film.length, run.offset - start);
    uint64_t searched = 0;
    size_t candidates = 0;
    std::vector<uint8_t> block(1u << 20);
    for (; run.length != 0 && searched < limits.index_search; run = claimed.free_run(run.end(), source.length())) {
        if (skip >= run.length) {
            skip -= run.length;
            continue;
        }
        // A box header in the run, its type found, its size before it.
        for (uint64_t from = run.offset + skip; from + 8 <= run.end() && searched < limits.index_search;) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), run.end() - from));
            const size_t got = source.read(from, block.data(), want);
            searched += got;
            if (got < 8)
                break;
            for (size_t at = 0; at + 8 <= got; ++at) {
                const void* type = std::memchr(block.data() + at + 4, 'm', got - at - 4);
                if (!type)
                    break;
                at = static_cast<size_t>(static_cast<const uint8_t*>(type) - block.data()) - 4;
                if (at + 8 > got || std::memcmp(block.data() + at + 4, "moov", 4) != 0)
                    continue;
                const uint64_t size = be32(block.data() + at);
                if (size > run.end() - (from + at))
                    continue;  // an index lies in free clusters, in one piece
                if (++candidates > max_index_candidates)
                    return std::nullopt;
                if (auto chunks = index_at(source, start, film, from + at, size))
                    return movie_layout{std::move(*chunks), film.length, {from + at, size}};
            }
            if (got < want || from + got >= run.end())
                break;
            from += got - 7;  // a header across the block's end is read again whole
        }
        skip = 0;
    }
    return std::nullopt;
}

uint64_t movie_break(find_content& source, uint64_t start, const movie_layout& layout)
{
    pieces_content film(source, {{start, layout.media_end}});
    const size_t misfit = first_misfit(film, layout.chunks, 0);
    if (misfit == none)
        return 0;
    const size_t seen = last_telling(layout.chunks, 0, misfit, layout.media_end);
    return seen == none ? layout.chunks[0].offset : layout.chunks[seen].offset + 1;
}

std::optional<std::vector<extent>> rebuild_movie(find_content& source, uint64_t start, const movie_layout& layout,
                                                 const cluster_grid& grid, claimed_clusters& claimed,
                                                 const rebuild_limits& limits)
{
    if (grid.size == 0 || layout.media_end == 0 || layout.chunks.empty())
        return std::nullopt;
    std::optional<std::vector<extent>> pieces =
        join_by_chunks(source, start, layout.chunks, layout.media_end, grid, claimed, limits);
    if (!pieces)
        return std::nullopt;
    if (layout.index.length != 0) {
        // The index follows the media data's last byte, in its piece or at
        // the start of a cluster of its own.
        if (!all_free(claimed, grid, layout.index))
            return std::nullopt;
        extent& last = pieces->back();
        if (last.end() == layout.index.offset)
            last.length += layout.index.length;
        else if (layout.index.offset > last.end() && grid.on_edge(layout.index.offset))
            pieces->push_back(layout.index);
        else
            return std::nullopt;
    }
    if (pieces->size() < 2)
        return std::nullopt;  // whole
    for (const extent& part : *pieces)
        claimed.claim(part);
    return pieces;
}
