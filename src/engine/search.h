// The chunk loop's parts, visible for tests and the benchmark.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/carve_state.h"
#include "platform/read_handle.h"

// Searches every selected type's header in chunk[0, n), which was read at
// `position` on `handle` and is followed by at least 128 readable spare bytes.
void search_chunk(carve_state& state, read_handle handle, uint8_t* chunk, uint64_t n, uint64_t position);

// The second-chance read: `length` bytes from `offset`, in whole sectors at
// sector-aligned positions, into a buffer with 512 zero spare bytes. Sets
// `got` to the bytes delivered, fewer than `length` where the source ends
// first; none when nothing could be read.
std::unique_ptr<uint8_t[]> read_from_disk(read_handle handle, uint64_t offset, uint64_t length, uint64_t* got);

// True when, 12 blocks of `block_size` after p, a block holds a run of
// ascending block numbers followed by zeros: a UNIX file system's indirect
// block in the middle of a file's data.
bool indirect_block_check(uint64_t block_size, const uint8_t* p, uint64_t rest);
