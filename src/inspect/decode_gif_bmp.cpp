// The GIF and BMP checks, by their own structure.
//
// GIF (as GIF89a lays it out): header, logical screen and its colour table,
// then extensions and images up to the trailer; each image's LZW codes are
// decoded as far as telling that every code is one the decoder can know
// and that they give the image's pixels, without producing them.
//
// BMP (the Windows bitmap headers: BITMAPCOREHEADER, BITMAPINFOHEADER and
// its later versions): the headers must be sane, and the pixel data must
// fit in the find, RLE data must end in its end-of-bitmap mark inside the
// picture. Uncompressed pixels have no check to fail, so a hole of zeros
// there cannot be told from black.
#include <array>
#include <cstring>

#include "inspect/decode_formats.h"

namespace {

// ---- GIF ----

struct gif_walk {
    explicit gif_walk(find_content& bytes) : reader(bytes) {}
    // One reader serves the whole walk, so check_lzw and the percent helpers see the same
    // position.
    piece_reader reader;
    bool first_image = true;
    bool rows_known = false;  // the first image, not interlaced, is being decoded
    // Pixels the current image's codes have given so far, measured against pixels, its width times
    // height.
    uint64_t pixels_done = 0;
    uint64_t pixels = 0;
    // Never zero, as gif_percent divides by it; check_gif sets it to 1 for an image of zero width.
    uint64_t width = 1;
    uint64_t image_start = 0;
};

int gif_percent(const gif_walk& walk, uint64_t at)
{
    // Percent of whole rows: with width 100 and 5000 pixels, 2550 pixels done give 25 of 50 rows,
    // 50%. Otherwise it is the byte position against the find's length.
    if (walk.rows_known)
        return percent_of(walk.pixels_done / walk.width, walk.pixels / walk.width);
    return percent_of(at, walk.reader.length());
}

decode_result gif_stops(const gif_walk& walk, const char* detail)
{
    // Data that runs out is dated at the find's end, since that is where it stopped.
    const uint64_t at = walk.reader.length();
    return damaged_at(at, gif_percent(walk, at), true, detail);
}

decode_result gif_corrupt(const gif_walk& walk, uint64_t at, const char* detail)
{
    return damaged_at(at, gif_percent(walk, at), false, detail);
}

// Skips a run of data sub-blocks up to its terminator; false at the find's end.
bool skip_sub_blocks(piece_reader& reader)
{
    for (;;) {
        // Each sub-block starts with its size byte, 1..255; a size of 0 ends the run.
        int size = reader.byte();
        if (size < 0)
            return false;
        if (size == 0)
            return true;
        if (!reader.skip(static_cast<uint64_t>(size)))
            return false;
    }
}

// The LZW codes of one image. Only each code's string length is kept: that
// is enough to count the pixels a code gives.
decode_result check_lzw(gif_walk& walk, int minimum_size, bool* done)
{
    *done = false;
    piece_reader& reader = walk.reader;
    // A minimum size above 11 would start codes past 12 bits; the position less one dates the
    // trouble at the size byte just read.
    if (minimum_size < 2 || minimum_size > 11)
        return gif_corrupt(walk, reader.position() - 1, "LZW code size out of range");
    // With minimum size 8: clear is 256, end 257, the first new entry 258, and codes start 9 bits
    // wide.
    const uint32_t clear = 1u << minimum_size;
    const uint32_t end = clear + 1;
    // Lengths of the table's entries; codes below clear stand for one pixel each and are not
    // stored.
    std::array<uint16_t, 4096> lengths{};
    uint32_t next = end + 1;
    int code_size = minimum_size + 1;
    int32_t previous = -1;
    uint32_t bits = 0;
    int bit_count = 0;
    bool ended = false;
    for (;;) {
        const uint64_t block_at = reader.position();
        int size = reader.byte();
        if (size < 0)
            return gif_stops(walk, "the image data ends early");
        if (size == 0)
            break;
        uint8_t block[255];
        if (reader.get(block, static_cast<size_t>(size)) != static_cast<size_t>(size))
            return gif_stops(walk, "the image data ends early");
        for (int i = 0; i < size && !ended; ++i) {
            // Bits are packed least significant first, so each new byte goes above those still
            // unused.
            bits |= static_cast<uint32_t>(block[i]) << bit_count;
            bit_count += 8;
            while (bit_count >= code_size && !ended) {
                const uint32_t code = bits & ((1u << code_size) - 1);
                bits >>= code_size;
                bit_count -= code_size;
                if (code == clear) {
                    next = end + 1;
                    code_size = minimum_size + 1;
                    previous = -1;
                    continue;
                }
                if (code == end) {
                    ended = true;
                    break;
                }
                uint32_t length;
                // A code is known when it is a literal, an entry already made, or the one about to
                // be made from the previous code (one pixel longer than it). Anything else,
                // including that next code straight after a clear, has no meaning.
                if (code < clear) {
                    length = 1;
                } else if (code < next && code > end) {
                    length = lengths[code];
                } else if (code == next && previous >= 0) {
                    length = (previous < static_cast<int32_t>(clear) ? 1u : lengths[previous]) + 1;
                } else {
                    // Dated by the byte that completed the code: its bits are
                    // among the bad ones.
                    return gif_corrupt(walk, block_at + 1 + static_cast<uint64_t>(i), "an LZW code the decoder cannot know");
                }
                // Each code after the first since a clear adds an entry one pixel longer than the
                // previous code's; once 4096 entries exist no more are made and the width stays at
                // 12 bits until a clear.
                if (previous >= 0 && next < 4096) {
                    lengths[next] = static_cast<uint16_t>(
                        std::min<uint32_t>((previous < static_cast<int32_t>(clear) ? 1u : lengths[previous]) + 1, 4096));
                    ++next;
                    // The width grows when the next entry no longer fits: at 512 entries codes go
                    // from 9 to 10 bits.
                    if (next == (1u << code_size) && code_size < 12)
                        ++code_size;
                }
                previous = static_cast<int32_t>(code);
                walk.pixels_done += length;
                // Up to 4096 pixels beyond the image are let pass before the codes count as
                // corrupt.
                if (walk.pixels_done > walk.pixels + 4096)
                    return gif_corrupt(walk, block_at + 1 + static_cast<uint64_t>(i), "more pixels than the image holds");
            }
        }
        // After the end code, the rest of the image's sub-blocks are passed over up to their
        // terminator.
        if (ended && !skip_sub_blocks(reader))
            return gif_stops(walk, "the image data ends early");
        if (ended)
            break;
    }
    // The data may also reach its terminator without an end code; then only the pixel count
    // decides.
    if (walk.pixels_done < walk.pixels)
        return gif_corrupt(walk, reader.position(), "fewer pixels than the image holds");
    *done = true;
    return {};
}

} // namespace

