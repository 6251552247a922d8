// TIFF 6.0 image file directories, with the Exif 2.3 and DNG 1.4 pointer
// fields and TIFF/EP's SubIFDs; the camera makers' headers and maker notes as
// the public metadata references describe them; Fujifilm's RAF header.
#include "engine/walk_tiff.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bounds on the work one candidate may cost, far above what cameras write.
const int max_ifds = 256;
const int max_depth = 6;
const uint32_t max_entries = 1000;
const uint32_t max_sub_ifds = 64;
const uint64_t max_array = 1 << 20;  // strip or tile offsets in one image
const size_t array_block = 512;

enum tag : uint16_t {
    tag_strip_offsets = 273,
    tag_strip_byte_counts = 279,
    tag_tile_offsets = 324,
    tag_tile_byte_counts = 325,
    tag_sub_ifds = 330,
    tag_jpeg_offset = 513,
    tag_jpeg_length = 514,
    tag_make = 271,
    tag_model = 272,
    tag_exif_ifd = 34665,
    tag_gps_ifd = 34853,
    tag_interop_ifd = 40965,
    tag_maker_note = 37500,
    tag_dng_version = 50706,
};

const uint16_t type_ifd = 13;

// Bytes per value of each TIFF field type (0: a type TIFF does not define).
uint64_t type_size(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

struct entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint64_t value_at = 0;  // where the values lie (inline in the entry, or at the offset)
    uint64_t bytes = 0;
};

// The directories of one byte order, their offsets taken from `base`.
struct space {
    bool big;
    uint64_t base;
};

class tiff_walk {
public:
    explicit tiff_walk(walk_source& source) : r(source), end(source.size()) {}

    field_reader r;
    uint64_t end;
    uint64_t furthest = 0;
    uint64_t needed = 0;  // set when a reference runs past the source
    bool image_data = false;
    bool dng = false;
    std::string make;
    std::string model;

    // Notes [from, from + length) as part of the file. `strict` references
    // are the file's own (past the source: the file is cut short); others
    // (maker notes) only count when they lie in the source.
    void extent(uint64_t from, uint64_t length, bool strict)
    {
        if (from > end || length > end - from) {
            if (strict) {
                const uint64_t to = from > UINT64_MAX - length ? UINT64_MAX : from + length;
                needed = std::max(needed, to);
            }
            return;
        }
        furthest = std::max(furthest, from + length);
    }

    // Walks the directory at `offset` (from the space's base), its pointers
    // and, for a chain, the directories that follow. Returns false when the
    // directory itself does not parse.
    bool walk(space s, uint64_t offset, int depth, bool strict, bool chain)
    {
        bool first = true;
        while (offset != 0) {
            if (depth > max_depth || ifds >= max_ifds)
                return !first;
            const uint64_t at = s.base + offset;
            if (std::find(visited.begin(), visited.end(), at) != visited.end())
                return !first;  // a loop: the chain ends here
            visited.push_back(at);
            ++ifds;
            uint64_t next = 0;
            if (!walk_one(s, at, depth, strict, &next))
                return !first;
            first = false;
            if (!chain)
                break;
            offset = next;
        }
        return true;
    }

private:
    std::vector<uint64_t> visited;
    int ifds = 0;

    bool walk_one(space s, uint64_t at, int depth, bool strict, uint64_t* next)
    {
        r.ok = true;  // each directory on its own: a field another could not read is no failure here
        if (at < s.base + 8 || !r.has(at, 2))
            return false;
        const uint32_t count = r.u16(at, s.big);
        if (count == 0 || count > max_entries)
            return false;
        const uint64_t length = 2 + 12ull * count + 4;
        if (!r.has(at, length)) {
            if (strict)
                extent(at, length, true);
            return false;
        }
        std::vector<uint8_t> raw(12 * count);
        r.bytes(at + 2, raw.data(), raw.size());
        *next = r.u32(at + 2 + 12ull * count, s.big);
        if (!r.ok)
            return false;

        std::vector<entry> entries;
        entries.reserve(count);
        uint16_t last_tag = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = raw.data() + 12 * i;
            auto u16 = [&](const uint8_t* b) { return static_cast<uint16_t>(s.big ? b[0] << 8 | b[1] : b[1] << 8 | b[0]); };
            auto u32 = [&](const uint8_t* b) {
                return s.big ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                             : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
            };
            entry f;
            f.tag = u16(e);
            f.type = u16(e + 2);
            f.count = u32(e + 4);
            const uint64_t size = type_size(f.type);
            // The file's own directories are written as TIFF says: defined
            // types, tags in ascending order. Random bytes are not.
            if (strict && (size == 0 || (i > 0 && f.tag <= last_tag)))
                return false;
            last_tag = f.tag;
            if (size == 0)
                continue;
            f.bytes = size * f.count;
            f.value_at = f.bytes <= 4 ? at + 2 + 12ull * i + 8 : s.base + u32(e + 8);
            entries.push_back(f);
        }
        extent(at, length, strict);
        for (const entry& f : entries)
            if (f.bytes > 4)
                extent(f.value_at, f.bytes, strict);

