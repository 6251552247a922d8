// ZIP family and RAR: real archives in small images and across a chunk
// boundary, and hand-made archives for the edges of the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/crc32.h"
#include "support/carve_image.h"
#include "support/corpus.h"
#include "support/extract_probe.h"
#include "support/scan_harness.h"

namespace {

const uint64_t chunk = 4 * 1048576;

void put16(std::string& bytes, uint16_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& bytes, uint32_t value)
{
    put16(bytes, static_cast<uint16_t>(value));
    put16(bytes, static_cast<uint16_t>(value >> 16));
}

std::vector<uint8_t> bytes_of(const std::string& s)
{
    return {s.begin(), s.end()};
}

struct zip_member {
    std::string name;
    std::string data;
    bool streamed = false;  // sizes in a data descriptor after the data, zero in the header
};

// A stored ZIP archive with its central directory and end record.
std::string zip_archive(const std::vector<zip_member>& members, const std::string& comment = "")
{
    std::string archive, directory;
    for (const zip_member& m : members) {
        uint32_t local = static_cast<uint32_t>(archive.size());
        uint32_t size = static_cast<uint32_t>(m.data.size());
        archive += "PK\x03\x04";
        put16(archive, 20);
        put16(archive, m.streamed ? 0x08 : 0);
        put16(archive, 0);  // stored
        put32(archive, 0);  // time and date
        put32(archive, 0);  // crc
        put32(archive, m.streamed ? 0 : size);
        put32(archive, m.streamed ? 0 : size);
        put16(archive, static_cast<uint16_t>(m.name.size()));
        put16(archive, 0);
        archive += m.name + m.data;
        if (m.streamed) {
            archive += "PK\x07\x08";
            put32(archive, 0);
            put32(archive, size);
            put32(archive, size);
        }
        directory += "PK\x01\x02";
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, m.streamed ? 0x08 : 0);
        directory += std::string(12, '\0');  // method, time, date, crc
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<uint16_t>(m.name.size()));
        directory += std::string(12, '\0');  // extra, comment, disk, attributes
        put32(directory, local);
        directory += m.name;
    }
    uint32_t directory_offset = static_cast<uint32_t>(archive.size());
    archive += directory;
    archive += "PK\x05\x06";
    put32(archive, 0);
    put16(archive, static_cast<uint16_t>(members.size()));
    put16(archive, static_cast<uint16_t>(members.size()));
    put32(archive, static_cast<uint32_t>(directory.size()));
    put32(archive, directory_offset);
    put16(archive, static_cast<uint16_t>(comment.size()));
    return archive + comment;
}

std::string with_tail(const std::string& archive, size_t tail = 64)
{
    return archive + std::string(tail, '\xEE');
}

const std::vector<zip_member> plain = {{"notes.txt", std::string(300, 'n')}, {"more.txt", std::string(90, 'm')}};

zip_member openoffice_mimetype(const std::string& kind)
{
    return {"mimetype", "application/vnd.sun.xml." + kind};
}

struct zip_case {
    const char* what;
    const char* type;  // the entry that gets the hit
    std::string data;
    std::optional<uint64_t> resume;
    uint64_t found_length;  // 0: nothing reported
    const char* name;       // the kind the extractor named its find; "" when it found none
    const char* reason;
};

void run_zip_cases(const std::vector<zip_case>& cases)
{
    for (const zip_case& c : cases) {
        SCOPED_TRACE(c.what);
        extract_probe probe(c.type);
        probe_result got = probe.run(bytes_of(c.data), 0);
        EXPECT_EQ(got.resume, c.resume);
        EXPECT_EQ(got.kind, c.name);
        std::vector<std::string> expected;
        if (c.found_length > 0)
            expected.push_back(find_text(c.type, std::string("0.") + c.name, 0, c.found_length));
        EXPECT_EQ(got.finds, expected);
        EXPECT_EQ(got.miss, c.reason);
    }
}

} // namespace

