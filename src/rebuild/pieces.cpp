/*
 * Reads a list of source extents as one continuous content, and keeps the clusters that finds hold
 * as sorted, merged start-to-end runs. pieces_content maps each offset of the joined content to a
 * piece and reads it from the source. claimed_clusters::claim widens each piece to the grid and
 * folds it into the runs it meets, and free_run looks for the unclaimed gap that follows a given
 * offset.
 */
#include "rebuild/pieces.h"

#include <algorithm>

pieces_content::pieces_content(find_content& source, std::vector<extent> pieces)
    : source_(source), pieces_(std::move(pieces))
{
    // The joined length is the sum of the piece lengths, in piece order.
    for (const extent& piece : pieces_)
        length_ += piece.length;
}

size_t pieces_content::read(uint64_t offset, uint8_t* into, size_t count)
{
    size_t done = 0;
    uint64_t piece_start = 0;
    for (const extent& piece : pieces_) {
        if (done == count)
            break;
        const uint64_t at = offset + done;
        // Pieces that end at or before `at` are skipped. For example, with pieces {100,50} and
        // {400,30}, a read at 60 skips the first piece (0..50), lands 10 bytes into the second and
        // reads from source offset 410.
        if (at < piece_start + piece.length) {
            const uint64_t inside = at - piece_start;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, piece.length - inside));
            const size_t got = source_.read(piece.offset + inside, into + done, want);
            done += got;
            // A short read from the source ends the whole read, so `done` never counts bytes past
            // a gap.
            if (got < want)
                break;
        }
        piece_start += piece.length;
    }
    return done;
}

void claimed_clusters::claim(const extent& piece)
{
    if (piece.length == 0)
        return;
    uint64_t start = grid_.down(piece.offset);
    uint64_t end = std::min(grid_.up(piece.end()), end_);
    // Merge with every run it touches.
    auto it = runs_.upper_bound(start);
    // The earlier run is taken in when it ends at or after `start`, so a run that only touches the
    // new one is merged too.
    if (it != runs_.begin() && std::prev(it)->second >= start)
        --it;
    while (it != runs_.end() && it->first <= end) {
        start = std::min(start, it->first);
        end = std::max(end, it->second);
        it = runs_.erase(it);
    }
    runs_[start] = end;
}

extent claimed_clusters::free_run(uint64_t at, uint64_t most) const
{
    uint64_t start = grid_.up(at);
    auto it = runs_.upper_bound(start);
    // Strictly greater: a run that ends exactly at `start` does not cover it. Runs are kept
    // merged, so the end of one run is never the start of another and a single jump is enough.
    if (it != runs_.begin() && std::prev(it)->second > start)
        start = std::prev(it)->second;  // inside a claimed run: after it
    if (start >= end_)
        return {};
    it = runs_.upper_bound(start);
    const uint64_t end = std::min({it == runs_.end() ? end_ : it->first, end_, start + most});
    return {start, end - start};
}
