// The TIFF and RAW walker: real camera files, TIFFs made by ImageMagick, and
// directories built by hand for the kinds and the hostile cases.
#include <map>

#include "engine/walk_tiff.h"
#include "walk_support.h"

namespace {

// One image file directory's fields, laid out by tiff_file below.
struct field {
    uint16_t tag;
    // TIFF field types as build() encodes them: 1 is BYTE, 2 is ASCII, 3 is SHORT and 4 is LONG.
    // Any other type, such as the 99 used below, falls to the 32-bit branch.
    uint16_t type;
    std::vector<uint32_t> values;  // numbers of a SHORT, LONG or BYTE field
    std::string text;              // an ASCII field's text (without its NUL)
};

// An ASCII field's count includes its NUL, so "Example" takes 8 bytes and goes out of line, while
// "One" takes 4 and stays inline.
field ascii(uint16_t tag, std::string text)
{
    return {tag, 2, {}, std::move(text)};
}
field longs(uint16_t tag, std::vector<uint32_t> values)
{
    return {tag, 4, std::move(values), {}};
}
// Values are still held as 32 bits here and only written as 16.
field shorts(uint16_t tag, std::vector<uint32_t> values)
{
    return {tag, 3, std::move(values), {}};
}

// A TIFF with one directory at `ifd_at`, its out-of-line values after it and
// then `data` bytes of image data. A field whose value is `data_offset`
// points at that data. `header` is the file's first four bytes.
const uint32_t data_offset = 0xDA7A0000;

// The first four header bytes pick the byte order, and the header's offset field is always written
// from ifd_at. One directory is chained to `next`, and `data` bytes of 0xAB close the file.
struct tiff_file {
    std::string header = std::string("II*\0", 4);
    uint32_t ifd_at = 8;
    std::vector<field> fields;
    uint32_t data = 64;
    uint32_t next = 0;
    // This text is written after the 8-byte header and then zero-padded up to ifd_at.
    std::string after_header;  // bytes between the header's 8 and the directory (CR2's "CR")

    // Only a leading 'M' selects big-endian, so "MMOR" is big-endian while "IIRO", "IIRS" and
    // "IIU\0" are little-endian.
    bool big() const { return header[0] == 'M'; }

