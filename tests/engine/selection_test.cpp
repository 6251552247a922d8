// A scan's options: what they select, and the ones the engine refuses.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/scan_state.h"
#include "support/corpus.h"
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

std::vector<std::string> folders_for(const scan_options& options)
{
    memory_source source(std::vector<uint8_t>(512, 0));
    scan_recorder recorder;
    run_scan(source.node, options, recorder);
    EXPECT_EQ(recorder.result.status, scan_status::finished);
    return folder_names(source.node);
}

scan_options categories(uint32_t bits)
{
    scan_options options;
    options.categories = bits;
    return options;
}

// The folders of kinds with a folder of their own (nef, mp4) come with their
// first find.
const std::vector<std::string> photo_folders{"jpg", "png", "gif", "bmp", "heic", "webp", "tif", "raf"};
const std::vector<std::string> media_folders{"mpg", "avi", "wmv", "mov", "wav", "mov",
                                             "ts",  "mts", "mkv", "mp3", "flac", "ogg"};
const std::vector<std::string> document_folders{"pdf", "doc", "htm", "xls", "ppt", "cpp", "sxw", "sxc", "sxi", "wpd"};
const std::vector<std::string> other_folders{"ole", "zip", "rar", "exe"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> lists)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

// A source with "regf" (a format without an extractor) at sector 1 and at
// byte 1000, off a sector boundary: only when every header hit is reported
// do its hits show, so the finds show which options took.
std::vector<uint64_t> reg_hits(const std::vector<std::string>& words)
{
    std::vector<uint8_t> image(8192, 0);
    place(image, 512, {'r', 'e', 'g', 'f'});
    place(image, 1000, {'r', 'e', 'g', 'f'});
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, words, recorder);
    std::vector<uint64_t> offsets;
    for (found_file* file : recorder.finds())
        offsets.push_back(file->offset);
    return offsets;
}

} // namespace

TEST(Selection, NamesAddEntriesAndFoldersInTheirOrder)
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
        {"png,all", joined({{"png"}, photo_folders, media_folders, document_folders, other_folders})},
    };
    for (const row& r : rows)
        EXPECT_EQ(folders_for(options_of({"-t", r.list})), r.folders) << r.list;
}

TEST(Selection, CategoriesSelectTheirRowsPhotosFirst)
{
    struct row {
        uint32_t bits;
        std::vector<std::string> folders;
    };
    const row rows[] = {
        {category_photo, photo_folders},
        {category_media, media_folders},
        {category_document, document_folders},
        {category_document | category_photo, joined({photo_folders, document_folders})},
        {every_category, joined({photo_folders, media_folders, document_folders, other_folders})},
        {0, {}},
    };
    for (const row& r : rows)
        EXPECT_EQ(folders_for(categories(r.bits)), r.folders) << r.bits;
}

TEST(Selection, RowsCarryTheirPatternsAndCaseRules)
{
    device_node root;
    scan_state state;
    state.tree = device_node_new(&root, "memory");
    ASSERT_EQ(select_types(state, options_of({"-t", "vjpeg,htm,cpp,pdf,gif"})), "");
    ASSERT_EQ(state.types.size(), 5u);
    EXPECT_EQ(state.types[0].name(), "mov");
    EXPECT_EQ(state.types[0].header_offset, 4u);
    EXPECT_FALSE(state.types[1].case_sensitive);
    EXPECT_EQ(state.types[1].alt_headers.size(), 4u);
    EXPECT_EQ(state.types[2].markers.size(), 1u);
    EXPECT_EQ(state.types[2].footer.bytes, (std::vector<uint8_t>{'c', 'h', 'a', 'r'}));
    EXPECT_EQ(state.types[3].markers.size(), 4u);
    EXPECT_EQ(state.types[3].markers[2].bytes.size(), std::string("/Linearized").size());
    EXPECT_EQ(state.types[4].footer.bytes, (std::vector<uint8_t>{0x00, 0x3B}));
    // Markers always match byte for byte, whatever the row's case rule.
    EXPECT_EQ(state.types[3].markers[1].skip['O'], 3u);
    free_children(&root);
}

