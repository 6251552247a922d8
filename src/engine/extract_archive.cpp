// Archives: the ZIP family (PKWARE's APPNOTE.TXT; OpenOffice.org 1.x
// documents and jar files are ZIP archives), RAR 4.x (RARLAB's technote.txt)
// and RAR 5.0 (RARLAB's "RAR 5.0 archive format"). All fields are
// little-endian.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/crc32.h"
#include "engine/extract.h"

namespace {

const uint64_t zip_local_header_size = 30;
const uint64_t zip_max_name_length = 100;
const uint64_t zip_end_record_size = 22;
const uint64_t openoffice_window = 1048576;
const uint16_t zip_flag_data_descriptor = 0x08;

const uint8_t rar_archive_header = 0x73;
const uint8_t rar_file_header = 0x74;
const uint8_t rar_end_of_archive = 0x7B;
const uint64_t rar_end_block_size = 7;
const uint64_t rar_file_header_size = 32;  // without its name
const uint64_t rar_type_search = 500;
const uint64_t rar_suspect_window = 51200;

const uint64_t rar5_signature_size = 8;
const uint64_t rar5_main_header = 1;
const uint64_t rar5_encryption_header = 4;
const uint64_t rar5_end_of_archive = 5;
const uint64_t rar5_flag_extra_area = 0x01;
const uint64_t rar5_flag_data_area = 0x02;
const uint64_t rar5_max_header_size = 2 * 1048576;  // the format's own limit
const int rar5_max_vint_bytes = 10;

// A RAR 5 variable-length integer: 7 bits a byte, low bits first, the high
// bit set on every byte but the last. Advances `at` past it; clears `ok`
// when it is longer than 10 bytes or lies outside the buffer.
uint64_t read_vint(const byte_view& buffer, uint64_t* at, bool* ok)
{
    uint64_t value = 0;
    for (int i = 0; i < rar5_max_vint_bytes; ++i) {
        const uint8_t byte = byte_at(buffer, *at, ok);
        if (!*ok)
            return 0;
        ++*at;
        value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            return value;
    }
    *ok = false;
    return 0;
}

// The archive's kind from the text after "mimetype" in its first entry.
const char* openoffice_kind(const byte_view& buffer, uint64_t at)
{
    if (bytes_equal(buffer, at, "calc"))
        return "sxc";
    if (bytes_equal(buffer, at, "impress"))
        return "sxi";
    if (bytes_equal(buffer, at, "writer"))
        return "sxw";
    return "sx";
}

// The bytes from `from` up to the next zero byte or the end of the data.
std::string_view text_until_zero(const byte_view& buffer, uint64_t from)
{
    uint64_t end = from;
    while (end < buffer.size && buffer.has(end, 1) && buffer.bytes[end] != 0)
        ++end;
    if (from >= end)
        return {};
    return {reinterpret_cast<const char*>(buffer.bytes + from), end - from};
}

bool names_java_file(std::string_view text)
{
    for (std::string_view word : {".class", ".jar", ".java"})
        if (text.find(word) != std::string_view::npos)
            return true;
    return false;
}

// An archive's member headers remembered for the search to pass over; past
// them the walk's end record tells the archive's own.
const size_t remembered_headers = 1 << 16;

// The archive found before whose own member header lies at source offset
// `at`, if any.
const known_archive* archive_holding(const marker_searches& searches, uint64_t at)
{
    for (const known_archive& archive : searches.archives)
        if (archive.start < at && at < archive.end &&
            std::binary_search(archive.headers.begin(), archive.headers.end(), at))
            return &archive;
    return nullptr;
}

} // namespace

