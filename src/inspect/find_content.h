// The bytes of one find, read where they are needed.
//
// Dates and cameras sit in a file's first bytes (Exif, a fast-start movie's
// moov), in its last ones (a PDF's document information, a movie whose moov
// follows its media data) or anywhere between (a compound file's property
// stream): reading a whole find for them would be wasted on a 2 GB video.
// The readers here are asked for ranges and never deliver past the find's
// end; what they cannot deliver comes back short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/read_handle.h"

class find_content {
public:
    virtual ~find_content() = default;
    // The find's length in bytes.
    virtual uint64_t length() const = 0;
    // Copies up to `count` bytes from `offset` of the find into `into`;
    // returns how many (fewer at the find's end or where the source fails).
    virtual size_t read(uint64_t offset, uint8_t* into, size_t count) = 0;

    // Up to `count` bytes from `offset` (fewer at the find's end).
    std::vector<uint8_t> read_range(uint64_t offset, size_t count);
};

// A find already in memory (a preview's copy, a test's fixture).
class memory_content : public find_content {
public:
    memory_content(const uint8_t* bytes, uint64_t length) : bytes_(bytes), length_(length) {}
    explicit memory_content(const std::vector<uint8_t>& bytes) : bytes_(bytes.data()), length_(bytes.size()) {}
    uint64_t length() const override { return length_; }
    size_t read(uint64_t offset, uint8_t* into, size_t count) override;

private:
    const uint8_t* bytes_;
    uint64_t length_;
};

// A find on its source: `length` bytes from `offset` of `handle`, read with
// positional reads (the handle may be shared with a copy running at the
// same time). Sectors that cannot be read come back as zeros, as the copy
// writes them, and are counted.
class source_content : public find_content {
public:
    source_content(read_handle handle, uint64_t offset, uint64_t length)
        : handle_(handle), offset_(offset), length_(length)
    {
    }
    uint64_t length() const override { return length_; }
    size_t read(uint64_t offset, uint8_t* into, size_t count) override;
    // The bytes read so far that could not be read from the source.
    uint64_t unreadable() const { return unreadable_; }
    // The errno with which the source failed for good (it ended or went
    // away), 0 while it did not.
    int lost() const { return lost_; }

private:
    read_handle handle_;
    uint64_t offset_;
    uint64_t length_;
    uint64_t unreadable_ = 0;
    int lost_ = 0;
};

// Another find_content read through a window: the small reads the details
// readers make (a sector, a directory entry, a tag) are answered from one
// larger read of the bytes around them. A read that goes on past the window
// takes one twice its size, from the read on (or ending at the find's end,
// for readers that step back from there), so a find read from end to end
// costs a few system calls and one asked for a tag costs one small read.
// Reads of a window's size or more go straight through.
class windowed_content : public find_content {
public:
    explicit windowed_content(find_content& inner, size_t largest = 256 * 1024) : inner_(inner), largest_(largest) {}
    uint64_t length() const override { return inner_.length(); }
    size_t read(uint64_t offset, uint8_t* into, size_t count) override;

private:
    find_content& inner_;
    size_t largest_;
    std::vector<uint8_t> window_;
    uint64_t window_at_ = 0;
    size_t held_ = 0;
};