    bytes build() const
    {
        const bool be = big();
        auto u16 = [&](bytes& b, uint32_t v) {
            if (be) {
                b.push_back(static_cast<uint8_t>(v >> 8));
                b.push_back(static_cast<uint8_t>(v));
            } else {
                put_le16(b, v);
            }
        };
        auto u32 = [&](bytes& b, uint32_t v) {
            if (be)
                put_be32(b, v);
            else
                put_le32(b, v);
        };
        bytes values;
        // Every field is encoded first, because its encoded size decides whether it sits inside
        // its entry or out of line, and that fixes where the image data begins.
        std::vector<bytes> encoded;
        for (const field& f : fields) {
            bytes v;
            if (f.type == 2) {
                put(v, f.text);
                v.push_back(0);
            }
            for (uint32_t n : f.values) {
                if (f.type == 3)
                    u16(v, n);
                else if (f.type == 1)
                    v.push_back(static_cast<uint8_t>(n));
                else
                    u32(v, n);
            }
            encoded.push_back(v);
        }
        // The count takes 2 bytes, each entry 12 and the next-directory offset 4. For camera()'s
        // four fields at ifd_at 8 this is 54, so values_at is 62.
        const uint32_t ifd_size = 2 + 12 * static_cast<uint32_t>(fields.size()) + 4;
        const uint32_t values_at = ifd_at + ifd_size;
        uint32_t values_size = 0;
        for (const bytes& v : encoded)
            values_size += v.size() > 4 ? static_cast<uint32_t>(v.size() + (v.size() & 1)) : 0;
        const uint32_t data_at = values_at + values_size;

        bytes b;
        put(b, header);
        u32(b, ifd_at);
        put(b, after_header);
        // An ifd_at below the bytes already written makes resize cut them back, so the directory
        // then begins inside the header.
        b.resize(ifd_at, 0);
        u16(b, static_cast<uint32_t>(fields.size()));
        bytes out_of_line;
        for (size_t i = 0; i < fields.size(); ++i) {
            const field& f = fields[i];
            bytes v = encoded[i];
            // Values that name the image data point at it.
            if (f.type == 4 && f.values.size() == 1 && f.values[0] == data_offset) {
                v.clear();
                u32(v, data_at);
            }
            u16(b, f.tag);
            u16(b, f.type);
            // ASCII counts characters plus the NUL; every other type counts its values.
            u32(b, f.type == 2 ? static_cast<uint32_t>(f.text.size() + 1) : static_cast<uint32_t>(f.values.size()));
            // Values that fit are left-aligned in the 4-byte value field and zero-padded.
            if (v.size() <= 4) {
                v.resize(4, 0);
                put(b, v);
            } else {
                // The entry holds the value's file offset. Padding each block to an even length
                // keeps every later out-of-line value on an even offset.
                u32(b, values_at + static_cast<uint32_t>(out_of_line.size()));
                put(out_of_line, v);
                if (out_of_line.size() & 1)
                    out_of_line.push_back(0);
            }
        }
        // A next offset of 0 ends the chain; setting it to a directory's offset makes a loop.
        u32(b, next);
        put(b, out_of_line);
        // With the default count of 64, a strip at data_at covers exactly the last 64 bytes, so a
        // found file's length is the whole buffer.
        b.resize(b.size() + data, 0xAB);
        return b;
    }
};

// The fields of a small camera file: who made it, and one strip of data.
std::vector<field> camera(std::string make, std::string model)
{
    // Make (271), Model (272), StripOffsets (273) and StripByteCounts (279) are in ascending tag
    // order. The single strip points at the data and is as long as the default 64 bytes.
    return {ascii(271, std::move(make)), ascii(272, std::move(model)), longs(273, {data_offset}),
            longs(279, {64})};
}

walk_result walk_bytes(const bytes& b)
{
    memory_source s(b.data(), b.size());
    return walk_tiff(s);
}

} // namespace

class TiffRealFile : public testing::TestWithParam<real_file_case> {};

TEST_P(TiffRealFile, FoundWholeWithItsKind)
{
    // FujiFilm RAF files go through walk_raf; every other case goes through walk_tiff.
    check_real_file(GetParam().kind == "raf" ? walk_raf : walk_tiff, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ToolsAndCameras, TiffRealFile,
                         testing::Values(real_file_case{"photo_strips.tif", "tif"},
                                         real_file_case{"photo_tiles.tif", "tif"},
                                         real_file_case{"camera/ExifTool.tif", "tif"},
                                         real_file_case{"camera/CanonRaw.cr2", "cr2", 18},
                                         real_file_case{"camera/Nikon.nef", "nef"},
                                         real_file_case{"camera/DNG.dng", "dng"},
                                         real_file_case{"camera/FujiFilm.raf", "raf"}));

// Camera files whose data their authors trimmed away: the directories still
// say how long the file was, so each is a file cut short, not a find.
TEST(TiffWalk, SamplesWhoseDataWasTrimmedAreFilesCutShort)
{
    struct cut_case {
        const char* file;
        uint64_t needed;  // as exiftool lists the furthest offset plus length
    };
    const cut_case cases[] = {
        {"camera/Panasonic.rw2", 0xFFFFFFFFull + 20511792},  // raw data offset set to all ones
        {"camera/IMG_1361.dng", 29195592},                    // the last of 64 tiles of a 12 MP DNG
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.file);
        const bytes file = read_fixture(c.file);
        counting_source s(file);
        walk_result r = walk_tiff(s);
        // A file whose directories point past its end is no find. `needed` holds the furthest
        // offset plus length those directories give.
        EXPECT_FALSE(r);
        EXPECT_EQ(r.needed, c.needed);
    }
}

