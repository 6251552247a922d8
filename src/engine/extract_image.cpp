// Picture extractors: JPEG (ITU T.81 marker segments, JFIF/Exif), GIF (87a and
// 89a block stream), PNG (chunk stream, RFC 2083) and BMP (Windows bitmap file
// and information headers).
#include <algorithm>
#include <cctype>

#include "engine/extract.h"

namespace {

const uint8_t jpeg_marker = 0xFF;
const uint8_t jpeg_app0 = 0xE0;
const uint8_t jpeg_app1 = 0xE1;
const uint8_t jpeg_dqt = 0xDB;
const uint8_t jpeg_dht = 0xC4;

const uint64_t png_max_side = 3000;
const uint64_t bmp_max_info_header = 1000;
const int32_t bmp_max_height = 2000;

const uint8_t gif_extension = 0x21;
const uint8_t gif_image = 0x2C;
const uint8_t gif_trailer = 0x3B;

enum class gif_walk { trailer, past_data, not_gif };

// Steps over a chain of GIF data sub-blocks (a size byte, then that many
// bytes) up to and including the empty one that ends it. False when the
// chain goes on past `end`.
bool skip_sub_blocks(const byte_view& b, uint64_t end, uint64_t* i)
{
    for (;;) {
        if (*i >= end)
            return false;
        bool ok = true;
        uint8_t size = byte_at(b, *i, &ok);
        *i += 1 + size;
        if (size == 0)
            return true;
    }
}

// Size of a colour table announced by a flags byte (bit 7 set, bits 0-2 the size).
uint64_t gif_colour_table(uint8_t flags)
{
    return (flags & 0x80) ? 3ull << ((flags & 7) + 1) : 0;
}

// Walks the blocks of the GIF at p to its trailer, looking at no byte past
// `end`. On success `at` is the trailer's index; on past_data it is the
// index of the first byte the walk needed.
gif_walk walk_gif(const byte_view& b, uint64_t p, uint64_t end, uint64_t* at)
{
    bool ok = true;
    uint64_t i = p + 13 + gif_colour_table(byte_at(b, p + 10, &ok));
    for (;;) {
        *at = i;
        if (i >= end)
            return gif_walk::past_data;
        uint8_t block = byte_at(b, i, &ok);
        if (block == gif_trailer)
            return gif_walk::trailer;
        if (block == gif_extension) {
            i += 2;  // introducer and label
        } else if (block == gif_image) {
            if (i + 10 > end) {
                *at = i + 10;
                return gif_walk::past_data;
            }
            i += 10 + gif_colour_table(byte_at(b, i + 9, &ok)) + 1;  // descriptor, table, LZW code size
        } else {
            return gif_walk::not_gif;
        }
        if (!skip_sub_blocks(b, end, &i)) {
            *at = i;
            return gif_walk::past_data;
        }
    }
}

} // namespace

extract_result extract_jpeg(const extract_call& call)
{
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    if (call.rest < 128)
        return miss(call, no_resume, "fewer than 128 bytes after the header");
    bool ok = true;
    uint8_t first = byte_at(b, p + 3, &ok);
    if (first != jpeg_app0 && first != jpeg_app1)
        return miss(call, p + 3, "first segment is neither APP0 nor APP1");

    // Step over every segment by its length, so an FF D9 inside one (the end
    // of an Exif thumbnail) is never taken for the picture's end. The cursor
    // q sits 2 bytes before each marker.
    bool quantization = false;
    bool huffman = false;
    uint64_t q = p;
    for (;;) {
        q += 2;
        uint64_t length = be16(b, q + 2, &ok);
        if (!ok)
            return miss(call, p + 3, "segment length lies outside the buffer");
        if ((q - p) + length > call.rest)
            return miss(call, no_resume, "segment runs past the data");
        q += length;
        if ((q - p) + 4 > call.rest && wants_second_chance(call, (q - p) + 4))
            return miss(call, no_resume, "next marker lies past the data");
        if (byte_at(b, q + 2, &ok) != jpeg_marker)
            break;
        if (byte_at(b, q + 3, &ok) == jpeg_marker)
            q += 1;  // a fill byte before the marker
        if (byte_at(b, q + 3, &ok) == jpeg_dqt || byte_at(b, q + 4, &ok) == jpeg_dqt)
            quantization = true;
        else if (byte_at(b, q + 3, &ok) == jpeg_dht)
            huffman = true;
    }
    if (!quantization || !huffman)
        return miss(call, p + 3, "no quantization and Huffman tables before the image data");

    uint64_t o = q - p;
    uint64_t window = call.rest < o ? 0 : std::min(call.rest - o, call.entry.max_size);
    std::optional<uint64_t> f = find_in_window(call.entry.footer, b, q, window, call.entry.case_sensitive);
    if (!f)
        return miss(call, no_resume, "no end marker FF D9 within reach");
    report_find(call.entry, call.state, *f + 2 - p, call.absolute(p));
    return *f + 2;
}

