#include "inspect/find_content.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const uint64_t sector = 512;
const size_t first_window = 4096;

} // namespace

std::vector<uint8_t> find_content::read_range(uint64_t offset, size_t count)
{
    std::vector<uint8_t> bytes;
    if (offset >= length())
        return bytes;
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(count, length() - offset)));
    bytes.resize(read(offset, bytes.data(), bytes.size()));
    return bytes;
}

size_t memory_content::read(uint64_t offset, uint8_t* into, size_t count)
{
    if (offset >= length_)
        return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, length_ - offset));
    std::memcpy(into, bytes_ + offset, n);
    return n;
}

size_t source_content::read(uint64_t offset, uint8_t* into, size_t count)
{
    if (offset >= length_ || lost_)
        return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, length_ - offset));
    int error = 0;
    size_t done = static_cast<size_t>(handle_read_at(handle_, into, count, offset_ + offset, &error));
    if (done == count || error == 0)
        return done;  // whole, or the source ends here
    // A bad spot: the rest sector by sector, so that only what really cannot
    // be read turns into zeros.
    while (done < count) {
        uint64_t at = offset_ + offset + done;
        size_t piece = static_cast<size_t>(std::min<uint64_t>(count - done, sector - at % sector));
        error = 0;
        size_t got = static_cast<size_t>(handle_read_at(handle_, into + done, piece, at, &error));
        if (got == piece) {
            done += piece;
            continue;
        }
        if (error == 0 || error == ENODEV || error == ENXIO) {
            lost_ = error ? error : ENODATA;
            return done + got;
        }
        std::memset(into + done + got, 0, piece - got);
        unreadable_ += piece - got;
        done += piece;
    }
    return done;
}

size_t windowed_content::read(uint64_t offset, uint8_t* into, size_t count)
{
    const uint64_t total = inner_.length();
    if (offset >= total)
        return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, total - offset));
    const bool inside = offset >= window_at_ && offset - window_at_ < held_ && count <= held_ - (offset - window_at_);
    if (!inside) {
        // Reads that go on past the window take a larger one; a jump
        // elsewhere (a sector of another chain) starts small again, so that
        // scattered reads cost little more than they ask for.
        const bool goes_on = held_ > 0 && offset >= window_at_ && offset - window_at_ < 2 * uint64_t{held_};
        const size_t wanted = goes_on ? std::min(2 * held_, largest_) : first_window;
        if (count >= wanted)
            return inner_.read(offset, into, count);
        // Going on, the window starts at the read; after a jump it may end at
        // the find's end instead, for readers that step back from there.
        const size_t size = static_cast<size_t>(std::min<uint64_t>(wanted, goes_on ? total - offset : total));
        window_.resize(size);
        window_at_ = goes_on ? offset : std::min<uint64_t>(offset, total - size);
        held_ = inner_.read(window_at_, window_.data(), size);
        if (offset - window_at_ >= held_)
            return 0;  // the source failed before the read's place
        count = std::min(count, held_ - static_cast<size_t>(offset - window_at_));
    }
    std::memcpy(into, window_.data() + (offset - window_at_), count);
    return count;
}