TEST(TiffWalk, KindFromTheHeaderTheDngVersionOrTheMaker)
{
    struct kind_case {
        std::string header;
        std::string make;
        std::string model;
        bool dng_version;
        std::string_view kind;
    };
    const std::string ii("II*\0", 4);
    const std::string mm("MM\0*", 4);
    const kind_case cases[] = {
        {ii, "NIKON CORPORATION", "NIKON D850", false, "nef"},
        {mm, "NIKON", "COOLPIX P1000", false, "nrw"},
        {ii, "SONY", "ILCE-7M3", false, "arw"},
        {ii, "SONY", "DSC-R1", false, "sr2"},
        {ii, "PENTAX Corporation", "PENTAX K-1", false, "pef"},
        {ii, "RICOH IMAGING COMPANY, LTD.", "PENTAX K-3 Mark III", false, "pef"},
        {ii, "RICOH IMAGING COMPANY, LTD.", "GR III", false, "tif"},
        {ii, "SAMSUNG", "NX1", false, "srw"},
        {ii, "Canon", "Canon EOS 5D", true, "dng"},
        {ii, "NIKON CORPORATION", "NIKON Z 6", true, "dng"},
        {std::string("IIRO", 4), "OLYMPUS IMAGING CORP.", "E-M5", false, "orf"},
        {std::string("MMOR", 4), "OLYMPUS CORPORATION", "E-M1", false, "orf"},
        {std::string("IIRS", 4), "OLYMPUS CORPORATION", "E-M1", false, "orf"},
        {std::string("IIU\0", 4), "Panasonic", "DC-GH5", false, "rw2"},
        {ii, "Example", "Scanner", false, "tif"},
        {mm, "", "", false, "tif"},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.make + " " + c.model);
        tiff_file t;
        t.header = c.header;
        t.fields = camera(c.make, c.model);
        // Without a maker, Make and Model are dropped, leaving only the strip fields; that
        // directory is expected to be a plain "tif".
        if (c.make.empty())
            t.fields.erase(t.fields.begin(), t.fields.begin() + 2);
        // DNGVersion (50706) is four BYTE values, which fit inline. Its presence makes a "dng"
        // even under a Canon or Nikon make.
        if (c.dng_version)
            t.fields.push_back({50706, 1, {1, 4, 0, 0}, {}});
        const bytes file = t.build();
        walk_result r = walk_bytes(file);
        ASSERT_TRUE(r) << r.reason;
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.length, file.size());
    }

    // CR2: "CR" and its version after the TIFF header, the first directory after them.
    tiff_file cr2;
    // The 8-byte header plus the 8 bytes of "CR" and its version put the first directory at 16.
    cr2.ifd_at = 16;
    cr2.after_header = std::string("CR\x02\0\0\0\0\0", 8);
    cr2.fields = camera("Canon", "Canon EOS 5D Mark IV");
    walk_result r = walk_bytes(cr2.build());
    EXPECT_EQ(r.kind, "cr2");
}