// The picture ends at its trailer, found by walking its blocks: the first
// 00 3B in the bytes can lie inside the image data and would cut the picture
// short. Anything the walk cannot read as GIF blocks falls back to that first
// 00 3B.
extract_result extract_gif(const extract_call& call)
{
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    if (!bytes_equal(b, p + 4, "9a") && !bytes_equal(b, p + 4, "7a"))
        return miss(call, p + 4, "version is neither 89a nor 87a");

    uint64_t end = p + std::min(call.rest, call.entry.max_size);
    uint64_t at = 0;
    gif_walk walk = walk_gif(b, p, end, &at);
    if (walk == gif_walk::trailer) {
        report_find(call.entry, call.state, at + 1 - p, call.absolute(p));
        return at + 1;
    }
    if (walk == gif_walk::past_data && wants_second_chance(call, at + 1 - p))
        return miss(call, no_resume, "blocks run past the data");

    if (call.rest < 6)
        return miss(call, no_resume, "no trailer 00 3B within reach");
    uint64_t window = std::min(call.rest - 6, call.entry.max_size);
    std::optional<uint64_t> f = find_in_window(call.entry.footer, b, p + 6, window, call.entry.case_sensitive);
    if (!f)
        return miss(call, no_resume, "no trailer 00 3B within reach");
    report_find(call.entry, call.state, *f + 2 - p, call.absolute(p));
    return *f + 2;
}

extract_result extract_png(const extract_call& call)
{
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    const uint64_t rest = call.rest;
    if (rest < 100)
        return miss(call, no_resume, "fewer than 100 bytes after the header");
    bool ok = true;
    int32_t width = static_cast<int32_t>(be32(b, p + 16, &ok));
    int32_t height = static_cast<int32_t>(be32(b, p + 20, &ok));
    if (width < 1 || height < 1 || static_cast<uint64_t>(width) > png_max_side ||
        static_cast<uint64_t>(height) > png_max_side)
        return miss(call, p + 8, "width or height outside 1 to 3000");

    // Each chunk: 4-byte length, 4-byte type, data, 4-byte CRC.
    uint64_t c = p + 8;
    for (;;) {
        int32_t length = static_cast<int32_t>(be32(b, c, &ok));
        if (!ok || length <= 0)
            return miss(call, c, "chunk length not positive");
        uint64_t next = c + static_cast<uint64_t>(length) + 12;
        // The data ending before the next chunk's type says nothing about the
        // file; a second chance sees the rest of it.
        if (wants_second_chance(call, (next - p) + 8))
            return miss(call, no_resume, "chunk runs past the data");
        if ((c - p) + static_cast<uint64_t>(length) > rest)
            return miss(call, c, "chunk runs past the data");
        if (!std::isprint(byte_at(b, next + 4, &ok)))
            return miss(call, c, "next chunk type not printable");
        if (bytes_equal(b, next + 4, "IEND")) {
            uint64_t t = be32(b, next, &ok) + (next - p) + 12;
            if (wants_second_chance(call, t))
                return miss(call, no_resume, "IEND chunk runs past the data");
            t = std::min(t, rest);
            report_find(call.entry, call.state, t, call.absolute(p));
            return p + t;
        }
        c = next;
    }
}

extract_result extract_bmp(const extract_call& call)
{
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    // Never a second chance for a header cut off by the chunk's end.
    if (call.rest < 100)
        return miss(call, p + 2, "fewer than 100 bytes after the header");
    bool ok = true;
    int32_t size = static_cast<int32_t>(le32(b, p + 2, &ok));
    if (size <= 100 || static_cast<uint64_t>(size) > call.entry.max_size)
        return miss(call, p + 2, "file size not above 100 or above the maximum");
    int32_t info_size = static_cast<int32_t>(le32(b, p + 14, &ok));
    if (info_size <= 0 || static_cast<uint64_t>(info_size) > bmp_max_info_header)
        return miss(call, p + 2, "information header size outside 1 to 1000");
    int32_t width = static_cast<int32_t>(le32(b, p + 18, &ok));
    int32_t height = static_cast<int32_t>(le32(b, p + 22, &ok));
    if (height <= 0 || height > bmp_max_height || width <= 0)
        return miss(call, p + 2, "height outside 1 to 2000 or width not positive");
    if (static_cast<uint64_t>(size) > call.rest)
        return miss(call, no_resume, "file runs past the data");
    report_find(call.entry, call.state, static_cast<uint64_t>(size), call.absolute(p));
    return p + static_cast<uint64_t>(size);
}
