#include "engine/chunk_reader.h"

#include <cstring>
#include <new>

chunk_reader::chunk_reader(read_handle handle, uint64_t chunk_bytes, uint64_t spare)
    : handle_(handle), chunk_bytes_(chunk_bytes), spare_(spare)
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
    pending_ = std::async(std::launch::async, [this, buffer, position] {
        return handle_pread(handle_, buffer, chunk_bytes_, position);
    });
}

uint8_t* chunk_reader::wait(uint64_t* got)
{
    int64_t read = pending_.valid() ? pending_.get() : 0;
    *got = read > 0 ? static_cast<uint64_t>(read) : 0;
    uint8_t* buffer = buffers_[filling_].get();
    // The spare bytes after a short chunk must not hold an earlier chunk's.
    std::memset(buffer + *got, 0, spare_);
    return buffer;
}
