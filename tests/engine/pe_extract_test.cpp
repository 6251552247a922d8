// PE programs and libraries: the real ones from a cross compiler, and
// hand-made headers for the edges of the rules.
#include <gtest/gtest.h>

#include "support/carve_image.h"
#include "support/corpus.h"
#include "support/extract_probe.h"
#include "support/scan_harness.h"

namespace {

// Tests the exe extractor: real programs and libraries from the corpus are placed into byte images
// at sector-aligned offsets and across the `chunk` offset, and must come back byte for byte, while
// hand-made headers from pe_file, sign and add_symbols drive each rule through extract_probe,
// which reports the resume position, the find and the miss reason. pe_file writes a DOS stub
// pointer, a COFF header and a section table as little-endian fields; sign and add_symbols then
// patch the same bytes to add data after the sections. `chunk` is 4 MiB, and the chunk test places
// a program 4096 bytes before it so that the program straddles that offset.
const uint64_t chunk = 4 * 1048576;
// Written at byte 60 as the PE header's offset, so the signature starts at 128 and the COFF header
// at 132.
const uint32_t header_offset = 0x80;

// Only the raw offset and raw size are set; every other field of a 40-byte table entry stays zero.
struct section {
    uint32_t raw_offset;
    uint32_t raw_size;
};

// Little-endian, low byte first: 0x14C becomes 4C 01.
void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Two put16 calls, low half first, so 0x12345678 lands as 78 56 34 12.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    put16(bytes, at, static_cast<uint16_t>(value));
    put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// A program's headers and section table, padded to `size` bytes.
std::vector<uint8_t> pe_file(uint16_t flags, const std::vector<section>& sections, size_t size,
                             uint16_t optional_size = 224)
{
    std::vector<uint8_t> bytes(size, 0xCC);
    // The first 1024 bytes are zeroed so that header fields left unset read as zero; min keeps a
    // 600-byte file from being filled past its end.
    std::fill(bytes.begin(), bytes.begin() + std::min<size_t>(size, 1024), 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put32(bytes, 60, header_offset);
    bytes[header_offset] = 'P';
    bytes[header_offset + 1] = 'E';
    // 0x14C (i386) goes with the 224-byte PE32 optional header and 0x8664 (AMD64) with any other
    // size.
    put16(bytes, header_offset + 4, optional_size == 224 ? 0x14C : 0x8664);
    put16(bytes, header_offset + 6, static_cast<uint16_t>(sections.size()));
    put16(bytes, header_offset + 20, optional_size);
    put16(bytes, header_offset + 22, flags);
    // The 4-byte signature plus the 20-byte COFF header gives 24; with 224 this is 128 + 24 + 224
    // = 376.
    size_t table = header_offset + 24 + optional_size;
    for (size_t i = 0; i < sections.size(); ++i) {
        size_t entry = table + 40 * i;
        // Entries that do not fit are left out while the count field keeps the full number: with
        // 30 entries in 600 bytes only 5 are written (376 + 5 * 40 = 576).
        if (entry + 40 > bytes.size())
            break;
        // Offsets 16 and 20 in an entry hold the raw data size and the raw data pointer.
        put32(bytes, entry + 16, sections[i].raw_size);
        put32(bytes, entry + 20, sections[i].raw_offset);
    }
    return bytes;
}

// 0x0102 marks an executable image with 32-bit words; 0x2000 added on top marks a library.
const uint16_t program = 0x0102;
const uint16_t library = 0x2102;
// The last section ends at 2048 + 1024 = 3072, the length the passing cases expect.
const std::vector<section> two_sections = {{1024, 1024}, {2048, 1024}};  // ends at 3072
// The two-entry table ends at 128 + 24 + 224 + 80 = 456, so this value is 516, the resume the
// range-miss cases expect.
const uint64_t after_table = header_offset + 24 + 224 + 2 * 40 + 60;

} // namespace

// The rules give the whole file: it ends with its last section's raw data.
TEST(PeExtract, RealProgramsAtAlignedOffsets)
{
    REQUIRE_CORPUS();
    // Both shifts keep the files on 512-byte boundaries, since 2560 is 5 sectors.
    for (uint64_t shift : {uint64_t{0}, uint64_t{2560}}) {
        SCOPED_TRACE("shifted by " + std::to_string(shift));
        std::vector<placed_file> files = {
            {"Programs/util64.exe", 8192 + shift, {}},
            {"Programs/crc64.dll", 131072 + shift, {}},
        };
        std::vector<uint8_t> image = place_files(files, 262144, 21);
        std::vector<carved_file> finds = scan_image(image, {"-q", "-t", "exe"});
        ASSERT_EQ(finds.size(), 2u);
        const char* extensions[] = {"exe", "dll"};
        for (size_t i = 0; i < files.size(); ++i) {
            const carved_file* find = carved_at(finds, "exe", files[i].offset);
            ASSERT_NE(find, nullptr);
            // Names are the sector number plus the extension: a program at 8192 is 16.exe, and
            // shifted by 2560 it is 21.exe.
            EXPECT_EQ(find->name, std::to_string(files[i].offset / 512) + "." + extensions[i]);
            EXPECT_EQ(slice(image, find->offset, find->length), files[i].bytes);
        }
    }
}

TEST(PeExtract, RealProgramAcrossTheChunkBoundary)
{
    REQUIRE_CORPUS();
    // Starts at 4190208, so the expected name is 8184.exe.
    std::vector<placed_file> files = {{"Programs/util64.exe", chunk - 4096, {}}};
    std::vector<uint8_t> image = place_files(files, chunk + 131072, 22);
    std::vector<carved_file> finds = scan_image(image, {"-q", "-t", "exe"});
    ASSERT_EQ(finds.size(), 1u);
    EXPECT_EQ(finds[0].name, std::to_string((chunk - 4096) / 512) + ".exe");
    EXPECT_EQ(slice(image, finds[0].offset, finds[0].length), files[0].bytes);
}

TEST(PeExtract, Rules)
{
    struct pe_case {
        const char* what;
        std::vector<uint8_t> data;
        std::optional<uint64_t> resume;
        uint64_t found_length;  // 0: nothing reported
        const char* found_name;
        const char* reason;
    };
    std::vector<uint8_t> no_signature = pe_file(program, two_sections, 4096);
    no_signature[header_offset] = 'X';
    std::vector<uint8_t> offset_zero = pe_file(program, two_sections, 4096);
    put32(offset_zero, 60, 0);
    std::vector<uint8_t> offset_too_far = pe_file(program, two_sections, 4096);
    // Only the low 16 bits are rewritten; the high half is already zero from the earlier put32, so
    // the offset reads as 1001.
    put16(offset_too_far, 60, 1001);
    std::vector<uint8_t> header_past_data = pe_file(program, two_sections, 600);
    // Points the header at 900 in a 600-byte file.
    put16(header_past_data, 60, 900);

    // The last section of "4 MiB + 1" ends at 2048 + 4194304 - 2047 = 4194305; the "cut to the
    // data" one ends at exactly 4194304 and is reported with the 8192 bytes there, while one
    // ending at 202048 within the maximum size is a miss with no resume.
    const pe_case cases[] = {
        {"32-bit program", pe_file(program, two_sections, 4096), 3072, 3072, "0.exe", ""},
        {"library", pe_file(library, two_sections, 4096), 3072, 3072, "0.dll", ""},
        {"64-bit program: the table follows a 240-byte optional header", pe_file(program, two_sections, 4096, 240),
         3072, 3072, "0.exe", ""},
        {"system file", pe_file(0x1000, two_sections, 4096), 3072, 3072, "0.exe", ""},
        {"last section ends at 4 MiB + 1", pe_file(program, {{1024, 1024}, {2048, 4 * 1048576 - 2047}}, 4096),
         after_table, 0, "", "last section ends outside 512 bytes to 4 MiB"},
        {"last section ends below 512", pe_file(program, {{0, 100}, {100, 300}}, 4096), after_table, 0, "",
         "last section ends outside 512 bytes to 4 MiB"},
        {"ends past the data within the maximum size", pe_file(program, {{1024, 1024}, {2048, 200000}}, 8192),
         no_resume, 0, "", "program runs past the data"},
        {"ends past the data beyond the maximum size: cut to the data",
         pe_file(program, {{1024, 1024}, {2048, 4 * 1048576 - 2048}}, 8192), 8192, 8192, "0.exe", ""},
        {"section table past the data", pe_file(program, std::vector<section>(30, {1024, 1024}), 600), no_resume,
         0, "", "section table past the data"},
        {"PE header past the data", header_past_data, no_resume, 0, "", "PE header past the data"},
        {"no PE signature", no_signature, header_offset, 0, "", "no PE signature"},
        {"header offset 0", offset_zero, 60, 0, "", "PE header offset out of range"},
        {"header offset above 1000", offset_too_far, 60, 0, "", "PE header offset out of range"},
        {"neither program nor library", pe_file(0x0100, two_sections, 4096), header_offset, 0, "",
         "neither a program nor a library"},
        {"fewer than 100 bytes", {'M', 'Z', 0, 0}, no_resume, 0, "", "fewer than 100 bytes after the header"},
    };
    for (const pe_case& c : cases) {
        SCOPED_TRACE(c.what);
        extract_probe probe("exe");
        probe_result got = probe.run(c.data, 0);
        EXPECT_EQ(got.resume, c.resume);
        std::vector<std::string> expected;
        // A zero length means the case expects no find at all.
        if (c.found_length > 0)
            expected.push_back(find_text("exe", c.found_name, 0, c.found_length));
        EXPECT_EQ(got.finds, expected);
        EXPECT_EQ(got.miss, c.reason);
    }
}

// In the second-chance buffer the rules apply unchanged: where the source
// ends before the program does, the program is cut to what is there.
TEST(PeExtract, SecondChanceCutsWhereTheSourceEnds)
{
    // A hit 1024 bytes into the source, so the name below is 1024 / 512 = 2.exe.
    const probe_options second_chance{true, 1024, 512};  // a hit 1024 bytes into the source
    extract_probe probe("exe");
    // The sections claim 2048 + 200000 bytes, but the buffer holds 100000, and that is the length
    // reported.
    probe_result cut = probe.run(pe_file(program, {{1024, 1024}, {2048, 200000}}, 100000), 0, second_chance);
    EXPECT_EQ(cut.resume, 100000u);
    EXPECT_EQ(cut.finds, std::vector<std::string>{find_text("exe", "2.exe", 1024, 100000)});

    probe_result tiny = probe.run({'M', 'Z', 0, 0}, 0, second_chance);
    EXPECT_EQ(tiny.resume, 2u);
    EXPECT_TRUE(tiny.finds.empty());
}

namespace {

// The security data directory (the fifth) of a 32-bit or 64-bit optional
// header at `optional`, pointing at a certificate table of `size` bytes at
// `offset`; the table's first entry gets its header (length, revision 2.0,
// PKCS #7 signed data) when it lies inside `bytes`.
void sign(std::vector<uint8_t>& bytes, size_t optional, uint32_t offset, uint32_t size)
{
    // The optional header's magic read as bytes 0B 02 is 0x20B, PE32+, whose fields after the
    // first 92 bytes sit 16 bytes further on.
    const bool plus = bytes[optional] == 0x0B && bytes[optional + 1] == 0x02;
    // This field holds the count of data directories; the 8-byte directories follow it, so entry 4
    // starts at count_at + 4 + 32.
    const size_t count_at = optional + (plus ? 108 : 92);
    put32(bytes, count_at, 16);
    put32(bytes, count_at + 4 + 4 * 8, offset);
    put32(bytes, count_at + 4 + 4 * 8 + 4, size);
    // The 8-byte header is written only when it fits, so a table placed past the data stays an
    // empty directory entry.
    if (offset + 8 <= bytes.size()) {
        put32(bytes, offset, size);
        put16(bytes, offset + 4, 0x0200);
        put16(bytes, offset + 6, 2);
    }
}

// COFF symbols (`count` of them) at `at` and a string table of `size` bytes
// after them.
void add_symbols(std::vector<uint8_t>& bytes, size_t coff, uint32_t at, uint32_t count, uint32_t size)
{
    // Offsets 8 and 12 in the COFF header hold the symbol table's position and count; each symbol
    // takes 18 bytes and the string table's 4-byte size follows them.
    put32(bytes, coff + 8, at);
    put32(bytes, coff + 12, count);
    if (at + 18 * count + 4 <= bytes.size())
        put32(bytes, at + 18 * count, size);
}

} // namespace

// A signed program's certificate table, and the COFF symbols and strings a
// cross compiler leaves in, lie after the sections and belong to the file.
TEST(PeExtract, PartsAfterTheSections)
{
    // The optional header follows the signature and COFF header: 128 + 24 = 152.
    const size_t optional = header_offset + 24;
    auto program_with = [&](uint16_t optional_size, size_t size, auto&& add) {
        std::vector<uint8_t> bytes = pe_file(program, two_sections, size, optional_size);
        // Writes the magic that sign reads to choose the 92- or 108-byte offset.
        put16(bytes, optional, optional_size == 240 ? 0x20B : 0x10B);
        add(bytes);
        return bytes;
    };
    auto signed_program = [&](uint16_t optional_size, uint32_t offset, uint32_t size, size_t data = 8192) {
        return program_with(optional_size, data, [&](std::vector<uint8_t>& b) { sign(b, optional, offset, size); });
    };
    auto with_symbols = [&](uint32_t count, uint32_t strings_size, size_t data = 8192) {
        // The COFF header begins after the 4-byte signature; the symbols start at 3072, right
        // where the sections end.
        return program_with(224, data,
                            [&](std::vector<uint8_t>& b) { add_symbols(b, header_offset + 4, 3072, count, strings_size); });
    };
    std::vector<uint8_t> not_a_certificate = signed_program(224, 3072, 1000);
    // Revision 0x0300 makes the header not a certificate, so the length stays at the sections'
    // end, 3072.
    put16(not_a_certificate, 3072 + 4, 0x0300);  // no such revision
    struct part_case {
        const char* what;
        std::vector<uint8_t> data;
        std::optional<uint64_t> resume;
        uint64_t length;  // 0: nothing reported
        const char* reason;
    };
    // Lengths traced: 3072 + 1000 = 4072 and 3072 + 1544 = 4616; ten symbols take 180 bytes, so a
    // 300-byte string table ends at 3552 and a 4-byte one at 3256, while a size of 3 is ignored;
    // 40 symbols need 3072 + 720 + 4 = 3796 bytes, past 3600.
    const part_case cases[] = {
        {"32-bit program with a certificate table", signed_program(224, 3072, 1000), 4072, 4072, ""},
        {"64-bit program with a certificate table", signed_program(240, 3072, 1544), 4616, 4616, ""},
        {"certificate table inside the sections", signed_program(224, 1024, 512), 3072, 3072, ""},
        {"certificate table past the type's cap", signed_program(224, 3072, 4 * 1048576), 3072, 3072, ""},
        {"a certificate header that is not one", not_a_certificate, 3072, 3072, ""},
        {"certificate table past the data: second chance", signed_program(224, 3584, 1000, 3500), no_resume, 0,
         "certificate table past the data"},
        {"symbols and a string table", with_symbols(10, 300), 3552, 3552, ""},
        {"symbols and an empty string table", with_symbols(10, 4), 3256, 3256, ""},
        {"a string table size below its own field", with_symbols(10, 3), 3072, 3072, ""},
        {"string table past the data: second chance", with_symbols(40, 300, 3600), no_resume, 0,
         "string table past the data"},
    };
    for (const part_case& c : cases) {
        SCOPED_TRACE(c.what);
        probe_result got = extract_probe("exe").run(c.data, 0);
        EXPECT_EQ(got.resume, c.resume);
        if (c.length == 0)
            EXPECT_TRUE(got.finds.empty());
        else
            EXPECT_EQ(got.finds, std::vector<std::string>{find_text("exe", "0.exe", 0, c.length)});
        EXPECT_EQ(got.miss, c.reason);
    }
}

// The cross compiler's program, signed (a certificate table of the right
// shape appended, as a signing tool does) or with its symbols kept, is
// found whole.
TEST(PeExtract, RealProgramSignedOrWithSymbols)
{
    REQUIRE_CORPUS();
    const std::vector<uint8_t> program_bytes = corpus_bytes("Programs/util64.exe");
    // The PE header offset read as a 16-bit little-endian value from bytes 60 and 61.
    const size_t e = program_bytes[60] | program_bytes[61] << 8;
    const uint32_t size = static_cast<uint32_t>(program_bytes.size());

    std::vector<uint8_t> signed_copy = program_bytes;
    // The appended 1544 bytes become the certificate table that sign points at the old end of the
    // file.
    signed_copy.resize(size + 1544, 0x30);
    sign(signed_copy, e + 24, size, 1544);

    std::vector<uint8_t> with_symbols = program_bytes;
    // Room for 20 symbols (360 bytes) and a 100-byte string table after the program's own bytes.
    with_symbols.resize(size + 18 * 20 + 100, 0x41);
    add_symbols(with_symbols, e + 4, size, 20, 100);

    for (const std::vector<uint8_t>* file : {&signed_copy, &with_symbols}) {
        SCOPED_TRACE(std::to_string(file->size()) + " bytes");
        std::vector<uint8_t> image = random_bytes(262144, 23);
        place(image, 8192, *file);
        std::vector<carved_file> finds = scan_image(image, {"-q", "-t", "exe"});
        ASSERT_EQ(finds.size(), 1u);
        EXPECT_EQ(finds[0].offset, 8192u);
        EXPECT_EQ(slice(image, finds[0].offset, finds[0].length), *file);
    }
}
