// Copying found files out of their source: exact bytes, whole aligned sector
// reads, cancelling, failures, two copies at once, and never a loss made
// worse: nothing replaced, no link followed, no partial file left, a full
// drive told apart. Then the copy loop every front end shares, and the
// sentence that closes a scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// The stop check's calls, and a stop on one of them.
struct copy_calls {
    std::vector<uint64_t> done;  // bytes done as each write was announced
    size_t stop_at = SIZE_MAX;   // say stop on this call (0-based)

    copy_stop_check check()
    {
        return [this](uint64_t bytes, uint64_t) {
            done.push_back(bytes);
            return done.size() - 1 == stop_at;
        };
    }
};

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
        // The copy does not depend on where the handle was left.
        handle_seek(source.node->copy_handle, 12345);
        read_log log(source.node->copy_handle);
        const copy_result result = copy_find(found, path, source.node->copy_handle, calls.check());
        EXPECT_TRUE(result.copied()) << result.reason;
        EXPECT_FALSE(result.damaged());
        EXPECT_EQ(result.path, path);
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
    const std::string path = folder / "cancelled.bin";
    const copy_result result = copy_find(found, path, source.node->copy_handle, calls.check());
    EXPECT_EQ(result.outcome, copy_outcome::cancelled);
    EXPECT_EQ(result.reason, "the copy was cancelled");
    EXPECT_EQ(result.path, "");
    EXPECT_EQ(calls.done.size(), 18u);
    EXPECT_EQ(entries_of(folder.path()), std::set<std::string>{});
}

