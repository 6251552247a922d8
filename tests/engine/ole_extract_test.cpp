// Compound documents: the office suite's real files, and hand-made compound
// files for the edges of the rules.
#include <gtest/gtest.h>

#include <string>

#include "support/carve_image.h"
#include "support/corpus.h"
#include "support/extract_probe.h"
#include "support/scan_harness.h"

namespace {

const uint64_t chunk = 4 * 1048576;
const uint64_t sector = 512;

// A compound file of 512-byte sectors: the header, the allocation table in
// sector 0, the directory in sector 1 (a root entry only), the rest zero.
class compound_file {
public:
    explicit compound_file(size_t sectors) : bytes((sectors + 1) * sector, 0)
    {
        const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::copy(std::begin(signature), std::end(signature), bytes.begin());
        put16(0x18, 0x3E);
        put16(0x1A, 3);
        put16(0x1C, 0xFFFE);
        put16(0x1E, 9);
        put16(0x20, 6);
        put32(0x2C, 1);       // allocation-table sectors
        put32(0x30, 1);       // first directory sector
        put32(0x38, 4096);    // mini-stream cutoff
        put32(0x3C, 0xFFFFFFFE);
        put32(0x44, 0xFFFFFFFE);
        put32(0x4C, 0);       // the allocation table is sector 0
        for (size_t i = 1; i < 109; ++i)
            put32(0x4C + 4 * i, 0xFFFFFFFF);
        for (uint32_t n = 0; n < 128; ++n)
            set_next(n, 0xFFFFFFFF);
        set_next(0, 0xFFFFFFFD);
        set_next(1, 0xFFFFFFFE);
        set_entry(1, 0, "Root Entry", 5, 0);
    }

    void put16(size_t at, uint16_t value)
    {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    }

    void put32(size_t at, uint32_t value)
    {
        put16(at, static_cast<uint16_t>(value));
        put16(at + 2, static_cast<uint16_t>(value >> 16));
    }

    size_t sector_start(uint32_t n) const { return (n + 1) * sector; }

    // The allocation table's entry for sector n.
    void set_next(uint32_t n, uint32_t next) { put32(sector_start(0) + 4 * n, next); }

    // Directory entry `index` of sector `n`, its name written in UTF-16.
    void set_entry(uint32_t n, size_t index, const std::string& name, uint8_t type, uint32_t size,
                   uint32_t start = 0)
    {
        size_t at = sector_start(n) + 128 * index;
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 128),
                  0);
        for (size_t i = 0; i < name.size(); ++i)
            bytes[at + 2 * i] = static_cast<uint8_t>(name[i]);
        put16(at + 64, static_cast<uint16_t>(2 * (name.size() + 1)));
        bytes[at + 66] = type;
        put32(at + 116, start);
        put32(at + 120, size);
    }

    // Sectors [first, last] chained in the allocation table.
    void chain(uint32_t first, uint32_t last)
    {
        for (uint32_t n = first; n < last; ++n)
            set_next(n, n + 1);
        set_next(last, 0xFFFFFFFE);
    }

    std::vector<uint8_t> bytes;
};

// A Word-like file: root entry and one stream of 4096 bytes in sectors 2 to
// 9. Its allocation table uses sectors 0 to 9, so it is 5632 bytes long;
// the bytes after them are zero sectors the table leaves free.
compound_file with_stream(const std::string& name, size_t sectors = 15)
{
    compound_file file(sectors);
    file.set_entry(1, 1, name, 2, 4096, 2);
    file.chain(2, 9);
    return file;
}

const uint64_t stream_file_length = 11 * sector;

// The find of a compound file of `kind` at offset 0, reported in `folder`.
std::vector<std::string> found(const char* folder, const char* kind, uint64_t length)
{
    return {find_text(folder, std::string("0.") + kind, 0, length)};
}
const uint64_t resume_behind_directory = 1024;  // the highest sector read, less four

} // namespace

