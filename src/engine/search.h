// The chunk loop's parts, visible for tests and the benchmark.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/byte_view.h"
#include "engine/chunk_reader.h"
#include "engine/scan_state.h"
#include "platform/read_handle.h"
#include "platform/sector_salvage.h"

// The buffer of second-chance reads, kept for a whole run: a file crossing a
// chunk's end must not cost a fresh allocation, zeroing and faulting-in of up
// to 100 MiB each time.
class read_buffer {
public:
    static constexpr uint64_t spare = 512;
    // Room for `length` data bytes and the spare bytes; none when memory is short.
    uint8_t* reserve(uint64_t length);
    // The source's bytes from `offset` that the buffer still holds from the
    // last read into it. The rows that share a header (ZIP's, the compound
    // files') each get a second chance at the same hit: the bytes the first
    // one brought in serve the others instead of being copied again.
    uint64_t held(uint64_t offset) const { return offset == held_offset_ ? held_ : 0; }
    void hold(uint64_t offset, uint64_t bytes)
    {
        held_offset_ = offset;
        held_ = bytes;
    }

private:
    struct memory_free {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t, memory_free> bytes_;
    uint64_t capacity_ = 0;
    uint64_t held_offset_ = 0;
    uint64_t held_ = 0;
};

// The second-chance read: `length` bytes from `offset`, in whole sectors at
// sector-aligned positions, into `buffer`, followed by 512 zero spare bytes.
// Unreadable sectors read as zeros. Sets `got` to the bytes delivered, fewer
// than `length` where the source ends first. Returns the bytes, or none when
// nothing could be read.
const uint8_t* read_from_disk(read_handle handle, uint64_t offset, uint64_t length, read_buffer& buffer,
                              uint64_t* got);

// The second-chance read as the search loop makes it: up to `length` bytes
// from `offset` (less what lies past the source's end), read from the source
// in whole sectors only as far as a byte_view over them is looked at.
class source_loader : public byte_loader {
public:
    // Reserves the buffer, whose spare bytes are zeroed once the read
    // reaches them; false when there is nothing to read or no memory. Bytes
    // come from `chunks` as far as the chunks in memory hold them, the rest
    // through `reader`, where unreadable sectors come as zeros; bad sectors
    // from `limit` on end the bytes instead.
    bool open(salvage_reader& reader, uint64_t offset, uint64_t length, read_buffer& buffer,
              uint64_t limit = UINT64_MAX, chunk_reader* chunks = nullptr);
    bool fill(uint64_t end) override;
    // The view of the read: its data bytes are the length the source holds.
    byte_view view() { return byte_view{bytes_, size_, read_buffer::spare, this}; }

    // The least a read fetches: worth a system call, small next to the
    // types' maximum sizes.
    static constexpr uint64_t first_fill = 64 * 1024;

private:
    salvage_reader* reader_ = nullptr;
    chunk_reader* chunks_ = nullptr;
    uint64_t limit_ = UINT64_MAX;
    uint64_t offset_ = 0;
    uint64_t size_ = 0;
    uint8_t* bytes_ = nullptr;
    read_buffer* buffer_ = nullptr;
    bool failed_ = false;
};

// True when, 12 blocks of `block_size` after p, a block holds a run of
// ascending block numbers followed by zeros: a UNIX file system's indirect
// block in the middle of a file's data.
bool indirect_block_check(uint64_t block_size, const uint8_t* p, uint64_t rest);

// scan(), with every hit going to `test_extractor` instead of its format's
// extractor when one is given: the loop tested with extractors of known
// behaviour.
scan_result scan_with(const scan_source& source, const scan_options& options, scan_listener listener, void* context,
                      extractor test_extractor);
