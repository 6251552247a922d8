// Picture extractors: JPEG (ITU T.81 marker segments, JFIF/Exif), GIF (87a and
// 89a block stream), PNG (chunk stream, RFC 2083) and BMP (Windows bitmap file
// and information headers).
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "engine/crc32.h"
#include "engine/extract.h"
#include "engine/walk_jpeg.h"

namespace {

const uint8_t jpeg_marker = 0xFF;
const uint8_t jpeg_dqt = 0xDB;
const uint8_t jpeg_dht = 0xC4;
const uint8_t jpeg_dri = 0xDD;
const uint8_t jpeg_sos = 0xDA;
const uint8_t jpeg_com = 0xFE;
const uint8_t jpeg_app2 = 0xE2;

// The multi-picture format (CIPA DC-007): an APP2 "MPF" segment whose index
// lists the further images stored after the first one's end marker.
const uint16_t mpf_entry_tag = 0xB002;
const uint64_t mpf_entry_size = 16;
const uint64_t mpf_max_images = 16;
const uint64_t mpf_max_index_fields = 64;

// The GIF trailer search for bytes that are not GIF blocks keeps the reach it
// always had; a walked GIF may be as long as the type allows.
const uint64_t gif_trailer_window = 1048576;

const uint32_t png_ihdr_length = 13;

const uint8_t gif_extension = 0x21;
const uint8_t gif_image = 0x2C;
const uint8_t gif_trailer = 0x3B;

// A frame header: SOF0 to SOF15 but for DHT (C4), JPG (C8) and DAC (CC).
bool jpeg_frame(uint8_t code)
{
    return code >= 0xC0 && code <= 0xCF && code != jpeg_dht && code != 0xC8 && code != 0xCC;
}

bool jpeg_app(uint8_t code)
{
    return code >= 0xE0 && code <= 0xEF;
}

// A marker that can follow the start of image: tables, a frame header, a
// restart interval, a comment or an application segment. Encoders and tools
// that strip metadata write DQT first; cameras APP1; many others APP0.
bool jpeg_opener(uint8_t code)
{
    return code == jpeg_dqt || code == jpeg_dht || jpeg_frame(code) || code == jpeg_dri || code == jpeg_com ||
           jpeg_app(code);
}

// A marker with a length field that may come before the first scan.
bool jpeg_segment(uint8_t code)
{
    return jpeg_opener(code) || code == 0xCC || code == jpeg_sos || code == 0xDC || code == 0xDE ||
           code == 0xDF || (code >= 0xF0 && code <= 0xFD);
}

// An image an MPF index lists, in buffer indices.
struct listed_image {
    uint64_t start = 0;
    uint64_t end = 0;
};

// The fields of an MPF segment's TIFF-style header, in its byte order.
struct mpf_reader {
    const byte_view& b;
    bool little;
    bool ok = true;

