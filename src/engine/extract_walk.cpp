// Extractors over the structure walkers: the hit is handed to the walker of
// its family, which reads the scan's source from the file's first byte on,
// a few bytes per hop (walk_reader.h). The bytes the loop holds in memory are
// read from there; the rest comes from the source through a small window, so
// a file of many gigabytes is measured without reading or holding it.
#include "engine/extract.h"
#include "engine/walk_asf.h"
#include "engine/walk_audio.h"
#include "engine/walk_ebml.h"
#include "engine/walk_flac.h"
#include "engine/walk_isobmff.h"
#include "engine/walk_jpeg.h"
#include "engine/walk_mpegts.h"
#include "engine/walk_reader.h"
#include "engine/walk_riff.h"
#include "engine/walk_tiff.h"

namespace {

using walker = walk_result (*)(walk_source&);

// No file a camera, phone or computer writes comes near this (16 TiB): a
// larger size declared by bytes the source's end cuts off is no file's.
const uint64_t largest_cut_file = uint64_t{1} << 44;

} // namespace

// The walker sees the source from the file's start to the end of the area
// searched.
walk_result walk_file(const extract_call& call, uint64_t lead, const std::function<walk_result(walk_source&)>& walk)
{
    const byte_view& b = call.buffer;
    const uint64_t start = call.p - lead;
    // The bytes already in memory: all of a chunk's data, as much of a
    // second-chance read as is loaded.
    const uint64_t present = b.loader ? std::min(b.loader->loaded(), b.size) : b.size;
    const uint8_t* held = start < present ? b.bytes + start : nullptr;
    const uint64_t held_size = start < present ? present - start : 0;
    if (!call.source) {
        memory_source bytes(held, held_size);
        return walk(bytes);
    }
    salvage_walk_source source(*call.source, call.absolute(start), call.source_end, held, held_size);
    return walk(source);
}

namespace {

// The find the walker made of a hit whose file starts `lead` bytes before
// it; the search resumes behind it, or past the header when there is none.
extract_result walked(const extract_call& call, uint64_t lead, walker walk)
{
    const uint64_t p = call.p;
    if (p < lead) {
        // The file's first bytes lie before this chunk: the second chance
        // reads from there. Before the source's first byte there are none.
        if (!call.second_chance && call.absolute(p) >= lead)
            return miss(call, no_resume, "the file starts before the chunk");
        return miss(call, p + 1, "the file would start before the source");
    }
    const walk_result result = walk_file(call, lead, walk);
    // A file the source's end cuts off (a card or an image that ends in its
    // media data) keeps the length its structure declares, as other finds
    // past the end do: its copy holds the bytes there are and says it was
    // cut short. Without the source, the walk saw only the buffer.
    extract_result taken;
    if (!result && result.cut && call.source && result.needed <= largest_cut_file)
        taken = found(p - lead, result.needed, p - lead + result.needed, result.kind);
    else if (!result)
        return miss(call, p + 1, result.reason ? result.reason : "no file");
    else {
        taken = found(p - lead, result.length, p - lead + result.length, result.kind);
        taken.find->cut = result.ends_short;
    }
    taken.find->vouched = result.vouched;
    return taken;
}

} // namespace

// The hit is a box type; the box's 4-byte size lies just before it.
extract_result extract_isobmff(const extract_call& call)
{
    // A first box of size 0 runs to the source's end, alone: no movie (its
    // movie box and media data) and no picture (its file type box is
    // small). Nor is a size below a box header's. Over zeroed space every
    // block holds such a box type; the walk is spared them.
    bool ok = true;
    if (call.p >= 4) {
        const uint32_t size = be32(call.buffer, call.p - 4, &ok);
        if (ok && size != 1 && size < 8)
            return miss(call, call.p + 1, "first box of size 0 or shorter than its header");
    }
    return walked(call, 4, walk_isobmff);
}

extract_result extract_riff(const extract_call& call)
{
    // The form type and size, looked at in the buffer before any walk: a
    // RIFF header over zeroed space is no file, at a block's cost.
    bool ok = true;
    if (bytes_equal(call.buffer, call.p, "RIFF") && call.buffer.has(call.p, 12)) {
        const uint32_t size = le32(call.buffer, call.p + 4, &ok);
        const bool known = bytes_equal(call.buffer, call.p + 8, "WEBP") ||
                           bytes_equal(call.buffer, call.p + 8, "AVI ") ||
                           bytes_equal(call.buffer, call.p + 8, "WAVE");
        if (ok && (!known || size < 12))
            return miss(call, call.p + 1, "a RIFF form of no known kind, or of no room for a chunk");
    }
    return walked(call, 0, walk_riff);
}

extract_result extract_asf(const extract_call& call)
{
    return walked(call, 0, walk_asf);
}

extract_result extract_tiff(const extract_call& call)
{
    // A JPEG's (or a HEIF's) Exif block is a TIFF structure after "Exif\0\0":
    // the picture's metadata, not a file of its own.
    if (call.p >= 6 && bytes_equal(call.buffer, call.p - 6, std::string_view("Exif\0\0", 6)))
        return miss(call, call.p + 1, "the Exif block of a picture");
    return walked(call, 0, walk_tiff);
}

extract_result extract_raf(const extract_call& call)
{
    return walked(call, 0, walk_raf);
}

// A sync byte is common in any data: most hits fail on the next packet's
// sync byte, looked at in the buffer before any walk.
extract_result extract_ts(const extract_call& call)
{
    bool ok = true;
    if (call.rest > 188 && byte_at(call.buffer, call.p + 188, &ok) != 0x47)
        return miss(call, call.p + 1, "no sync byte 188 bytes on");
    return walked(call, 0, walk_mpegts);
}

// A 192-byte packet's sync byte follows its 4-byte time stamp.
extract_result extract_m2ts(const extract_call& call)
{
    bool ok = true;
    if (call.rest > 192 && byte_at(call.buffer, call.p + 192, &ok) != 0x47)
        return miss(call, call.p + 1, "no sync byte 192 bytes on");
    return walked(call, 4, walk_mpegts);
}

extract_result extract_matroska(const extract_call& call)
{
    return walked(call, 0, walk_ebml);
}

extract_result extract_mp3(const extract_call& call)
{
    return walked(call, 0, walk_mp3);
}

extract_result extract_flac(const extract_call& call)
{
    return walked(call, 0, walk_flac);
}

extract_result extract_ogg(const extract_call& call)
{
    return walked(call, 0, walk_ogg);
}
