// Reading a failing source: sectors that cannot be read become zeros and a
// note, not the end of the read.
//
// A read that fails before the source's end is made again in smaller pieces,
// down to single sectors, so that only the sectors that really cannot be read
// are lost. After a run of failures the reader stops trying every sector: it
// jumps ahead in growing steps and then narrows the far edge of what it
// jumped over. On a real disk a failed read can cost seconds of the drive's
// own retries, so a long dead area must cost a few dozen failed reads, not
// one per sector. A source that went away (a card pulled out) is told apart
// from bad sectors: it fails with ENODEV or ENXIO, or it now fails a sector
// it read before.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/read_handle.h"

struct unreadable_range {
    uint64_t start = 0;   // byte offset on the source's handle
    uint64_t length = 0;  // bytes
    bool operator==(const unreadable_range&) const = default;
};

// What could not be read of one source so far: byte ranges, merged and in
// order. Several readers of the same source may add to it at once.
class damage_map {
public:
    void add(uint64_t start, uint64_t length);
    std::vector<unreadable_range> ranges() const;
    uint64_t total() const;
    // The unreadable bytes of [start, start + length).
    uint64_t overlap(uint64_t start, uint64_t length) const;

    // The source went away with `error`; the failures from `at` on were its
    // going, not bad sectors: they are forgotten, and so are later ones. A
    // second call can only move `at` earlier.
    void set_lost(int error, uint64_t at);
    int lost() const;          // the errno it went away with; 0 while it is there
    uint64_t lost_at() const;  // where its failures began

    // A sector read fine lately, by any reader of the source: if it fails
    // now, the source went away. UINT64_MAX before any.
    void note_readable(uint64_t sector_start);
    uint64_t known_readable() const;

private:
    mutable std::mutex mutex_;
    std::map<uint64_t, uint64_t> ranges_;  // start -> end
    uint64_t total_ = 0;
    int lost_ = 0;
    uint64_t lost_at_ = 0;
    uint64_t known_readable_ = UINT64_MAX;
};

// Reads one source for one user (the chunk loop, a second chance, a copy),
// remembering between reads how its last reads went. Not for two threads.
class salvage_reader {
public:
    salvage_reader(read_handle handle, damage_map& damage);

    // Reads `length` bytes at `offset` into `buffer`. Sectors that cannot be
    // read are zeros in the buffer and noted in the map. From `limit` on a
    // failure is not worth the trouble and ends the read there. Returns the
    // bytes delivered: `length`, or fewer where the source or the limit ends
    // first, or where the source went away (the map then says so).
    uint64_t read(uint8_t* buffer, uint64_t length, uint64_t offset, uint64_t limit = UINT64_MAX);
    read_handle handle() const { return handle_; }

    // For a drive: reads that leave the system's cache as it was. The first
    // try of each read goes through `direct`, a handle that reads past the
    // cache (handle_open_direct), where buffer, position and length are
    // multiples of `alignment`; what fails there or is not aligned is read
    // through the ordinary handle as above and then dropped from the cache.
    // A device that refuses direct reads is read the ordinary way from then
    // on. `direct` may be no_handle: only the dropping. The caller keeps
    // `direct` open while reading and closes it.
    void pass_cache_by(read_handle direct, uint64_t alignment);
    bool reads_direct() const { return direct_ != no_handle; }

    // A failed read is made again in pieces of this size; only a piece that
    // fails is read sector by sector.
    static constexpr uint64_t piece = 64 * 1024;
    // Failed reads in a row after which the reader jumps instead of trying
    // every sector.
    static constexpr int dead_after = 8;
    // The first jump over a dead area; every failed probe doubles it.
    static constexpr uint64_t first_jump = 64 * 1024;

private:
    enum class outcome { read, failed, ended, lost };
    outcome try_read(uint8_t* to, uint64_t position, uint64_t length, uint64_t* got);
    outcome try_first_read(uint8_t* to, uint64_t position, uint64_t length, uint64_t* got);
    outcome judge(uint64_t position, uint64_t length, uint64_t got, int error);
    uint64_t walk(uint8_t* buffer, uint64_t base, uint64_t from, uint64_t to, uint64_t limit);
    uint64_t cross_dead_area(uint8_t* buffer, uint64_t base, uint64_t from, uint64_t to, bool* stop);
    uint64_t narrow_edge(uint8_t* buffer, uint64_t base, uint64_t low, uint64_t good);
    bool known_good_fails();
    void mark_unreadable(uint8_t* buffer, uint64_t base, uint64_t from, uint64_t to);
    void note_failure(uint64_t position);
    void lose(int error, uint64_t position);
    uint64_t delivered_when_lost(uint64_t base, uint64_t reached) const;

    read_handle handle_;
    damage_map& damage_;
    uint64_t size_ = UINT64_MAX;  // unknown: the source says where it ends
    int failures_ = 0;            // failed reads in a row
    uint64_t run_start_ = 0;      // where they began
    uint64_t jump_ = first_jump;
    read_handle direct_ = no_handle;
    uint64_t direct_alignment_ = 0;
    bool drop_behind_ = false;  // ordinary reads are dropped from the cache once made
};