    uint32_t u16(uint64_t at) { return little ? le16(b, at, &ok) : be16(b, at, &ok); }
    uint32_t u32(uint64_t at) { return little ? le32(b, at, &ok) : be32(b, at, &ok); }
};

// The further images that the MPF segment at `segment` (its FF) lists; the
// first image, this one, has offset 0. The images' offsets count from the
// segment's TIFF-style header. Fields outside the segment list nothing.
std::vector<listed_image> mpf_images(const byte_view& b, uint64_t segment, uint64_t length)
{
    const uint64_t header = segment + 8;  // past FF E2, the length and "MPF\0"
    const uint64_t segment_end = segment + 2 + length;
    if (length < 16 || !bytes_equal(b, segment + 4, std::string_view("MPF\0", 4)))
        return {};
    const bool little = bytes_equal(b, header, "II*");
    if (!little && !bytes_equal(b, header, std::string_view("MM\0*", 4)))
        return {};
    mpf_reader r{b, little};
    const uint64_t index = header + r.u32(header + 4);
    const uint64_t fields = r.u16(index);
    std::vector<listed_image> images;
    for (uint64_t i = 0; i < fields && i < mpf_max_index_fields && r.ok; ++i) {
        const uint64_t field = index + 2 + 12 * i;
        if (field + 12 > segment_end)
            return {};
        if (r.u16(field) != mpf_entry_tag)
            continue;
        const uint64_t count = r.u32(field + 4) / mpf_entry_size;
        const uint64_t entries = header + r.u32(field + 8);
        if (count > mpf_max_images || entries + count * mpf_entry_size > segment_end)
            return {};
        for (uint64_t k = 0; k < count; ++k) {
            const uint64_t size = r.u32(entries + mpf_entry_size * k + 4);
            const uint64_t offset = r.u32(entries + mpf_entry_size * k + 8);
            if (offset != 0 && size != 0)
                images.push_back({header + offset, header + offset + size});
        }
        break;
    }
    return r.ok ? images : std::vector<listed_image>{};
}

// Where the scan of the JPEG at `at` starts: past its segments, at the
// start-of-scan marker; `at` itself when they do not walk to one within
// `end`.
uint64_t jpeg_scan_start(const byte_view& b, uint64_t at, uint64_t end)
{
    bool ok = true;
    uint64_t q = at + 2;
    while (q + 4 <= end) {
        while (q + 1 < end && byte_at(b, q + 1, &ok) == jpeg_marker)
            ++q;
        if (byte_at(b, q, &ok) != jpeg_marker || !ok)
            return at;
        if (byte_at(b, q + 1, &ok) == jpeg_sos)
            return q;
        q += 2 + be16(b, q + 2, &ok);
    }
    return at;
}

// What the segments before the first scan held.
struct jpeg_walk {
    bool quantization = false;
    bool huffman = false;
    bool frame = false;
    std::vector<listed_image> images;  // further images an MPF segment lists

    void note(uint8_t code)
    {
        quantization = quantization || code == jpeg_dqt;
        huffman = huffman || code == jpeg_dht;
        frame = frame || jpeg_frame(code);
    }
};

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

// The IHDR chunk that must open a PNG: 13 bytes, its CRC right, a size
// from 1 to 2^31 - 1 each way, and a bit depth its colour type allows.
bool png_header_valid(const byte_view& b, uint64_t p)
{
    bool ok = true;
    const uint32_t length = be32(b, p + 8, &ok);
    const uint32_t width = be32(b, p + 16, &ok);
    const uint32_t height = be32(b, p + 20, &ok);
    const uint8_t depth = byte_at(b, p + 24, &ok);
    const uint8_t colour = byte_at(b, p + 25, &ok);
    const uint8_t compression = byte_at(b, p + 26, &ok);
    const uint8_t filter = byte_at(b, p + 27, &ok);
    const uint8_t interlace = byte_at(b, p + 28, &ok);
    const uint32_t crc = be32(b, p + 29, &ok);
    const uint32_t computed = crc32_at(b, p + 12, 4 + png_ihdr_length, &ok);
    if (!ok || length != png_ihdr_length || !bytes_equal(b, p + 12, "IHDR") || crc != computed)
        return false;
    if (width < 1 || width > 0x7FFFFFFFu || height < 1 || height > 0x7FFFFFFFu)
        return false;
    if (compression != 0 || filter != 0 || interlace > 1)
        return false;
    switch (colour) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;  // grey
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;                 // palette
    case 2:                                                                              // RGB
    case 4:                                                                              // grey and alpha
    case 6: return depth == 8 || depth == 16;                                            // RGBA
    default: return false;
    }
}

// The fields of a bitmap's file and information headers that must agree.
struct bmp_header {
    uint64_t pixel_offset = 0;
    uint64_t info_size = 0;
    int64_t width = 0;
    int64_t height = 0;  // negative: rows top-down
    uint32_t planes = 0;
    uint32_t bit_count = 0;
    uint32_t compression = 0;

