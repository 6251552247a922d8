// Copying found files out of their source: exact bytes, whole aligned sector
// reads, cancelling, failures, two copies at once, and never a loss made
// worse: nothing replaced, no link followed, no partial file left, a full
// drive told apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "bridge/bridge.h"
#include "support/scan_harness.h"
#include "support/system_tools.h"

namespace {

const uint64_t mib = 1048576;

struct read_record {
    uint64_t position;
    size_t length;
};

// Records the reads made on one handle while it lives.
class read_log {
public:
    explicit read_log(read_handle handle) : handle_(handle) { set_read_observer(&read_log::observe, this); }
    ~read_log() { set_read_observer(nullptr, nullptr); }
    std::vector<read_record> reads;

private:
    static void observe(read_handle handle, uint64_t position, size_t length, void* context)
    {
        auto* self = static_cast<read_log*>(context);
        if (handle == self->handle_)
            self->reads.push_back({position, length});
    }
    read_handle handle_;
};

struct copy_calls {
    std::vector<uint64_t> done;  // bytes done as each write was announced
    size_t stop_at = SIZE_MAX;   // answer -2 on this call (0-based)

    static int32_t callback(uint32_t, uint32_t, uint32_t done_low, uint32_t done_high, found_file*, void* context)
    {
        auto* self = static_cast<copy_calls*>(context);
        self->done.push_back(uint64_t(done_high) << 32 | done_low);
        return self->done.size() - 1 == self->stop_at ? scan_stop : 0;
    }
};

// recover_file passes no context to its check (the controller's cancel flag
// is global), so the calls land in one record.
copy_calls* g_calls = nullptr;
int32_t recorded_check(uint32_t a, uint32_t b, uint32_t c, uint32_t d, found_file* f, void*)
{
    return copy_calls::callback(a, b, c, d, f, g_calls);
}

int32_t no_cancel(uint32_t, uint32_t, uint32_t, uint32_t, found_file*, void*)
{
    return 0;
}

std::vector<uint8_t> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t length)
{
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length);
}

// The names in a folder, hidden ones included.
std::set<std::string> entries_of(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string link_target(const std::string& path)
{
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

found_file find_at(uint64_t offset, uint64_t length)
{
    found_file found;
    found.name = std::to_string(offset / 512) + ".bin";
    found.offset = offset;
    found.length = length;
    found.block_size = 512;
    return found;
}

} // namespace

TEST(RecoverFile, ReadsAreWholeAlignedSectors)
{
    const std::vector<uint8_t> bytes = random_bytes(5 * mib, 7);
    memory_source source(bytes);
    temp_folder folder;
    const struct {
        uint64_t offset;
        uint64_t length;
        std::vector<read_record> reads;
        std::vector<uint64_t> done;
    } cases[] = {
        {700, 100, {{512, 512}}, {100}},
        {1000, 3 * mib, {{512, 512}, {1024, mib}, {1024 + mib, mib}, {1024 + 2 * mib, mib}},
         {24, 24 + mib, 24 + 2 * mib, 3 * mib}},
        {0, 1000, {{0, 1024}}, {1000}},
        {4096, 2 * mib, {{4096, mib}, {4096 + mib, mib}}, {mib, 2 * mib}},
        {0, 0, {}, {}},
        {700, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.length));
        found_file found = find_at(c.offset, c.length);
        const std::string path = folder / (std::to_string(c.offset) + "-" + std::to_string(c.length) + ".bin");
        copy_calls calls;
        g_calls = &calls;
        // The copy does not depend on where the handle was left.
        handle_seek(source.node->copy_handle, 12345);
        read_log log(source.node->copy_handle);
        EXPECT_EQ(recover_file(&found, path.c_str(), source.node->copy_handle, recorded_check, nullptr), 1)
            << recover_last_error();
        ASSERT_EQ(log.reads.size(), c.reads.size());
        for (size_t i = 0; i < c.reads.size(); ++i) {
            EXPECT_EQ(log.reads[i].position, c.reads[i].position) << i;
            EXPECT_EQ(log.reads[i].length, c.reads[i].length) << i;
            EXPECT_EQ(log.reads[i].position % 512, 0u);
            EXPECT_EQ(log.reads[i].length % 512, 0u);
        }
        EXPECT_EQ(calls.done, c.done);
        EXPECT_TRUE(read_all(path) == slice(bytes, c.offset, c.length));
    }
}

