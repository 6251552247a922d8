/*
 * Decodes photos in memory into malloc'd RGB buffers, choosing the decoder by file family. HEIF
 * and WebP bytes go straight to their libraries. For camera RAW, raw_previews picks a layout from
 * the file's signature (RAF header, ISO box file, or TIFF header) and walks it. tiff_walk,
 * exif_thumbnail and cr3_boxes all feed one preview_list, which keeps only whole JPEG spans and
 * orders them by frame size. decode_picture_rgb then tries those candidates in order until one
 * decodes. All reads go through checked_bytes, and every buffer comes from rgb_buffer, which caps
 * the pixel count.
 */
#include "inspect/picture_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <webp/decode.h>

namespace {

// Enough for every directory a camera writes; a loop of directories or a
// hostile chain ends here.
const int max_directories = 64;
// A directory that claims more entries than this is taken as broken, and the walk of that chain
// stops there.
const uint32_t max_entries = 1000;
// Candidates beyond these are not tried: a broken file is not worth a
// hundred failed decodes.
const size_t max_candidates = 16;
// decode_picture_rgb gives up after this many failed candidates, so at most 4 of the up to 16 kept
// previews are ever decoded.
const size_t max_decode_attempts = 4;
// cr3_boxes starts at depth 0 and reads while depth <= 4, so boxes up to four levels below the top
// are read.
const int max_box_depth = 4;

// Reads of the find's bytes that stay inside them.
struct checked_bytes {
    const uint8_t* bytes;
    size_t size;

    // Checks offset first so that size - offset cannot wrap. For example, size 100, offset 98,
    // count 4 gives 4 <= 2, which is false. A zero count at offset == size passes.
    bool has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
    uint32_t be32(uint64_t at) const
    {
        // Returns 0 for bytes out of range, so callers treat 0 as "nothing there" and need no
        // separate check.
        return has(at, 4) ? uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                                bytes[at + 3]
                          : 0;
    }
    // All eight bytes are checked first, so a value cut short yields 0 rather than just its high
    // half.
    uint64_t be64(uint64_t at) const { return has(at, 8) ? uint64_t(be32(at)) << 32 | be32(at + 4) : 0; }
    // Start-of-image marker FF D8, followed by the FF of the next marker.
    bool starts_jpeg(uint64_t at) const
    {
        return has(at, 3) && bytes[at] == 0xFF && bytes[at + 1] == 0xD8 && bytes[at + 2] == 0xFF;
    }
};

// Collects candidate JPEG spans from every walker of one file. It rejects spans that fall outside
// the bytes, do not start as a JPEG, or repeat an offset, and stops accepting after
// max_candidates.
class preview_list {
public:
    explicit preview_list(checked_bytes in) : in_(in) {}

    // Keeps a JPEG that lies whole within the bytes.
    void add(uint64_t offset, uint64_t length)
    {
        // The count cap comes first: once 16 spans are kept, later and possibly larger ones are
        // dropped.
        if (found_.size() >= max_candidates || length < 4 || !in_.has(offset, length) || !in_.starts_jpeg(offset))
            return;
        // Duplicates are matched by offset only. The same JPEG reached from two directories is
        // kept once, with the first length seen.
        for (const embedded_jpeg& known : found_)
            if (known.offset == offset)
                return;
        found_.push_back({offset, length});
    }
    // The largest picture first, as its frame header says; bytes decide
    // between equals.
    std::vector<embedded_jpeg> largest_first()
    {
        // Each frame size is computed once, before sorting, rather than inside the comparator.
        std::vector<std::pair<uint64_t, embedded_jpeg>> sized;
        for (const embedded_jpeg& jpeg : found_)
            sized.emplace_back(frame_pixels(jpeg), jpeg);
        // The stable sort keeps discovery order among spans with equal pixels and equal length.
        std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) {
            // For example, 6000x4000 (24,000,000) sorts before 160x120 (19,200). Two spans whose
            // frame header was not found both score 0, and the longer one goes first.
            return a.first != b.first ? a.first > b.first : a.second.length > b.second.length;
        });
        std::vector<embedded_jpeg> ordered;
        for (const auto& entry : sized)
            ordered.push_back(entry.second);
        return ordered;
    }

