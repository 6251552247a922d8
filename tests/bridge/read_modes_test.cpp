// How the source is read must not change what is found: the corpus images
// scanned with ordinary reads and with direct reads (the way a drive is read,
// past the system's cache), whole and cut to a size that is no multiple of a
// chunk or of a sector; and a real drive, a loop device, read direct.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "bridge/bridge.h"
#include "support/corpus.h"
#include "support/system_tools.h"
#include "support/temp_folder.h"

namespace {

int32_t keep_going(uint32_t, uint32_t, uint32_t, uint32_t, found_file*, void*)
{
    return 0;
}

// Which reads bypassed the cache, seen by the platform's read observer.
struct read_log {
    std::mutex mutex;
    uint64_t direct_bytes = 0;
    uint64_t ordinary_bytes = 0;

    static void observe(read_handle handle, uint64_t, size_t length, void* context)
    {
        auto* log = static_cast<read_log*>(context);
        const bool direct = (::fcntl(handle, F_GETFL) & O_DIRECT) != 0;
        std::lock_guard<std::mutex> hold(log->mutex);
        (direct ? log->direct_bytes : log->ordinary_bytes) += length;
    }
};

struct scan_outcome {
    std::vector<std::string> finds;  // "folder/name offset length", in reporting order
    uint64_t direct_bytes = 0;
    uint64_t ordinary_bytes = 0;
};

// One scan of `path` through the bridge, with category `mask`.
scan_outcome scan(const std::string& path, int32_t mask, bool direct_for_files)
{
    read_log log;
    set_direct_reads_for_files(direct_for_files);
    set_read_observer(read_log::observe, &log);
    device_node* root = device_node_new(nullptr, "root");
    device_node* source = open_image(root, path.c_str())->first_child;
    scan_partition(source, mask, keep_going, nullptr);
    set_read_observer(nullptr, nullptr);
    set_direct_reads_for_files(false);

    scan_outcome outcome;
    for (device_node* folder = source->first_child; folder; folder = folder->next)
        for (found_file* found = folder->first_file; found; found = found->next)
            outcome.finds.push_back(folder->name + "/" + found->name + " " + std::to_string(found->offset) + " " +
                                    std::to_string(found->length));
    free_device_tree(root);
    outcome.direct_bytes = log.direct_bytes;
    outcome.ordinary_bytes = log.ordinary_bytes;
    return outcome;
}

// The first `size` bytes of a corpus image, as a file of its own.
std::string cut_image(const TempFolder& folder, const std::string& image, uint64_t size)
{
    const std::string path = folder / ("cut-" + image);
    std::filesystem::copy_file(corpus_image_path(image), path);
    std::filesystem::resize_file(path, size);
    return path;
}

} // namespace

TEST(ReadModes, DirectReadsFindWhatOrdinaryReadsFind)
{
    REQUIRE_CORPUS();
    TempFolder folder;
    const uint64_t mib = 1024 * 1024;
    struct source {
        const char* what;
        std::string path;
    } sources[] = {
        // 5.5 MiB: the last chunk is no multiple of the direct reads' alignment.
        {"raw.img", corpus_image_path("raw.img")},
        {"fat32.img", corpus_image_path("fat32.img")},
        {"ext4.img cut to 9 MiB and 1001 bytes", cut_image(folder, "ext4.img", 9 * mib + 1001)},
    };
    for (const source& each : sources) {
        for (int32_t mask : {0, 7}) {
            SCOPED_TRACE(std::string(each.what) + ", category mask " + std::to_string(mask));
            const scan_outcome ordinary = scan(each.path, mask, false);
            const scan_outcome direct = scan(each.path, mask, true);
            EXPECT_EQ(ordinary.direct_bytes, 0u);
            if (direct.direct_bytes == 0)
                GTEST_SKIP() << "the file system under " << each.path << " does not read past its cache";
            // Most of the source came past the cache; what the chunks hold of
            // a file crossing their end is not read again.
            EXPECT_GT(direct.direct_bytes, direct.ordinary_bytes);
            EXPECT_GT(ordinary.finds.size(), 10u);
            EXPECT_EQ(direct.finds, ordinary.finds);
        }
    }
}

TEST(ReadModes, ADriveIsReadPastTheCache)
{
    REQUIRE_CORPUS();
    REQUIRE_LOOP_DEVICES();
    loop_device drive(corpus_image_path("fat32.img"), false);
    ASSERT_TRUE(drive.ok()) << drive.error();
    const scan_outcome from_drive = scan(drive.path(), 0, false);
    const scan_outcome from_file = scan(corpus_image_path("fat32.img"), 0, false);
    EXPECT_GT(from_drive.direct_bytes, from_drive.ordinary_bytes);
    EXPECT_GT(from_file.finds.size(), 10u);
    EXPECT_EQ(from_drive.finds, from_file.finds);
}
