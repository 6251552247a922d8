// Reading a source's chunks one ahead of the search.
//
// The search of a chunk and the read of the next one overlap: the read runs
// on a helper thread into the second of two buffers. Only reads happen
// there; every callback stays on the caller's thread. Reads are positional,
// so the handle's file position is left alone. Sectors that cannot be read
// come as zeros and are noted in the damage map (sector_salvage.h).
#pragma once

#include <cstdint>
#include <future>
#include <memory>

#include "platform/read_handle.h"
#include "platform/sector_salvage.h"

class chunk_reader {
public:
    // Two buffers of chunk_bytes data plus `spare` zero bytes each. Bad
    // sectors at or past `area_end` end a chunk instead of being salvaged.
    chunk_reader(read_handle handle, uint64_t chunk_bytes, uint64_t spare, damage_map& damage, uint64_t area_end);
    ~chunk_reader();
    bool allocated() const { return buffers_[0] && buffers_[1]; }

    // Starts reading the chunk at `position` into the buffer not handed out last.
    void start(uint64_t position);
    // Waits for the read started last. Returns its buffer and sets `got` to
    // the bytes delivered (0 at the end of the source or once it went away);
    // the spare bytes after them are zero.
    uint8_t* wait(uint64_t* got);

private:
    salvage_reader reader_;
    uint64_t chunk_bytes_;
    uint64_t spare_;
    uint64_t area_end_;
    std::unique_ptr<uint8_t[]> buffers_[2];
    int filling_ = 0;
    std::future<uint64_t> pending_;
};