decode_result check_gif(find_content& bytes)
{
    gif_walk walk(bytes);
    piece_reader& reader = walk.reader;
    // Six bytes of signature and seven of the logical screen descriptor; the signature is not
    // looked at here.
    uint8_t screen[13];
    if (reader.get(screen, sizeof screen) != sizeof screen)
        return gif_stops(walk, "the header ends early");
    // Bit 0x80 of the packed byte marks a global colour table of 3 × 2^(n+1) bytes, n its low
    // three bits: n = 7 gives 768.
    if (screen[10] & 0x80 && !reader.skip(3u << ((screen[10] & 7) + 1)))
        return gif_stops(walk, "the colour table ends early");
    for (int blocks = 0;; ++blocks) {
        const uint64_t at = reader.position();
        const int introducer = reader.byte();
        if (introducer < 0)
            return gif_stops(walk, "the file ends before its trailer");
        // 0x3B is the trailer, 0x21 an extension (a label byte, then sub-blocks), 0x2C an image
        // descriptor.
        if (introducer == 0x3B) {
            decode_result intact;
            intact.state = decode_state::intact;
            return intact;
        }
        if (introducer == 0x21) {
            if (reader.byte() < 0 || !skip_sub_blocks(reader))
                return gif_stops(walk, "an extension ends early");
            continue;
        }
        if (introducer != 0x2C)
            return gif_corrupt(walk, at, "a block that is neither an image, an extension nor the trailer");
        uint8_t image[9];
        if (reader.get(image, sizeof image) != sizeof image)
            return gif_stops(walk, "an image header ends early");
        // The descriptor's left and top come first; width and height are little-endian at its
        // bytes 4..7, and its packed byte at 8 holds the local colour table flag and, at 0x40,
        // interlacing.
        const uint64_t width = image[4] | image[5] << 8;
        const uint64_t height = image[6] | image[7] << 8;
        if (image[8] & 0x80 && !reader.skip(3u << ((image[8] & 7) + 1)))
            return gif_stops(walk, "a colour table ends early");
        walk.pixels = width * height;
        walk.width = width ? width : 1;
        walk.pixels_done = 0;
        // Rows give the percent only for the first image stored in row order; interlaced rows come
        // out of order, and later frames are dated by bytes.
        walk.rows_known = walk.first_image && !(image[8] & 0x40) && width > 0;
        const int minimum_size = reader.byte();
        if (minimum_size < 0)
            return gif_stops(walk, "an image ends early");
        bool done = false;
        decode_result trouble = check_lzw(walk, minimum_size, &done);
        if (!done)
            return trouble;
        walk.first_image = false;
        walk.rows_known = false;
    }
}