// The rules give every archive whole. The jar tool's archive is named zip:
// its first entry (META-INF/) keeps its sizes in a data descriptor, which
// ends the walk before any ".class" name; the ODT file is named zip for the
// same reason (content.xml comes after such entries). With the OpenOffice
// entries selected too, each document is reported once, by its own entry.
TEST(ArchiveExtract, RealArchivesAtAlignedOffsets)
{
    REQUIRE_CORPUS();
    struct expectation {
        const char* name;
        const char* extension;
    };
    const expectation table[] = {
        {"Archives/bundle.zip", "zip"},        {"Archives/stream.zip", "zip"},
        {"Archives/tool.jar", "zip"},          {"Documents/oo1_writer.sxw", "sxw"},
        {"Documents/oo1_calc.sxc", "sxc"},     {"Documents/oo1_impress.sxi", "sxi"},
        {"Documents/memo.odt", "zip"},         {"Archives/files.rar", "rar"},
    };
    for (uint64_t shift : {uint64_t{0}, uint64_t{512}}) {
        SCOPED_TRACE("shifted by " + std::to_string(shift));
        std::vector<placed_file> files;
        uint64_t offset = 1024 + shift;
        for (const expectation& row : table) {
            files.push_back({row.name, offset, {}});
            offset += 131072;
        }
        std::vector<uint8_t> image = place_files(files, offset, 31);
        std::vector<carved_file> finds = scan_image(image, {"-q", "-t", "zip,rar,sxw,sxc,sxi"});

        for (size_t i = 0; i < files.size(); ++i) {
            const char* extension = table[i].extension;
            SCOPED_TRACE(files[i].name);
            const std::string kind = extension;
            const char* folder = kind == "rar" ? "rar" : kind.starts_with("sx") ? extension : "zip";
            const carved_file* find = carved_at(finds, folder, files[i].offset);
            ASSERT_NE(find, nullptr);
            EXPECT_EQ(find->name, std::to_string(files[i].offset / 512) + "." + extension);
            EXPECT_EQ(slice(image, find->offset, find->length), files[i].bytes);
        }
        EXPECT_EQ(finds.size(), files.size());

        // Alone, the zip entry reports them all.
        std::vector<carved_file> zip_only = scan_image(image, {"-q", "-t", "zip"});
        EXPECT_EQ(zip_only.size(), files.size() - 1);
    }
}

// Archives that cross the 4 MiB chunk boundary get a second chance and are
// found whole, whether an entry's data, the end record or a RAR file block
// is what runs past the chunk.
TEST(ArchiveExtract, RealArchivesAcrossTheChunkBoundary)
{
    REQUIRE_CORPUS();
    for (const char* name : {"Archives/bundle.zip", "Archives/stream.zip", "Archives/files.rar"}) {
        SCOPED_TRACE(name);
        std::vector<placed_file> files = {{name, chunk - 2048, {}}};
        std::vector<uint8_t> image = place_files(files, chunk + 65536, 32);
        std::vector<carved_file> finds = scan_image(image, {"-q", "-t", "zip,rar"});
        ASSERT_EQ(finds.size(), 1u);
        EXPECT_EQ(finds[0].offset, chunk - 2048);
        EXPECT_EQ(slice(image, finds[0].offset, finds[0].length), files[0].bytes);
    }
}

TEST(ArchiveExtract, ZipRules)
{
    const std::string two = zip_archive(plain);
    const std::string commented = zip_archive(plain, std::string(300, 'c'));
    const std::string jar = zip_archive({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}, {"Tool.class", "x"}});
    const std::string content_first = zip_archive({{"content.xml", "<office:document-content/>"}, plain[0]});
    const std::string writer = zip_archive({openoffice_mimetype("writer"), plain[0]});
    const std::string calc = zip_archive({openoffice_mimetype("calc"), plain[0]});
    const std::string impress = zip_archive({openoffice_mimetype("impress"), plain[0]});
    const std::string draw = zip_archive({openoffice_mimetype("draw"), plain[0]});
    const std::string streamed = zip_archive({{"pipe.txt", std::string(200, 'p'), true}});
    std::string too_big = two;
    too_big[18] = '\xFF';
    too_big[21] = '\x7F';
    std::string long_name = two;
    long_name[26] = 101;
    std::string truncated = zip_archive({{"big.txt", std::string(4000, 'b')}});
    truncated.resize(1000);

    const std::vector<zip_case> cases = {
        {"plain archive", "zip", with_tail(two), two.size() - 2, two.size(), "zip", ""},
        {"a 300-byte comment", "zip", with_tail(commented), commented.size() - 2, commented.size(), "zip", ""},
        {"an entry named .class", "zip", with_tail(jar), jar.size() - 2, jar.size(), "jar", ""},
        {"content.xml first, no mimetype", "zip", with_tail(content_first), content_first.size() - 2,
         content_first.size(), "sx", ""},
        {"content.xml first, by the sxw entry", "sxw", with_tail(content_first), content_first.size() - 2, 0, "sx",
         "a kind its row leaves to another"},
        {"OpenOffice Writer", "sxw", with_tail(writer), writer.size() - 2, writer.size(), "sxw", ""},
        {"OpenOffice Writer by the sxc entry, resuming behind it", "sxc", with_tail(writer), writer.size() - 2, 0,
         "sxw", "a kind its row leaves to another"},
        {"OpenOffice Calc", "zip", with_tail(calc), calc.size() - 2, calc.size(), "sxc", ""},
        {"OpenOffice Impress", "zip", with_tail(impress), impress.size() - 2, impress.size(), "sxi", ""},
        {"another OpenOffice kind", "zip", with_tail(draw), draw.size() - 2, draw.size(), "sx", ""},
        {"data descriptor with zero sizes", "zip", with_tail(streamed), streamed.size() - 2, streamed.size(), "zip",
         ""},
        {"end record in the last 20 bytes of the data", "zip", two.substr(0, two.size() - 2), no_resume, 0, "",
         "end record at the end of the data"},
        {"compressed size above the maximum", "zip", with_tail(too_big), 4, 0, "",
         "entry size or name length out of range"},
        {"name longer than 100 bytes", "zip", with_tail(long_name), 4, 0, "",
         "entry size or name length out of range"},
        {"entry data past the data", "zip", truncated, no_resume, 0, "", "entry runs past the data"},
        {"fewer than 100 bytes", "zip", two.substr(0, 99), no_resume, 0, "",
         "fewer than 100 bytes after the header"},
    };
    run_zip_cases(cases);
}

