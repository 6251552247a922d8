// Photo details from Exif: the TIFF structure (TIFF 6.0: header, IFDs of
// 12-byte entries) with the Exif 2.3 tags, found in a JPEG's APP1 segment,
// a PNG's eXIf chunk or at the start of a TIFF-based raw file.
#include <cstring>

#include "engine/byte_view.h"
#include "inspect/details_formats.h"

namespace {

const uint16_t tag_make = 0x010F;
const uint16_t tag_model = 0x0110;
const uint16_t tag_date_time = 0x0132;            // ModifyDate
const uint16_t tag_exif_ifd = 0x8769;
const uint16_t tag_date_time_original = 0x9003;
const uint16_t tag_date_time_digitized = 0x9004;  // CreateDate
const uint16_t type_ascii = 2;
// An IFD holds a few dozen entries; a count far beyond is not one.
const uint16_t max_ifd_entries = 1000;
const size_t max_text = 256;

struct tiff_view {
    byte_view view;
    bool little = true;
    size_t base = 0;  // where the TIFF header starts: offsets count from here

    uint16_t u16(uint64_t offset, bool* ok) const
    {
        return little ? le16(view, base + offset, ok) : be16(view, base + offset, ok);
    }
    uint32_t u32(uint64_t offset, bool* ok) const
    {
        return little ? le32(view, base + offset, ok) : be32(view, base + offset, ok);
    }
};

struct tiff_values {
    std::string make, model, original, digitized, modified;
    uint32_t exif_ifd = 0;
};

// An ASCII entry's text: inline when it fits in four bytes, else at its offset.
std::string ascii_value(const tiff_view& tiff, uint64_t entry, uint32_t count)
{
    bool ok = true;
    uint64_t at = count <= 4 ? entry + 8 : tiff.u32(entry + 8, &ok);
    size_t length = std::min<size_t>(count, max_text);
    if (!ok || !tiff.view.has(tiff.base + at, length))
        return {};
    const char* text = reinterpret_cast<const char*>(tiff.view.bytes + tiff.base + at);
    return std::string(text, strnlen(text, length));
}

void read_ifd(const tiff_view& tiff, uint32_t ifd, tiff_values* values)
{
    bool ok = true;
    uint16_t entries = tiff.u16(ifd, &ok);
    if (!ok || entries > max_ifd_entries)
        return;
    for (uint16_t i = 0; i < entries; ++i) {
        uint64_t entry = uint64_t{ifd} + 2 + uint64_t{i} * 12;
        uint16_t tag = tiff.u16(entry, &ok);
        uint16_t type = tiff.u16(entry + 2, &ok);
        uint32_t count = tiff.u32(entry + 4, &ok);
        if (!ok)
            return;
        if (tag == tag_exif_ifd) {
            values->exif_ifd = tiff.u32(entry + 8, &ok);
            continue;
        }
        if (type != type_ascii)
            continue;
        std::string* into = tag == tag_make                  ? &values->make
                            : tag == tag_model               ? &values->model
                            : tag == tag_date_time           ? &values->modified
                            : tag == tag_date_time_original  ? &values->original
                            : tag == tag_date_time_digitized ? &values->digitized
                                                             : nullptr;
        if (into)
            *into = ascii_value(tiff, entry, count);
    }
}

} // namespace

void read_tiff_details(const std::vector<uint8_t>& bytes, size_t base, find_details* details)
{
    tiff_view tiff{{bytes.data(), bytes.size(), 0, nullptr}, true, base};
    if (bytes_equal(tiff.view, base, "MM"))
        tiff.little = false;
    else if (!bytes_equal(tiff.view, base, "II"))
        return;
    bool ok = true;
    uint32_t ifd0 = tiff.u32(4, &ok);
    if (!ok)
        return;
    tiff_values values;
    read_ifd(tiff, ifd0, &values);
    // An Exif IFD that is IFD0 again would only read the same entries twice.
    if (values.exif_ifd && values.exif_ifd != ifd0)
        read_ifd(tiff, values.exif_ifd, &values);
    for (const std::string* text : {&values.original, &values.digitized, &values.modified}) {
        if (auto date = parse_exif_date(*text)) {
            details->date = date;
            break;
        }
    }
    details->camera = camera_text(values.make, values.model);
}

void read_jpeg_details(budget_reader& reader, find_details* details)
{
    // The segments before the first scan: APP1 "Exif" among them, usually
    // first or right after APP0.
    uint64_t at = 2;
    std::vector<uint8_t> marker;
    for (int segments = 0; segments < 64; ++segments) {
        if (!reader.read(at, 4, &marker) || marker[0] != 0xFF)
            return;
        if (marker[1] == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        const uint8_t type = marker[1];
        if (type == 0xDA || type == 0xD9)
            return;  // the picture's data or its end: no metadata follows
        if (type == 0x01 || (type >= 0xD0 && type <= 0xD7)) {
            at += 2;
            continue;
        }
        const uint16_t length = static_cast<uint16_t>(marker[2] << 8 | marker[3]);
        if (length < 2)
            return;
        if (type == 0xE1 && length >= 2 + 6 + 8) {
            std::vector<uint8_t> segment;
            if (!reader.read(at + 4, length - 2u, &segment))
                return;
            if (std::memcmp(segment.data(), "Exif\0", 5) == 0) {
                read_tiff_details(segment, 6, details);
                return;
            }
        }
        at += 2u + length;
    }
}

void read_png_details(budget_reader& reader, find_details* details)
{
    // Chunks up to the first IDAT; eXIf must come before it.
    uint64_t at = 8;
    std::vector<uint8_t> header;
    for (int chunks = 0; chunks < 64; ++chunks) {
        if (!reader.read(at, 8, &header))
            return;
        const uint32_t length = static_cast<uint32_t>(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
        if (std::memcmp(header.data() + 4, "IDAT", 4) == 0 || std::memcmp(header.data() + 4, "IEND", 4) == 0)
            return;
        if (std::memcmp(header.data() + 4, "eXIf", 4) == 0) {
            std::vector<uint8_t> exif;
            if (length <= 65536 && reader.read(at + 8, length, &exif))
                read_tiff_details(exif, 0, details);
            return;
        }
        at += uint64_t{length} + 12;
    }
}
