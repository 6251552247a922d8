#include "platform/sector_salvage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t sector = 512;
constexpr uint64_t no_sector = UINT64_MAX;
// Jumps stop growing here: far beyond any single read, and no overflow.
constexpr uint64_t longest_jump = uint64_t(1) << 40;

uint64_t align_down(uint64_t at)
{
    return at - at % sector;
}

uint64_t align_up(uint64_t at)
{
    return align_down(at + sector - 1);
}

// Errors that mean the device itself is gone, not one of its sectors.
bool device_gone(int error)
{
    return error == ENODEV || error == ENXIO;
}

} // namespace

void damage_map::add(uint64_t start, uint64_t length)
{
    std::lock_guard<std::mutex> hold(mutex_);
    uint64_t end = start + length;
    if (lost_)
        end = std::min(end, lost_at_);
    if (end <= start)
        return;
    // Join the ranges it touches or overlaps.
    auto next = ranges_.upper_bound(start);
    if (next != ranges_.begin()) {
        auto before = std::prev(next);
        if (before->second >= start) {
            start = before->first;
            end = std::max(end, before->second);
            total_ -= before->second - before->first;
            next = ranges_.erase(before);
        }
    }
    while (next != ranges_.end() && next->first <= end) {
        end = std::max(end, next->second);
        total_ -= next->second - next->first;
        next = ranges_.erase(next);
    }
    ranges_[start] = end;
    total_ += end - start;
}

std::vector<unreadable_range> damage_map::ranges() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<unreadable_range> list;
    for (const auto& [start, end] : ranges_)
        list.push_back({start, end - start});
    return list;
}

uint64_t damage_map::total() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return total_;
}

uint64_t damage_map::overlap(uint64_t start, uint64_t length) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    const uint64_t end = start + length;
    uint64_t bytes = 0;
    auto range = ranges_.upper_bound(start);
    if (range != ranges_.begin())
        --range;
    for (; range != ranges_.end() && range->first < end; ++range) {
        uint64_t from = std::max(start, range->first);
        uint64_t to = std::min(end, range->second);
        if (to > from)
            bytes += to - from;
    }
    return bytes;
}

void damage_map::set_lost(int error, uint64_t at)
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Readers of the same source may each see it go, in reads made at the
    // same time: its failures began at the earliest place one of them saw.
    if (lost_ && at >= lost_at_)
        return;
    if (!lost_)
        lost_ = error;
    lost_at_ = at;
    for (auto range = ranges_.begin(); range != ranges_.end();) {
        uint64_t end = std::min(range->second, at);
        total_ -= range->second - range->first;
        if (end <= range->first) {
            range = ranges_.erase(range);
            continue;
        }
        range->second = end;
        total_ += end - range->first;
        ++range;
    }
}

void damage_map::note_readable(uint64_t sector_start)
{
    std::lock_guard<std::mutex> hold(mutex_);
    known_readable_ = sector_start;
}

uint64_t damage_map::known_readable() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return known_readable_;
}

int damage_map::lost() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return lost_;
}

uint64_t damage_map::lost_at() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return lost_at_;
}

salvage_reader::salvage_reader(read_handle handle, damage_map& damage) : handle_(handle), damage_(damage)
{
    uint64_t size = 0;
    if (handle_size(handle, &size))
        size_ = size;
}

uint64_t salvage_reader::read(uint8_t* buffer, uint64_t length, uint64_t offset, uint64_t limit)
{
    if (damage_.lost())
        return 0;
    uint64_t want = length;
    if (size_ != UINT64_MAX)
        want = offset >= size_ ? 0 : std::min(length, size_ - offset);
    if (want == 0)
        return 0;
    uint64_t got = 0;
    switch (try_first_read(buffer, offset, want, &got)) {
    case outcome::read:
        return want;
    case outcome::ended:
        return got;
    case outcome::lost:
        return delivered_when_lost(offset, offset + got);
    case outcome::failed:
        break;
    }
    uint64_t from = std::max(offset, align_down(offset + got));
    note_failure(from);
    return walk(buffer, offset, from, offset + want, limit) - offset;
}

void salvage_reader::pass_cache_by(read_handle direct, uint64_t alignment)
{
    direct_ = alignment > 0 ? direct : no_handle;
    direct_alignment_ = alignment;
    drop_behind_ = true;
}

salvage_reader::outcome salvage_reader::try_first_read(uint8_t* to, uint64_t position, uint64_t length,
                                                      uint64_t* got)
{
    const uint64_t a = direct_alignment_;
    if (direct_ == no_handle || reinterpret_cast<uintptr_t>(to) % a != 0 || position % a != 0 || length % a != 0)
        return try_read(to, position, length, got);
    int error = 0;
    *got = handle_read_at(direct_, to, length, position, &error);
    if (error == EINVAL) {  // the device will not read this way: the ordinary way from now on
        direct_ = no_handle;
        return try_read(to, position, length, got);
    }
    return judge(position, length, *got, error);
}

salvage_reader::outcome salvage_reader::try_read(uint8_t* to, uint64_t position, uint64_t length, uint64_t* got)
{
    int error = 0;
    *got = handle_read_at(handle_, to, length, position, &error);
    if (drop_behind_)
        handle_drop_cache(handle_, position, length);
    return judge(position, length, *got, error);
}

salvage_reader::outcome salvage_reader::judge(uint64_t position, uint64_t length, uint64_t got, int error)
{
    if (got == length) {
        failures_ = 0;
        jump_ = first_jump;
        damage_.note_readable(align_down(position));
        return outcome::read;
    }
    if (error == 0)
        return outcome::ended;
    if (device_gone(error)) {
        lose(error, position + got);
        return outcome::lost;
    }
    return outcome::failed;
}

