// Is a photo find whole? It is decoded, and where the decoder first meets
// trouble (corrupt data, data that stops early, a structure that breaks)
// the find is damaged from that byte on.
//
//   JPEG: libjpeg-turbo, with its error and warning hooks; scaled to an
//         eighth on output, as only the entropy-coded data is being checked
//   PNG:  libpng (chunk CRCs, the zlib stream, the rows, IEND)
//   GIF:  its block structure and every frame's LZW codes
//   BMP:  its headers against the find's length (pixel data has no check
//         to fail: only a file cut short shows)
//
// The bytes are read through `find_content` in pieces, so memory stays small
// whatever the find's length; the work is bounded by decode_byte_limit
// bytes and decode_pixel_limit pixels per find (beyond: not checked). A
// run of zeros (a hole where sectors were lost) inside a JPEG's data that
// the decoder trips over later marks the damage from where the zeros start.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/find_content.h"

inline constexpr uint64_t decode_byte_limit = 256ull << 20;
inline constexpr uint64_t decode_pixel_limit = 400ull * 1000 * 1000;

enum class decode_state {
    intact,     // decoded to its end without a complaint
    damaged,    // see damaged_from and reason
    unchecked,  // not a photo the check knows, or beyond the bounds
};

struct decode_result {
    decode_state state = decode_state::unchecked;
    // The byte of the find where the trouble starts, as near as the
    // decoder can tell (it reads ahead a little).
    uint64_t damaged_from = 0;
    // How much of the picture lies before the trouble, 0..100: its rows
    // where the picture is stored top to bottom, else its bytes.
    int percent = 0;
    // The data ends early (a file cut short), rather than turning to
    // nonsense: for a window that words the reason in its own language.
    bool stops = false;
    // In words for the person: "the picture's data stops at 61%".
    std::string reason;
    // The decoder's own words, for a verbose report ("Corrupt JPEG data:
    // bad Huffman code"); empty when it said nothing.
    std::string detail;

    bool damaged() const { return state == decode_state::damaged; }
};

decode_result check_decode(find_content& bytes);

// The reason texts: a picture whose data ends early, and one whose data
// turns to nonsense, at `percent` of it.
std::string data_stops_text(int percent);
std::string data_corrupt_text(int percent);
