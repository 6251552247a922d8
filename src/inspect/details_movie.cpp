// A movie's creation time: the movie header box (mvhd) inside moov, as the
// ISO base media file format (ISO/IEC 14496-12) and QuickTime lay it out:
// version and flags, then creation_time in seconds since 1904-01-01 UTC,
// 32 bits in version 0 and 64 bits in version 1. Zero means none was set.
#include <cstring>

#include "inspect/details_formats.h"

namespace {

// Seconds from 1904-01-01 to 1970-01-01.
const int64_t seconds_1904_to_1970 = 2082844800LL;
const int max_boxes = 1000;

struct box {
    uint64_t start = 0;
    uint64_t header = 0;  // 8, or 16 with a 64-bit size
    uint64_t size = 0;    // the whole box
    char type[4] = {};
};

// The box at `at`, lying inside [at, end); false when there is none.
bool read_box(budget_reader& reader, uint64_t at, uint64_t end, box* out)
{
    std::vector<uint8_t> bytes;
    if (at >= end || end - at < 8 || !reader.read(at, 8, &bytes))
        return false;
    out->start = at;
    out->header = 8;
    out->size = static_cast<uint64_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    std::memcpy(out->type, bytes.data() + 4, 4);
    if (out->size == 1) {
        if (end - at < 16 || !reader.read(at + 8, 8, &bytes))
            return false;
        out->size = 0;
        for (uint8_t b : bytes)
            out->size = out->size << 8 | b;
        out->header = 16;
    } else if (out->size == 0) {
        out->size = end - at;  // runs to the end of what holds it
    }
    return out->size >= out->header && out->size <= end - at;
}

bool is_type(const box& b, const char* type)
{
    return std::memcmp(b.type, type, 4) == 0;
}

// The first box of `type` among the boxes in [from, end).
bool find_box(budget_reader& reader, uint64_t from, uint64_t end, const char* type, box* found)
{
    uint64_t at = from;
    for (int i = 0; i < max_boxes; ++i) {
        if (!read_box(reader, at, end, found))
            return false;
        if (is_type(*found, type))
            return true;
        at += found->size;
    }
    return false;
}

} // namespace

void read_movie_details(budget_reader& reader, find_details* details)
{
    box moov, mvhd;
    // Top-level boxes are skipped by their sizes: the media data is never read.
    if (!find_box(reader, 0, reader.length(), "moov", &moov) ||
        !find_box(reader, moov.start + moov.header, moov.start + moov.size, "mvhd", &mvhd))
        return;
    std::vector<uint8_t> fields;
    const uint64_t content = mvhd.start + mvhd.header;
    if (mvhd.size - mvhd.header < 12 || !reader.read(content, 12, &fields))
        return;
    uint64_t created = 0;
    if (fields[0] == 1) {
        for (int i = 4; i < 12; ++i)
            created = created << 8 | fields[i];
    } else if (fields[0] == 0) {
        for (int i = 4; i < 8; ++i)
            created = created << 8 | fields[i];
    } else {
        return;
    }
    if (created == 0 || created > static_cast<uint64_t>(INT64_MAX))
        return;
    details->date = calendar_from_unix(static_cast<int64_t>(created) - seconds_1904_to_1970);
}