extract_result extract_zip(const extract_call& call)
{
    const byte_view& buffer = call.buffer;
    const type_entry& entry = call.entry;
    const uint64_t p = call.p;
    const uint64_t data_end = p + call.rest;
    const uint64_t hit = call.absolute(p);

    // A member header of an archive found before is no archive's start, and
    // a walk from each of its members to the same end record is spared. The
    // search goes on past the header alone: a ZIP stored in another is still
    // found, as its headers are not the outer one's.
    if (call.searches) {
        std::vector<known_archive>& archives = call.searches->archives;
        std::erase_if(archives, [&](const known_archive& a) { return a.end <= call.position; });
        if (archive_holding(*call.searches, hit))
            return miss(call, p + 4, "a member of an archive found before");
    }

    if (call.rest < 100)
        return miss(call, no_resume, "fewer than 100 bytes after the header");
    // Every member has a name: a header over zeroed space has none, and is
    // turned away before the search for an end record.
    bool named = true;
    if (le16(buffer, p + 26, &named) == 0)
        return miss(call, p + 4, "a member without a name");
    bool openoffice = bytes_equal(buffer, p + 30, "mimetypeapplication/vnd.sun.xml.");
    std::string_view kind = openoffice ? openoffice_kind(buffer, p + 62) : "zip";

    // Walk the local file headers as far as their sizes lead.
    uint64_t q = p;
    bool streamed = false;
    bool ok = true;
    std::vector<uint64_t> members;  // source offsets of the headers after the first
    while (q + zip_local_header_size <= data_end && byte_at(buffer, q + 2, &ok) == 0x03 &&
           byte_at(buffer, q + 3, &ok) == 0x04) {
        if (q != p && call.searches) {
            if (members.size() < remembered_headers)
                members.push_back(call.absolute(q));
        }
        const uint16_t flags = le16(buffer, q + 6, &ok);
        const uint64_t packed = le32(buffer, q + 18, &ok);
        const uint64_t unpacked = le32(buffer, q + 22, &ok);
        const uint64_t name_length = le16(buffer, q + 26, &ok);
        const uint64_t extra_length = le16(buffer, q + 28, &ok);
        if (packed > entry.max_size || name_length > zip_max_name_length)
            return miss(call, q + 4, "entry size or name length out of range");
        if (packed + zip_local_header_size > data_end - q) {
            // An archive the source's end cuts off is kept to its declared
            // end, which the copy marks as cut short.
            if (data_ends_source(call))
                return found(p, q + zip_local_header_size + name_length + extra_length + packed - p, data_end, kind);
            return miss(call, no_resume, "entry runs past the data");
        }
        q += zip_local_header_size;
        if (kind == "zip") {
            if (bytes_equal(buffer, q, "content.xml")) {
                kind = "sx";
                openoffice = true;
            } else if (names_java_file(text_until_zero(buffer, q))) {
                kind = "jar";
            }
        }
        q += name_length + extra_length + packed;
        // Sizes that follow the data: the walk cannot go on.
        if ((flags & zip_flag_data_descriptor) && unpacked == 0 && packed == 0) {
            streamed = true;
            break;
        }
    }

    // The end record lies within the maximum size of the archive's start.
    const uint64_t reach = q - p < entry.max_size ? entry.max_size - (q - p) : 0;
    const uint64_t window = openoffice ? openoffice_window : streamed ? entry.max_size : reach;
    const marker_find end_record = find_marker(call, entry.footer, q, window);
    const std::optional<uint64_t> footer = end_record.at;
    if (!footer) {
        // The end record may lie past the data, within the maximum size.
        if (!end_record.whole && wants_second_chance(call, call.rest + 1))
            return miss(call, no_resume, "end record past the data");
        return miss(call, q, "no end record");
    }
    if (data_end - *footer <= 20)
        return miss(call, no_resume, "end record at the end of the data");
    const uint64_t comment_length = le16(buffer, *footer + 20, &ok);
    const uint64_t end = *footer + zip_end_record_size + comment_length;
    if (call.searches) {
        // A header the remembered ones did not reach: the same end record
        // shows it the member of an archive that starts before it.
        std::vector<known_archive>& archives = call.searches->archives;
        const uint64_t record = call.absolute(*footer);
        bool known = false;
        for (const known_archive& archive : archives) {
            if (archive.end_record == record && archive.start < hit)
                return miss(call, p + 4, "a member of an archive found before");
            known = known || archive.start == hit;
        }
        if (!known)
            archives.push_back({hit, call.absolute(end), record, std::move(members)});
    }
    return found(p, end - p, end - 2, kind);
}

namespace {

// A RAR 5 archive: blocks, each a header with its CRC-32 and an optional
// data area, from the main archive header to the end-of-archive block.
extract_result extract_rar5(const extract_call& call)
{
    const byte_view& buffer = call.buffer;
    const uint64_t p = call.p;
    const uint64_t reach = p + std::min(call.rest, call.entry.max_size);
    uint64_t block = p + rar5_signature_size;
    for (bool first = true;; first = false) {
        if (block + 5 > reach)
            return past_data(call, block + 5 - p, block, "block header runs past the data");
        bool ok = true;
        uint64_t at = block + 4;
        const uint32_t crc = le32(buffer, block, &ok);
        const uint64_t header_size = read_vint(buffer, &at, &ok);
        const uint64_t header_start = at;
        if (ok && (header_size == 0 || header_size > rar5_max_header_size))
            return miss(call, block, "header size 0 or above 2 MiB");
        if (!ok || header_start + header_size > reach)
            return past_data(call, header_start + header_size - p, block, "block header runs past the data");
        if (crc32_at(buffer, block + 4, header_start + header_size - (block + 4), &ok) != crc || !ok)
            return miss(call, block, "block header CRC does not match");
        const uint64_t type = read_vint(buffer, &at, &ok);
        const uint64_t flags = read_vint(buffer, &at, &ok);
        if (flags & rar5_flag_extra_area)
            read_vint(buffer, &at, &ok);
        const uint64_t data_size = (flags & rar5_flag_data_area) ? read_vint(buffer, &at, &ok) : 0;
        if (!ok || at > header_start + header_size)
            return miss(call, block, "block fields run past the header");
        if (first && type != rar5_main_header)
            return miss(call, block, "no main archive header after the signature");
        if (type == rar5_encryption_header)
            return miss(call, block, "headers are encrypted");
        const uint64_t end = header_start + header_size;
        if (data_size <= call.entry.max_size && data_size > reach - end && data_ends_source(call))
            return found(p, end + data_size - p, reach);  // cut off by the source's end
        if (data_size > call.entry.max_size || data_size > reach - end)
            return past_data(call, end - p + data_size, block, "data area runs past the data");
        block = end + data_size;
        if (type == rar5_end_of_archive)
            return found(p, block - p, block);
    }
}

} // namespace

