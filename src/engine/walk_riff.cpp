// RIFF (the Multimedia Programming Interface and Data Specifications 1.0),
// WebP's container (RFC 9649), OpenDML AVI File Format Extensions 1.02.
#include "engine/walk_riff.h"

namespace {

// AVIX chunks after one AVI: each holds up to 1 GiB, so this is terabytes.
const uint64_t max_extensions = 1 << 16;

uint64_t padded(uint64_t size)
{
    return 8 + size + (size & 1);
}

bool printable_id(field_reader& r, uint64_t at)
{
    for (uint64_t i = 0; i < 4; ++i) {
        const uint8_t c = r.u8(at + i);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return r.ok;
}

// RF64 (EBU Tech 3306): a WAVE over 4 GiB, its 64-bit sizes in a ds64
// chunk first; the RIFF size field holds all ones.
walk_result walk_rf64(walk_source& source)
{
    field_reader r(source);
    if (!r.equals(8, "WAVE") || !r.equals(12, "ds64"))
        return walk_miss("RF64 without WAVE and its ds64 chunk");
    const uint64_t size = r.le64(20);
    if (!r.ok || size < 4 + 8 + 28)
        return walk_miss("ds64 chunk of no RF64 size");
    const uint64_t length = size > UINT64_MAX - 9 ? UINT64_MAX : padded(size);
    if (length > source.size())
        return walk_cut("RF64 size runs past the source", length, "wav");
    return walk_found(length, "wav");
}

} // namespace

walk_result walk_riff(walk_source& source)
{
    field_reader r(source);
    if (r.equals(0, "RF64"))
        return walk_rf64(source);
    if (!r.equals(0, "RIFF"))
        return walk_miss("no RIFF header");
    const uint64_t size = r.le32(4);
    if (!r.ok || !r.has(0, 20))
        return walk_miss("fewer than 20 bytes");
    if (size < 12)
        return walk_miss("RIFF size leaves no room for a chunk");

    std::string_view kind;
    if (r.equals(8, "WEBP")) {
        if (!r.equals(12, "VP8 ") && !r.equals(12, "VP8L") && !r.equals(12, "VP8X"))
            return walk_miss("WebP without a VP8, VP8L or VP8X chunk first");
        kind = "webp";
    } else if (r.equals(8, "AVI ")) {
        if (!r.equals(12, "LIST"))
            return walk_miss("AVI without a LIST chunk first");
        kind = "avi";
    } else if (r.equals(8, "WAVE")) {
        if (!printable_id(r, 12))
            return walk_miss("WAVE whose first chunk has no chunk id");
        kind = "wav";
    } else {
        return walk_miss("a RIFF form of no known kind");
    }

    uint64_t length = padded(size);
    if (length > source.size()) {
        // The pad byte of a file at the source's very end may be missing.
        if (length - 1 == source.size() && (size & 1))
            return walk_found(source.size(), kind);
        return walk_cut("RIFF size runs past the source", length, kind);
    }
    if (kind == "avi") {
        for (uint64_t n = 0; n < max_extensions && r.has(length, 12); ++n) {
            if (!r.equals(length, "RIFF") || !r.equals(length + 8, "AVIX"))
                break;
            const uint64_t extension = padded(r.le32(length + 4));
            if (!r.ok || extension < 12)
                break;
            if (extension > source.size() - length)
                return walk_cut("AVIX chunk runs past the source", length + extension, kind);
            length += extension;
        }
    }
    return walk_found(length, kind);
}