        const entry* strips = nullptr;
        const entry* strip_counts = nullptr;
        const entry* tiles = nullptr;
        const entry* tile_counts = nullptr;
        const entry* jpeg = nullptr;
        const entry* jpeg_length = nullptr;
        for (const entry& f : entries) {
            switch (f.tag) {
            case tag_strip_offsets: strips = &f; break;
            case tag_strip_byte_counts: strip_counts = &f; break;
            case tag_tile_offsets: tiles = &f; break;
            case tag_tile_byte_counts: tile_counts = &f; break;
            case tag_jpeg_offset: jpeg = &f; break;
            case tag_jpeg_length: jpeg_length = &f; break;
            case tag_make:
                if (depth == 0 && make.empty())
                    make = text(f);
                break;
            case tag_model:
                if (depth == 0 && model.empty())
                    model = text(f);
                break;
            case tag_dng_version: dng = true; break;
            case tag_sub_ifds:
                for (uint32_t k = 0; k < std::min(f.count, max_sub_ifds); ++k)
                    walk(s, value(s, f, k), depth + 1, strict, false);
                break;
            case tag_exif_ifd:
            case tag_gps_ifd:
            case tag_interop_ifd:
                walk(s, value(s, f, 0), depth + 1, strict, false);
                break;
            case tag_maker_note:
                maker_note(s, f, depth);
                break;
            default:
                if (f.type == type_ifd)
                    for (uint32_t k = 0; k < std::min(f.count, max_sub_ifds); ++k)
                        walk(s, value(s, f, k), depth + 1, strict, false);
                break;
            }
        }
        if (strips && strip_counts)
            data_blocks(s, *strips, *strip_counts, strict);
        if (tiles && tile_counts)
            data_blocks(s, *tiles, *tile_counts, strict);
        if (jpeg && jpeg_length) {
            const uint64_t from = s.base + value(s, *jpeg, 0);
            const uint64_t n = value(s, *jpeg_length, 0);
            if (n > 0) {
                extent(from, n, strict);
                image_data = image_data || strict;
            }
        }
        return true;
    }

    // Value `k` of an entry holding SHORT, LONG or IFD values.
    uint64_t value(space s, const entry& f, uint64_t k)
    {
        if (k >= f.count)
            return 0;
        if (f.type == 3 || f.type == 8)
            return r.has(f.value_at + 2 * k, 2) ? r.u16(f.value_at + 2 * k, s.big) : 0;
        if (f.type == 4 || f.type == 9 || f.type == type_ifd)
            return r.has(f.value_at + 4 * k, 4) ? r.u32(f.value_at + 4 * k, s.big) : 0;
        return 0;
    }

    std::string text(const entry& f)
    {
        char b[64] = {};
        const size_t n = static_cast<size_t>(std::min<uint64_t>(f.bytes, sizeof b));
        if (f.type != 2 || !r.has(f.value_at, n))
            return {};
        r.bytes(f.value_at, b, n);
        return std::string(b, strnlen(b, n));
    }

    // Strips or tiles: each offset with its byte count, read a block at a time.
    void data_blocks(space s, const entry& offsets, const entry& counts, bool strict)
    {
        const uint64_t n = std::min<uint64_t>({offsets.count, counts.count, max_array});
        uint64_t from_block[array_block];
        uint64_t count_block[array_block];
        for (uint64_t k = 0; k < n; k += array_block) {
            const uint64_t m = std::min<uint64_t>(array_block, n - k);
            if (!values(s, offsets, k, m, from_block) || !values(s, counts, k, m, count_block))
                return;
            for (uint64_t i = 0; i < m; ++i) {
                if (count_block[i] == 0)
                    continue;
                extent(s.base + from_block[i], count_block[i], strict);
                image_data = image_data || strict;
            }
        }
    }

    // Values [k, k + m) of a SHORT or LONG array, read in one go.
    bool values(space s, const entry& f, uint64_t k, uint64_t m, uint64_t* out)
    {
        const uint64_t size = type_size(f.type);
        if (f.type != 3 && f.type != 4)
            return false;
        uint8_t b[4 * array_block];
        if (!r.has(f.value_at + size * k, size * m))
            return false;
        r.bytes(f.value_at + size * k, b, size * m);
        for (uint64_t i = 0; i < m; ++i) {
            const uint8_t* v = b + size * i;
            if (size == 2)
                out[i] = s.big ? v[0] << 8 | v[1] : v[1] << 8 | v[0];
            else
                out[i] = s.big ? uint64_t(v[0]) << 24 | v[1] << 16 | v[2] << 8 | v[3]
                               : uint64_t(v[3]) << 24 | v[2] << 16 | v[1] << 8 | v[0];
        }
        return r.ok;
    }

    // Maker notes whose directory layout is public: Nikon's (a TIFF header
    // of its own after "Nikon\0"), Olympus' and OM System's (offsets from
    // the note's start) and Canon's (a bare directory, offsets from the
    // file's header). Their directories are vendor data: one that does not
    // parse is passed over, and only references inside the source count.
    void maker_note(space s, const entry& f, int depth)
    {
        const uint64_t at = f.value_at;
        if (f.bytes < 18 || !r.has(at, 18))
            return;
        if (r.equals(at, std::string_view("Nikon\0\x02", 7))) {
            const uint64_t base = at + 10;
            const bool big = r.equals(base, "MM");
            if (!big && !r.equals(base, "II"))
                return;
            walk({big, base}, r.u32(base + 4, big), depth + 1, false, false);
        } else if (r.equals(at, std::string_view("OLYMPUS\0", 8))) {
            const bool big = r.equals(at + 8, "MM");
            walk({big, at}, 12, depth + 1, false, false);
        } else if (r.equals(at, std::string_view("OM SYSTEM\0\0\0", 12))) {
            const bool big = r.equals(at + 12, "MM");
            walk({big, at}, 16, depth + 1, false, false);
        } else if (make.rfind("Canon", 0) == 0) {
            walk(s, at - s.base, depth + 1, false, false);
        }
    }
};