    // Why the fields do not describe a picture in a file of `size` bytes,
    // or none when they do.
    const char* fault(uint64_t size) const
    {
        if (planes != 1)
            return "plane count not 1";
        if (!(bit_count == 1 || bit_count == 4 || bit_count == 8 || bit_count == 16 || bit_count == 24 ||
              bit_count == 32))
            return "bit count not a known one";
        if (width < 1 || height == 0 || height < -0x7FFFFFFF)
            return "width or height out of range";
        const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
        const bool known = uncompressed || (compression == 1 && bit_count == 8) ||
                           (compression == 2 && bit_count == 4) || compression == 4 || compression == 5;
        if (!known)
            return "compression not a known one for the bit count";
        if (pixel_offset < 14 + info_size || pixel_offset >= size)
            return "pixel data offset outside the file";
        if (uncompressed) {
            const uint64_t row = (static_cast<uint64_t>(width) * bit_count + 31) / 32 * 4;
            const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
            // Both factors are below 2^37 and 2^31: the product cannot overflow.
            if (row * rows > size - pixel_offset)
                return "file size does not hold the rows";
        }
        return nullptr;
    }
};

// The headers as written: the OS/2 core header (12 bytes) has 16-bit
// sizes; the Windows headers (40 bytes and their longer versions) 32-bit
// ones. Clears `ok` for an information header size of neither kind.
bmp_header read_bmp_header(const byte_view& b, uint64_t p, bool* ok)
{
    bmp_header h;
    h.pixel_offset = le32(b, p + 10, ok);
    h.info_size = le32(b, p + 14, ok);
    if (h.info_size == 12) {
        h.width = le16(b, p + 18, ok);
        h.height = le16(b, p + 20, ok);
        h.planes = le16(b, p + 22, ok);
        h.bit_count = le16(b, p + 24, ok);
        return h;
    }
    for (uint64_t known : {40, 52, 56, 64, 108, 124})
        if (h.info_size == known) {
            h.width = static_cast<int32_t>(le32(b, p + 18, ok));
            h.height = static_cast<int32_t>(le32(b, p + 22, ok));
            h.planes = le16(b, p + 26, ok);
            h.bit_count = le16(b, p + 28, ok);
            h.compression = le32(b, p + 30, ok);
            return h;
        }
    *ok = false;
    return h;
}

} // namespace