// A data-descriptor entry with zero sizes leaves the walk; the end record is
// then searched over the maximum size, never past the data. Where the data
// ends first, the loop is asked to read on; in the second-chance buffer a
// missing end leaves the archive unreported, resuming behind the last local
// header.
TEST(ArchiveExtract, StreamedZipWithoutEndRecord)
{
    std::string archive = zip_archive({{"pipe.txt", std::string(200, 'p'), true}});
    archive.resize(archive.size() - 22);
    const std::vector<uint8_t> data = bytes_of(with_tail(archive, 200));

    extract_probe probe("zip");
    probe_result chunk_hit = probe.run(data, 0);
    EXPECT_EQ(chunk_hit.resume, no_resume);
    EXPECT_EQ(chunk_hit.miss, "end record past the data");
    probe_result second_chance = probe.run(data, 0, {true, 0, 512});
    EXPECT_EQ(second_chance.resume, 30u + 8u);
    EXPECT_EQ(second_chance.miss, "no end record");
    EXPECT_TRUE(second_chance.finds.empty());
}

// An archive larger than a chunk whose every member header lies on a block
// boundary: in the chunks after its start the search meets them all, and
// none is an archive of its own (each would walk on to the same end record,
// a find from every member). A ZIP stored in it, from a block boundary in
// a later chunk, is a file of its own and is still found. Both in quick
// mode and with every byte searched.
TEST(ArchiveExtract, AnArchivesOwnMembersStartNoArchive)
{
    const std::string nested = zip_archive(plain);
    std::vector<zip_member> members;
    uint32_t x = 2463534242u;  // xorshift32: data of no format
    auto noise = [&x](size_t n) {
        std::string bytes(n, '\0');
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x >> 24);
        }
        return bytes;
    };
    const uint64_t stride = 4096;  // each member from its header to the next
    const size_t count = 2400;     // about 9.4 MiB: the archive crosses two chunk boundaries
    const size_t nested_at = 1500;
    for (size_t i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "m%07zu", i);
        // The nested archive starts 512 bytes into its member, on a boundary.
        std::string data = i == nested_at ? noise(512 - 38) + nested : std::string();
        data += noise(stride - 38 - data.size());
        members.push_back({name, data});
    }
    const std::string archive = zip_archive(members);
    const uint64_t offset = 1048576;
    std::vector<uint8_t> image(offset + archive.size() + 65536, 0);
    std::copy(archive.begin(), archive.end(), image.begin() + offset);
    const uint64_t nested_offset = offset + nested_at * stride + 512;
    const std::vector<std::string> expected = {find_text("zip", std::to_string(offset / 512) + ".zip", offset, archive.size()),
                                               find_text("zip", std::to_string(nested_offset / 512) + ".zip",
                                                         nested_offset, nested.size())};
    for (const char* mode : {"-q", ""}) {
        SCOPED_TRACE(*mode ? "quick mode" : "every byte");
        std::vector<std::string> words = {"-t", "zip,sxw,sxc,sxi"};
        if (*mode)
            words.push_back(mode);
        EXPECT_EQ(describe_carved(scan_image(image, words)), expected);
    }
}