TEST(RecoverFile, FailuresSayWhyAndLeaveNothing)
{
    memory_source source(random_bytes(64 * 1024, 5));
    temp_folder folder;
    std::ofstream(folder / "plain-file") << "x";
    const struct {
        std::string path;
        uint64_t offset;
        uint64_t length;
        read_handle handle;
        std::string reason;  // a part of the message
        copy_outcome outcome;
    } cases[] = {
        {folder / "missing/1.jpg", 0, 100, source.node->copy_handle, "No such file or directory",
         copy_outcome::output_failed},
        {folder / "plain-file/1.jpg", 0, 100, source.node->copy_handle, "Not a directory", copy_outcome::output_failed},
        {folder / "", 0, 100, source.node->copy_handle, "no file name in", copy_outcome::output_failed},
        // The find starts past the end of the source: there is nothing of it.
        {folder / "beyond.bin", 1 << 20, 10, source.node->copy_handle, "the source ends before",
         copy_outcome::source_failed},
        {folder / "no-handle.bin", 0, 100, no_handle, "cannot be read", copy_outcome::source_failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        found_file found = find_at(c.offset, c.length);
        const copy_result result = copy_find(found, c.path, c.handle);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_FALSE(result.copied());
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        EXPECT_EQ(result.path, "");
    }
    // What was written of the failed ones went with them.
    EXPECT_EQ(entries_of(folder.path()), std::set<std::string>{"plain-file"});
}

// A find that runs past the source's end (a file cut off by the end of an
// image or a card) is kept with the bytes there are, and marked damaged with
// how much of it is there; in memory, the rest reads as zeros.
TEST(RecoverFile, AFindCutByTheEndOfTheSourceIsKeptAndMarked)
{
    const std::vector<uint8_t> bytes = random_bytes(64 * 1024, 5);
    memory_source source(bytes);
    temp_folder folder;
    const found_file found = find_at(60 * 1024 + 100, 8192);
    const copy_result result = copy_find(found, folder / "short.bin", source.node->copy_handle);
    ASSERT_TRUE(result.copied()) << result.reason;
    EXPECT_TRUE(result.damaged());
    EXPECT_EQ(result.past_end, 8192u - (4096 - 100));
    EXPECT_EQ(read_all(result.path), slice(bytes, 60 * 1024 + 100, 4096 - 100));
    EXPECT_EQ(damage_text(result), "cut short by the end of the source (3996 of 8192 bytes copied)");

    std::vector<uint8_t> memory(8192, 0xAA);
    const copy_result preview = read_find(found, memory.data(), source.node->copy_handle);
    ASSERT_TRUE(preview.copied()) << preview.reason;
    std::vector<uint8_t> expected = slice(bytes, 60 * 1024 + 100, 4096 - 100);
    expected.resize(8192, 0);
    EXPECT_EQ(memory, expected);
}

// The words a damaged copy is described in, each reason once.
TEST(DamageText, NamesEveryReason)
{
    copy_result result;
    result.outcome = copy_outcome::copied;
    EXPECT_EQ(damage_text(result), "");
    result.unreadable = 1024;
    result.cut = true;
    result.written = 3000;
    result.past_end = 1000;
    EXPECT_EQ(damage_text(result), "1024 bytes could not be read (zeros in their place); cut short where another "
                                   "file starts (its end was not found); cut short by the end of the source (3000 "
                                   "of 4000 bytes copied)");
    result.outcome = copy_outcome::source_failed;
    EXPECT_EQ(damage_text(result), "");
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
        copy_result results[2];
        const std::string one_path = folder / ("one-" + std::to_string(round) + ".bin");
        const std::string two_path = folder / ("two-" + std::to_string(round) + ".bin");
        std::thread one([&] {
            found_file found = first;
            results[0] = copy_find(found, one_path, source.node->copy_handle);
        });
        std::thread two([&] {
            found_file found = second;
            results[1] = copy_find(found, two_path, source.node->copy_handle);
        });
        one.join();
        two.join();
        EXPECT_TRUE(results[0].copied()) << results[0].reason;
        EXPECT_TRUE(results[1].copied()) << results[1].reason;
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
        const copy_result result = copy_find(found, c.path, source.node->copy_handle);
        EXPECT_EQ(result.copied(), !c.placed.empty()) << result.reason;
        if (c.placed.empty()) {
            EXPECT_NE(result.reason.find("is not a folder"), std::string::npos) << result.reason;
            continue;
        }
        EXPECT_EQ(result.path, c.placed);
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
        const type_folder made = make_type_folder(folder.path(), c.name);
        EXPECT_EQ(made.path, folder / c.used) << made.reason;
        EXPECT_EQ(made.made, c.made) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(folder / c.used))) << c.used;
    }
    EXPECT_EQ(entries_of(folder / "elsewhere"), std::set<std::string>{});
    const type_folder inside_a_file = make_type_folder(folder / "png", "jpg");
    EXPECT_EQ(inside_a_file.path, "");
    EXPECT_FALSE(inside_a_file.made);
    EXPECT_NE(inside_a_file.reason.find("Not a directory"), std::string::npos) << inside_a_file.reason;
    EXPECT_EQ(inside_a_file.failure, copy_outcome::output_failed);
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

    const copy_result big = copy_find(find_at(0, 2 * mib), out + "/big.bin", source.node->copy_handle);
    EXPECT_EQ(big.outcome, copy_outcome::output_full);
    EXPECT_NE(big.reason.find("No space left on device"), std::string::npos) << big.reason;
    EXPECT_EQ(entries_of(out), std::set<std::string>{});

    const copy_result fits = copy_find(find_at(512, 512 * 1024), out + "/fits.bin", source.node->copy_handle);
    EXPECT_TRUE(fits.copied()) << fits.reason;
    EXPECT_TRUE(read_all(out + "/fits.bin") == slice(bytes, 512, 512 * 1024));

    // No inode left for another type folder: a full drive too.
    ASSERT_NE(make_type_folder(out, "jpg").path, "");
    type_folder no_room;
    for (const char* name : {"png", "gif", "bmp"}) {
        no_room = make_type_folder(out, name);
        if (no_room.path.empty())
            break;
    }
    EXPECT_EQ(no_room.path, "");
    EXPECT_EQ(no_room.failure, copy_outcome::output_full) << no_room.reason;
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
        const copy_result result = read_find(found, memory.data(), source.node->copy_handle);
        EXPECT_TRUE(result.copied()) << result.reason;
        EXPECT_TRUE(memory == slice(bytes, offset, length)) << offset;
    }
    std::vector<uint8_t> memory(4096);
    EXPECT_EQ(read_find(find_at(3 * mib, 4096), memory.data(), source.node->copy_handle).outcome,
              copy_outcome::source_failed);
}

namespace {

// Finds laid out as a scan leaves them: in type folders below their source.
struct scanned_finds {
    explicit scanned_finds(device_node* source) : source_(source) {}