extract_result extract_jpeg(const extract_call& call)
{
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    if (call.rest < 128)
        return miss(call, no_resume, "fewer than 128 bytes after the header");
    bool ok = true;
    if (!jpeg_opener(byte_at(b, p + 3, &ok)))
        return miss(call, p + 3, "no marker that can open a JPEG after the start marker");

    // Step over every segment by its length up to the start of scan, so an
    // FF D9 inside one (the end of an Exif thumbnail) is never taken for the
    // picture's end.
    jpeg_walk walk;
    uint64_t q = p + 2;  // the next marker's FF
    for (;;) {
        // Any number of fill bytes FF may come before a marker's code.
        while (byte_at(b, q + 1, &ok) == jpeg_marker && ok && q + 1 - p < call.rest)
            ++q;
        if ((q - p) + 4 > call.rest)
            return past_data(call, (q - p) + 4, p + 3, "next marker lies past the data");
        if (byte_at(b, q, &ok) != jpeg_marker)
            return miss(call, p + 3, "a segment is not followed by a marker");
        const uint8_t code = byte_at(b, q + 1, &ok);
        if (!jpeg_segment(code))
            return miss(call, p + 3, "a marker without a segment before the start of scan");
        const uint64_t length = be16(b, q + 2, &ok);
        if (length < 2)
            return miss(call, p + 3, "segment length below 2");
        if ((q - p) + 2 + length > call.rest)
            return past_data(call, (q - p) + 2 + length, p + 3, "segment runs past the data");
        if (code == jpeg_sos)
            break;
        walk.note(code);
        if (code == jpeg_app2 && walk.images.empty())
            walk.images = mpf_images(b, q, length);
        q += 2 + length;
    }
    if (!walk.quantization || !walk.huffman || !walk.frame)
        return miss(call, p + 3, "no quantization table, Huffman table and frame header before the scan");

    // The search for the end marker is remembered across hits: headers
    // every block over zeroed space search the same bytes once, not once
    // each, and a window without the marker needs no second-chance read.
    const uint64_t o = q - p;
    const uint64_t window = call.entry.max_size > o ? call.entry.max_size - o : 0;
    const marker_find end_marker = find_marker(call, call.entry.footer, q, window, call.entry.case_sensitive);
    std::optional<uint64_t> f = end_marker.at;
    const uint64_t hit = call.absolute(p);
    const bool source_holds_max = call.rest >= call.entry.max_size ||
                                  (call.source_end > hit && call.source_end - hit >= call.entry.max_size);
    if (!f && !end_marker.whole && wants_second_chance(call, call.entry.max_size))
        return miss(call, no_resume, "no end marker FF D9 in the data");
    if (!f && end_marker.whole && call.source && source_holds_max) {
        // A picture larger than the search's bound (a high-resolution
        // camera's): its scan data is walked on the source to its end.
        const walk_result walked = walk_file(call, 0, walk_jpeg);
        if (!walked)
            return miss(call, p + 3, "no end marker FF D9 within reach");
        declare_own_part(call, p, q);
        for (const listed_image& image : walk.images)
            declare_own_part(call, image.start, image.start + 1);
        return found(p, walked.length, p + walked.length);
    }
    if (!f)
        return miss(call, end_marker.whole ? extract_result(p + 3) : extract_result(no_resume),
                    "no end marker FF D9 within reach");
    uint64_t end = *f + 2;
    // The segments (an Exif thumbnail among them) are the picture's own.
    declare_own_part(call, p, q);

    // A camera's large preview, which the MPF segment lists, follows the
    // first image's end marker and is part of the file. Each listed image
    // must start there or later and open as a JPEG.
    uint64_t images_end = end;
    for (const listed_image& image : walk.images)
        images_end = std::max(images_end, image.end);
    if (images_end > end && images_end - p <= call.entry.max_size) {
        if (images_end - p > call.rest && wants_second_chance(call, images_end - p))
            return miss(call, no_resume, "listed images run past the data");
        const uint64_t data_end = p + call.rest;
        bool listed = images_end <= data_end;
        for (const listed_image& image : walk.images)
            listed = listed && image.start >= end && bytes_equal(b, image.start, "\xFF\xD8\xFF");
        if (listed) {
            for (const listed_image& image : walk.images)
                declare_own_part(call, image.start, std::max(image.start + 1, jpeg_scan_start(b, image.start, image.end)));
            end = images_end;
        }
    }
    return found(p, end - p, end);
}

// The picture ends at its trailer, found by walking its blocks: the first
// 00 3B in the bytes can lie inside the image data and would cut the picture
// short. A GIF whose walk runs on past the data or the type's maximum is not
// reported cut; only bytes the walk cannot read as GIF blocks fall back to
// the first 00 3B.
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
        return found(p, at + 1 - p, at + 1);
    }
    if (walk == gif_walk::past_data)
        return past_data(call, at + 1 - p, p + 4, "blocks run past the data");

    const marker_find f = find_marker(call, call.entry.footer, p + 6, gif_trailer_window, call.entry.case_sensitive);
    if (!f.at)
        return f.whole ? miss(call, p + 4, "no trailer 00 3B within reach")
                       : past_data(call, 6 + gif_trailer_window, p + 4, "no trailer 00 3B within reach");
    return found(p, *f.at + 2 - p, *f.at + 2);
}

extract_result extract_png(const extract_call& call)
{
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    const uint64_t rest = call.rest;
    if (rest < 100)
        return miss(call, no_resume, "fewer than 100 bytes after the header");
    if (!png_header_valid(b, p))
        return miss(call, p + 8, "IHDR chunk not valid");

    // Each chunk: 4-byte length, 4-byte type, data, 4-byte CRC.
    bool ok = true;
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
            return found(p, t, p + t);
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
    const uint64_t size = le32(b, p + 2, &ok);
    if (size <= 100 || size > call.entry.max_size)
        return miss(call, p + 2, "file size not above 100 or above the maximum");
    const bmp_header header = read_bmp_header(b, p, &ok);
    if (!ok)
        return miss(call, p + 2, "information header size not a known one");
    if (const char* fault = header.fault(size))
        return miss(call, p + 2, fault);
    if (size > call.rest)
        return miss(call, no_resume, "file runs past the data");
    return found(p, size, p + size);
}
