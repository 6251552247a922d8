// Read handles: the thin layer between the engine/bridge and the system's files.
//
// A read handle is an open file descriptor of a disk, partition or image file,
// opened read-only; it has its own file position, like the handles the rest of
// the program was designed around. Nothing here ever writes to a source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using read_handle = int;
inline constexpr read_handle no_handle = -1;

// Opens `path` (UTF-8) for reading only; no_handle on failure (errno kept).
read_handle handle_open(const std::string& path);
void handle_close(read_handle handle);
// Opens the file or device behind `handle` once more: a handle of its own,
// with its own position, that stays valid when `handle` is closed (also when
// the file's name is gone). no_handle on failure (errno kept).
read_handle handle_reopen(read_handle handle);

// Moves the file position; false on failure.
bool handle_seek(read_handle handle, uint64_t offset);
// The current file position, or UINT64_MAX when it cannot be read.
uint64_t handle_tell(read_handle handle);

// Reads at `offset` without touching the file position (safe for two threads
// sharing one handle), keeping on after short reads, and tells a failure
// apart from the end of the source: returns the bytes delivered (0 when none) and sets `error` to the
// errno of the failure that stopped it, or 0 when it stopped at the end.
uint64_t handle_read_at(read_handle handle, void* buffer, size_t length, uint64_t offset, int* error);

// Lets the system forget what it holds cached of [offset, offset + length),
// so that the next read of it asks the device itself.
void handle_drop_cache(read_handle handle, uint64_t offset, uint64_t length);

// Size in bytes of a regular file or block device; false when unknown.
bool handle_size(read_handle handle, uint64_t* size);
// True when the handle reads a block device (a drive or a partition).
bool handle_is_drive(read_handle handle);

// A second handle on a drive that reads past the system's cache (direct
// I/O): the bytes go from the device straight into the caller's buffer, and
// nothing the machine had cached is pushed out. Its reads must be aligned:
// buffer address, position and length all multiples of `alignment`.
// no_handle for anything but a drive, or where the device refuses; the
// caller closes it.
read_handle handle_open_direct(read_handle handle, uint64_t* alignment);
// Test seam: direct handles for regular files too, so that an image can be
// read the way a drive is.
void set_direct_reads_for_files(bool on);

// Memory to read into: aligned for direct reads, and in large pages where
// the system offers them, so that filling a big buffer costs a few faults
// rather than one per page. Not cleared. nullptr when memory is short.
uint8_t* read_memory_new(uint64_t bytes);
void read_memory_free(uint8_t* memory);

// Room for bytes of an image file mapped in place of reading them
// (handle_map_into): `length` bytes of zeroed, writable memory followed by
// zeroed bytes to the end of the next page. nullptr when memory is short.
uint8_t* map_room_new(uint64_t length);
void map_room_free(uint8_t* room, uint64_t length);
// Maps the pages that hold [offset, offset + length) of the regular file
// behind `handle` over the start of `room`, read-only, and brings all of
// them into memory at once: the bytes the system holds cached are used
// where they lie instead of being copied. The range must lie inside the
// file and start on a page boundary; what its last page holds past the
// file's end reads as zeros, and the room past that page is left as it
// was. False where that cannot be done, or a byte cannot be read (a read
// error is told here, never by a fault on touching the bytes later): the
// room's bytes must then be cleared before they are used.
bool handle_map_into(read_handle handle, uint64_t offset, uint64_t length, uint8_t* room);
// Makes the first `length` bytes of `room` zeroed, writable memory again;
// false when the system has no memory for it.
bool map_room_clear(uint8_t* room, uint64_t length);

// Test seam: when set, called for every read with its position and length
// before it is made. Lets tests check that reads are whole aligned sectors.
// Setting it waits for the calls of the one before that are under way.
using read_observer = void (*)(read_handle handle, uint64_t position, size_t length, void* context);
void set_read_observer(read_observer observer, void* context);
