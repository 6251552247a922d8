// Media extractors: RIFF (AVI and WAVE), ASF (the header object and the file
// properties object), QuickTime atom chains (and the "ftyp"-first layout of
// ISO base media files) and MPEG-1 program streams (ISO/IEC 11172-1 packs).
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "engine/extract.h"

namespace {

// Atom types a QuickTime chain may go on with after its first atom.
bool known_atom(const byte_view& b, uint64_t type)
{
    for (const char* known : {"free", "mdat", "wide", "PICT", "trak", "moov"})
        if (bytes_equal(b, type, known))
            return true;
    return bytes_equal(b, type, "mp3");
}

const uint8_t mpeg_system_header = 0xBB;
const uint8_t mpeg_last_stream = 0xEF;
const uint8_t mpeg_pack = 0xBA;
const uint8_t mpeg_end = 0xB9;
const uint64_t mpeg_window = 2048;
const uint64_t mpeg_max_packet = 51200;
const uint64_t mpeg_min_unended = mib;  // a stream without an end code is taken from this length on
const uint64_t mpeg_min_length = 1024;

bool mpeg_packet(uint8_t code)
{
    return code >= mpeg_system_header && code <= mpeg_last_stream;
}

} // namespace

extract_result extract_riff(const extract_call& call, std::string_view selector)
{
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    bool ok = true;
    int32_t size = static_cast<int32_t>(le32(b, p + 4, &ok));
    bool avi = bytes_equal(b, p + 8, "AVI");
    if (!avi && !bytes_equal(b, p + 8, "WAVE"))
        return miss(call, p + 4, "neither AVI nor WAVE");
    if (avi && !bytes_equal(b, p + 12, "LIST"))
        return miss(call, p + 4, "AVI without a LIST chunk at offset 12");
    if (size <= 0 || static_cast<uint64_t>(size) > call.entry.max_size)
        return miss(call, p + 4, "size not positive or above the maximum");
    uint64_t s = static_cast<uint64_t>(size);
    if (s > call.rest) {
        if (wants_second_chance(call, s))
            return miss(call, no_resume, "file runs past the data");
        return miss(call, p + 4, "file runs past the data");
    }

    const char* kind = avi ? "avi" : "wav";
    call.entry.name = kind;
    if (selector == kind || selector == "all")
        report_find(call.entry, call.state, s + 8, call.absolute(p));
    return p + s;
}

extract_result extract_asf(const extract_call& call)
{
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    if (call.rest < 70)
        return miss(call, no_resume, "fewer than 70 bytes after the header");
    bool ok = true;
    uint64_t header_size = le64(b, p + 16, &ok);
    int32_t objects = static_cast<int32_t>(le32(b, p + 24, &ok));
    uint8_t reserved = byte_at(b, p + 28, &ok);
    if (header_size == 0 || objects <= 0 || reserved != 1) {
        std::printf("WMV err num_header_objs=%d headerSize=%" PRIu64 "\n", objects, header_size);
        return miss(call, p + 30, "header object not valid");
    }

    uint64_t window = std::min(call.rest - 30, call.entry.max_size);
    std::optional<uint64_t> f = find_in_window(call.entry.footer, b, p + 30, window, call.entry.case_sensitive);
    if (!f)
        return miss(call, no_resume, "no file properties object within reach");
    uint64_t length = le32(b, *f + 40, &ok);  // low half of the file size
    if (length == 0 || length > call.entry.max_size || length > call.rest)
        return miss(call, no_resume, "file size 0, above the maximum or past the data");
    report_find(call.entry, call.state, length, call.absolute(p));
    return p + length;
}