TEST(TiffWalk, HandMadeDirectories)
{
    struct directory_case {
        const char* name;
        bytes file;
        uint64_t length;  // 0: no find
        uint64_t needed;
    };
    std::vector<directory_case> cases;
    auto add = [&](const char* name, const tiff_file& t, bool found, uint64_t needed = 0) {
        const bytes b = t.build();
        // A find's length is the whole built buffer; a case that is no find expects 0.
        cases.push_back({name, b, found ? b.size() : 0, needed});
    };
    tiff_file plain;
    plain.fields = camera("Example", "One");
    add("a plain camera file", plain, true);
    {
        tiff_file t = plain;
        // Pointing back at offset 8 makes the chain loop, and the file is still expected to be
        // found whole.
        t.next = 8;
        add("a chain that comes back to its first directory", t, true);
    }
    {
        tiff_file t = plain;
        // SubIFDs (330) lists the first directory three times over.
        t.fields.push_back(longs(330, {8, 8, 8}));
        add("SubIFDs that point back at their parent", t, true);
    }
    {
        tiff_file t = plain;
        // An Exif pointer (34665) far past the source leaves the find unchanged and `needed` at 0.
        t.fields.push_back(longs(34665, {0x7FFFFFF0}));
        add("an Exif directory past the source is passed over", t, true);
    }
    {
        tiff_file t = plain;
        // With the directory written at 4, the header's offset bytes hold the entry count and the
        // first tag instead of 4.
        t.ifd_at = 4;
        add("a first directory inside the header", t, false);
    }
    {
        tiff_file t = plain;
        t.data = 0;
        // A zero byte count with no data bytes means the only strip covers nothing.
        t.fields[3] = longs(279, {0});
        add("strips of no bytes", t, false);
    }
    {
        tiff_file t;
        t.fields = {ascii(271, "Example"), ascii(272, "No data")};
        add("a directory that references no image data", t, false);
    }
    {
        tiff_file t = plain;
        // Swapping Make and Model puts tag 272 before 271.
        std::swap(t.fields[0], t.fields[1]);
        add("tags out of order", t, false);
    }
    {
        tiff_file t = plain;
        // Tag 300 sorts after 279, so tag order is kept and only the type differs from the plain
        // file.
        t.fields.push_back({300, 99, {1}, {}});
        add("a field type TIFF does not define", t, false);
    }
    {
        tiff_file t;
        // JPEGInterchangeFormat (513) and its length (514) point at the data in place of strips.
        t.fields = {longs(513, {data_offset}), longs(514, {64})};
        add("a JPEG preview and no strips", t, true);
    }
    {
        tiff_file t = plain;
        t.fields[2] = longs(273, {0x10000000});
        const bytes b = t.build();
        // `needed` is the strip's offset plus its 64-byte count.
        cases.push_back({"a strip past the source", b, 0, 0x10000000 + 64});
    }
    {
        tiff_file t = plain;
        t.fields[3] = longs(279, {0xFFFFFFFF});
        const bytes b = t.build();
        // The strip is the data at the file's end, so it starts 64 bytes before the end; its count
        // is added in 64 bits.
        const uint64_t strip_at = b.size() - 64;
        cases.push_back({"a strip byte count past the source", b, 0, strip_at + 0xFFFFFFFFull});
    }
    {
        // 1500 strips, read a block at a time: the furthest is in the middle.
        tiff_file t;
        std::vector<uint32_t> offsets(1500, 0);
        std::vector<uint32_t> counts(1500, 16);
        // Offsets take 6000 bytes as LONGs and counts 3000 as SHORTs, both out of line, with the
        // offsets first.
        t.fields = {longs(273, offsets), shorts(279, counts)};
        bytes b = t.build();
        // The header, count, two entries and next offset put the offset array at byte 38, with
        // StripOffsets[i] at 38 + 4i.
        const uint64_t ifd_values = 8 + 2 + 24 + 4;
        for (size_t i = 0; i < offsets.size(); ++i) {
            // Strip 1000 covers the last 16 bytes; every other strip lies near the start, so that
            // one alone sets the length.
            const uint32_t at = static_cast<uint32_t>(i == 1000 ? b.size() - 16 : 100 + i);
            // memcpy writes the host's byte order into a little-endian file.
            std::memcpy(&b[ifd_values + 4 * i], &at, 4);
        }
        cases.push_back({"many strips, the furthest neither first nor last", b, b.size(), 0});
    }
    for (const directory_case& c : cases) {
        SCOPED_TRACE(c.name);
        walk_result r = walk_bytes(c.file);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.needed, c.needed);
    }
}

TEST(TiffWalk, EntryCountsNoDirectoryHas)
{
    // The zero bytes after the count leave room for 1100 entries, so a count of 1001 lies within
    // the source; 0xFFFF runs past it.
    for (uint32_t count : {0u, 1001u, 0xFFFFu}) {
        bytes b;
        put(b, std::string_view("II*\0", 4));
        put_le32(b, 8);
        put_le16(b, count);
        b.resize(b.size() + 12 * 1100, 0);
        EXPECT_FALSE(walk_bytes(b)) << count;
    }
}