bool starts_with_word(const std::string& text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

std::string_view kind_by_maker(const std::string& make, const std::string& model)
{
    if (starts_with_word(make, "NIKON"))
        return starts_with_word(model, "COOLPIX") ? "nrw" : "nef";
    if (starts_with_word(make, "SONY"))
        return starts_with_word(model, "DSC-R1") ? "sr2" : "arw";
    if (starts_with_word(make, "PENTAX") || (starts_with_word(make, "RICOH") && starts_with_word(model, "PENTAX")))
        return "pef";
    if (starts_with_word(make, "SAMSUNG"))
        return "srw";
    return "tif";
}

} // namespace

walk_result walk_tiff(walk_source& source)
{
    field_reader r(source);
    uint8_t header[16] = {};
    if (!r.has(0, 16))
        return walk_miss("fewer than 16 bytes");
    r.bytes(0, header, sizeof header);
    const bool big = header[0] == 'M' && header[1] == 'M';
    if (!big && !(header[0] == 'I' && header[1] == 'I'))
        return walk_miss("no byte order mark");
    const uint16_t magic = big ? header[2] << 8 | header[3] : header[3] << 8 | header[2];
    std::string_view kind;
    if (magic == 0x4F52 || magic == 0x5352)
        kind = "orf";
    else if (magic == 0x0055)
        kind = "rw2";
    else if (magic != 42)
        return walk_miss("no TIFF magic number");
    if (magic == 42 && !big && header[8] == 'C' && header[9] == 'R')
        kind = "cr2";

    tiff_walk walk(source);
    walk.extent(0, 8, true);
    const uint64_t first = r.u32(4, big);
    if (!walk.walk({big, 0}, first, 0, true, true))
        return walk_miss("first directory does not parse");
    if (!walk.image_data)
        return walk_miss("no directory references image data");
    if (kind.empty())
        kind = walk.dng ? "dng" : kind_by_maker(walk.make, walk.model);
    if (walk.needed > source.size())
        return walk_cut("directories reference bytes past the source", walk.needed, kind);
    return walk_found(walk.furthest, kind);
}

walk_result walk_raf(walk_source& source)
{
    field_reader r(source);
    if (!r.equals(0, "FUJIFILMCCD-RAW "))
        return walk_miss("no RAF header");
    // The directory after the 60-byte header and its 4-byte version and 20
    // reserved bytes: the JPEG preview, the raw header and the raw data, each
    // an offset and a length from the file's start. Cameras that record two
    // frames (the SuperCCD SR sensors) list a second raw header, right after
    // the first, and its raw data three fields on; those fields are taken
    // only when the second header lies there, as what other cameras leave in
    // them is not documented.
    const uint64_t directory_end = 0x94;
    uint64_t furthest = directory_end;
    uint64_t needed = 0;
    bool data = false;
    const uint64_t first_header = uint64_t(r.be32(0x5C)) + r.be32(0x60);
    const bool two_frames = r.be32(0x78) == first_header && r.be32(0x7C) != 0;
    for (uint64_t field : {0x54, 0x5C, 0x64, 0x78, 0x80}) {
        if (field >= 0x78 && !two_frames)
            break;
        const uint64_t offset = r.be32(field);
        const uint64_t length = r.be32(field + 4);
        if (!r.ok)
            return walk_miss("RAF directory cannot be read");
        if (length == 0)
            continue;
        if (offset < directory_end)
            return walk_miss("RAF directory points into its header");
        data = true;
        if (offset + length > source.size())
            needed = std::max(needed, offset + length);
        furthest = std::max(furthest, offset + length);
    }
    if (!data)
        return walk_miss("RAF directory lists nothing");
    if (needed)
        return walk_cut("RAF directory references bytes past the source", needed, "raf");
    return walk_found(furthest, "raf");
}