private:
    // Width x height from the JPEG's frame header; 0 when none is found
    // among its first segments.
    uint64_t frame_pixels(const embedded_jpeg& jpeg) const
    {
        // add already checked that offset+length lies within the bytes, so each read below stays
        // inside while p + 4 <= end holds.
        const uint64_t end = jpeg.offset + jpeg.length;
        uint64_t p = jpeg.offset + 2;
        // Scans at most 64 segments, starting after the two-byte start marker.
        for (int segments = 0; segments < 64 && p + 4 <= end; ++segments) {
            const uint8_t* at = in_.bytes + p;
            if (at[0] != 0xFF)
                return 0;
            const uint8_t marker = at[1];
            const uint32_t size = uint32_t(at[2]) << 8 | at[3];
            // Start-of-frame markers C0 to CF, minus C4 (Huffman tables), C8 (reserved) and CC
            // (arithmetic conditioning).
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            // Frame segment layout: length at[2..3], precision at[4], height at[5..6], width
            // at[7..8]. p + 9 <= end keeps the width bytes inside.
            if (frame && size >= 7 && p + 9 <= end)
                return uint64_t(uint32_t(at[5]) << 8 | at[6]) * uint64_t(uint32_t(at[7]) << 8 | at[8]);
            // Past start-of-scan, only entropy-coded data follows. A length below 2 is invalid,
            // because the length counts its own two bytes.
            if (marker == 0xDA || size < 2)
                return 0;
            // Skips the two marker bytes plus the segment, whose length includes its own length
            // field.
            p += 2 + size;
        }
        return 0;
    }

    checked_bytes in_;
    std::vector<embedded_jpeg> found_;
};

// A TIFF structure starting at `base` of the bytes (offsets in it count
// from there): the header variants of plain TIFF, ORF and RW2.
class tiff_walk {
public:
    // base is where the TIFF header sits in the bytes. out is held by reference and must outlive
    // the walk.
    tiff_walk(checked_bytes in, uint64_t base, preview_list& out) : in_(in), base_(base), out_(out) {}

    // Returns false only for an unknown byte order or magic. A recognised header returns true even
    // when no preview turns up.
    bool start()
    {
        if (!in_.has(base_, 8))
            return false;
        const uint8_t* header = in_.bytes + base_;
        if (header[0] == 'I' && header[1] == 'I')
            little_ = true;
        else if (header[0] == 'M' && header[1] == 'M')
            little_ = false;
        else
            return false;
        // u16 depends on little_, so the byte order must be set before the magic is read.
        const uint16_t magic = u16(2);
        // 42: TIFF and most RAW; ORF's "RO" and "SR"; RW2's 0x55.
        if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55)
            return false;
        // The first directory's offset sits at byte 4. If it is unreadable it reads as 0, and
        // directory does nothing.
        directory(u32(4));
        return true;
    }

