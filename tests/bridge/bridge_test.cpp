// The bridge's table, category lists, scans and image sources.
#include <gtest/gtest.h>

#include <fstream>

#include "bridge/bridge.h"
#include "support/corpus.h"
#include "support/scan_harness.h"
#include "support/system_tools.h"

namespace {

std::vector<std::string> child_names(const device_node* node)
{
    std::vector<std::string> names;
    for (const device_node* child = node->first_child; child; child = child->next)
        names.push_back(child->name);
    return names;
}

int32_t keep_going(uint32_t, uint32_t, uint32_t, uint32_t, found_file*, void*)
{
    return 0;
}

} // namespace

TEST(SizeText, UnitsAndBoundaries)
{
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.0 Byte"},          {1023, "1023.0 Byte"},       {1024, "1.0 KB"},
        {1536, "1.5 KB"},         {1048575, "1024.0 KB"},      {1048576, "1.0 MB"},
        {1073741824, "1.0 GB"},   {1099511627776, "1024.0 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_size_text(c.bytes), c.text) << c.bytes;
}

// The names a category scan looks for, as a saved scan records them: the
// rows of each category in the engine's order, photos first.
TEST(CategoryLists, MasksGiveTheListsInOrder)
{
    const std::string photo = "jpg,png,gif,bmp,heic,webp,tif,raf";
    const std::string media = "mpg,avi,wmv,mov,wav,vjpeg,ts,mts,mkv,mp3,flac,ogg";
    const std::string document = "pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd";
    const struct {
        int32_t mask;
        std::string list;
    } cases[] = {
        {0, photo + "," + media + "," + document + ",ole,zip,rar,exe"},
        {category_photo, photo},
        {category_media, media},
        {category_document, document},
        {category_photo | category_document, photo + "," + document},
        {category_photo | category_media | category_document, photo + "," + media + "," + document},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(types_for_categories(c.mask), c.list) << c.mask;
        EXPECT_EQ(unknown_type_name(c.list), "") << c.mask;
    }
}

TEST(CategoryLists, UnknownTypeNames)
{
    EXPECT_EQ(unknown_type_name("jpg,jpeg,png,all,vjpeg,office"), "");
    EXPECT_EQ(unknown_type_name(""), "");
    EXPECT_EQ(unknown_type_name("jpg,,png"), "");
    EXPECT_EQ(unknown_type_name("jpg,psd,png"), "psd");
    EXPECT_EQ(unknown_type_name("JPG"), "JPG");
    EXPECT_EQ(unknown_type_name("jpg,-h"), "-h");
}

// A category mask selects the engine's rows of those categories, each with
// its folder, photos first; "All" adds the archives, compound files and
// programs of no category. The scan prints nothing.
TEST(ScanPartition, CategoryMasksSelectTheEngineTypes)
{
    // The folders of kinds a row files apart (nef, mp4) come with their
    // first find.
    const std::vector<std::string> photo{"jpg", "png", "gif", "bmp", "heic", "webp", "tif", "raf"};
    const std::vector<std::string> media{"mpg", "avi", "wmv", "mov", "wav", "mov", "ts", "mts", "mkv", "mp3", "flac", "ogg"};
    const std::vector<std::string> document{"pdf", "doc", "htm", "xls", "ppt", "cpp", "sxw", "sxc", "sxi", "wpd"};
    auto joined = [](std::initializer_list<std::vector<std::string>> lists) {
        std::vector<std::string> all;
        for (const std::vector<std::string>& list : lists)
            all.insert(all.end(), list.begin(), list.end());
        return all;
    };
    const struct {
        int32_t mask;
        std::vector<std::string> folders;
    } cases[] = {
        {0, joined({photo, media, document, {"ole", "zip", "rar", "exe"}})},
        {category_photo, photo},
        {category_media, media},
        {category_document, document},
        {category_photo | category_document, joined({photo, document})},
        {category_photo | category_media | category_document, joined({photo, media, document})},
    };
    for (const auto& c : cases) {
        memory_source source(std::vector<uint8_t>(8192, 0));
        scan_recorder recorder;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(scan_partition(source.node, c.mask, scan_recorder::callback, &recorder), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.mask;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.mask;
        EXPECT_EQ(child_names(source.node), c.folders) << c.mask;
        EXPECT_FALSE(recorder.events.empty());
    }
}

TEST(ScanPartition, RawTypeLists)
{
    memory_source source(std::vector<uint8_t>(8192, 0));
    scan_recorder recorder;
    EXPECT_EQ(scan_partition_types(source.node, "pdf,jpeg", scan_recorder::callback, &recorder), 0);
    EXPECT_EQ(child_names(source.node), (std::vector<std::string>{"pdf", "jpg"}));
    // A name the engine does not know: refused before anything is selected.
    EXPECT_EQ(scan_partition_types(source.node, "pdf,psd", scan_recorder::callback, &recorder), -1);
    EXPECT_EQ(child_names(source.node).size(), 2u);
}

TEST(ScanPartition, StopFromTheCallbackEndsTheScan)
{
    memory_source source(std::vector<uint8_t>(16 << 20, 0));
    scan_recorder recorder;
    recorder.reply = [](const scan_event&) { return scan_reply::stop; };
    scan_partition(source.node, 1, scan_recorder::callback, &recorder);
    // Every later call point sees the stop; the chunk loop ends after the first chunk.
    for (const scan_event& event : recorder.events)
        EXPECT_LE(event.position, 4u << 20);
}

// The Media category reports each file once: an AVI file under avi, not
// again under a folder of every RIFF kind.
TEST(ScanPartition, MediaScanReportsAnAviOnce)
{
    REQUIRE_CORPUS();
    std::vector<uint8_t> disk = random_bytes(8192, 21);
    place(disk, 4096, corpus_bytes("Video/clip_mpeg4_160x120.avi"));
    memory_source source(disk);
    scan_recorder recorder;
    scan_partition(source.node, category_media, scan_recorder::callback, &recorder);
    std::vector<std::string> finds = describe_finds(recorder);
    EXPECT_EQ(finds, (std::vector<std::string>{"avi/8.avi 4096 197576"}));
}

TEST(ClearFoundFiles, EmptiesTheSourceAndAFreshScanStartsAnew)
{
    memory_source source(std::vector<uint8_t>(8192, 0));
    scan_partition(source.node, 1, keep_going, nullptr);
    scan_partition(source.node, 1, keep_going, nullptr);
    ASSERT_EQ(child_names(source.node).size(), 16u);  // a second scan adds a second set of the 8 photo folders
    // A find under a folder, as the engine leaves them.
    auto* find = new found_file;
    find->name = "1.jpg";
    append_found_file(source.node->first_child, find);

    clear_found_files(source.node);
    EXPECT_EQ(source.node->first_child, nullptr);
    EXPECT_EQ(source.node->last_child, nullptr);
    EXPECT_EQ(source.node->first_file, nullptr);
    EXPECT_EQ(source.node->scan_handle == no_handle, false);  // handles are the owner's

    scan_partition(source.node, 1, keep_going, nullptr);
    EXPECT_EQ(child_names(source.node), (std::vector<std::string>{"jpg", "png", "gif", "bmp", "heic", "webp", "tif", "raf"}));
    EXPECT_EQ(source.node->first_child->first_file, nullptr);
}

TEST(OpenImage, NodesNamesAndHandles)
{
    temp_folder folder;
    const std::string path = folder / "card.img";
    std::ofstream(path) << std::string(3000, 'x');
    device_node* root = device_node_new(nullptr, "root");

    device_node* outer = open_image(root, path.c_str());
    ASSERT_EQ(root->first_child, outer);
    device_node* inner = outer->first_child;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->next, nullptr);
    EXPECT_EQ(outer->name, "card.img");
    EXPECT_EQ(inner->name, "card.img");
    EXPECT_EQ(outer->device_path, path);
    EXPECT_EQ(inner->letter, path);
    EXPECT_EQ(outer->size, 3000u);
    EXPECT_EQ(inner->size, 3000u);
    EXPECT_EQ(inner->detail, "2.9 KB");
    EXPECT_EQ(inner->image, 1);
    EXPECT_EQ(outer->image, 0);
    EXPECT_EQ(outer->removable, 1);
    EXPECT_EQ(inner->sector_size, 512u);
    EXPECT_NE(outer->scan_handle, no_handle);
    EXPECT_NE(outer->copy_handle, no_handle);
    EXPECT_NE(outer->scan_handle, outer->copy_handle);  // two positions of their own
    EXPECT_EQ(inner->scan_handle, outer->scan_handle);
    EXPECT_EQ(inner->copy_handle, outer->copy_handle);

    // A path without '/' is named by all of it; a missing file still gets its nodes.
    device_node* missing = open_image(root, "no-such-image.img");
    EXPECT_EQ(missing->name, "no-such-image.img");
    ASSERT_NE(missing->first_child, nullptr);
    EXPECT_EQ(missing->scan_handle, no_handle);
    EXPECT_EQ(missing->copy_handle, no_handle);
    EXPECT_EQ(missing->first_child->open_error, ENOENT);
    EXPECT_EQ(missing->size, 0u);

    // Scanning the unreadable one ends at once with nothing found.
    scan_recorder recorder;
    scan_partition(missing->first_child, 1, scan_recorder::callback, &recorder);
    EXPECT_TRUE(recorder.finds().empty());

    free_device_tree(root);
}

TEST(OutputFolderCheck, ImageFilesAreNeverWrittenOver)
{
    temp_folder folder;
    const std::string path = folder / "disk.img";
    std::ofstream(path) << std::string(4096, '\0');
    device_node* root = device_node_new(nullptr, "root");
    device_node* image = open_image(root, path.c_str());
    // Files written beside an image do not change its bytes.
    output_folder_check beside = check_output_folder(folder.path(), image->first_child);
    EXPECT_EQ(beside.place, folder_place::elsewhere) << beside.reason;
    free_device_tree(root);
}

// What a scan owns: the same area, and handles that outlive the source tree
// (also the file's name); an unreadable source stays unreadable.
TEST(ScanNode, OwnsHandlesThatOutliveTheSourceTree)
{
    REQUIRE_CORPUS();
    temp_folder folder;
    const std::string path = folder / "card.img";
    ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(path)).status, 0);
    device_node* root = device_node_new(nullptr, "root");
    device_node* source = open_image(root, path.c_str())->first_child;
    source->start_offset = 512;
    source->size -= 512;
    device_node* missing = open_image(root, (folder / "gone.img").c_str())->first_child;

    device_node* node = scan_node_new(source);
    device_node* unreadable = scan_node_new(missing);
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(node->name, source->name);
    EXPECT_EQ(node->device_path, path);
    EXPECT_EQ(node->start_offset, 512u);
    EXPECT_EQ(node->size, source->size);
    EXPECT_EQ(node->image, 1);
    for (read_handle handle : {node->scan_handle, node->copy_handle}) {
        EXPECT_NE(handle, no_handle);
        EXPECT_NE(handle, source->scan_handle);
        EXPECT_NE(handle, source->copy_handle);
    }
    EXPECT_NE(node->scan_handle, node->copy_handle);
    EXPECT_EQ(unreadable->scan_handle, no_handle);
    EXPECT_EQ(unreadable->open_error, ENOENT);

    // The tree and the file's name go; the scan reads on, with a position of its own.
    scan_recorder before;
    scan_partition(source, category_photo, scan_recorder::callback, &before);
    std::vector<std::string> found_before = describe_finds(before);
    free_device_tree(root);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_TRUE(handle_seek(node->copy_handle, 4096));
    scan_recorder after;
    scan_partition(node, category_photo, scan_recorder::callback, &after);
    EXPECT_FALSE(after.finds().empty());
    EXPECT_EQ(describe_finds(after), found_before);
    EXPECT_EQ(handle_tell(node->copy_handle), 4096u);
    scan_node_free(node);
    scan_node_free(unreadable);
}
