// The decode check of each photo format, and what they share; only for the
// files of this folder.
#pragma once

#include <cstdint>
#include <vector>

#include "inspect/decode_check.h"

// A find read front to back through a buffer, so that a parser asking for
// a few bytes at a time does not make a read of the source each time.
class piece_reader {
public:
    explicit piece_reader(find_content& bytes) : bytes_(bytes), buffer_(64 * 1024) {}
    uint64_t length() const { return bytes_.length(); }
    uint64_t position() const { return position_; }
    // Up to `count` bytes into `into`; fewer at the find's end.
    size_t get(uint8_t* into, size_t count);
    // The next byte, or -1 at the find's end.
    int byte();
    // Moves on `count` bytes; false when that passes the find's end.
    bool skip(uint64_t count);

private:
    bool refill();

    find_content& bytes_;
    std::vector<uint8_t> buffer_;
    uint64_t buffer_start_ = 0;
    size_t buffer_length_ = 0;
    uint64_t position_ = 0;
};

// A damaged result at byte `at`: `stops` for data that ends early, else
// corrupt data; `percent` as decode_result says.
decode_result damaged_at(uint64_t at, int percent, bool stops, std::string detail);
// `part` of `whole` in percent, 0..100 (rounded down, never 100 for a part short of the whole).
int percent_of(uint64_t part, uint64_t whole);

decode_result check_jpeg(find_content& bytes);
decode_result check_png(find_content& bytes);
decode_result check_gif(find_content& bytes);
decode_result check_bmp(find_content& bytes);