private:
    // Offsets here are relative to base_. Anything outside the bytes reads as 0.
    uint16_t u16(uint64_t at) const
    {
        if (!in_.has(base_ + at, 2))
            return 0;
        const uint8_t* p = in_.bytes + base_ + at;
        return little_ ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t u32(uint64_t at) const
    {
        if (!in_.has(base_ + at, 4))
            return 0;
        const uint8_t* p = in_.bytes + base_ + at;
        return little_ ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                       : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }

    // One 12-byte directory entry: tag, type, count, then a four-byte field holding the value
    // itself or an offset to it.
    struct entry {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t count = 0;
        uint64_t at = 0;  // where the entry's value field is
    };

    // The entry's index-th value as a number (SHORT or LONG, inline when
    // they fit in the four bytes).
    uint32_t value(const entry& e, uint32_t index) const
    {
        // Type 3 is SHORT (2 bytes); types 4 (LONG) and 13 (IFD) are 4 bytes. Any other type
        // yields 0.
        const uint32_t width = e.type == 3 ? 2 : (e.type == 4 || e.type == 13) ? 4 : 0;
        if (width == 0 || index >= e.count)
            return 0;
        const uint64_t total = uint64_t(width) * e.count;
        // Two SHORTs fill 4 bytes and sit inline. Three SHORTs need 6 bytes, so the field holds an
        // offset, read with u32.
        const uint64_t place = total <= 4 ? e.at : u32(e.at);
        return width == 2 ? u16(place + uint64_t(index) * 2) : u32(place + uint64_t(index) * 4);
    }

    // Follows the next-directory chain in a loop and recurses into SubIFDs and Exif directories.
    // seen_ and walked_ are shared by every level of recursion, so max_directories bounds the
    // whole walk and also the recursion depth.
    void directory(uint64_t offset)
    {
        // Offsets seen: a chain that comes round again stops there.
        while (offset != 0 && walked_ < max_directories) {
            if (std::find(seen_.begin(), seen_.end(), offset) != seen_.end())
                return;
            seen_.push_back(offset);
            ++walked_;
            // An unreadable count reads as 0 and ends the walk.
            const uint32_t count = u16(offset);
            // All count * 12 entry bytes must lie inside the bytes before any entry is read.
            if (count == 0 || count > max_entries || !in_.has(base_ + offset + 2, uint64_t(count) * 12))
                return;
            // 0 stands for "absent" here, so an offset or length of 0 never yields a preview.
            uint32_t jpeg_at = 0, jpeg_length = 0, strip_at = 0, strip_length = 0;
            bool one_strip = false;
            // Subdirectories are walked only after this directory's entries, so its own preview is
            // added before theirs.
            std::vector<uint32_t> below;
            for (uint32_t i = 0; i < count; ++i) {
                const uint64_t at = offset + 2 + uint64_t(i) * 12;
                // The value field follows tag (2 bytes), type (2) and count (4), at entry + 8.
                entry e{u16(at), u16(at + 2), u32(at + 4), at + 8};
                switch (e.tag) {
                case 0x0201: jpeg_at = value(e, 0); break;    // JPEGInterchangeFormat
                case 0x0202: jpeg_length = value(e, 0); break;  // JPEGInterchangeFormatLength
                case 0x0111:                                    // StripOffsets
                    // Only a single-strip image can be one JPEG. Multi-strip images are skipped.
                    one_strip = e.count == 1;
                    strip_at = value(e, 0);
                    break;
                case 0x0117: strip_length = value(e, 0); break;  // StripByteCounts
                case 0x002E:                                     // RW2's JpgFromRaw: the JPEG is the value
                    // Type 7 is UNDEFINED bytes. Beyond 4 bytes they are stored out of line, at
                    // the offset in the value field.
                    if (e.type == 7 && e.count > 4)
                        out_.add(base_ + u32(e.at), e.count);
                    break;
                case 0x014A:  // SubIFDs
                    // At most 8 SubIFDs are followed per entry.
                    for (uint32_t k = 0; k < e.count && k < 8; ++k)
                        below.push_back(value(e, k));
                    break;
                case 0x8769:  // the Exif directory
                    below.push_back(value(e, 0));
                    break;
                default: break;
                }
            }
            // Both the offset and the length must be non-zero.
            if (jpeg_at && jpeg_length)
                out_.add(base_ + jpeg_at, jpeg_length);
            // A preview stored as one strip of JPEG data (CR2's IFD0, DNG's
            // and NEF's reduced images); the raw data's strips do not start
            // as a JPEG does and are passed over.
            if (one_strip && strip_at && strip_length)
                out_.add(base_ + strip_at, strip_length);
            for (uint32_t sub : below)
                directory(sub);
            // The next directory's offset follows the entries. 0, or an unreadable offset that
            // reads as 0, ends the chain.
            offset = u32(offset + 2 + uint64_t(count) * 12);
        }
    }

    checked_bytes in_;
    uint64_t base_;
    preview_list& out_;
    bool little_ = true;
    // Counts every directory visited, including those reached by recursion.
    int walked_ = 0;
    std::vector<uint64_t> seen_;
};