// A chain of ten thousand directories, each pointing at the next: the walk
// stops after a bounded number and reads a bounded amount.
TEST(TiffWalk, ALongChainCostsBoundedWork)
{
    bytes b;
    put(b, std::string_view("II*\0", 4));
    put_le32(b, 8);
    const uint32_t n = 10000;
    // Each directory holds two LONG entries of count 1, for 2 + 24 + 4 = 30 bytes.
    const uint32_t ifd = 2 + 2 * 12 + 4;
    // The directories fill 8 to 300008, and strip i is the single byte at data_at + i.
    const uint32_t data_at = 8 + n * ifd;
    for (uint32_t i = 0; i < n; ++i) {
        put_le16(b, 2);
        put_le16(b, 273), put_le16(b, 4), put_le32(b, 1), put_le32(b, data_at + i);
        put_le16(b, 279), put_le16(b, 4), put_le32(b, 1), put_le32(b, 1);
        put_le32(b, i + 1 < n ? 8 + (i + 1) * ifd : 0);
    }
    b.resize(data_at + n, 0xAB);
    counting_source s(b);
    walk_result r = walk_tiff(s);
    ASSERT_TRUE(r);
    // The walk stops before the last directory, whose strip ends at the file's end, so the length
    // falls short of the buffer.
    EXPECT_LT(r.length, b.size());
    EXPECT_LE(s.bytes_read, 64u * 1024);
}

TEST(TiffWalk, RandomBytesAfterATiffHeaderAreNoFind)
{
    for (uint64_t seed = 1; seed <= 2000; ++seed) {
        bytes b = random_bytes(4096, seed);
        // Odd seeds get a big-endian header and even seeds a little-endian one.
        const bool big = seed & 1;
        std::memcpy(b.data(), big ? "MM\0*" : "II*\0", 4);
        // A first directory inside the bytes, as a careful forger would.
        if (big)
            b[4] = 0, b[5] = 0, b[6] = 0, b[7] = static_cast<uint8_t>(8 + seed % 200);
        else
            b[4] = static_cast<uint8_t>(8 + seed % 200), b[5] = 0, b[6] = 0, b[7] = 0;
        counting_source s(b);
        ASSERT_FALSE(walk_tiff(s)) << "seed " << seed;
    }
}

TEST(RafWalk, HeaderAndDirectoryCases)
{
    // Pairs of 32-bit fields from 0x54 on: three (offset, length) entries,
    // then the fields a camera with two frames fills.
    auto raf = [](std::vector<std::pair<uint32_t, uint32_t>> entries, uint32_t size) {
        bytes b;
        put(b, "FUJIFILMCCD-RAW 0201FF383501");
        // Zeros fill up to 0x54, where the big-endian (offset, length) pairs begin.
        b.resize(0x54, 0);
        for (auto [offset, length] : entries) {
            put_be32(b, offset);
            put_be32(b, length);
        }
        // The space from 0x54 to 0x94 holds eight pairs, and unused pairs stay zero.
        b.resize(0x94, 0);
        // The rest of the file up to `size` is filled with 0x5A.
        b.resize(size, 0x5A);
        return b;
    };
    struct raf_case {
        const char* name;
        bytes file;
        uint64_t length;
        uint64_t needed;
    };
    const raf_case cases[] = {
        {"preview, raw header and raw data", raf({{0x94, 100}, {0x100, 50}, {0x200, 300}}, 0x200 + 300), 0x200 + 300, 0},
        {"the raw data past the source", raf({{0x94, 100}, {0x100, 50}, {0x200, 3000}}, 0x300), 0, 0x200 + 3000},
        {"an offset into the header", raf({{0x10, 100}, {0x100, 50}, {0x200, 300}}, 0x400), 0, 0},
        {"a directory of nothing", raf({}, 0x400), 0, 0},
        {"two frames, the second header after the first",
         raf({{0x94, 100}, {0x100, 50}, {0x200, 300}, {0, 0}, {0, 0x132}, {50, 0x400}, {300, 0}}, 0x400 + 300),
         0x400 + 300, 0},
        {"other bytes where a second frame would be listed",
         raf({{0x94, 100}, {0x100, 50}, {0x200, 300}, {0, 0}, {0, 0x7777}, {50, 0x400}, {300, 0}}, 0x500),
         0x200 + 300, 0},
    };
    for (const raf_case& c : cases) {
        SCOPED_TRACE(c.name);
        memory_source s(c.file.data(), c.file.size());
        walk_result r = walk_raf(s);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.needed, c.needed);
    }
}
