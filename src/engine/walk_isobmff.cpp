// ISO base media files (ISO/IEC 14496-12 box structure, brands as the MP4,
// 3GPP, HEIF and AVIF specifications register them) and QuickTime movies
// (Apple's QuickTime File Format: atoms, the same structure).
#include "engine/walk_isobmff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

namespace {

// Top-level boxes one file may hold in a row. A phone video with short
// fragments holds a few thousand; far more than any file.
const uint64_t max_boxes = 1 << 22;
// An `ftyp` lists a handful of brands; a larger one is no file type box.
const uint64_t max_ftyp_size = 4096;

using fourcc = std::array<char, 4>;

bool is(const fourcc& type, const char* name)
{
    return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
}

bool any_of(const fourcc& type, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (is(type, name))
            return true;
    return false;
}

// Atoms a QuickTime movie without `ftyp` starts with.
bool legacy_first(const fourcc& type)
{
    return any_of(type, {"moov", "mdat", "wide", "free", "skip", "pnot"});
}

// Boxes the standards and the common writers put at a file's top level.
// Random bytes after a real file's end rarely name one, so the walk ends
// there.
bool top_level(const fourcc& type)
{
    return any_of(type, {"moov", "mdat", "free", "skip", "wide", "meta", "moof", "mfra", "sidx", "ssix", "styp",
                         "emsg", "prft", "pdin", "uuid", "udta", "pnot", "PICT", "meco", "imda"});
}

std::string_view brand_kind(std::string_view brand)
{
    if (brand == "qt  ")
        return "mov";
    if (brand == "M4V " || brand == "M4VH" || brand == "M4VP")
        return "m4v";
    if (brand == "M4A " || brand == "M4B " || brand == "M4P ")
        return "m4a";
    if (brand.substr(0, 3) == "3gp")
        return "3gp";
    if (brand.substr(0, 3) == "3g2")
        return "3g2";
    if (brand == "crx ")
        return "cr3";
    if (brand == "avif" || brand == "avis")
        return "avif";
    for (std::string_view heif : {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"})
        if (brand == heif)
            return "heic";
    return {};
}

bool generic_movie(std::string_view brand)
{
    if (brand.substr(0, 3) == "iso" && brand.size() == 4)
        return true;
    for (std::string_view generic : {"mp41", "mp42", "avc1", "dash", "mp71", "MSNV", "XAVC", "f4v "})
        if (brand == generic)
            return true;
    return false;
}

bool generic_image(std::string_view brand)
{
    return brand == "mif1" || brand == "msf1" || brand == "mif2";
}

} // namespace

std::string_view isobmff_kind(std::string_view major, std::string_view compatible)
{
    if (std::string_view kind = brand_kind(major); !kind.empty())
        return kind;
    // A generic movie brand names an MP4 whatever else it lists.
    if (generic_movie(major))
        return "mp4";
    // HEIF's generic brands leave the codec to the compatible brands; an
    // unknown major brand may be refined by them too.
    bool image = generic_image(major);
    bool movie = false;
    for (size_t i = 0; i + 4 <= compatible.size(); i += 4) {
        std::string_view brand = compatible.substr(i, 4);
        if (std::string_view kind = brand_kind(brand); !kind.empty())
            return kind;
        image = image || generic_image(brand);
        movie = movie || generic_movie(brand);
    }
    if (image)
        return "heic";
    if (movie)
        return "mp4";
    return {};
}

namespace {

// Where a film's last box, its media data, begins its content: nothing after
// it shows where that data really ends, so another file may start inside.
// A motion-JPEG film's frames are JPEG pictures: they start no file there.
// `h` holds the box's first 16 bytes as read for its header, `read` of them.
uint64_t media_vouched(const fourcc& type, const uint8_t* h, size_t read, uint64_t at, uint64_t header)
{
    if (!any_of(type, {"mdat", "imda"}))
        return UINT64_MAX;
    if (header + 3 <= read && h[header] == 0xFF && h[header + 1] == 0xD8 && h[header + 2] == 0xFF)
        return UINT64_MAX;
    return at + header;
}

} // namespace

walk_result walk_isobmff(walk_source& source)
{
    field_reader r(source);
    const uint64_t end = r.size();
    std::string_view kind;
    bool has_moov = false;
    bool has_mdat = false;
    bool has_meta = false;
    bool branded = false;  // it starts with its file type box
    bool to_the_end = false;   // a box of size 0: nothing may follow it
    bool others_follow = false;  // the walk ended on bytes that are no box of this file
    uint64_t vouched = UINT64_MAX;
    uint64_t at = 0;
    for (uint64_t boxes = 0; boxes < max_boxes && at < end; ++boxes) {
        if (end - at < 8) {
            if (boxes == 0)
                return walk_miss("fewer than 8 bytes");
            break;  // trailing bytes of something else
        }
        // One read per hop: the size, the type and a 64-bit size if any.
        uint8_t h[16];
        const size_t header_bytes = static_cast<size_t>(std::min<uint64_t>(16, end - at));
        if (!source.read(at, h, header_bytes))
            return walk_miss("box header cannot be read");
        uint64_t size = uint64_t(h[0]) << 24 | uint64_t(h[1]) << 16 | uint64_t(h[2]) << 8 | h[3];
        fourcc type{};
        std::memcpy(type.data(), h + 4, 4);
        if (boxes == 0) {
            if (!is(type, "ftyp") && !legacy_first(type))
                return walk_miss("starts with no file type box nor a movie atom");
            branded = is(type, "ftyp");
            if (!branded)
                kind = "mov";
        } else if (!top_level(type) || (is(type, "moov") && has_moov) || (is(type, "meta") && has_meta)) {
            others_follow = true;
            break;  // another file, or bytes that are none
        }

        // Past the first box, a box the source's end cuts off leaves a file
        // cut short; a first box that does is no sign of a file.
        auto runs_past = [&](const char* reason, uint64_t needed) {
            return boxes == 0 ? walk_miss(reason, needed) : walk_cut(reason, needed, kind);
        };
        uint64_t header = 8;
        if (size == 1) {
            if (end - at < 16)
                return runs_past("box header runs past the source", at + 16);
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | h[i];
            header = 16;
        } else if (size == 0) {
            size = end - at;  // the last box, to the end of the file
            to_the_end = true;
        }
        if (size < header) {
            if (boxes == 0)
                return walk_miss("first box shorter than its header");
            others_follow = true;
            break;
        }
        if (size > end - at) {
            const uint64_t needed = size > UINT64_MAX - at ? UINT64_MAX : at + size;
            walk_result cut = runs_past("box runs past the source", needed);
            cut.vouched = media_vouched(type, h, header_bytes, at, header);
            return cut;
        }

        if (is(type, "ftyp")) {
            if (size < 16 || size > max_ftyp_size || (size - header) % 4 != 0)
                return walk_miss("file type box of a size no brand list has");
            char brands[max_ftyp_size];
            r.bytes(at + header, brands, size - header);
            if (!r.ok)
                return walk_miss("file type box cannot be read");
            for (int i = 0; i < 4; ++i)
                if (brands[i] < 0x20 || brands[i] > 0x7E)
                    return walk_miss("major brand is no four-character code");
            kind = isobmff_kind(std::string_view(brands, 4), std::string_view(brands + 8, size - header - 8));
            if (kind.empty())
                return walk_miss("no brand names a known kind");
        }
        has_moov = has_moov || is(type, "moov");
        has_mdat = has_mdat || is(type, "mdat");
        has_meta = has_meta || is(type, "meta");
        vouched = media_vouched(type, h, header_bytes, at, header);
        at += size;
    }

    const bool image = kind == "heic" || kind == "avif";
    if (image && !has_meta)
        return walk_miss("image without its meta box");
    // Most cameras, and tools by default, write the movie box after the
    // media data. When other bytes follow the media data instead, the file
    // was cut in pieces: what its boxes declare is kept, short of its end,
    // and its rest is looked for after the scan.
    if (!image && has_mdat && !has_moov && others_follow && !to_the_end && branded) {
        walk_result shorter = walk_found_short(at, kind, "its index was not found where its media data ends");
        shorter.vouched = vouched;
        return shorter;
    }
    if (!image && !(has_moov && has_mdat))
        return walk_miss("movie without both its movie box and its media data");
    walk_result found = walk_found(at, kind);
    found.vouched = vouched;
    return found;
}
