// EBML (RFC 8794) and the Matroska element tree (RFC 9559); WebM is
// Matroska with the DocType "webm".
#include "engine/walk_ebml.h"

#include <algorithm>
#include <initializer_list>

namespace {

const uint32_t id_ebml = 0x1A45DFA3;
const uint32_t id_doctype = 0x4282;
const uint32_t id_segment = 0x18538067;
const uint32_t id_cluster = 0x1F43B675;
const uint32_t id_void = 0xEC;
const uint32_t id_crc32 = 0xBF;

// Elements walked in one file: a two-hour recording in one-second clusters
// of a few hundred blocks each stays far below.
const uint64_t max_elements = 1 << 24;
const uint64_t max_header_size = 4096;

bool any_of(uint32_t id, std::initializer_list<uint32_t> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The Segment's children.
bool segment_child(uint32_t id)
{
    return any_of(id, {0x114D9B74, 0x1549A966, 0x1654AE6B, id_cluster, 0x1C53BB6B, 0x1941A469, 0x1043A770,
                       0x1254C367, id_void, id_crc32});
}

// A Cluster's children.
bool cluster_child(uint32_t id)
{
    return any_of(id, {0xE7, 0x5854, 0xA7, 0xAB, 0xA0, 0xA3, 0xAF, id_void, id_crc32});
}

struct element {
    uint32_t id = 0;
    uint64_t size = 0;    // of the data
    uint64_t header = 0;  // bytes of the id and the size
    bool unknown = false; // a size of all ones: to the end of the parent
};

// Reads the element header at `at`; false when its id or size is no
// variable-length integer.
bool read_element(walk_source& source, uint64_t at, element* e)
{
    uint8_t b[12] = {};
    const uint64_t available = source.size() - at;
    if (available < 2 || !source.read(at, b, static_cast<size_t>(std::min<uint64_t>(12, available))))
        return false;
    const int id_length = b[0] >= 0x80 ? 1 : b[0] >= 0x40 ? 2 : b[0] >= 0x20 ? 3 : b[0] >= 0x10 ? 4 : 0;
    if (id_length == 0 || static_cast<uint64_t>(id_length) >= available)
        return false;
    e->id = 0;
    for (int i = 0; i < id_length; ++i)
        e->id = e->id << 8 | b[i];
    const uint8_t first = b[id_length];
    int size_length = 1;
    while (size_length <= 8 && !(first & (0x80 >> (size_length - 1))))
        ++size_length;
    if (size_length > 8 || static_cast<uint64_t>(id_length + size_length) > available)
        return false;
    uint64_t size = first & (0xFF >> size_length);
    bool all_ones = size == (0xFFu >> size_length);
    for (int i = 1; i < size_length; ++i) {
        size = size << 8 | b[id_length + i];
        all_ones = all_ones && b[id_length + i] == 0xFF;
    }
    e->size = size;
    e->unknown = all_ones;
    e->header = static_cast<uint64_t>(id_length + size_length);
    return true;
}

} // namespace

walk_result walk_ebml(walk_source& source)
{
    field_reader r(source);
    const uint64_t end = source.size();
    element head;
    if (!read_element(source, 0, &head) || head.id != id_ebml)
        return walk_miss("no EBML header");
    if (head.unknown || head.size > max_header_size || head.header + head.size > end)
        return walk_miss("EBML header of no size a header has");

    // The DocType among the header's children.
    std::string_view kind;
    for (uint64_t at = head.header; at < head.header + head.size;) {
        element child;
        if (!read_element(source, at, &child) || child.unknown || child.size > head.header + head.size - at)
            return walk_miss("EBML header's children do not parse");
        if (child.id == id_doctype) {
            const uint64_t data = at + child.header;
            if (child.size >= 8 && r.equals(data, "matroska"))
                kind = "mkv";
            else if (child.size >= 4 && r.equals(data, "webm"))
                kind = "webm";
        }
        at += child.header + child.size;
    }
    if (kind.empty())
        return walk_miss("DocType neither matroska nor webm");

    const uint64_t segment_at = head.header + head.size;
    element segment;
    if (!read_element(source, segment_at, &segment) || segment.id != id_segment)
        return walk_miss("no Segment after the EBML header");
    if (!segment.unknown) {
        const uint64_t length = segment_at + segment.header + segment.size;
        if (segment.size > end - segment_at - segment.header) {
            if (length < segment_at)
                return walk_miss("Segment runs past the source", UINT64_MAX);  // a size no file has
            return walk_cut("Segment runs past the source", length, kind);
        }
        return walk_found(length, kind);
    }

    // A Segment of unknown size: its children one by one; a Cluster of
    // unknown size ends before the first element no Cluster holds.
    uint64_t at = segment_at + segment.header;
    bool in_cluster = false;
    for (uint64_t n = 0; n < max_elements && at < end; ++n) {
        element e;
        if (!read_element(source, at, &e))
            break;
        if (in_cluster && !cluster_child(e.id))
            in_cluster = false;
        if (!in_cluster && !segment_child(e.id))
            break;
        if (e.unknown) {
            if (e.id != id_cluster)
                break;
            in_cluster = true;
            at += e.header;
            continue;
        }
        if (e.size > end - at - e.header)
            return walk_cut("element runs past the source", at + e.header + e.size, kind);
        at += e.header + e.size;
    }
    return walk_found(at, kind);
}
