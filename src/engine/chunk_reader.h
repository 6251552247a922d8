// Reading a source's chunks one ahead of the search.
//
// The search of a chunk and the read of the next one overlap: the read runs
// on a helper thread into the second of two buffers. Only reads happen
// there; every callback stays on the caller's thread. Reads are positional,
// so the handle's file position is left alone.
#pragma once

#include <cstdint>
#include <future>
#include <memory>

#include "platform/read_handle.h"

class chunk_reader {
public:
    // Two buffers of chunk_bytes data plus `spare` zero bytes each.
    chunk_reader(read_handle handle, uint64_t chunk_bytes, uint64_t spare);
    ~chunk_reader();
    bool allocated() const { return buffers_[0] && buffers_[1]; }

    // Starts reading the chunk at `position` into the buffer not handed out last.
    void start(uint64_t position);
    // Waits for the read started last. Returns its buffer and sets `got` to
    // the bytes delivered (0 at the end of the source or on a failed read);
    // the spare bytes after them are zero.
    uint8_t* wait(uint64_t* got);

private:
    read_handle handle_;
    uint64_t chunk_bytes_;
    uint64_t spare_;
    std::unique_ptr<uint8_t[]> buffers_[2];
    int filling_ = 0;
    std::future<int64_t> pending_;
};
