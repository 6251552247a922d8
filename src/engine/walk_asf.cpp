// Advanced Systems Format (ASF) Specification, revision 01.20.03: the
// top-level objects, the File Properties and Stream Properties Objects.
#include "engine/walk_asf.h"

#include <cstring>

namespace {

using guid = uint8_t[16];

// GUIDs as the file stores them (the first three fields little-endian).
const guid header_object = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const guid data_object = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const guid file_properties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const guid stream_properties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const guid video_media = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                          0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
// Index objects that follow the Data Object: Simple Index, Index, Media
// Object Index, Timecode Index.
const guid index_objects[] = {
    {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB},
    {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE},
    {0xF8, 0x03, 0xB1, 0xFE, 0xAD, 0x12, 0x64, 0x4C, 0x84, 0x0F, 0x2A, 0x1D, 0x2F, 0x7A, 0xD4, 0x8C},
    {0xD0, 0x3F, 0xB7, 0x3C, 0x4A, 0x0C, 0x03, 0x48, 0x95, 0x3D, 0xED, 0xF7, 0xB6, 0x22, 0x8F, 0x65},
};

const uint64_t max_header_objects = 1024;
const uint64_t max_top_objects = 64;

bool same(const uint8_t* a, const guid& b)
{
    return std::memcmp(a, b, 16) == 0;
}

} // namespace

// Checks the Header Object, walks its child objects for the size and the stream kinds, then either
// trusts the File Properties size or walks the top-level objects after the header.
walk_result walk_asf(walk_source& source)
{
    field_reader r(source);
    const uint64_t end = source.size();
    uint8_t id[16];
    // The header object's first 30 bytes hold its GUID, an 8-byte size at 16, a 4-byte object
    // count at 24, and a byte at 29 that must be 2.
    if (!r.has(0, 30) || !source.read(0, id, 16) || !same(id, header_object))
        return walk_miss("no ASF header object");
    const uint64_t header_size = r.le64(16);
    const uint64_t objects = r.le32(24);
    if (!r.ok || r.u8(29) != 2 || header_size < 30 || objects == 0 || objects > max_header_objects)
        return walk_miss("header object of no valid size or object count");
    if (header_size > end)
        return walk_miss("header object runs past the source", header_size);

    uint64_t file_size = 0;
    bool size_valid = false;
    bool video = false;
    bool streams = false;
    uint64_t at = 30;
    for (uint64_t n = 0; n < objects; ++n) {
        // Each child needs a 24-byte GUID-and-size head inside the header. Since every accepted
        // size is at most header_size - at, `at` never passes header_size and the subtraction
        // cannot wrap.
        if (header_size - at < 24 || !source.read(at, id, 16))
            return walk_miss("header's objects do not fit it");
        const uint64_t size = r.le64(at + 16);
        if (!r.ok || size < 24 || size > header_size - at)
            return walk_miss("header's objects do not fit it");
        // The 104-byte minimum covers the file size at offset 40 and the flags at offset 88 of the
        // object.
        if (same(id, file_properties) && size >= 104) {
            file_size = r.le64(at + 40);
            const uint32_t flags = r.le32(at + 88);
            size_valid = !(flags & 1);  // a broadcast leaves the size unset
        } else if (same(id, stream_properties) && size >= 40) {
            uint8_t type[16];
            // The stream type GUID sits at offset 24; a single video stream makes the whole file
            // wmv.
            if (source.read(at + 24, type, 16)) {
                streams = true;
                video = video || same(type, video_media);
            }
        }
        at += size;
    }
    if (!streams)
        return walk_miss("no stream properties");
    const std::string_view kind = video ? "wmv" : "wma";

    // A file size smaller than the header cannot hold it, so it is ignored like an unset one.
    if (size_valid && file_size >= header_size) {
        if (file_size > end)
            return walk_cut("file size runs past the source", file_size, kind);
        return walk_found(file_size, kind);
    }
    // No size to go by: the Data Object and the index objects after it.
    uint64_t length = header_size;
    // header_size is at most `end` here, and each step adds at most end - length, so end - length
    // never wraps.
    for (uint64_t n = 0; n < max_top_objects && end - length >= 24; ++n) {
        if (!source.read(length, id, 16))
            break;
        // Only the Data Object may come first, and only index objects after it; anything else ends
        // the file.
        bool known = n == 0 ? same(id, data_object) : false;
        for (const guid& index : index_objects)
            known = known || (n > 0 && same(id, index));
        if (!known)
            break;
        const uint64_t size = r.le64(length + 16);
        if (!r.ok || size < 24)
            break;
        if (size > end - length)
            return walk_cut("object runs past the source", length + size, kind);
        length += size;
    }
    if (length == header_size)
        return walk_miss("no data object after the header");
    // For example, a 5,000-byte header, a 1,000,000-byte Data Object and a 2,000-byte Simple Index
    // give 1,007,000.
    return walk_found(length, kind);
}
