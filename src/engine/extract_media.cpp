// MPEG-1 and MPEG-2 program streams (ISO/IEC 11172-1 and 13818-1 packs) and
// MPEG video elementary streams (11172-2, 13818-2). The other media formats
// are measured by their structure walkers (extract_walk.cpp).
#include <algorithm>

#include "engine/extract.h"
#include "engine/walk_source.h"

namespace {

const uint8_t mpeg_system_header = 0xBB;
const uint8_t mpeg_pack = 0xBA;
const uint8_t mpeg_end = 0xB9;
const uint8_t mpeg_sequence = 0xB3;
const uint8_t mpeg_sequence_end = 0xB7;
const uint8_t mpeg_picture = 0x00;
const uint8_t mpeg_last_slice = 0xAF;
const uint8_t mpeg_user_data = 0xB2;
const uint8_t mpeg_extension = 0xB5;
const uint8_t mpeg_group = 0xB8;
const uint64_t mpeg_min_length = 1024;
// A program stream without an end code is taken from this many packs on:
// the shortest clips the common muxers write hold dozens, a stray pack
// header with a packet after it one.
const uint64_t mpeg_min_packs = 3;
// Zero bytes a muxer may leave between packs (VCD sectors, which are 2324
// bytes, are filled up with zeros).
const uint64_t mpeg_max_zero_run = 2324;
// The longest run of slice data searched for the next start code: far more
// than one slice of a picture holds.
const uint64_t mpeg_max_start_code_gap = 1048576;

bool has_start_code(const byte_view& b, uint64_t at)
{
    return bytes_equal(b, at, std::string_view("\0\0\x01", 3));
}

// The length of the pack header at `at` (MPEG-1: 12 bytes; MPEG-2: 14 and
// its stuffing), or 0 when the marker bits say it is none.
uint64_t pack_header_length(const byte_view& b, uint64_t at)
{
    bool ok = true;
    if (!has_start_code(b, at) || byte_at(b, at + 3, &ok) != mpeg_pack)
        return 0;
    const uint8_t first = byte_at(b, at + 4, &ok);
    if ((first & 0xF1) == 0x21) {
        const bool markers = (byte_at(b, at + 6, &ok) & 0x01) && (byte_at(b, at + 8, &ok) & 0x01) &&
                             (byte_at(b, at + 9, &ok) & 0x80) && (byte_at(b, at + 11, &ok) & 0x01);
        return ok && markers ? 12 : 0;
    }
    if ((first & 0xC4) == 0x44) {
        const bool markers = (byte_at(b, at + 6, &ok) & 0x04) && (byte_at(b, at + 8, &ok) & 0x04) &&
                             (byte_at(b, at + 9, &ok) & 0x01) && (byte_at(b, at + 12, &ok) & 0x03) == 0x03;
        const uint64_t stuffing = byte_at(b, at + 13, &ok) & 0x07;
        return ok && markers ? 14 + stuffing : 0;
    }
    return 0;
}

// A system header or a packet of any stream: 00 00 01, a code from BB on, a
// 16-bit length.
bool packet_at(const byte_view& b, uint64_t at)
{
    bool ok = true;
    return has_start_code(b, at) && byte_at(b, at + 3, &ok) >= mpeg_system_header && ok;
}

// The start code after `from` once zero bytes are passed over, or none when
// something else comes first. The zeros of the start code's own prefix may
// be among them. `data_ended` tells that the zeros ran to the data's end.
std::optional<uint64_t> after_zeros(const byte_view& b, uint64_t from, uint64_t data_end, bool* data_ended)
{
    uint64_t at = from;
    while (at < data_end && at - from < mpeg_max_zero_run + 2 && b.has(at, 1) && b.bytes[at] == 0)
        ++at;
    *data_ended = at + 2 > data_end;
    if (at >= from + 2 && at + 2 <= data_end && b.has(at, 2) && b.bytes[at] == 0x01)
        return at - 2;
    return std::nullopt;
}

} // namespace