    found_file* add(const std::string& type, uint64_t offset, uint64_t length, bool cut = false)
    {
        device_node*& folder = folders_[type];
        if (!folder) {
            folder_store_.push_back(std::make_unique<device_node>());
            folder = folder_store_.back().get();
            folder->name = type;
            folder->parent = source_;
        }
        finds_.push_back(std::make_unique<found_file>(find_at(offset, length)));
        found_file* found = finds_.back().get();
        found->name = std::to_string(offset / 512) + "." + type;
        found->parent = folder;
        found->cut = cut;
        orders.push_back({found, type, {}});
        return found;
    }

    std::vector<copy_order> orders;

private:
    device_node* source_;
    std::map<std::string, device_node*> folders_;
    std::vector<std::unique_ptr<device_node>> folder_store_;
    std::vector<std::unique_ptr<found_file>> finds_;
};

}  // namespace

// The one copy loop of every front end: each find into its type folder, a
// result for each in order, damage told, and a failure of one find not the
// end of the others.
TEST(CopyFinds, EachFindGetsItsOwnResult)
{
    const std::vector<uint8_t> bytes = random_bytes(mib, 23);
    memory_source source(bytes);
    temp_folder folder;
    std::ofstream(folder / "png") << "a file in the way of the type folder";
    std::filesystem::create_directories(folder / "jpg");
    std::ofstream(folder / "jpg/2.jpg") << "an earlier recovery's";

    device_node gone;  // a source whose copy handle is closed
    gone.name = "gone";
    scanned_finds finds(source.node);
    finds.add("jpg", 1024, 3000);
    finds.add("png", 4096, 700, true);
    finds.add("jpg", mib - 512, 4096);  // runs past the end of the source: kept, cut short
    scanned_finds lost(&gone);
    lost.add("gif", 0, 100);
    finds.orders.push_back(lost.orders.back());
    finds.add("jpg", 8192, 512);

    std::vector<size_t> started;
    const std::vector<copy_result> results =
        copy_finds(finds.orders, folder.path(), {}, [&](size_t index) { started.push_back(index); });
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(started, (std::vector<size_t>{0, 1, 2, 3, 4}));

    const struct {
        copy_outcome outcome;
        std::string path;  // copied
        bool damaged;
        uint64_t offset, length;
    } expected[] = {
        {copy_outcome::copied, folder / "jpg/2 (2).jpg", false, 1024, 3000},
        {copy_outcome::copied, folder / "png (2)/8.png", true, 4096, 700},
        {copy_outcome::copied, folder / "jpg/2047.jpg", true, mib - 512, 512},
        {copy_outcome::source_failed, "", false, 0, 0},
        {copy_outcome::copied, folder / "jpg/16.jpg", false, 8192, 512},
    };
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].outcome, expected[i].outcome) << results[i].reason;
        EXPECT_EQ(results[i].path, expected[i].path);
        EXPECT_EQ(results[i].damaged(), expected[i].damaged);
        if (results[i].copied())
            EXPECT_TRUE(read_all(results[i].path) == slice(bytes, expected[i].offset, expected[i].length));
        else
            EXPECT_FALSE(results[i].reason.empty());
    }
    EXPECT_TRUE(results[1].cut);
    EXPECT_EQ(results[1].unreadable, 0u);
    EXPECT_EQ(results[2].past_end, 4096u - 512);
    EXPECT_EQ(entries_of(folder.path()), (std::set<std::string>{"jpg", "png", "png (2)", "gif"}));
}