// Reads [from, to) of a read that failed at `from`: piece by piece, and a
// piece that fails sector by sector; jumps once the failures pile up.
// Returns where it ended: `to`, or earlier where the source or the limit
// ends or the source went away.
uint64_t salvage_reader::walk(uint8_t* buffer, uint64_t base, uint64_t from, uint64_t to, uint64_t limit)
{
    uint64_t cursor = from;
    uint64_t by_sector_until = from;  // the failed piece being read sector by sector
    while (cursor < to) {
        if (damage_.lost()) {
            // Another reader saw the source go: these failures were its going too.
            if (failures_ > 0)
                lose(damage_.lost(), run_start_);
            return delivered_when_lost(base, cursor) + base;
        }
        if (cursor >= limit)
            return cursor;
        if (failures_ >= dead_after) {
            bool stop = false;
            cursor = cross_dead_area(buffer, base, cursor, to, &stop);
            by_sector_until = cursor;
            if (stop)
                return damage_.lost() ? delivered_when_lost(base, cursor) + base : cursor;
            continue;
        }
        const bool by_sector = cursor < by_sector_until;
        uint64_t end = by_sector ? std::min(to, align_down(cursor) + sector)
                                 : std::min(to, (cursor / piece + 1) * piece);
        uint64_t got = 0;
        switch (try_read(buffer + (cursor - base), cursor, end - cursor, &got)) {
        case outcome::read:
            cursor = end;
            break;
        case outcome::ended:
            return cursor + got;
        case outcome::lost:
            return delivered_when_lost(base, cursor + got) + base;
        case outcome::failed:
            if (by_sector) {
                note_failure(cursor);
                mark_unreadable(buffer, base, cursor, end);
                cursor = end;
            } else {
                // What the piece delivered before the failure is good.
                cursor = std::max(cursor, align_down(cursor + got));
                note_failure(cursor);
                by_sector_until = end;
            }
            break;
        }
    }
    return cursor;
}

// Jumps over a dead area from `from`, probing one sector after each jump,
// until a sector reads again or `to` is reached. Everything passed over is
// unreadable. Sets `stop` when the source ended or went away.
uint64_t salvage_reader::cross_dead_area(uint8_t* buffer, uint64_t base, uint64_t from, uint64_t to, bool* stop)
{
    const uint64_t skipped_from = from;
    const uint64_t last = std::max(from, align_down(to - 1));  // the sector holding the last byte
    for (;;) {
        uint64_t probe = std::min(align_down(from + jump_), last);
        jump_ = std::min(jump_ * 2, longest_jump);
        uint64_t probe_end = std::min(to, align_down(probe) + sector);
        uint64_t got = 0;
        switch (try_read(buffer + (probe - base), probe, probe_end - probe, &got)) {
        case outcome::read: {
            uint64_t edge = narrow_edge(buffer, base, skipped_from, probe);
            mark_unreadable(buffer, base, skipped_from, edge);
            failures_ = 0;
            *stop = damage_.lost() != 0;
            return edge;
        }
        case outcome::ended:
            mark_unreadable(buffer, base, skipped_from, probe);
            *stop = true;
            return probe + got;
        case outcome::lost:
            *stop = true;
            return probe;
        case outcome::failed:
            break;
        }
        if (known_good_fails()) {
            *stop = true;
            return probe;
        }
        if (probe >= last) {
            mark_unreadable(buffer, base, skipped_from, to);
            return to;
        }
        from = probe + sector;
    }
}

// The first readable sector after a dead area: between `low` (where the
// jumping began; all before it failed) and `good` (a sector that reads),
// halving the gap, on the guess that the dead area is one piece. Costs a
// few reads however wide the gap.
uint64_t salvage_reader::narrow_edge(uint8_t* buffer, uint64_t base, uint64_t low, uint64_t good)
{
    uint64_t lo = align_up(low);
    uint64_t hi = good;
    while (lo < hi) {
        uint64_t mid = lo + align_down((hi - lo) / 2);
        uint64_t got = 0;
        outcome result = try_read(buffer + (mid - base), mid, sector, &got);
        if (result == outcome::read)
            hi = mid;
        else if (result == outcome::failed)
            lo = mid + sector;
        else
            break;
    }
    return std::max(low, hi);
}

// A sector that read fine before and fails now: the source went away.
bool salvage_reader::known_good_fails()
{
    const uint64_t known_good = damage_.known_readable();
    if (known_good == no_sector)
        return false;
    uint8_t bytes[sector];
    // Read from the device, not what the system kept of the last read.
    handle_drop_cache(handle_, known_good, sector);
    int error = 0;
    uint64_t got = handle_read_at(handle_, bytes, sector, known_good, &error);
    if (got > 0 || error == 0)
        return false;
    lose(error, run_start_);
    return true;
}

void salvage_reader::mark_unreadable(uint8_t* buffer, uint64_t base, uint64_t from, uint64_t to)
{
    if (to <= from)
        return;
    std::memset(buffer + (from - base), 0, to - from);
    damage_.add(from, to - from);
}

void salvage_reader::note_failure(uint64_t position)
{
    if (failures_++ == 0)
        run_start_ = position;
}

void salvage_reader::lose(int error, uint64_t position)
{
    damage_.set_lost(error, failures_ > 0 ? std::min(run_start_, position) : position);
}

uint64_t salvage_reader::delivered_when_lost(uint64_t base, uint64_t reached) const
{
    uint64_t end = std::min(reached, damage_.lost_at());
    return end > base ? end - base : 0;
}