namespace {

// The pack header's length at `at` on a walked source, as pack_header_length.
uint64_t walked_pack_header_length(field_reader& r, uint64_t at)
{
    if (!r.equals(at, std::string_view("\0\0\x01\xBA", 4)))
        return 0;
    const uint8_t first = r.u8(at + 4);
    if ((first & 0xF1) == 0x21)
        return (r.u8(at + 6) & 0x01) && (r.u8(at + 8) & 0x01) && (r.u8(at + 9) & 0x80) && (r.u8(at + 11) & 0x01) &&
                       r.ok
                   ? 12
                   : 0;
    if ((first & 0xC4) == 0x44) {
        const bool markers = (r.u8(at + 6) & 0x04) && (r.u8(at + 8) & 0x04) && (r.u8(at + 9) & 0x01) &&
                             (r.u8(at + 12) & 0x03) == 0x03;
        const uint64_t stuffing = r.u8(at + 13) & 0x07;
        return r.ok && markers ? 14 + stuffing : 0;
    }
    return 0;
}

bool walked_packet_at(field_reader& r, uint64_t at)
{
    return r.equals(at, std::string_view("\0\0\x01", 3)) && r.u8(at + 3) >= mpeg_system_header && r.ok;
}

// A program stream's packs from the pack at `from` on, read on the source
// by the same rules as the loop in extract_program_stream: the stream's end
// (the end code, or behind its last complete pack that no further pack of
// its own follows). A stream of more packs than any file holds is no find.
walk_result walk_packs(walk_source& source, uint64_t from)
{
    const uint64_t max_packs = uint64_t{1} << 26;
    field_reader r(source);
    uint64_t pack = from;
    uint64_t end = from;
    for (uint64_t n = 0; n < max_packs; ++n) {
        const uint64_t header = walked_pack_header_length(r, pack);
        if (header == 0)
            break;
        uint64_t q = pack + header;
        bool complete = true;
        while (walked_packet_at(r, q)) {
            q += 6 + r.be16(q + 4);
            if (!r.ok || q > source.size()) {
                complete = false;
                break;
            }
        }
        if (!complete)
            break;
        end = q;
        uint64_t at = q;
        while (at - q < mpeg_max_zero_run + 2 && r.has(at, 1) && r.u8(at) == 0)
            ++at;
        if (at < q + 2 || !r.equals(at, std::string_view("\x01", 1)))
            break;
        const uint64_t next = at - 2;
        const uint8_t code = r.u8(next + 3);
        if (code == mpeg_end)
            return walk_found(next + 4, "mpg");
        const uint64_t next_header = code == mpeg_pack ? walked_pack_header_length(r, next) : 0;
        if (next_header == 0)
            break;
        if (next > q && walked_packet_at(r, next + next_header) && r.u8(next + next_header + 3) == mpeg_system_header)
            break;  // zeros, then another stream
        pack = next;
    }
    return end > from ? walk_found(end, "mpg") : walk_miss("no whole pack");
}

// A program stream: packs, each a pack header and the packets after it,
// read by their length fields. Without an end code the stream ends after
// its last complete pack that no further pack follows; a pack that opens a
// new stream (with a system header) after zero bytes is another file's.
extract_result extract_program_stream(const extract_call& call)
{
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    const uint64_t data_end = p + call.rest;
    const uint64_t reach = p + std::min(call.rest, call.entry.max_size);
    const uint64_t first = pack_header_length(b, p);
    bool ok = true;
    if (first == 0)
        return miss(call, p + 4, "pack header marker bits not set");
    if (!packet_at(b, p + first) || byte_at(b, p + first + 3, &ok) != mpeg_system_header)
        return miss(call, p + 4, "no system header after the pack header");

    uint64_t pack = p;
    uint64_t packs = 0;
    uint64_t end = p;  // behind the last complete pack
    bool end_code = false;
    for (;;) {
        uint64_t q = pack + pack_header_length(b, pack);
        bool complete = true;
        while (q + 6 <= reach && packet_at(b, q)) {
            q += 6 + be16(b, q + 4, &ok);
            if (q > reach) {
                complete = false;
                break;
            }
        }
        if (!complete || q + 4 > reach) {
            if (wants_second_chance(call, q + 4 - p))
                return miss(call, no_resume, "packet runs past the data");
            if (reach - p == call.entry.max_size && call.source) {
                // The packs go on past the bound of the read: the rest of
                // the stream is walked on the source.
                const uint64_t from = pack - p;
                const walk_result rest =
                    walk_file(call, 0, [from](walk_source& source) { return walk_packs(source, from); });
                if (rest)
                    return found(p, rest.length, p + rest.length);
            }
            if (complete)
                ++packs, end = q;  // the source ends with this pack
            break;
        }
        ++packs;
        end = q;
        bool data_ended = false;
        std::optional<uint64_t> next = after_zeros(b, q, data_end, &data_ended);
        if (!next) {
            if (data_ended && wants_second_chance(call, q + mpeg_max_zero_run + 4 - p))
                return miss(call, no_resume, "the data ends before the next start code");
            break;
        }
        const uint8_t code = byte_at(b, *next + 3, &ok);
        if (code == mpeg_end) {
            end = *next + 4;
            end_code = true;
            break;
        }
        const uint64_t header = code == mpeg_pack ? pack_header_length(b, *next) : 0;
        if (header == 0)
            break;
        const bool opens_stream = packet_at(b, *next + header) && byte_at(b, *next + header + 3, &ok) ==
                                                                    mpeg_system_header;
        if (*next > q && opens_stream)
            break;  // zeros, then another stream
        // A stream repeats its system header now and then; such a pack is
        // this stream's own, not another one's start.
        if (opens_stream)
            declare_own_part(call, *next, *next + 1);
        pack = *next;
    }

    if (!end_code && packs < mpeg_min_packs)
        return miss(call, p + 4, "fewer than 3 packs and no end code");
    const uint64_t length = end - p;
    if (length < mpeg_min_length)
        return miss(call, p + 4, "stream shorter than 1024 bytes");
    return found(p, length, end);
}

// The sequence header's fields that must hold: a picture size, a known
// aspect ratio and frame rate code, and its marker bit.
bool sequence_header_valid(const byte_view& b, uint64_t p)
{
    bool ok = true;
    const uint32_t sizes = be32(b, p + 4, &ok) >> 8;
    const uint8_t rates = byte_at(b, p + 7, &ok);
    const uint8_t marker = byte_at(b, p + 10, &ok);
    const uint32_t width = sizes >> 12;
    const uint32_t height = sizes & 0xFFF;
    return ok && width > 0 && height > 0 && (rates >> 4) != 0 && (rates >> 4) != 15 && (rates & 0x0F) >= 1 &&
           (rates & 0x0F) <= 8 && (marker & 0x20);
}

// A video elementary stream: a sequence header, then pictures of slices,
// found by their start codes. It ends with the sequence end code, or
// without one after the last picture that a further picture, group or
// sequence header shows complete.
extract_result extract_video_stream(const extract_call& call)
{
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    const uint64_t reach = p + std::min(call.rest, call.entry.max_size);
    if (!sequence_header_valid(b, p))
        return miss(call, p + 4, "sequence header not valid");
    bool ok = true;
    bool mpeg2 = false;  // a sequence extension follows the sequence header

    const search_pattern& start_code = call.entry.markers[0];
    uint64_t complete_end = p;  // behind the last complete picture
    uint64_t pictures = 0;
    uint64_t pictures_at_sequence = 0;  // when the last sequence header came
    bool in_picture = false;
    std::optional<uint64_t> end;
    uint64_t from = p + 4;
    for (;;) {
        const uint64_t window = std::min(reach - std::min(reach, from), mpeg_max_start_code_gap);
        std::optional<uint64_t> s = find_marker(call, start_code, from, window).at;
        if (!s || *s + 4 > reach) {
            if (from + window >= reach && wants_second_chance(call, reach - p + 1))
                return miss(call, no_resume, "the data ends inside the stream");
            break;
        }
        const uint8_t code = byte_at(b, *s + 3, &ok);
        if (from == p + 4)
            mpeg2 = code == mpeg_extension;
        const bool ends_picture = code == mpeg_picture || code == mpeg_sequence || code == mpeg_group ||
                                  code == mpeg_sequence_end;
        if (in_picture && ends_picture) {
            complete_end = *s;
            ++pictures;
            in_picture = false;
        }
        if (code == mpeg_sequence_end) {
            end = *s + 4;
            break;
        }
        if (code == mpeg_sequence) {
            // Headers repeated with no picture between them are no stream:
            // walking on through them would make every one of them walk
            // the rest.
            if (pictures == pictures_at_sequence)
                break;
            pictures_at_sequence = pictures;
            declare_own_part(call, *s, *s + 1);  // a repeated sequence header is this stream's own
        }
        if (code == mpeg_picture)
            in_picture = true;
        else if (code >= 0x01 && code <= mpeg_last_slice && !in_picture)
            break;  // a slice outside a picture: not this stream
        else if (code > mpeg_last_slice && !ends_picture && code != mpeg_user_data && code != mpeg_extension)
            break;
        from = *s + 4;
    }
    if (pictures == 0)
        return miss(call, p + 4, "no complete picture");
    const uint64_t stop = end ? *end : complete_end;
    if (stop - p < mpeg_min_length)
        return miss(call, p + 4, "stream shorter than 1024 bytes");
    return found(p, stop - p, stop, mpeg2 ? "m2v" : "m1v");
}

} // namespace

extract_result extract_mpeg(const extract_call& call)
{
    bool ok = true;
    if (byte_at(call.buffer, call.p + 3, &ok) == mpeg_sequence)
        return extract_video_stream(call);
    return extract_program_stream(call);
}