// A stop ends the loop: the copy in hand leaves nothing and the finds after
// it are not tried (no folder is made for them).
TEST(CopyFinds, AStopEndsTheLoopAndLaterFindsAreNotTried)
{
    const std::vector<uint8_t> bytes = random_bytes(8 * mib, 29);
    memory_source source(bytes);
    using enum copy_outcome;
    const struct {
        const char* what;
        size_t stop_on_call;  // of the stop check, 0-based
        std::vector<copy_outcome> outcomes;
        std::set<std::string> folders;
        std::set<std::string> jpgs;  // what the jpg folder holds
    } cases[] = {
        // Calls: before find 0, its write; before find 1, its writes (3 MiB: 4 of them)...
        {"before the first find", 0, {cancelled, cancelled, cancelled}, {}, {}},
        {"inside the second find", 4, {copied, cancelled, cancelled}, {"jpg"}, {"0.jpg"}},
        {"never", SIZE_MAX, {copied, copied, copied}, {"jpg", "png"}, {"0.jpg", "2048.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder folder;
        scanned_finds finds(source.node);
        finds.add("jpg", 0, 1000);
        finds.add("jpg", mib, 3 * mib + 100);
        finds.add("png", 5 * mib, 100);
        copy_calls calls;
        calls.stop_at = c.stop_on_call;
        const std::vector<copy_result> results = copy_finds(finds.orders, folder.path(), calls.check());
        std::vector<copy_outcome> outcomes;
        for (const copy_result& result : results)
            outcomes.push_back(result.outcome);
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_EQ(entries_of(folder.path()), c.folders);
        if (c.folders.count("jpg")) {
            EXPECT_EQ(entries_of(folder / "jpg"), c.jpgs) << "the copy the stop cut short left something";
        }
    }
}

// A full output drive ends the loop too: the copy that met it says why, and
// the finds after it are not tried, though one of them would fit.
TEST(CopyFinds, AFullDriveEndsTheLoop)
{
    REQUIRE_MOUNTS();
    const std::vector<uint8_t> bytes = random_bytes(4 * mib, 31);
    memory_source source(bytes);
    temp_folder folder;
    const std::string out = folder / "small";
    mounted_folder small("tmpfs", out, "-t tmpfs -o size=1m");
    if (!small.ok())
        GTEST_SKIP() << small.error();
    scanned_finds finds(source.node);
    finds.add("jpg", 0, 600 * 1024);
    finds.add("jpg", mib, 2 * mib);
    finds.add("png", 3 * mib, 100);
    const std::vector<copy_result> results = copy_finds(finds.orders, out);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].copied()) << results[0].reason;
    EXPECT_EQ(results[1].outcome, copy_outcome::output_full);
    EXPECT_NE(results[1].reason.find("No space left on device"), std::string::npos) << results[1].reason;
    EXPECT_EQ(results[2].outcome, copy_outcome::output_full);
    EXPECT_EQ(results[2].reason, "the output drive is full");
    EXPECT_EQ(entries_of(out), std::set<std::string>{"jpg"});
    EXPECT_EQ(entries_of(out + "/jpg"), std::set<std::string>{"0.jpg"});
}