// The allocation tables of these files end before the four sectors the
// directory's old length rule added: each find is the original file.
TEST(OleExtract, RealDocumentsAtAlignedOffsets)
{
    REQUIRE_CORPUS();
    const char* extensions[] = {"doc", "xls", "ppt"};
    for (uint64_t shift : {uint64_t{0}, uint64_t{3584}}) {
        SCOPED_TRACE("shifted by " + std::to_string(shift));
        std::vector<placed_file> files = {
            {"Documents/memo.doc", 4096 + shift, {}},
            {"Documents/table.xls", 131072 + shift, {}},
            {"Documents/deck.ppt", 262144 + shift, {}},
        };
        std::vector<uint8_t> image = place_files(files, 1048576, 41);
        std::vector<carved_file> all = scan_image(image, {"-q", "-t", "ole"});
        ASSERT_EQ(all.size(), 3u);
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].name);
            const carved_file* find = carved_at(all, "ole", files[i].offset);
            ASSERT_NE(find, nullptr);
            EXPECT_EQ(find->name, std::to_string(files[i].offset / 512) + "." + extensions[i]);
            EXPECT_EQ(slice(image, find->offset, find->length), files[i].bytes);
        }

        // Each of the doc, xls and ppt entries reports only its own kind.
        std::vector<carved_file> kinds = scan_image(image, {"-q", "-t", "doc,xls,ppt"});
        ASSERT_EQ(kinds.size(), 3u);
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_NE(carved_at(kinds, extensions[i], files[i].offset), nullptr) << extensions[i];
    }
}

// A compound file that crosses the 4 MiB chunk boundary gets a second
// chance instead of being skipped or cut.
TEST(OleExtract, RealDocumentsAcrossTheChunkBoundary)
{
    REQUIRE_CORPUS();
    // The ppt's directory and allocation sectors lie past the boundary; all
    // the sectors the doc's walk reads lie before it, but not its length.
    const placed_file cases[] = {{"Documents/deck.ppt", chunk - 32768, {}}, {"Documents/memo.doc", chunk - 58368, {}}};
    for (const placed_file& laid : cases) {
        SCOPED_TRACE(laid.name);
        std::vector<placed_file> files = {laid};
        std::vector<uint8_t> image = place_files(files, chunk + 1048576, 42);
        std::vector<carved_file> finds = scan_image(image, {"-q", "-t", "ole"});
        ASSERT_EQ(finds.size(), 1u);
        EXPECT_EQ(finds[0].offset, laid.offset);
        EXPECT_EQ(slice(image, finds[0].offset, finds[0].length), files[0].bytes);
    }
}

TEST(OleExtract, KindFromTheStreamNames)
{
    struct kind_case {
        const char* stream;
        const char* kind;
    };
    const kind_case cases[] = {
        {"WordDocument", "doc"},        {"Workbook", "xls"},        {"Book", "xls"},
        {"Worksheet", "xls"},           {"PowerPoint Document", "ppt"}, {"AccessObjSiteData", "mbd"},
        {"VisioDocument", "vis"},       {"SfxDocumentInfo", "sdw"}, {"Contents", "ole"},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.stream);
        extract_probe probe("ole");
        probe_result got = probe.run(with_stream(c.stream).bytes, 0);
        EXPECT_EQ(got.resume, resume_behind_directory);
        EXPECT_EQ(got.finds, found("ole", c.kind, stream_file_length));
    }

    // The first stream with a kind names the file.
    compound_file two = with_stream("Contents");
    two.set_entry(1, 2, "Workbook", 2, 100);
    two.set_entry(1, 3, "WordDocument", 2, 100);
    extract_probe probe("ole");
    EXPECT_EQ(probe.run(two.bytes, 0).finds, found("ole", "xls", stream_file_length));
}

TEST(OleExtract, EntriesReportOnlyTheirKind)
{
    extract_probe doc("doc");
    probe_result workbook = doc.run(with_stream("Workbook").bytes, 0);
    EXPECT_EQ(workbook.resume, resume_behind_directory);
    EXPECT_TRUE(workbook.finds.empty());
    EXPECT_EQ(workbook.miss, "a kind its row leaves to another");
    EXPECT_EQ(workbook.kind, "xls");

    probe_result word = doc.run(with_stream("WordDocument").bytes, 0);
    EXPECT_EQ(word.resume, resume_behind_directory);
    EXPECT_EQ(word.finds, found("doc", "doc", stream_file_length));
}

namespace {

// A table of extractor calls on compound files and what each must give.
struct ole_case {
    const char* what;
    std::vector<uint8_t> data;
    bool second_chance;
    std::optional<uint64_t> resume;
    std::vector<std::string> finds;
    const char* reason;
};

template <size_t N>
void expect_ole_cases(const ole_case (&cases)[N])
{
    for (const ole_case& c : cases) {
        SCOPED_TRACE(c.what);
        extract_probe probe("ole");
        probe_result got = probe.run(c.data, 0, {c.second_chance, 0, c.second_chance ? 512u : 128u});
        EXPECT_EQ(got.resume, c.resume);
        EXPECT_EQ(got.finds, c.finds);
        EXPECT_EQ(got.miss, c.reason);
    }
}

} // namespace