TEST(Selection, TheRowsAreConsistent)
{
    std::set<std::string_view> names;
    for (const file_format& format : file_formats()) {
        SCOPED_TRACE(format.name);
        EXPECT_NE(format.names.size(), 0u);
        for (std::string_view name : format.names)
            EXPECT_TRUE(names.insert(name).second) << name << " selects two rows";
        EXPECT_GT(format.header.size() + format.alt_headers.size(), 0u);
        EXPECT_GT(format.max_size, 0u);
        // A kind with a folder of its own is no row's name: one folder per kind.
        if (format.kind_folders) {
            for (std::string_view kind : format.kinds)
                for (const file_format& other : file_formats()) {
                    EXPECT_NE(kind, other.name);
                }
        }
        EXPECT_TRUE(format.extract || format.end == end_rule::fields) << "a held find needs an extractor";
    }
    EXPECT_FALSE(is_format_name("JPG")) << "names are case-sensitive";
    EXPECT_TRUE(is_format_name("all"));
}

// Every find of a scan of every format is named by its row: its extension is
// the row's name or one of the kinds the row declares.
TEST(Selection, FindsAreNamedByTheKindsTheirRowDeclares)
{
    REQUIRE_CORPUS();
    std::ifstream in(corpus_image_path("raw.img"), std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(image.empty());
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-t", "all,rif"}, recorder);
    ASSERT_FALSE(recorder.finds().empty());
    for (const found_file* file : recorder.finds()) {
        const std::string extension = file->name.substr(file->name.find('.') + 1);
        std::set<std::string_view> allowed;
        for (const file_format& format : file_formats()) {
            if (format.name != file->parent->name)
                continue;
            allowed.insert(format.name);
            allowed.insert(format.kinds.begin(), format.kinds.end());
        }
        EXPECT_TRUE(allowed.contains(extension)) << file->parent->name << "/" << file->name;
    }
}

TEST(Options, EveryHeaderQuickModeAndSkippedBlocks)
{
    using offsets = std::vector<uint64_t>;
    // Without every header, no extractor reports anything.
    EXPECT_EQ(reg_hits({"-t", "reg"}), offsets{});
    // Full mode finds the hit at 512; the pass then stops (no resume position).
    EXPECT_EQ(reg_hits({"-a", "-t", "reg"}), offsets{512});
    EXPECT_EQ(reg_hits({"-q", "-a", "-t", "reg"}), offsets{512});
    // With the first block skipped the hit at 512 is still searched; with
    // two, the search starts behind both.
    EXPECT_EQ(reg_hits({"-a", "-s", "1", "-t", "reg"}), offsets{512});
    EXPECT_EQ(reg_hits({"-a", "-s", "2", "-t", "reg"}), offsets{});
    // Blocks of 1000 bytes: only the second header lies on a boundary.
    EXPECT_EQ(reg_hits({"-q", "-a", "-b", "1000", "-t", "reg"}), offsets{1000});
}

TEST(Options, RefusedOptionsComeBackAsValuesAndNothingIsSearched)
{
    struct row {
        const char* what;
        std::vector<std::string> words;
        std::string message;
    };
    const row rows[] = {
        {"a name in capitals", {"-t", "jpg,JPG"}, "unknown format name \"JPG\""},
        {"a name the engine does not know", {"-t", "psd"}, "unknown format name \"psd\""},
        {"a block size of 0", {"-b", "0"}, "the block size must be above 0"},
        {"a chunk size of 0", {"-k", "0"}, "the chunk size must be above 0"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        memory_source source(std::vector<uint8_t>(4096, 0));
        scan_recorder recorder;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        run_scan(source.node, r.words, recorder);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(recorder.result.status, scan_status::bad_options);
        EXPECT_EQ(recorder.result.message, r.message);
        EXPECT_TRUE(recorder.events.empty());
        EXPECT_EQ(source.node->first_child, nullptr);
    }

    const scan_result closed = scan(scan_source{no_handle, 0, 4096, nullptr}, scan_options{}, nullptr, nullptr);
    EXPECT_EQ(closed.status, scan_status::cannot_read);
    EXPECT_EQ(closed.error, EBADF);
}

TEST(Selection, CaseInsensitiveHeaderMatchesAnyMix)
{
    std::vector<uint8_t> image(4096, 0);
    place(image, 1024, {'<', 'H', 't', 'M', 'l'});
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-a", "-t", "htm"}, recorder);
    ASSERT_EQ(recorder.finds().size(), 1u);
    EXPECT_EQ(recorder.finds()[0]->offset, 1024u);
}