namespace {

const std::string rar_marker("Rar!\x1A\x07\x00", 7);
const std::string rar_end("\xC4\x3D\x7B\x00\x40\x07\x00", 7);

std::string rar_archive_header(char type = 0x73)
{
    std::string block = "\x11\x22";
    block.push_back(type);
    put16(block, 0);
    put16(block, 13);
    return block + std::string(6, '\0');
}

// A stored file block: its 32-byte header, the name and the data.
std::string rar_file_block(const std::string& name, const std::string& data, uint32_t declared_size)
{
    std::string block = "\x33\x44\x74";
    put16(block, 0x8000);
    put16(block, static_cast<uint16_t>(32 + name.size()));
    put32(block, declared_size);
    put32(block, declared_size);
    block += std::string(1, '\x02') + "\x55\x66\x77\x88" + "\x01\x02\x03\x04" + "\x1D\x30";
    put16(block, static_cast<uint16_t>(name.size()));
    put32(block, 0x20);
    return block + name + data;
}

std::string rar_file_block(const std::string& name, const std::string& data)
{
    return rar_file_block(name, data, static_cast<uint32_t>(data.size()));
}

struct rar_case {
    const char* what;
    std::string data;
    bool second_chance;
    std::optional<uint64_t> resume;
    uint64_t found_length;  // 0: nothing reported
    const char* reason;
};

// Runs the rar extractor on each case and checks what it gives.
void expect_rar_cases(const std::vector<rar_case>& cases)
{
    for (const rar_case& c : cases) {
        SCOPED_TRACE(c.what);
        extract_probe probe("rar");
        probe_result got = probe.run(bytes_of(c.data), 0, {c.second_chance, 0, c.second_chance ? 512u : 128u});
        EXPECT_EQ(got.resume, c.resume);
        std::vector<std::string> expected;
        if (c.found_length > 0)
            expected.push_back(find_text("rar", "0.rar", 0, c.found_length));
        EXPECT_EQ(got.finds, expected);
        EXPECT_EQ(got.miss, c.reason);
    }
}

} // namespace

TEST(ArchiveExtract, RarRules)
{
    const std::string two_files = rar_marker + rar_archive_header() + rar_file_block("a.txt", std::string(700, 'a')) +
                                  rar_file_block("b.txt", std::string(300, 'b')) + rar_end;
    const std::string no_file_block = rar_marker + rar_archive_header() + std::string(100, '\x55') +
                                      std::string(8, '\0') + std::string(300, '\x55');
    const std::string no_end = rar_marker + rar_archive_header() + std::string(2000, '\x55');
    // The block's sizes fit the data, but not where the block starts (1059
    // bytes of data; the walk allows the data less the marker, 1052).
    const std::string cut_block =
        rar_marker + rar_archive_header() + rar_file_block("big.bin", std::string(1000, 'x'), 1008);
    std::string empty_block = rar_marker + rar_archive_header() + "\x11\x22\x74";
    put16(empty_block, 0x8000);
    put16(empty_block, 0);
    put32(empty_block, 0);
    empty_block += std::string(2, '\0') + std::string(1000, '\xAA');  // eight zero bytes from its size field
    std::string headless_block = rar_marker + rar_archive_header() + "\x11\x22\x74";
    put16(headless_block, 0x8000);
    put16(headless_block, 0);
    put32(headless_block, 40);
    headless_block += std::string(2000, '\xAA');

    const std::vector<rar_case> cases = {
        {"two file blocks and the end block", two_files + "\xEE\xEE", false, two_files.size(), two_files.size(), ""},
        {"archive header of another type", rar_marker + rar_archive_header(0x75) + std::string(600, 'x'), false, 7,
         0, "no archive header after the marker"},
        {"no file block: up to eight zero bytes", no_file_block, false, 120, 120, ""},
        {"no file block and no end in the data", no_end, false, no_resume, 0, "archive runs past the data"},
        // The window: the data less the marker and the bytes up to the search's start.
        {"no file block, no end, the source ends", no_end, true, no_end.size() - 7 - 20, no_end.size() - 7 - 20,
         ""},
        {"file block past the data", cut_block, false, no_resume, 0, "file block runs past the data"},
        {"file block past the data, the source ends", cut_block, true, 27, 27, ""},
        {"block of size 0 ends the walk", empty_block, false, 32, 32, ""},
        {"suspect block without an end: a length past the data", headless_block, false, 51207, 51207, ""},
    };
    expect_rar_cases(cases);
}