TEST(OleExtract, Rules)
{
    compound_file catalog = with_stream("Catalog");
    compound_file four_marks = with_stream("a.b-c_d!");
    compound_file three_marks = with_stream("a.b-c_d");
    compound_file at_sign = with_stream("@Data");
    compound_file big_sectors = with_stream("WordDocument");
    big_sectors.put16(0x1E, 12);
    compound_file too_many_extensions = with_stream("WordDocument");
    too_many_extensions.put32(0x48, 101);

    // A full directory sector whose chain points back at itself ends there.
    compound_file self_loop = with_stream("WordDocument");
    for (size_t i = 2; i < 4; ++i)
        self_loop.set_entry(1, i, "Data" + std::to_string(i), 2, 0);
    self_loop.set_next(1, 1);
    // Two full directory sectors that point at each other never end.
    compound_file two_loop = self_loop;
    for (size_t i = 0; i < 4; ++i)
        two_loop.set_entry(2, i, "More" + std::to_string(i), 2, 0);
    two_loop.set_next(1, 2);
    two_loop.set_next(2, 1);

    compound_file far_directory = with_stream("WordDocument", 8);
    far_directory.put32(0x30, 20);
    compound_file beyond_maximum = with_stream("WordDocument");
    beyond_maximum.set_next(1, 30000);
    // A sector number whose index entry the header never filled.
    compound_file beyond_index = with_stream("WordDocument", 13960);
    beyond_index.put32(0x30, 13952);
    beyond_index.set_entry(13952, 0, "Root Entry", 5, 0);

    // One extension sector fits the index of a one-sector table; the chain
    // then stops instead of writing past it.
    compound_file extensions = with_stream("WordDocument");
    extensions.put32(0x44, 2);
    extensions.put32(0x48, 3);
    for (uint32_t i = 0; i < 128; ++i)
        extensions.put32(extensions.sector_start(2) + 4 * i, i == 127 ? 3 : 0xFFFFFFFF);
    for (uint32_t i = 0; i < 128; ++i)
        extensions.put32(extensions.sector_start(3) + 4 * i, i == 127 ? 4 : 0xFFFFFFFF);

    std::vector<uint8_t> short_file = with_stream("WordDocument").bytes;
    short_file.resize(4096);
    std::vector<uint8_t> header_only = with_stream("WordDocument").bytes;
    header_only.resize(300);

    const ole_case cases[] = {
        {"a stream named Catalog", catalog.bytes, false, 1024, {}, "directory entry not acceptable"},
        {"four punctuation characters in a name", four_marks.bytes, false, 1024, {},
         "directory entry not acceptable"},
        {"three punctuation characters", three_marks.bytes, false, resume_behind_directory,
         found("ole", "ole", stream_file_length), ""},
        {"a name starting with @", at_sign.bytes, false, 1024, {}, "directory name starts with @"},
        {"4096-byte sectors", big_sectors.bytes, false, 512, {}, "header check failed"},
        {"more than 100 extension sectors", too_many_extensions.bytes, false, 512, {}, "header check failed"},
        {"directory chain back to the same sector", self_loop.bytes, false, resume_behind_directory,
         found("ole", "doc", stream_file_length), ""},
        {"directory chain that loops over two sectors", two_loop.bytes, false, 1024, {},
         "directory chain longer than 300 sectors"},
        {"directory sector past the data", far_directory.bytes, false, no_resume, {},
         "compound file runs past the data"},
        {"directory sector past the data, the source ends", far_directory.bytes, true, 512, {},
         "directory sector outside the data"},
        {"directory sector beyond the maximum size", beyond_maximum.bytes, false, 1024, {},
         "directory sector outside the data"},
        {"sector beyond the allocation index", beyond_index.bytes, false, 13953 * sector, {},
         "allocation table lookup failed"},
        {"more extension sectors than the index holds", extensions.bytes, false, resume_behind_directory + 512,
         found("ole", "doc", stream_file_length), ""},
        {"length past the data", short_file, false, no_resume, {}, "compound file runs past the data"},
        {"length past the data, the source ends", short_file, true, resume_behind_directory,
         found("ole", "doc", 4096), ""},
        {"fewer than 512 bytes", header_only, false, no_resume, {}, "fewer than 512 bytes after the header"},
        {"fewer than 512 bytes, the source ends", header_only, true, 300, {},
         "fewer than 512 bytes after the header"},
    };
    expect_ole_cases(cases);
}