// The hit is an atom type; the atom's 4-byte size lies just before it, and
// the find starts there.
extract_result extract_mov(const extract_call& call)
{
    type_entry& entry = call.entry;
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    const uint64_t max = entry.max_size;
    entry.name = "mov";
    if (p < 4) {
        // The size lies before this chunk; the second chance reads from 4
        // bytes before the hit. Before the source's first byte there is none.
        if (!call.second_chance && call.absolute(p) >= 4)
            return miss(call, no_resume, "atom size lies before the chunk");
        return miss(call, p + 4, "no atom size before the hit");
    }

    const uint64_t start = p - 4;
    const uint64_t reach = call.rest + 4;
    uint64_t a = start;
    uint64_t total = 0;
    bool mdat = false;
    for (;;) {
        bool ok = true;
        uint64_t size = be32(b, a, &ok);
        if (!ok || size == 0 || size > max)
            return miss(call, a + 8, "atom size 0 or above the maximum");
        total += size;
        if (total > reach) {
            if (reach < max)
                return miss(call, no_resume, "atom chain runs past the data");
            return miss(call, a + 8, "atom chain longer than the maximum size");
        }
        a += size;
        if (reach - (a - start) < 5) {
            // The chain may go on past the data: a second chance sees whether it does.
            if (wants_second_chance(call, a + 8 - p))
                return miss(call, no_resume, "atom chain reaches the end of the data");
            break;
        }
        if (bytes_equal(b, a + 4, "mdat"))
            mdat = true;
        if (!known_atom(b, a + 4))
            break;
    }
    if (!mdat)
        return miss(call, a, "no mdat atom in the chain");

    // A movie that starts with "ftyp" names its format by the major brand.
    if (bytes_equal(b, p, "ftyp") && !bytes_equal(b, p + 4, "qt  "))
        entry.name = "mp4";
    report_find(entry, call.state, a - start, call.absolute(start));
    return a;
}

// Packs and packets of an MPEG-1 system stream, each behind a 00 00 01 start
// code. The stream ends at its end code, or, without one, at the last pack
// start seen once that lies 1 MiB or more into the stream.
extract_result extract_mpeg(const extract_call& call)
{
    const byte_view& b = call.buffer;
    const uint64_t p = call.p;
    const uint64_t rest = call.rest;
    const uint64_t data_end = p + rest;
    const search_pattern& start_code = call.entry.markers[0];
    bool ok = true;
    if (byte_at(b, p + 15, &ok) != mpeg_system_header)
        return miss(call, p + 4, "no system header after the pack header");

    const uint64_t window = std::min(rest, mpeg_window);
    auto next_start_code = [&](uint64_t from) {
        return find_in_window(start_code, b, from, window, true);
    };
    int64_t total = 0;
    uint64_t last = p;  // the last restart position
    std::optional<uint64_t> end;
    std::optional<uint64_t> q = next_start_code(p);
    while (q && !end) {
        uint8_t code = byte_at(b, *q + 3, &ok);
        while (mpeg_packet(code)) {
            uint64_t length = be16(b, *q + 4, &ok);
            total += static_cast<int64_t>(length + (*q - p));
            if (length == 0 || (*q - p) + length > rest) {
                if (length == 0 || length > mpeg_max_packet)
                    return miss(call, last + 4, "packet length 0 or above 51,200");
                if (wants_second_chance(call, (*q - p) + length + 6) ||
                    total < static_cast<int64_t>(call.entry.max_size))
                    return miss(call, no_resume, "packet runs past the data");
                break;  // on with this packet's code, which ends the stream below
            }
            code = byte_at(b, *q + length + 9, &ok);
            *q += length + 6;
        }

        if (*q + 4 > data_end && wants_second_chance(call, *q + 4 - p))
            return miss(call, no_resume, "start code lies past the data");
        if (code == mpeg_end) {
            end = *q;
        } else if (code == mpeg_pack || code == 0) {
            last = *q + 3;
            q = next_start_code(last);
            if (!q && last + window > data_end && wants_second_chance(call, last + window - p))
                return miss(call, no_resume, "search for the next start code reaches past the data");
        } else if (last - p >= mpeg_min_unended) {
            end = last;
        } else {
            return miss(call, last + 4, "stream breaks off before 1 MiB without an end code");
        }
    }
    if (!end) {
        if (last - p < mpeg_min_unended)
            return miss(call, p + 4, "stream breaks off before 1 MiB without an end code");
        end = last;
    }

    uint64_t length = (*end - p) + 4;
    if (length < mpeg_min_length)
        return miss(call, p + 4, "stream shorter than 1024 bytes");
    length = std::min(length, rest);
    report_find(call.entry, call.state, length, call.absolute(p));
    return p + length;
}