namespace {

// RAR 5 blocks as RARLAB's "RAR 5.0 archive format" lays them out.
void put_vint(std::string& bytes, uint64_t value)
{
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        bytes.push_back(static_cast<char>(byte | (value ? 0x80 : 0)));
    } while (value);
}

// A block: CRC-32 of the header, header size, then `fields` (type, flags
// and the rest), then the data area.
std::string rar5_block(const std::string& fields, const std::string& data = "")
{
    std::string sized;
    put_vint(sized, fields.size());
    sized += fields;
    std::string block;
    put32(block, crc32_of(reinterpret_cast<const uint8_t*>(sized.data()), sized.size()));
    return block + sized + data;
}

const std::string rar5_signature("Rar!\x1A\x07\x01\x00", 8);

std::string rar5_main_header()
{
    std::string fields;
    put_vint(fields, 1);  // main archive header
    put_vint(fields, 0);  // header flags
    put_vint(fields, 0);  // archive flags
    return rar5_block(fields);
}

// A file stored without compression.
std::string rar5_file(const std::string& name, const std::string& data)
{
    std::string fields;
    put_vint(fields, 2);     // file header
    put_vint(fields, 0x02);  // a data area follows
    put_vint(fields, data.size());
    put_vint(fields, 0x04);  // file flags: the data's CRC-32 is given
    put_vint(fields, data.size());
    put_vint(fields, 0x20);  // attributes
    put32(fields, crc32_of(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    put_vint(fields, 0);     // compression: version 0, stored
    put_vint(fields, 1);     // made on Unix
    put_vint(fields, name.size());
    fields += name;
    return rar5_block(fields, data);
}

std::string rar5_end()
{
    std::string fields;
    put_vint(fields, 5);  // end of archive
    put_vint(fields, 0);
    put_vint(fields, 0);
    return rar5_block(fields);
}

} // namespace

TEST(ArchiveExtract, Rar5Rules)
{
    const std::string archive = rar5_signature + rar5_main_header() + rar5_file("a.txt", std::string(700, 'a')) +
                                rar5_file("b.bin", std::string(3000, '\0')) + rar5_end();
    std::string bad_crc = archive;
    bad_crc[rar5_signature.size() + rar5_main_header().size() + 6] ^= 1;  // a byte of the file header
    std::string encryption_fields;
    put_vint(encryption_fields, 4);
    put_vint(encryption_fields, 0);
    put_vint(encryption_fields, 0);
    const std::string encrypted = rar5_signature + rar5_main_header() + rar5_block(encryption_fields) +
                                  std::string(600, '\x5A');
    const std::string file_first = rar5_signature + rar5_file("a.txt", std::string(700, 'a')) + rar5_end();
    const std::string unended = rar5_signature + rar5_main_header() + rar5_file("a.txt", std::string(700, 'a'));
    std::string cut = archive;
    cut.resize(2000);
    const std::string random_tail = std::string(100, '\x77');

    const std::vector<rar_case> cases = {
        {"two files and the end block", archive + random_tail, false, archive.size(), archive.size(), ""},
        {"a header CRC wrong", bad_crc, false, 8 + rar5_main_header().size(), 0, "block header CRC does not match"},
        {"a file block first", file_first + random_tail, false, 8, 0, "no main archive header after the signature"},
        {"encrypted headers", encrypted, false, 8 + rar5_main_header().size(), 0, "headers are encrypted"},
        {"a data area past the data", cut, false, no_resume, 0, "data area runs past the data"},
        {"a data area past the data, the source ends", cut, true,
         8 + rar5_main_header().size() + rar5_file("a.txt", std::string(700, 'a')).size(), 0,
         "data area runs past the data"},
        {"no end block, the source ends", unended, true, unended.size(), 0, "block header runs past the data"},
    };
    expect_rar_cases(cases);

    // In an image, at a block boundary in quick mode, as the scan meets it.
    std::vector<uint8_t> image = random_bytes(8192, 3);
    place(image, 2048, bytes_of(archive));
    std::vector<carved_file> finds = scan_image(image, {"-q", "-t", "rar"});
    EXPECT_EQ(describe_carved(finds), std::vector<std::string>{find_text("rar", "4.rar", 2048, archive.size())});
}