// The length is the end of the last sector a chain of the file reaches (its
// table's own sectors, the directory's, the mini table's, its streams'), and
// never short of a sector the directory's streams start at. Entries in use
// that no chain reaches, as in a table overwritten with zeros, are not the
// file's: the find stays the size of the structure that is there.
TEST(OleExtract, LengthFromTheChainsTheDirectoryReaches)
{
    compound_file later_sector = with_stream("WordDocument");
    later_sector.set_next(13, 0xFFFFFFFE);  // a one-sector chain nothing names
    compound_file beyond_table = with_stream("WordDocument");
    beyond_table.set_entry(1, 2, "Data", 2, 4096, 12);  // its chain is missing from the table
    compound_file second_table = with_stream("WordDocument", 12);
    second_table.put32(0x2C, 2);
    second_table.put32(0x4C + 4, 40);  // the second allocation-table sector lies past the data
    compound_file zeroed = with_stream("WordDocument");
    for (uint32_t n = 0; n < 128; ++n)
        zeroed.set_next(n, 0);
    compound_file all_zero = zeroed;
    std::fill(all_zero.bytes.begin() + static_cast<std::ptrdiff_t>(all_zero.sector_start(1)),
              all_zero.bytes.begin() + static_cast<std::ptrdiff_t>(all_zero.sector_start(2)), 0);
    compound_file loop = with_stream("WordDocument");
    loop.set_next(5, 3);  // 2 -> 3 -> 4 -> 5 -> 3 ...
    compound_file out_of_range = with_stream("WordDocument");
    for (uint32_t n = 2; n < 128; ++n)
        out_of_range.set_next(n, 0x00010000);  // every entry names a sector far past the table
    const ole_case cases[] = {
        {"free sectors after the last used one are not the file's", with_stream("WordDocument").bytes, false,
         resume_behind_directory, found("ole", "doc", stream_file_length), ""},
        {"a sector in use that no chain reaches is not the file's", later_sector.bytes, false,
         resume_behind_directory, found("ole", "doc", stream_file_length), ""},
        {"a stream reaching past the table's last used sector", beyond_table.bytes, false, resume_behind_directory,
         found("ole", "doc", 14 * sector), ""},
        {"an allocation table of zeros: only what the chains reach", zeroed.bytes, false, 2 * sector,
         found("ole", "doc", 4 * sector), ""},
        {"a table and directory of zeros: no root storage", all_zero.bytes, false, 1024, {},
         "the directory does not start with the root storage"},
        {"a stream chain that loops ends where it comes back", loop.bytes, false, resume_behind_directory,
         found("ole", "doc", 7 * sector), ""},
        {"entries naming sectors past the table end their chains", out_of_range.bytes, false, 2 * sector,
         found("ole", "doc", 4 * sector), ""},
        {"an allocation-table sector past the data", second_table.bytes, false, no_resume, {},
         "compound file runs past the data"},
        {"an allocation-table sector past the data, the source ends: kept to the data's end", second_table.bytes,
         true, 1024, found("ole", "doc", 13 * sector), ""},
    };
    expect_ole_cases(cases);
}

// With the doc, xls and ppt entries in the run (as "All" selects them), the
// ole entry leaves those kinds to them: each file is reported once.
TEST(OleExtract, KindsWithTheirOwnEntryAreReportedOnce)
{
    std::vector<uint8_t> image(65536, 0);
    place(image, 4096, with_stream("WordDocument").bytes);
    place(image, 16384, with_stream("VisioDocument").bytes);
    EXPECT_EQ(describe_carved(scan_image(image, {"-q", "-t", "doc,xls,ppt,ole"})),
              (std::vector<std::string>{find_text("doc", "8.doc", 4096, stream_file_length),
                                        find_text("ole", "32.vis", 16384, stream_file_length)}));
    // Alone, the ole entry reports every kind.
    EXPECT_EQ(scan_image(image, {"-q", "-t", "ole"}).size(), 2u);
}
