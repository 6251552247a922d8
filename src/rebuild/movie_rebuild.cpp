#include "rebuild/movie_rebuild.h"

#include <algorithm>
#include <iterator>

#include "rebuild/movie_index.h"

namespace {

const size_t none = SIZE_MAX;
// Cluster edges a piece may end on, between the last chunk that fits and
// the first that does not: a handful for a film's chunk spacing.
const size_t max_edges = 64;
const uint64_t max_top_boxes = 4096;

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

} // namespace

uint64_t declared_movie_length(find_content& source, uint64_t start)
{
    uint64_t at = 0;
    for (uint64_t boxes = 0; boxes < max_top_boxes; ++boxes) {
        uint8_t head[16] = {};
        const size_t got = source.read(start + at, head, sizeof head);
        if (got < 8 || !top_level_box(head + 4))
            break;
        uint64_t size = be32(head);
        if (size == 1 && got == sizeof head)
            size = be32(head + 8) << 32 | be32(head + 12);
        if (size < 8 || size > source.length() - std::min(source.length(), start + at))
            break;
        at += size;
    }
    return at;
}

uint64_t movie_break(find_content& source, uint64_t start)
{
    const uint64_t length = declared_movie_length(source, start);
    pieces_content film(source, {{start, length}});
    const std::optional<std::vector<movie_chunk>> chunks = movie_chunks(film);
    if (!chunks)
        return 0;
    const size_t misfit = first_misfit(film, *chunks, 0);
    if (misfit == none)
        return 0;
    const size_t seen = last_telling(*chunks, 0, misfit, length);
    return seen == none ? (*chunks)[0].offset : (*chunks)[seen].offset + 1;
}

std::optional<std::vector<extent>> rebuild_movie(find_content& source, uint64_t start, const cluster_grid& grid,
                                                 claimed_clusters& claimed, const rebuild_limits& limits)
{
    const uint64_t length = declared_movie_length(source, start);
    if (grid.size == 0 || length == 0)
        return std::nullopt;
    pieces_content contiguous(source, {{start, length}});
    const std::optional<std::vector<movie_chunk>> chunks = movie_chunks(contiguous);
    if (!chunks)
        return std::nullopt;
    const size_t misfit = first_misfit(contiguous, *chunks, 0);
    if (misfit == none || misfit == 0)
        return std::nullopt;  // whole, or no chunk of it where it starts

    const size_t seen = last_telling(*chunks, 0, misfit, length);
    std::vector<extent> fixed;
    open_piece piece{start, 0, seen == none ? 0 : (*chunks)[seen].offset, (*chunks)[misfit].offset};
    uint64_t search_from = start + piece.before;
    size_t tries = 0;
    while (fixed.size() + 1 < limits.pieces && tries < limits.tries) {
        const extent run = claimed.free_run(search_from, length);
        if (run.length == 0)
            return std::nullopt;
        ++tries;
        search_from = run.end();
        for (uint64_t end : piece_ends(piece, grid)) {
            const std::optional<open_piece> next = try_run(source, fixed, piece, end, run, length, *chunks);
            if (!next)
                continue;
            fixed.push_back({piece.offset, end - piece.base});
            piece = *next;
            // The film's last bytes, every chunk in place: done.
            if (piece.before == length && piece.base + run.length >= length) {
                fixed.push_back({piece.offset, length - piece.base});
                pieces_content joined(source, fixed);
                if (first_misfit(joined, *chunks, 0) != none)
                    return std::nullopt;
                for (const extent& part : fixed)
                    claimed.claim(part);
                return fixed;
            }
            break;
        }
    }
    return std::nullopt;
}
