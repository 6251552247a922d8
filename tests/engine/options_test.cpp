// Option parsing, the console-program exits, and type selection.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/carve_state.h"
#include "support/scan_harness.h"

namespace {

// Folder names under the source, in order.
std::vector<std::string> folder_names(const device_node* source)
{
    std::vector<std::string> names;
    for (const device_node* folder = source->first_child; folder; folder = folder->next)
        names.push_back(folder->name);
    return names;
}

// A source with "regf" (a type without an extractor) at sector 1 and at byte
// 1000, off a sector boundary: with -a every header hit is reported, so the
// finds show which options took.
std::vector<uint8_t> two_reg_headers()
{
    std::vector<uint8_t> image(8192, 0);
    place(image, 512, {'r', 'e', 'g', 'f'});
    place(image, 1000, {'r', 'e', 'g', 'f'});
    return image;
}

std::vector<uint64_t> find_offsets(const std::vector<std::string>& words)
{
    memory_source source(two_reg_headers());
    scan_recorder recorder;
    run_carve(source.node, words, recorder);
    std::vector<uint64_t> offsets;
    for (found_file* file : recorder.finds())
        offsets.push_back(file->offset);
    return offsets;
}

void carve_words(std::vector<std::string> words)
{
    memory_source source(std::vector<uint8_t>(1024, 0));
    scan_recorder recorder;
    run_carve(source.node, words, recorder);
}

} // namespace

TEST(Options, GroupingArgumentsAndPermutation)
{
    using offsets = std::vector<uint64_t>;
    ::unsetenv("POSIXLY_CORRECT");
    // Without -a no extractor reports anything: only the write-all mode shows hits.
    EXPECT_EQ(find_offsets({"-t", "reg", "-i", "x"}), offsets{});
    // Full mode finds the hit at 512; the write-all pass then stops (no resume position).
    EXPECT_EQ(find_offsets({"-a", "-t", "reg", "-i", "x"}), offsets{512});
    // Grouped flags, and an option whose argument is the rest of the word.
    EXPECT_EQ(find_offsets({"-qatreg", "-ix"}), offsets{512});
    // Words that are not options move behind the options.
    EXPECT_EQ(find_offsets({"stray", "-a", "-t", "reg", "-i", "x"}), offsets{512});
    // "--" ends the options.
    EXPECT_EQ(find_offsets({"-t", "reg", "-i", "x", "--", "-a"}), offsets{});
}

TEST(Options, PosixlyCorrectStopsAtFirstNonOption)
{
    ::setenv("POSIXLY_CORRECT", "1", 1);
    auto offsets = find_offsets({"-t", "reg", "-i", "x", "stray", "-a"});
    ::unsetenv("POSIXLY_CORRECT");
    EXPECT_TRUE(offsets.empty());
}

TEST(OptionsDeathTest, ConsoleExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(carve_words({"-h"}), testing::ExitedWithCode(0),
                "^__progname version 1\\.0\\.0 by .*\r\n.*c:\\\\> __progname \\[-v\\|-V");
    EXPECT_EXIT(carve_words({"-z"}), testing::ExitedWithCode(1),
                "^search: invalid option -- 'z'\nTry `__progname -h` for more information\\.\r\n$");
    EXPECT_EXIT(carve_words({"-t"}), testing::ExitedWithCode(1),
                "^search: option requires an argument -- 't'\nTry `__progname -h` for more information\\.\r\n$");
    EXPECT_EXIT(carve_words({"-V"}), testing::ExitedWithCode(1), "Try `__progname -h`");
    // Type names are case-sensitive: JPG is not one, so the usage text ends the process.
    EXPECT_EXIT(carve_words({"-t", "jpg,JPG"}), testing::ExitedWithCode(0), "^__progname version");
    // A block size of 0 would divide by zero in naming and quick mode.
    EXPECT_EXIT(carve_words({"-b", "0"}), testing::ExitedWithCode(1), "Try `__progname -h`");
}

