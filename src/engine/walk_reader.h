// The scan's source as a structure walker reads it: the bytes from a hit on,
// through the salvage reader, a window at a time.
#pragma once

#include <memory>

#include "engine/walk_source.h"
#include "platform/sector_salvage.h"

// Walkers ask for a few bytes per hop; reading each through a system call
// of its own would cost more than the walk. Reads go through a window,
// aligned to a sector, that moves as the walk moves on: a page where the walk
// hops far, growing to `window_bytes` while it reads on. A request larger
// than half the window is read straight into the caller's memory.
// Bytes the scan already holds in memory (its chunk) are copied from there.
// Sectors that cannot be read reach the walker as zeros, as everywhere in
// the engine, and the salvage reader notes them.
class salvage_walk_source : public walk_source {
public:
    static constexpr uint64_t window_bytes = 64 * 1024;

    // The source from byte `start` (an offset on the reader's handle) to
    // `end`; `held` holds the bytes from `start` on that are in memory
    // (`held_size` of them), or is null.
    salvage_walk_source(salvage_reader& reader, uint64_t start, uint64_t end, const uint8_t* held = nullptr,
                        uint64_t held_size = 0);

    uint64_t size() const override { return end_ - start_; }
    bool read(uint64_t offset, void* out, size_t n) override;
    const uint8_t* in_memory(uint64_t offset, size_t n) override
    {
        return held_ && offset <= held_size_ && n <= held_size_ - offset ? held_ + offset : nullptr;
    }

    // Bytes read from the source (not from `held`), for benchmarks and tests.
    uint64_t bytes_from_source() const { return from_source_; }

private:
    salvage_reader& reader_;
    uint64_t start_;
    uint64_t end_;
    const uint8_t* held_;
    uint64_t held_size_;
    std::unique_ptr<uint8_t[]> window_;
    uint64_t window_at_ = 0;    // offset on the handle of the window's first byte
    uint64_t window_size_ = 0;  // bytes in it
    uint64_t fill_ = 0;         // bytes the last refill asked for
    uint64_t from_source_ = 0;

    bool fetch(uint64_t at, uint8_t* out, uint64_t n);
};
