// JPEG (ITU-T T.81, Annex B: the interchange format's markers and segments)
// and the Multi-Picture Format (CIPA DC-007: the MP Index IFD's MP Entries).
#include "engine/walk_jpeg.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const uint64_t max_segments = 1 << 20;
const uint64_t max_mp_entries = 64;
const size_t scan_block = 64 * 1024;
const size_t first_scan_block = 512;
const uint64_t max_fill = 4096;  // fill bytes before one marker

bool standalone(uint8_t marker)
{
    return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}

// Markers a picture's first segment may carry: frames, tables, restart
// interval, application data, comment.
bool first_segment(uint8_t marker)
{
    return (marker >= 0xC0 && marker <= 0xCF) || marker == 0xDB || marker == 0xDD ||
           (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// The end of the furthest image an MP Index lists, or 0 when the segment at
// `at` (`length` bytes, after the marker) is no MP Index.
uint64_t mp_index_end(field_reader& r, uint64_t at, uint64_t length)
{
    if (length < 16 || !r.equals(at + 2, std::string_view("MPF\0", 4)))
        return 0;
    const uint64_t base = at + 6;  // offsets count from the MP header's byte order mark
    const bool big = r.equals(base, "MM");
    if (!big && !r.equals(base, "II"))
        return 0;
    const uint64_t ifd = base + r.u32(base + 4, big);
    const uint64_t count = r.u16(ifd, big);
    if (!r.ok || count > 64)
        return 0;
    uint64_t furthest = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t e = ifd + 2 + 12 * i;
        if (r.u16(e, big) != 0xB002)  // MP Entry
            continue;
        const uint64_t entries = std::min<uint64_t>(r.u32(e + 4, big) / 16, max_mp_entries);
        const uint64_t list = base + r.u32(e + 8, big);
        for (uint64_t k = 0; k < entries && r.ok; ++k) {
            const uint64_t size = r.u32(list + 16 * k + 4, big);
            const uint64_t offset = r.u32(list + 16 * k + 8, big);
            if (offset != 0 && size != 0)  // 0: the picture itself
                furthest = std::max(furthest, base + offset + size);
        }
    }
    return r.ok ? furthest : 0;
}

// The offset of the first marker (0xFF and a byte that is not 0x00, a fill
// 0xFF or a restart) at or after `at`, or none where the source ends first.
// `block` holds scan_block bytes once a long scan needs them.
bool next_marker(walk_source& source, uint64_t at, std::unique_ptr<uint8_t[]>& block, uint64_t* marker)
{
    const uint64_t end = source.size();
    // Small first: a marker close by (another picture's start over zeroed
    // space, hit after hit) costs a sector's look, a long scan few reads.
    // Bytes the scan holds are searched where they lie.
    uint8_t near[first_scan_block];
    size_t step = first_scan_block;
    while (at + 1 < end) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(step, end - at));
        step = std::min(2 * step, scan_block);
        const uint8_t* begin = source.in_memory(at, n);
        if (!begin) {
            uint8_t* into = near;
            if (n > first_scan_block) {
                if (!block)
                    block.reset(new uint8_t[scan_block]);
                into = block.get();
            }
            if (!source.read(at, into, n))
                return false;
            begin = into;
        }
        for (const uint8_t* p = begin; p + 1 < begin + n;) {
            p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(begin + n - 1 - p)));
            if (!p)
                break;
            const size_t i = static_cast<size_t>(p - begin);
            ++p;
            const uint8_t next = begin[i + 1];
            if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) {
                *marker = at + i;
                return true;
            }
        }
        at += n - 1;  // the last byte may be a 0xFF whose partner is in the next block
    }
    return false;
}

} // namespace

walk_result walk_jpeg(walk_source& source)
{
    field_reader r(source);
    if (!r.equals(0, "\xFF\xD8\xFF") || !first_segment(r.u8(3)))
        return walk_miss("no JPEG start and first segment");
    std::unique_ptr<uint8_t[]> block;
    uint64_t at = 2;
    uint64_t mp_end = 0;
    bool frame = false;
    bool scan = false;
    for (uint64_t n = 0; n < max_segments; ++n) {
        // Fill bytes (0xFF) may come before a marker.
        uint8_t m[2];
        uint64_t fill = 0;
        do {
            if (!source.read(at, m, 2))
                return walk_miss("picture runs past the source");
            ++at;
        } while (m[0] == 0xFF && m[1] == 0xFF && ++fill < max_fill);
        if (m[0] != 0xFF)
            return walk_miss("a segment where no marker is");
        const uint8_t marker = m[1];
        ++at;  // at: just past the marker
        if (marker == 0xD9) {
            if (!frame || !scan)
                return walk_miss("an end of picture before a frame and a scan");
            const uint64_t end = std::max(at, mp_end);
            if (end > source.size())
                return walk_miss("listed images run past the source", end);
            return walk_found(end, "jpg");
        }
        if (standalone(marker))
            continue;
        if (marker == 0xD8 || marker == 0x00)
            return walk_miss("a marker no segment has");
        const uint64_t length = r.be16(at);
        if (!r.ok)
            return walk_miss("picture runs past the source");
        if (length < 2)
            return walk_miss("a segment shorter than its length field");
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            frame = true;
        if (marker == 0xE2) {
            field_reader index(source);  // a broken index leaves the picture as it is
            mp_end = std::max(mp_end, mp_index_end(index, at, length));
        }
        if (length > source.size() - at)
            return walk_miss("segment runs past the source", at + length);
        at += length;
        if (marker == 0xDA) {
            scan = true;
            uint64_t next = 0;
            if (!next_marker(source, at, block, &next))
                return walk_miss("scan data runs past the source");
            at = next;
        }
    }
    return walk_miss("more segments than a picture has");
}