TEST(Selection, AllIsTheEnginesOwnSetOfFourteen)
{
    memory_source source(std::vector<uint8_t>(512, 0));
    scan_recorder recorder;
    run_carve(source.node, {"-q", "-i", "x"}, recorder);
    const std::vector<std::string> expected{"jpg", "gif", "bmp", "wmv", "mov", "rif", "htm",
                                            "ole", "zip", "rar", "exe", "png", "mpg", "pdf"};
    EXPECT_EQ(folder_names(source.node), expected);
    struct row {
        int index;
        int32_t id;
        uint64_t max_size;
    };
    // The all set changes three maximum sizes from the single-name rows.
    for (row r : {row{0, id_jpg, 20 * mib}, row{3, id_wmv, 40 * mib}, row{4, id_mov, 40 * mib},
                  row{7, id_ole, 5 * mib}, row{9, id_rar, 100 * mib}, row{13, id_pdf, 40 * mib}}) {
        EXPECT_EQ(g_types[r.index].id, r.id) << r.index;
        EXPECT_EQ(g_types[r.index].max_size, r.max_size) << r.index;
    }
    EXPECT_EQ(g_types[4].header.bytes, (std::vector<uint8_t>{'m', 'o', 'o', 'v'}));
}

TEST(Selection, NamesAddEntriesAndFolders)
{
    struct row {
        std::string list;
        std::vector<std::string> folders;
    };
    const row rows[] = {
        {"jpg,jpg", {"jpg", "jpg"}},
        {"jpeg,office,htm,html", {"jpg", "ole", "htm", "htm"}},
        {"mov,vjpeg", {"mov", "mov"}},
        {"gzip,elf,reg,wpd,cpp", {"gz", "elf", "reg", "wpd", "cpp"}},
        {"doc,xls,ppt,avi,wav,rif", {"doc", "xls", "ppt", "avi", "wav", "rif"}},
    };
    for (const row& r : rows) {
        memory_source source(std::vector<uint8_t>(512, 0));
        scan_recorder recorder;
        run_carve(source.node, {"-t", r.list, "-i", "x"}, recorder);
        EXPECT_EQ(folder_names(source.node), r.folders) << r.list;
    }
}

TEST(Selection, EntryPatternsAndCaseRules)
{
    memory_source source(std::vector<uint8_t>(512, 0));
    scan_recorder recorder;
    run_carve(source.node, {"-t", "vjpeg,htm,cpp,pdf,gif", "-i", "x"}, recorder);
    EXPECT_EQ(g_types[0].id, id_pnot);
    EXPECT_EQ(g_types[0].name, "mov");
    EXPECT_FALSE(g_types[1].case_sensitive);
    EXPECT_EQ(g_types[2].marker_count, 1);
    EXPECT_EQ(g_types[2].footer.bytes, (std::vector<uint8_t>{'c', 'h', 'a', 'r'}));
    EXPECT_EQ(g_types[3].marker_count, 4);
    EXPECT_EQ(g_types[3].markers[2].bytes.size(), std::string("/Linearized").size());
    EXPECT_EQ(g_types[4].footer.bytes, (std::vector<uint8_t>{0x00, 0x3B}));
    // Markers always match byte for byte, whatever the entry's case rule.
    EXPECT_EQ(g_types[3].markers[1].skip['O'], 3u);
}

TEST(Selection, CaseInsensitiveHeaderMatchesAnyMix)
{
    std::vector<uint8_t> image(4096, 0);
    place(image, 1024, {'<', 'H', 't', 'M', 'l'});
    memory_source source(image);
    scan_recorder recorder;
    run_carve(source.node, {"-q", "-a", "-t", "htm", "-i", "x"}, recorder);
    ASSERT_EQ(recorder.finds().size(), 1u);
    EXPECT_EQ(recorder.finds()[0]->offset, 1024u);
}