// The Exif thumbnail of a JPEG at `at` (its APP1 "Exif" segment's TIFF).
void exif_thumbnail(checked_bytes in, uint64_t at, uint64_t length, preview_list& out)
{
    // end is clamped to the buffer, so an over-long length cannot read past it.
    const uint64_t end = std::min<uint64_t>(at + length, in.size);
    // Skips the start-of-image marker.
    uint64_t p = at + 2;
    // The Exif segment comes among the first few, before the frame.
    for (int segments = 0; segments < 16 && p + 4 <= end; ++segments) {
        if (in.bytes[p] != 0xFF)
            return;
        const uint8_t marker = in.bytes[p + 1];
        const uint32_t size = uint32_t(in.bytes[p + 2]) << 8 | in.bytes[p + 3];
        if (marker == 0xDA || size < 2)
            return;
        // APP1 segment with a "Exif\0\0" id. Its size counts the two length bytes plus the six id
        // bytes, so at least 8. The TIFF header starts at p + 10, and Exif offsets count from
        // there.
        if (marker == 0xE1 && size >= 8 && in.has(p + 4, 6) && std::memcmp(in.bytes + p + 4, "Exif\0\0", 6) == 0) {
            tiff_walk(in, p + 10, out).start();
            return;
        }
        p += 2 + size;
    }
}

// ISO base media boxes: CR3 keeps its preview in a PRVW box inside a
// top-level uuid box, and a thumbnail in THMB inside the movie box's uuid.
// Both hold 16 bytes (sizes, dimensions, the JPEG's length) before the JPEG.
void cr3_boxes(checked_bytes in, uint64_t from, uint64_t end, int depth, preview_list& out)
{
    // from + 8 <= end keeps the size and type fields inside the parent box and the bytes.
    while (from + 8 <= end && depth <= max_box_depth) {
        uint64_t size = in.be32(from);
        uint64_t header = 8;
        // Size 1 means a 64-bit size follows the type, and the header grows to 16 bytes. Size 0
        // means the box runs to the end of its parent.
        if (size == 1) {
            size = in.be64(from + 8);
            header = 16;
        } else if (size == 0) {
            size = end - from;
        }
        // size >= header guarantees from advances by at least 8 each turn. A box overrunning its
        // parent stops the scan.
        if (size < header || size > end - from)
            return;
        const uint8_t* type = in.bytes + from + 4;
        if (std::memcmp(type, "PRVW", 4) == 0 || std::memcmp(type, "THMB", 4) == 0) {
            const uint64_t jpeg = from + header + 16;
            // The JPEG length is read 12 bytes past the header for PRVW and 8 bytes past for THMB.
            // For example, a PRVW with an 8-byte header has its length at from + 20 and its JPEG
            // at from + 24.
            const uint64_t jpeg_length = in.be32(from + header + 8 + (type[0] == 'P' ? 4 : 0));
            // Written as a subtraction from the box end so the sum cannot wrap.
            if (jpeg <= from + size && jpeg_length <= from + size - jpeg)
                out.add(jpeg, jpeg_length);
        } else if (std::memcmp(type, "moov", 4) == 0) {
            cr3_boxes(in, from + header, from + size, depth + 1, out);
        } else if (std::memcmp(type, "uuid", 4) == 0) {
            // The preview's uuid box keeps 8 bytes of its own before its boxes; the movie box's none.
            const uint64_t inner = from + header + 16;
            cr3_boxes(in, inner, from + size, depth + 1, out);
            // Both layouts are tried. The second is read only when a plausible box size (8 or
            // more) sits 8 bytes further on. preview_list drops any offset found twice.
            if (inner + 16 <= from + size && in.be32(inner + 8) >= 8)
                cr3_boxes(in, inner + 8, from + size, depth + 1, out);
        }
        from += size;
    }
}

