/*
 * Serves a walker's reads from the salvage reader. Bytes already held in memory are copied from
 * there, large requests go straight to the reader, and the rest come from a sector-aligned window
 * that is refilled on a miss. The refill starts at first_fill and doubles while reads run on just
 * past the old window.
 */
#include "engine/walk_reader.h"

#include <algorithm>
#include <cstring>

namespace {

const uint64_t sector = 512;
const uint64_t first_fill = 4096;

} // namespace

// An end below start is raised to start, so size() is zero rather than wrapping.
salvage_walk_source::salvage_walk_source(salvage_reader& reader, uint64_t start, uint64_t end, const uint8_t* held,
                                         uint64_t held_size)
    : reader_(reader), start_(start), end_(std::max(start, end)), held_(held),
      held_size_(std::min(held_size, std::max(start, end) - start))
{
}

bool salvage_walk_source::fetch(uint64_t at, uint8_t* out, uint64_t n)
{
    from_source_ += n;
    return reader_.read(out, n, at) == n;
}

bool salvage_walk_source::read(uint64_t offset, void* out, size_t n)
{
    if (offset > size() || n > size() - offset)
        return false;
    uint8_t* to = static_cast<uint8_t*>(out);
    // Only requests lying wholly inside the held bytes are copied; one straddling their end goes
    // through the window.
    if (held_ && offset + n <= held_size_) {
        std::memcpy(to, held_ + offset, n);
        return true;
    }
    const uint64_t at = start_ + offset;
    if (n > window_bytes / 2)
        return fetch(at, to, n);
    if (at < window_at_ || at + n > window_at_ + window_size_) {
        if (!window_)
            window_ = std::make_unique_for_overwrite<uint8_t[]>(window_bytes);
        // A walk that hops far (box to box over a long video) reads a page
        // per hop; one that reads on (directories, tables) reads more at once.
        const uint64_t old_end = window_at_ + window_size_;
        const bool reading_on = window_size_ > 0 && at >= old_end && at - old_end < window_bytes;
        fill_ = reading_on ? std::min(window_bytes, fill_ * 2) : first_fill;
        window_at_ = at / sector * sector;
        // For example, at 5000 with n 100 and a fresh walk, the window starts at 4608 and holds
        // 4096 bytes, cut short at end_.
        window_size_ = std::min(std::max(fill_, at + n - window_at_), end_ - window_at_);
        if (!fetch(window_at_, window_.get(), window_size_)) {
            // Emptied so the next read refills the window rather than serving bytes that were
            // never read.
            window_size_ = 0;
            return false;
        }
    }
    std::memcpy(to, window_.get() + (at - window_at_), n);
    return true;
}
