// Reading a source's chunks ahead of the search.
//
// Two helper threads read the chunks that follow the one being searched,
// each into a buffer of its own: two reads are in flight while the search
// works, so a fast drive is kept busy and a cached image is copied while it
// is searched. Only reads happen there; every callback stays on the caller's
// thread. Reads are positional, so the handle's file position is left alone.
// The search sets the pace, so the reading threads yield the processor to
// it: on a machine with two cores, three busy threads would otherwise each
// get two thirds of one, the search too.
// Sectors that cannot be read come as zeros and are noted in the damage map
// (sector_salvage.h).
//
// An image file's chunks are mapped where they lie in the system's cache
// instead of being copied out of it: the copy cost as much processor time as
// the whole search. The mapping reads the bytes in at once and reports what
// it cannot read, so a read error never surfaces as a fault while the chunk
// is searched; a chunk it cannot map, and every one after it, is read the
// ordinary way, bad sectors and all. What it cannot guard against is another
// program cutting the file shorter while its chunk is searched.
//
// A drive is read with direct I/O where it allows it: the chunks go from the
// device into the buffers without passing through the system's cache, so a
// scan of a whole disk does not push out what the machine had cached. Where
// the drive refuses, it is read the ordinary way and the chunks are dropped
// from the cache once searched.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/read_handle.h"
#include "platform/sector_salvage.h"

class chunk_reader {
public:
    // Buffers of chunk_bytes data plus `spare` zero bytes each. Bad sectors
    // at or past `area_end` end a chunk instead of being salvaged, and no
    // chunk is read from there on. `changed_in_place`: the caller writes to
    // the chunks it is handed, which are then never mapped.
    chunk_reader(read_handle handle, uint64_t chunk_bytes, uint64_t spare, damage_map& damage, uint64_t area_end,
                 bool changed_in_place = false);
    // Waits for the reads in flight.
    ~chunk_reader();
    chunk_reader(const chunk_reader&) = delete;
    chunk_reader& operator=(const chunk_reader&) = delete;
    // False when the buffers or the reading threads could not be had.
    bool allocated() const { return allocated_; }

    // Starts reading the chunks at `position`, position + chunk_bytes, and
    // so on, in that order.
    void start(uint64_t position);
    // The next chunk in order: waits for its read, returns its buffer and
    // sets `got` to the bytes delivered (0 at the end of the source or once
    // it went away); the spare bytes after them are zero. The buffer handed
    // out before goes back to reading.
    uint8_t* next(uint64_t* got);

    // Copies what the chunk handed out last and the chunks read after it
    // hold of [offset, offset + length) into `to`, from `offset` on, waiting
    // for reads in flight. Returns the bytes copied: fewer where the chunks
    // held do not reach, or end early.
    uint64_t copy(uint64_t offset, uint64_t length, uint8_t* to);
    // Where [offset, offset + length) lies whole in one of those chunks, read
    // already: its bytes there, which stay until next() is called. None
    // otherwise.
    const uint8_t* view(uint64_t offset, uint64_t length);

    // Sets up `reader` to read the source the way the chunks are read: on a
    // drive, past the system's cache.
    void read_alike(salvage_reader& reader) const;

    // Buffers in the ring: the one being searched and the ones read ahead
    // of it. Some chunks take the search far longer than others (many
    // finds, long files to walk); read ahead, the readers use that time
    // instead of waiting for a buffer.
    static constexpr int depth = 5;

private:
    struct slot {
        uint8_t* bytes = nullptr;
        uint64_t position = 0;
        uint64_t got = 0;
        bool cached = false;  // read the ordinary way: the system's cache holds it
        bool mapped = false;  // its bytes are the file's pages, mapped read-only
        enum { idle, queued, reading, done } state = idle;
    };
    struct buffer_free {
        void operator()(uint8_t* bytes) const;
    };

    void work(salvage_reader& reader);
    uint64_t fill(slot& into, salvage_reader& reader);
    bool map_chunk(slot& into, uint64_t* got);
    void queue_next(slot& into);
    void wait_done(const slot& which, std::unique_lock<std::mutex>& lock);

    read_handle handle_;
    uint64_t chunk_bytes_;
    uint64_t spare_;
    uint64_t area_end_;
    damage_map& damage_;
    bool drive_ = false;
    read_handle direct_ = no_handle;
    uint64_t alignment_ = 0;
    bool allocated_ = false;
    std::vector<std::unique_ptr<uint8_t, buffer_free>> storage_;
    bool rooms_ = false;             // the buffers are map rooms (map_room_new)
    std::atomic<bool> map_{false};   // chunks are mapped until one cannot be

    std::mutex mutex_;
    std::condition_variable changed_;
    slot slots_[depth];
    int front_ = 0;               // the slot handed out last, or the next to hand out
    bool front_out_ = false;      // front_ is handed out
    uint64_t next_position_ = 0;  // of the next chunk to queue
    bool more_ = false;           // chunks are left to queue
    bool stopping_ = false;
    std::vector<salvage_reader> readers_;
    std::vector<std::thread> workers_;
};