// The limit check comes before any multiplication, so width * height * 3 stays within 360 million
// bytes. Returns null for zero dimensions. The caller releases the buffer with free.
unsigned char* rgb_buffer(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0 || width * height > preview_pixel_limit)
        return nullptr;
    return static_cast<unsigned char*>(std::malloc(width * height * 3));
}

// errors is the first member, so info->err, which points at it, can be cast back to the enclosing
// struct to reach jump.
struct jpeg_failure {
    jpeg_error_mgr errors{};
    jmp_buf jump;
};

// libjpeg's error exit must not return. This jumps back to the setjmp in decode_jpeg_rgb.
void jpeg_fail(j_common_ptr info)
{
    longjmp(reinterpret_cast<jpeg_failure*>(info->err)->jump, 1);
}

// Warnings are dropped rather than printed.
void jpeg_quiet(j_common_ptr, int) {}

}  // namespace

// Matches exactly, so case matters: "JPG" yields none.
picture_family picture_family_of(std::string_view extension)
{
    static const std::string_view toolkit[] = {"jpg", "jpeg", "png", "gif", "bmp"};
    static const std::string_view heif[] = {"heic", "heif", "avif"};
    static const std::string_view raw[] = {"cr2", "cr3", "nef", "nrw", "arw", "sr2",
                                           "dng", "orf", "rw2", "pef", "srw", "raf"};
    auto in = [extension](const auto& list) { return std::find(std::begin(list), std::end(list), extension) != std::end(list); };
    if (in(toolkit))
        return picture_family::toolkit;
    if (in(heif))
        return picture_family::heif;
    if (extension == "webp")
        return picture_family::webp;
    if (in(raw))
        return picture_family::raw;
    return picture_family::none;
}

// The text after the last dot, as it stands. No dot, or a trailing dot, gives an empty view.
// "a.tar.gz" gives "gz".
std::string_view extension_of(std::string_view name)
{
    const size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Chooses a layout from the signature: the RAF magic, "ftyp" at byte 4 for box files, and
// otherwise a TIFF header at byte 0.
std::vector<embedded_jpeg> raw_previews(const uint8_t* bytes, size_t size)
{
    checked_bytes in{bytes, size};
    preview_list found(in);
    if (in.has(0, 16) && std::memcmp(bytes, "FUJIFILMCCD-RAW ", 16) == 0) {
        // RAF: the JPEG's offset and length at 84 and 88, big-endian.
        const uint32_t at = in.be32(84), length = in.be32(88);
        found.add(at, length);
        // The embedded thumbnail is searched only when the main JPEG is whole, and it adds a
        // smaller fallback candidate.
        if (in.has(at, length) && in.starts_jpeg(at))
            exif_thumbnail(in, at, length, found);
    } else if (in.has(4, 4) && std::memcmp(bytes + 4, "ftyp", 4) == 0) {
        cr3_boxes(in, 0, size, 0, found);
    } else {
        // An unknown header leaves the list empty.
        tiff_walk(in, 0, found).start();
    }
    return found.largest_first();
}

unsigned char* decode_jpeg_rgb(const uint8_t* bytes, size_t size, int* width, int* height)
{
    jpeg_decompress_struct info{};
    jpeg_failure failure;
    info.err = jpeg_std_error(&failure.errors);
    failure.errors.error_exit = jpeg_fail;
    failure.errors.emit_message = jpeg_quiet;
    // Volatile: set after setjmp and read after a longjmp back to it.
    unsigned char* volatile rgb = nullptr;
    // A non-zero return means jpeg_fail jumped here. free accepts null, so this works whether or
    // not the buffer was allocated.
    if (setjmp(failure.jump)) {
        std::free(rgb);
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    // Caps libjpeg's memory manager at 512 MiB.
    info.mem->max_memory_to_use = 512L << 20;
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    // With TRUE, a stream holding only tables counts as a failure.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const JDIMENSION w = info.output_width, h = info.output_height;
    // Any output that is not three components gives no buffer, and so null.
    if (info.output_components == 3)
        rgb = rgb_buffer(w, h);
    if (!rgb) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    // Decodes one row at a time straight into the buffer. Scanline 2 of a 100-pixel-wide picture
    // starts at byte 600.
    while (info.output_scanline < h) {
        JSAMPROW row = rgb + size_t(info.output_scanline) * w * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // A picture whose data stops early still shows what there was.
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    *width = int(w);
    *height = int(h);
    // Width and height are written only on success. The caller frees the buffer.
    return rgb;
}

unsigned char* decode_heif_rgb(const uint8_t* bytes, size_t size, int* width, int* height)
{
    // heif_init runs once per process, even when several threads decode.
    static std::once_flag started;
    std::call_once(started, [] { heif_init(nullptr); });
    // Each smart pointer carries libheif's release function, so every early return frees what
    // exists so far.
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context)
        return nullptr;
    // The context reads from bytes in place, so bytes must outlive the context, which they do
    // within this call.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes, size, nullptr).code != heif_error_Ok)
        return nullptr;
    heif_image_handle* handle_raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle_raw).code != heif_error_Ok)
        return nullptr;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(handle_raw, heif_image_handle_release);
    const int w = heif_image_handle_get_width(handle.get()), h = heif_image_handle_get_height(handle.get());
    // Checked before decoding, so a huge header fails before any large allocation.
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > preview_pixel_limit)
        return nullptr;
    heif_image* image_raw = nullptr;
    if (heif_decode_image(handle.get(), &image_raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok)
        return nullptr;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(image_raw, heif_image_release);
    int stride = 0;
    // Rows lie stride bytes apart, and stride may exceed width * 3, so rows are copied one by one.
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int out_w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int out_h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || out_w <= 0 || out_h <= 0 || stride < out_w * 3)
        return nullptr;
    // The decoded image's size is used, which rgb_buffer checks again against the limit.
    unsigned char* rgb = rgb_buffer(uint64_t(out_w), uint64_t(out_h));
    if (!rgb)
        return nullptr;
    for (int y = 0; y < out_h; ++y)
        std::memcpy(rgb + size_t(y) * size_t(out_w) * 3, plane + size_t(y) * size_t(stride), size_t(out_w) * 3);
    *width = out_w;
    *height = out_h;
    return rgb;
}