// A recovery writes no more than its source holds, apart from finds that
// nest: a find that crosses the edge of one copied before it is skipped and
// says which, whatever the order the finds come in.
TEST(CopyFinds, OutputIsBoundedBySourceAndNestingFinds)
{
    const uint64_t size = 4 * mib;
    const std::vector<uint8_t> bytes = random_bytes(size, 37);
    memory_source source(bytes);
    memory_source other(bytes);
    using enum copy_outcome;
    struct find {
        const char* type;
        uint64_t offset, length;
        copy_outcome outcome;
        const char* reason;  // a part of it, when skipped
        bool other_source = false;
        std::vector<found_piece> pieces = {};  // a rebuilt file's; its offset and length are the first's and the sum
    };
    const struct {
        const char* what;
        std::vector<find> finds;
    } cases[] = {
        {"a photo in an archive, its thumbnail in it, and nothing deeper",
         {{"zip", 0, 65536, copied, ""},
          {"jpg", 4096, 8192, copied, ""},
          {"jpg", 4608, 1024, copied, ""},
          {"gif", 4608, 100, skipped, "its bytes are in 3 copies already"}}},
        {"the container after what it holds, and one the same as another",
         {{"jpg", 4096, 8192, copied, ""},
          {"jpg", 20480, 512, copied, ""},
          {"zip", 0, 65536, copied, ""},
          {"doc", 0, 65536, copied, ""},
          {"gif", 4096, 512, skipped, "in 3 copies"}}},
        {"crossing finds: the later one is skipped, one beside them is not",
         {{"doc", 0, 8192, copied, ""},
          {"doc", 4096, 8192, skipped, "it overlaps doc/0.doc, copied before it"},
          {"zip", 1024, 65536, skipped, "it overlaps doc/0.doc"},
          {"doc", 8192, 4096, copied, ""},
          {"jpg", 10240, 4096, skipped, "it overlaps doc/16.doc"},
          {"zip", 0, 16384, copied, ""}}},
        // A rebuilt file's bytes are its pieces, not the stretch from its
        // first to its last.
        {"a file rebuilt from pieces around another",
         {{"doc", 4096, 8192, copied, ""},
          {"jpg", 0, 8192, copied, "", false, {{0, 4096}, {12288, 4096}}},
          {"jpg", 32768, 8192, skipped, "it overlaps doc/8.doc", false, {{32768, 4096}, {10240, 4096}}}}},
        {"crossing a range copied from another source is no crossing",
         {{"doc", 0, 8192, copied, ""}, {"doc", 4096, 8192, copied, "", true}}},
        // Past the end the lengths they claim count: all such finds end at
        // the source's end, yet only one that lies inside the other nests.
        {"finds cut by the end of the source",
         {{"zip", size - 8192, mib, copied, ""},
          {"rar", size - 4096, 2 * mib, skipped, "it overlaps zip/8176.zip"},
          {"jpg", size - 4096, 4096 + 1000, copied, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder folder;
        scanned_finds finds(source.node), others(other.node);
        for (const find& f : c.finds) {
            found_file* found = nullptr;
            if (f.other_source) {
                found = others.add(f.type, f.offset, f.length);
                finds.orders.push_back(others.orders.back());
            } else {
                found = finds.add(f.type, f.offset, f.length);
            }
            if (!f.pieces.empty())
                found->pieces = std::make_shared<const std::vector<found_piece>>(f.pieces);
        }
        const std::vector<copy_result> results = copy_finds(finds.orders, folder.path());
        ASSERT_EQ(results.size(), c.finds.size());
        for (size_t i = 0; i < results.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(results[i].outcome, c.finds[i].outcome) << results[i].reason;
            EXPECT_NE(results[i].reason.find(c.finds[i].reason), std::string::npos) << results[i].reason;
            if (results[i].copied()) {
                std::vector<uint8_t> expected;
                for (const found_piece& piece : c.finds[i].pieces.empty()
                                                    ? std::vector<found_piece>{{c.finds[i].offset, c.finds[i].length}}
                                                    : c.finds[i].pieces) {
                    const std::vector<uint8_t> part =
                        slice(bytes, piece.offset, std::min(piece.length, size - piece.offset));
                    expected.insert(expected.end(), part.begin(), part.end());
                }
                EXPECT_TRUE(read_all(results[i].path) == expected);
            }
        }
    }

    // Headers every 4 KiB, each claiming half a megabyte: what is written
    // is no more than the source holds.
    temp_folder folder;
    scanned_finds finds(source.node);
    for (uint64_t at = 0; at < size; at += 4096)
        finds.add("doc", at, 524800);
    uint64_t written = 0, copies = 0;
    for (const copy_result& result : copy_finds(finds.orders, folder.path())) {
        written += result.written;
        copies += result.copied();
    }
    EXPECT_LE(written, size);
    EXPECT_GE(copies, size / 524800);
}

// The end of a scan says how much it could not read, the same sentence for
// every front end; the window hands in its catalogue.
TEST(UnreadableSentence, CountsSectorsAndSaysHowTheScanEnded)
{
    const struct {
        std::vector<unreadable_range> ranges;
        scan_ending ending;
        std::string says;
    } cases[] = {
        {{}, scan_ending::finished, ""},
        {{{0, 0}}, scan_ending::stopped, ""},
        {{{512, 512}}, scan_ending::finished, "Scan finished; 1 sector (512.0 Byte) could not be read."},
        {{{2964480, 16384}, {10485760, 65536}},
         scan_ending::finished,
         "Scan finished; 160 sectors (80.0 KB) could not be read."},
        // A range the source's end cut short still costs its whole sector.
        {{{1024, 100}}, scan_ending::stopped, "Scan stopped; 1 sector (100.0 Byte) could not be read."},
        {{{0, 3ull << 30}}, scan_ending::stopped, "Scan stopped; 6291456 sectors (3.0 GB) could not be read."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unreadable_sentence(c.ranges, c.ending), c.says);

    // A catalogue's form, chosen by the count, is filled in in the same way.
    std::vector<uint64_t> counts;
    auto catalogue = [&](const char* one, const char* many, uint64_t count) {
        counts.push_back(count);
        EXPECT_EQ(std::string(one), "Scan finished; %s sector (%s) could not be read.");
        EXPECT_EQ(std::string(many), "Scan finished; %s sectors (%s) could not be read.");
        return std::string("Scan abgeschlossen; %s Sektoren (%s) konnten nicht gelesen werden.");
    };
    EXPECT_EQ(unreadable_sentence({{0, 4096}}, scan_ending::finished, catalogue),
              "Scan abgeschlossen; 8 Sektoren (4.0 KB) konnten nicht gelesen werden.");
    EXPECT_EQ(counts, std::vector<uint64_t>{8});
}