// A copy cut short would pass for the file: it is removed, temporary name and all.
TEST(RecoverFile, ACancelledCopyLeavesNoFile)
{
    const std::vector<uint8_t> bytes = random_bytes(51 * mib, 3);
    memory_source source(bytes);
    temp_folder folder;
    found_file found = find_at(512, 50 * mib);
    copy_calls calls;
    calls.stop_at = 17;
    g_calls = &calls;
    const std::string path = folder / "cancelled.bin";
    EXPECT_EQ(recover_file(&found, path.c_str(), source.node->copy_handle, recorded_check, nullptr), 0);
    EXPECT_EQ(recover_last_error(), "the copy was cancelled");
    EXPECT_EQ(recover_last_failure(), copy_failure::cancelled);
    EXPECT_EQ(calls.done.size(), 18u);
    EXPECT_EQ(entries_of(folder.path()), std::set<std::string>{});
}

TEST(RecoverFile, FailuresReturnZeroWithTheReason)
{
    memory_source source(random_bytes(64 * 1024, 5));
    temp_folder folder;
    std::ofstream(folder / "plain-file") << "x";
    const struct {
        std::string path;
        uint64_t offset;
        uint64_t length;
        std::string reason;  // a part of the message
        copy_failure kind;
    } cases[] = {
        {folder / "missing/1.jpg", 0, 100, "No such file or directory", copy_failure::output},
        {folder / "plain-file/1.jpg", 0, 100, "Not a directory", copy_failure::output},
        // The find runs past the end of the source.
        {folder / "short.bin", 60 * 1024, 8192, "the source ends before the end of", copy_failure::source},
        {folder / "beyond.bin", 1 << 20, 10, "the source ends before the end of", copy_failure::source},
    };
    for (const auto& c : cases) {
        found_file found = find_at(c.offset, c.length);
        EXPECT_EQ(recover_file(&found, c.path.c_str(), source.node->copy_handle, no_cancel, nullptr), 0)
            << c.path;
        EXPECT_NE(recover_last_error().find(c.reason), std::string::npos) << recover_last_error();
        EXPECT_EQ(recover_last_failure(), c.kind) << c.path;
    }
    // What was written of the short ones went with them.
    EXPECT_EQ(entries_of(folder.path()), std::set<std::string>{"plain-file"});
    found_file found = find_at(0, 100);
    const std::string path = folder / "no-handle.bin";
    EXPECT_EQ(recover_file(&found, path.c_str(), no_handle, no_cancel, nullptr), 0);
    EXPECT_FALSE(recover_last_error().empty());
    // A success clears the reason of the failure before it.
    EXPECT_EQ(recover_file(&found, path.c_str(), source.node->copy_handle, no_cancel, nullptr), 1);
    EXPECT_EQ(recover_last_error(), "");
    EXPECT_EQ(recover_last_failure(), copy_failure::none);
    EXPECT_EQ(recover_last_path(), path);
}