unsigned char* decode_webp_rgb(const uint8_t* bytes, size_t size, int* width, int* height)
{
    int w = 0, h = 0;
    // Reads only the header's dimensions, without decoding.
    if (!WebPGetInfo(bytes, size, &w, &h) || w <= 0 || h <= 0)
        return nullptr;
    unsigned char* rgb = rgb_buffer(uint64_t(w), uint64_t(h));
    if (!rgb)
        return nullptr;
    const size_t stride = size_t(w) * 3;
    // Decodes into the caller-sized buffer with rows width * 3 bytes apart. On failure the buffer
    // is freed here.
    if (!WebPDecodeRGBInto(bytes, size, rgb, stride * size_t(h), int(stride))) {
        std::free(rgb);
        return nullptr;
    }
    *width = w;
    *height = h;
    return rgb;
}

unsigned char* decode_picture_rgb(picture_family family, const uint8_t* bytes, size_t size, int* width, int* height)
{
    switch (family) {
    case picture_family::heif: return decode_heif_rgb(bytes, size, width, height);
    case picture_family::webp: return decode_webp_rgb(bytes, size, width, height);
    case picture_family::raw: {
        // Counts attempts. With six candidates whose first four fail, the fifth turn breaks, and
        // the result is null.
        size_t tried = 0;
        for (const embedded_jpeg& preview : raw_previews(bytes, size)) {
            if (tried++ == max_decode_attempts)
                break;
            // preview_list already checked each span lies within the bytes.
            if (unsigned char* rgb = decode_jpeg_rgb(bytes + preview.offset, size_t(preview.length), width, height))
                return rgb;
        }
        return nullptr;
    }
    case picture_family::toolkit:
    case picture_family::none: break;
    }
    return nullptr;
}