extract_result extract_rar(const extract_call& call)
{
    bool five = true;
    if (byte_at(call.buffer, call.p + 6, &five) == 0x01 && five)
        return extract_rar5(call);

    const byte_view& buffer = call.buffer;
    const type_entry& entry = call.entry;
    const uint64_t p = call.p;
    bool ok = true;
    auto block_type = [&](uint64_t at) { return byte_at(buffer, at + 2, &ok); };

    const uint64_t marker_size = le16(buffer, p + 5, &ok);
    const uint64_t q = p + marker_size;
    const uint64_t data_end = p + call.rest;
    const uint64_t after_marker = call.rest > marker_size ? call.rest - marker_size : 0;
    if (block_type(q) != rar_archive_header)
        return miss(call, q, "no archive header after the marker");
    const uint64_t archive_header_size = le16(buffer, q + 5, &ok);

    uint64_t s = q + archive_header_size;
    if (block_type(s) != rar_file_header) {
        // One look over the bytes, not a bounds check per byte: over
        // zeroed space every hit searches all of them.
        const uint64_t span = s <= buffer.size ? std::min(rar_type_search, buffer.size - s) : 0;
        if (span > 0 && buffer.has_data(s, span))
            if (const void* at = std::memchr(buffer.bytes + s, rar_file_header, span))
                s = s + static_cast<uint64_t>(static_cast<const uint8_t*>(at) - (buffer.bytes + s)) - 2;
    }

    if (archive_header_size == 13 && block_type(s) != rar_file_header) {
        const uint64_t available = after_marker > s - p ? after_marker - (s - p) : 0;
        uint64_t window = available < entry.max_size ? available : entry.max_size;
        std::optional<uint64_t> footer = find_in_window(entry.footer, buffer, s, window, true);
        // An archive header followed by nothing is no archive: its length
        // would be only the two headers.
        if (footer == s)
            return miss(call, s, "nothing after the archive header");
        if (footer)
            return found(p, *footer - p, *footer);
        if (window < entry.max_size && wants_second_chance(call, call.rest + 1))
            return miss(call, no_resume, "archive runs past the data");
        return found(p, window, p + window);
    }

    bool suspect = false;
    uint64_t offset = 0;
    while (block_type(s) == rar_file_header) {
        const uint64_t header_size = le16(buffer, s + 5, &ok);
        const uint64_t packed_size = le32(buffer, s + 7, &ok);
        suspect = suspect || header_size == 0 || header_size > after_marker || packed_size > after_marker ||
                  header_size + packed_size > after_marker;
        offset = s - p;
        if (header_size + packed_size + offset > after_marker) {
            if (wants_second_chance(call, header_size + packed_size + offset + marker_size))
                return miss(call, no_resume, "file block runs past the data");
            // A whole file header whose data the source's end cuts off: the
            // archive is kept to the end of that data, which the copy marks
            // as cut short.
            if (data_ends_source(call) && header_size >= rar_file_header_size && s + header_size <= data_end &&
                packed_size <= entry.max_size)
                return found(p, s + header_size + packed_size - p, data_end);
            break;
        }
        // A block of no size would be walked for ever.
        if (header_size + packed_size == 0)
            break;
        s += header_size + packed_size;
    }

    if (suspect) {
        std::optional<uint64_t> footer = find_in_window(entry.footer, buffer, s, rar_suspect_window, true);
        if (footer) {
            s = *footer;
        } else {
            // The recovery reads the bytes from the source, so a length past
            // the data is still a length.
            s = p + rar_suspect_window;
            offset = rar_suspect_window;
        }
    }
    if (offset == 0 && block_type(s) != rar_end_of_archive)
        return miss(call, s, "no file block and no end of archive");
    s += rar_end_block_size;
    return found(p, s - p, s);
}