// A preview and a recovery copy from the same copy handle at the same time:
// neither may see the other's bytes.
TEST(RecoverFile, TwoCopiesAtOnceFromOneHandle)
{
    const std::vector<uint8_t> bytes = random_bytes(40 * mib, 11);
    memory_source source(bytes);
    temp_folder folder;
    const found_file first = find_at(1000, 17 * mib + 333);
    const found_file second = find_at(20 * mib + 100, 19 * mib);
    for (int round = 0; round < 3; ++round) {
        int32_t results[2] = {-1, -1};
        const std::string one_path = folder / ("one-" + std::to_string(round) + ".bin");
        const std::string two_path = folder / ("two-" + std::to_string(round) + ".bin");
        std::thread one([&] {
            found_file found = first;
            results[0] = recover_file(&found, one_path.c_str(), source.node->copy_handle, no_cancel, nullptr);
        });
        std::thread two([&] {
            found_file found = second;
            results[1] = recover_file(&found, two_path.c_str(), source.node->copy_handle, no_cancel, nullptr);
        });
        one.join();
        two.join();
        EXPECT_EQ(results[0], 1);
        EXPECT_EQ(results[1], 1);
        EXPECT_TRUE(read_all(one_path) == slice(bytes, first.offset, first.length)) << round;
        EXPECT_TRUE(read_all(two_path) == slice(bytes, second.offset, second.length)) << round;
    }
}

// A second recovery into the same folder, or two cards with finds at the
// same sector, meet names that are taken. What is there stays as it is, a
// symbolic link included (the program may run as root), and the copy takes
// the first free variant of its name.
TEST(RecoverFile, NothingInTheFolderIsEverReplaced)
{
    const std::vector<uint8_t> bytes = random_bytes(mib, 13);
    memory_source source(bytes);
    temp_folder folder;
    const std::string out = folder / "jpg";
    const std::string elsewhere = folder / "elsewhere";
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(elsewhere);
    std::ofstream(out + "/100.jpg") << "mine";
    std::filesystem::create_symlink(elsewhere + "/planted.jpg", out + "/100 (2).jpg");
    std::ofstream(out + "/200") << "no extension";
    std::filesystem::create_directory(out + "/300.jpg");
    // A type folder swapped for a link is not gone into.
    std::filesystem::create_directory_symlink(elsewhere, folder / "png");

    const struct {
        std::string path;
        uint64_t offset;
        std::string placed;  // empty: refused
    } cases[] = {
        {out + "/100.jpg", 0, out + "/100 (3).jpg"},
        {out + "/100.jpg", 512, out + "/100 (4).jpg"},
        {out + "/200", 1024, out + "/200 (2)"},
        {out + "/300.jpg", 1536, out + "/300 (2).jpg"},
        {out + "/400.jpg", 2048, out + "/400.jpg"},
        {folder / "png/500.png", 2560, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        found_file found = find_at(c.offset, 700);
        int32_t copied = recover_file(&found, c.path.c_str(), source.node->copy_handle, no_cancel, nullptr);
        EXPECT_EQ(copied, c.placed.empty() ? 0 : 1) << recover_last_error();
        if (c.placed.empty()) {
            EXPECT_NE(recover_last_error().find("is not a folder"), std::string::npos) << recover_last_error();
            continue;
        }
        EXPECT_EQ(recover_last_path(), c.placed);
        EXPECT_TRUE(read_all(c.placed) == slice(bytes, c.offset, 700));
    }
    std::ifstream mine(out + "/100.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
    EXPECT_EQ(link_target(out + "/100 (2).jpg"), elsewhere + "/planted.jpg");
    EXPECT_EQ(entries_of(elsewhere), std::set<std::string>{}) << "a write went through a link";
    EXPECT_EQ(entries_of(out), (std::set<std::string>{"100.jpg", "100 (2).jpg", "100 (3).jpg", "100 (4).jpg", "200",
                                                      "200 (2)", "300.jpg", "300 (2).jpg", "400.jpg"}))
        << "no temporary file is left";
}

// Type folders: made when missing, one of an earlier recovery used again, a
// file or a link in the way passed by.
TEST(RecoverFile, TypeFoldersAreMadeBesideWhatIsInTheWay)
{
    temp_folder folder;
    std::filesystem::create_directory(folder / "jpg");
    std::ofstream(folder / "png") << "a file";
    std::filesystem::create_directory(folder / "elsewhere");
    std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "gif");
    const struct {
        std::string name;
        std::string used;
        bool made;
    } cases[] = {
        {"jpg", "jpg", false},
        {"png", "png (2)", true},
        {"gif", "gif (2)", true},
        {"bmp", "bmp", true},
    };
    for (const auto& c : cases) {
        bool made = !c.made;
        EXPECT_EQ(make_type_folder(folder.path(), c.name, &made), folder / c.used) << recover_last_error();
        EXPECT_EQ(made, c.made) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(folder / c.used))) << c.used;
    }
    EXPECT_EQ(entries_of(folder / "elsewhere"), std::set<std::string>{});
    bool made = true;
    EXPECT_EQ(make_type_folder(folder / "png", "jpg", &made), "");
    EXPECT_FALSE(made);
    EXPECT_NE(recover_last_error().find("Not a directory"), std::string::npos) << recover_last_error();
    EXPECT_EQ(recover_last_failure(), copy_failure::output);
}