namespace {

// ---- BMP ----

uint32_t le32_at(const uint8_t* b)
{
    // Little-endian, as every BMP header field is stored.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

uint16_t le16_at(const uint8_t* b)
{
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// An RLE8 or RLE4 stream from the reader's position, `width` by `height`.
decode_result check_rle(piece_reader& reader, uint64_t width, uint64_t height, bool four_bits)
{
    // x and y count pixels and rows in the order the stream lays them; the percent is rows reached
    // against height.
    uint64_t x = 0, y = 0;
    const uint64_t length = reader.length();
    auto percent = [&] { return percent_of(y, height); };
    for (;;) {
        const uint64_t at = reader.position();
        // Each step is a pair: a count above 0 is an encoded run of that many pixels; a count of 0
        // is an escape chosen by the value: 0 ends a row, 1 ends the bitmap, 2 moves by the next
        // two bytes, 3 and up start an absolute run.
        const int count = reader.byte();
        const int value = reader.byte();
        if (count < 0 || value < 0)
            return damaged_at(length, percent(), true, "the RLE data ends before its end mark");
        if (count > 0) {
            x += static_cast<uint64_t>(count);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            decode_result intact;
            intact.state = decode_state::intact;
            return intact;
        } else if (value == 2) {
            const int dx = reader.byte();
            const int dy = reader.byte();
            if (dx < 0 || dy < 0)
                return damaged_at(length, percent(), true, "the RLE data ends before its end mark");
            x += static_cast<uint64_t>(dx);
            y += static_cast<uint64_t>(dy);
        } else {
            // Absolute run: `value` pixels, padded to a 16-bit boundary.
            const uint64_t run_bytes = four_bits ? (static_cast<uint64_t>(value) + 1) / 2 : static_cast<uint64_t>(value);
            if (!reader.skip(run_bytes + (run_bytes & 1)))
                return damaged_at(length, percent(), true, "the RLE data ends before its end mark");
            x += static_cast<uint64_t>(value);
        }
        // Checked after every step and dated at the pair's start: only an end of row after the
        // last row may bring y to height, and that with x at 0.
        if (y > height || (y == height && x > 0) || x > width)
            return damaged_at(at, percent(), false, "RLE data outside the picture");
    }
}

} // namespace

decode_result check_bmp(find_content& bytes)
{
    piece_reader reader(bytes);
    const uint64_t length = bytes.length();
    // The 14-byte file header and the 4-byte size that begins the info header.
    uint8_t header[18];
    if (reader.get(header, sizeof header) != sizeof header)
        return damaged_at(length, 0, true, "the header ends early");
    const uint32_t pixel_offset = le32_at(header + 10);
    const uint32_t info_size = le32_at(header + 14);
    // 12 is the core header; 40 to 124 cover the info header and its later versions.
    if (info_size != 12 && (info_size < 40 || info_size > 124))
        return damaged_at(14, 0, false, "an unknown bitmap header size");
    uint8_t info[124] = {};
    // The rest of the info header, at most 120 bytes; the offsets below count from byte 18 of the
    // find.
    const size_t rest = info_size - 4;
    if (reader.get(info, rest) != rest)
        return damaged_at(length, 0, true, "the header ends early");
    int64_t width, height;
    uint16_t planes, bits;
    uint32_t compression = 0;
    // The core header has 16-bit unsigned width and height and no compression; the others have
    // signed 32-bit sizes, where a negative height is a picture stored top to bottom.
    if (info_size == 12) {
        width = le16_at(info);
        height = le16_at(info + 2);
        planes = le16_at(info + 4);
        bits = le16_at(info + 6);
    } else {
        width = static_cast<int32_t>(le32_at(info));
        height = static_cast<int32_t>(le32_at(info + 4));
        planes = le16_at(info + 8);
        bits = le16_at(info + 10);
        compression = le32_at(info + 12);
    }
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    const bool known_bits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // The pixels must start no earlier than the end of the headers; damage here is dated at byte
    // 14, where the info header starts.
    if (planes != 1 || !known_bits || width <= 0 || rows == 0 || pixel_offset < 14 + info_size)
        return damaged_at(14, 0, false, "the bitmap header makes no sense");
    if (static_cast<uint64_t>(width) * rows > decode_pixel_limit) {
        decode_result result;
        result.reason = "too large to check";
        return result;
    }
    // The headers are whole but the pixels lie past the end: nothing of the picture is there, 0%.
    if (pixel_offset > length)
        return damaged_at(length, 0, true, "the file ends before its pixels");
    const bool rle8 = compression == 1 && bits == 8;
    const bool rle4 = compression == 2 && bits == 4;
    if (rle8 || rle4) {
        // The reader stands at 14 plus info_size, no further than pixel_offset, which lies within
        // the find, so this skip stays inside it.
        reader.skip(pixel_offset - reader.position());
        return check_rle(reader, static_cast<uint64_t>(width), rows, rle4);
    }
    // Compressions 0, 3 and 6 store plain pixel rows; RLE with a bit depth it does not fit, and
    // any other compression, is left unchecked.
    if (compression != 0 && compression != 3 && compression != 6) {
        decode_result result;
        result.reason = "a bitmap compression the check does not know";
        return result;
    }
    // Each row is padded to a multiple of 4 bytes: 101 pixels at 24 bits are 2424 bits, rounded up
    // to 76 words, 304 bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t present = length - pixel_offset;
    // Only whole rows count: with 50 of 200 rows present the picture stops at 25%, dated at the
    // find's end; bytes beyond the last row are not looked at.
    if (present / stride < rows)
        return damaged_at(length, percent_of(present / stride, rows), true, "the pixel data ends early");
    decode_result intact;
    intact.state = decode_state::intact;
    return intact;
}
