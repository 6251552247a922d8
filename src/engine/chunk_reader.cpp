#include "engine/chunk_reader.h"

#include <cstring>
#include <new>

chunk_reader::chunk_reader(read_handle handle, uint64_t chunk_bytes, uint64_t spare, damage_map& damage,
                           uint64_t area_end)
    : reader_(handle, damage), chunk_bytes_(chunk_bytes), spare_(spare), area_end_(area_end)
{
    for (auto& buffer : buffers_)
        buffer.reset(new (std::nothrow) uint8_t[chunk_bytes + spare]());
}

chunk_reader::~chunk_reader()
{
    if (pending_.valid())
        pending_.wait();
}

void chunk_reader::start(uint64_t position)
{
    filling_ = 1 - filling_;
    uint8_t* buffer = buffers_[filling_].get();
    // One read at a time: the reader keeps what it learnt of the source
    // between reads, and the next start comes only after this wait.
    pending_ = std::async(std::launch::async, [this, buffer, position] {
        return reader_.read(buffer, chunk_bytes_, position, area_end_);
    });
}

uint8_t* chunk_reader::wait(uint64_t* got)
{
    *got = pending_.valid() ? pending_.get() : 0;
    uint8_t* buffer = buffers_[filling_].get();
    // The spare bytes after a short chunk must not hold an earlier chunk's.
    std::memset(buffer + *got, 0, spare_);
    return buffer;
}