// A full output drive is told apart from other write failures (a recovery
// ends on it), and the copy that met it leaves nothing, so the space it had
// taken is free again.
TEST(RecoverFile, AFullDriveIsToldApartAndLeavesNoFile)
{
    REQUIRE_MOUNTS();
    const std::vector<uint8_t> bytes = random_bytes(4 * mib, 17);
    memory_source source(bytes);
    temp_folder folder;
    const std::string out = folder / "small";
    // Room for 1 MiB and three entries (the root folder takes the fourth inode).
    mounted_folder small("tmpfs", out, "-t tmpfs -o size=1m,nr_inodes=4");
    if (!small.ok())
        GTEST_SKIP() << small.error();

    found_file big = find_at(0, 2 * mib);
    EXPECT_EQ(recover_file(&big, (out + "/big.bin").c_str(), source.node->copy_handle, no_cancel, nullptr), 0);
    EXPECT_EQ(recover_last_failure(), copy_failure::output_full);
    EXPECT_NE(recover_last_error().find("No space left on device"), std::string::npos) << recover_last_error();
    EXPECT_EQ(entries_of(out), std::set<std::string>{});

    found_file fits = find_at(512, 512 * 1024);
    EXPECT_EQ(recover_file(&fits, (out + "/fits.bin").c_str(), source.node->copy_handle, no_cancel, nullptr),
              1)
        << recover_last_error();
    EXPECT_TRUE(read_all(out + "/fits.bin") == slice(bytes, 512, 512 * 1024));

    // No inode left for another type folder: a full drive too.
    bool made = false;
    ASSERT_NE(make_type_folder(out, "jpg", &made), "") << recover_last_error();
    std::string no_room;
    for (const char* name : {"png", "gif", "bmp"}) {
        no_room = make_type_folder(out, name, &made);
        if (no_room.empty())
            break;
    }
    EXPECT_EQ(no_room, "");
    EXPECT_EQ(recover_last_failure(), copy_failure::output_full) << recover_last_error();
}

// A preview reads the find into memory: the same bytes as a copy, and no
// file anywhere.
TEST(RecoverFile, ReadingIntoMemoryGivesTheSameBytes)
{
    const std::vector<uint8_t> bytes = random_bytes(3 * mib, 19);
    memory_source source(bytes);
    const std::pair<uint64_t, uint64_t> ranges[] = {{700, 100}, {1000, 2 * mib}, {0, 0}};
    for (const auto& [offset, length] : ranges) {
        found_file found = find_at(offset, length);
        std::vector<uint8_t> memory(length);
        EXPECT_EQ(read_found_file(&found, memory.data(), source.node->copy_handle, no_cancel), 1)
            << recover_last_error();
        EXPECT_TRUE(memory == slice(bytes, offset, length)) << offset;
    }
    found_file beyond = find_at(3 * mib - 512, 4096);
    std::vector<uint8_t> memory(4096);
    EXPECT_EQ(read_found_file(&beyond, memory.data(), source.node->copy_handle, no_cancel), 0);
    EXPECT_EQ(recover_last_failure(), copy_failure::source);
}
