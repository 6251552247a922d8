// Copying found files out of a source: exact bytes, whole aligned sector
// reads, cancelling, failures and two copies at once.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "cdr/cdr_info_win.h"
#include "support/scan_harness.h"
#include "support/system_tools.h"

namespace {

const uint64_t mib = 1048576;

// One read seen by the observer: where on the source it started and how many bytes it asked for.
struct read_record {
    uint64_t position;
    size_t length;
};

// Records the reads made on one handle while it lives.
class read_log {
public:
    // The observer is a single global slot that the constructor takes over and the destructor
    // empties, so only one log can record at a time.
    explicit read_log(read_handle handle) : handle_(handle) { set_read_observer(&read_log::observe, this); }
    ~read_log() { set_read_observer(nullptr, nullptr); }
    std::vector<read_record> reads;

private:
    // Reads on any other handle are dropped, so the log holds only the copy handle's reads.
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

    // Rebuilds the 64-bit count from its 32-bit halves (high 1, low 24 gives 4294967320) and
    // answers scan_stop only on the call whose 0-based index equals stop_at; with SIZE_MAX no call
    // matches.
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
// Forwards to whatever g_calls points at, so a test must set g_calls to a live record before each
// recover_file call.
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

// Names the find by its 512-byte sector, so offset 1000 gives "1.bin"; block_size 512 is the
// sector size the read checks hold to.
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
    // Each row gives the reads the copy must make and the counts it must announce. For 1000/3 MiB
    // the start lies in sector 512, which is read alone for 24 bytes; then MiB reads from 1024
    // bring 24 + MiB and 24 + 2 MiB, and the last one, rounded past the end at 1000 + 3 MiB,
    // brings 3 MiB. Zero lengths read nothing and call nothing.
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
        // One path serves every case, so each byte check also shows that a longer earlier copy
        // does not linger past the new one's end.
        const std::string path = folder / "copy.bin";
        copy_calls calls;
        // Points at this iteration's record, which ends with the iteration.
        g_calls = &calls;
        // The copy does not depend on where the handle was left.
        handle_seek(source.node->copy_handle, 12345);
        // Made anew each case, so only this copy's reads are counted.
        read_log log(source.node->copy_handle);
        EXPECT_EQ(recover_file(nullptr, &found, path.c_str(), source.node->copy_handle, recorded_check, nullptr), 1)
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

TEST(RecoverFile, CancelKeepsTheWritesDoneBefore)
{
    const std::vector<uint8_t> bytes = random_bytes(51 * mib, 3);
    memory_source source(bytes);
    temp_folder folder;
    found_file found = find_at(512, 50 * mib);
    copy_calls calls;
    // The eighteenth call answers stop; the file must then hold exactly the 17 MiB from offset 512
    // that came before it.
    calls.stop_at = 17;
    g_calls = &calls;
    const std::string path = folder / "cancelled.bin";
    EXPECT_EQ(recover_file(nullptr, &found, path.c_str(), source.node->copy_handle, recorded_check, nullptr), 0);
    EXPECT_EQ(recover_last_error(), "the copy was cancelled");
    EXPECT_EQ(calls.done.size(), 18u);
    EXPECT_TRUE(read_all(path) == slice(bytes, 512, 17 * mib));
}

TEST(RecoverFile, FailuresReturnZeroWithTheReason)
{
    memory_source source(random_bytes(64 * 1024, 5));
    temp_folder folder;
    // A regular file, so "plain-file/1.jpg" has a parent that is not a folder.
    std::ofstream(folder / "plain-file") << "x";
    // Each reason is matched as a substring: the first three are system error texts (a missing
    // folder, a file in the way, a device that is always full); the last two reach past the 64 KiB
    // source, ending at 68 KiB or starting at 1 MiB.
    const struct {
        std::string path;
        uint64_t offset;
        uint64_t length;
        std::string reason;  // a part of the message
    } cases[] = {
        {folder / "missing/1.jpg", 0, 100, "No such file or directory"},
        {folder / "plain-file/1.jpg", 0, 100, "Not a directory"},
        {"/dev/full", 0, 100, "No space left on device"},
        // The find runs past the end of the source.
        {folder / "short.bin", 60 * 1024, 8192, "the source ends before the end of"},
        {folder / "beyond.bin", 1 << 20, 10, "the source ends before the end of"},
    };
    for (const auto& c : cases) {
        found_file found = find_at(c.offset, c.length);
        EXPECT_EQ(recover_file(nullptr, &found, c.path.c_str(), source.node->copy_handle, no_cancel, nullptr), 0)
            << c.path;
        EXPECT_NE(recover_last_error().find(c.reason), std::string::npos) << recover_last_error();
    }
    found_file found = find_at(0, 100);
    const std::string path = folder / "no-handle.bin";
    // Only that the reason is not empty is checked, not its wording.
    EXPECT_EQ(recover_file(nullptr, &found, path.c_str(), no_handle, no_cancel, nullptr), 0);
    EXPECT_FALSE(recover_last_error().empty());
    // A success clears the reason of the failure before it.
    EXPECT_EQ(recover_file(nullptr, &found, path.c_str(), source.node->copy_handle, no_cancel, nullptr), 1);
    EXPECT_EQ(recover_last_error(), "");
}

// A preview and a recovery copy from the same copy handle at the same time:
// neither may see the other's bytes.
TEST(RecoverFile, TwoCopiesAtOnceFromOneHandle)
{
    const std::vector<uint8_t> bytes = random_bytes(40 * mib, 11);
    memory_source source(bytes);
    temp_folder folder;
    // The first starts mid-sector and ends 333 bytes past a MiB boundary; the second ends at 39
    // MiB + 100, inside the 40 MiB source.
    const found_file first = find_at(1000, 17 * mib + 333);
    const found_file second = find_at(20 * mib + 100, 19 * mib);
    // Three rounds give the two threads more chances to interleave their reads on the shared
    // handle.
    for (int round = 0; round < 3; ++round) {
        int32_t results[2] = {-1, -1};
        std::thread one([&] {
            // A copy of the const find, since recover_file takes a non-const pointer.
            found_file found = first;
            results[0] = recover_file(nullptr, &found, (folder / "one.bin").c_str(), source.node->copy_handle,
                                      no_cancel, nullptr);
        });
        std::thread two([&] {
            found_file found = second;
            results[1] = recover_file(nullptr, &found, (folder / "two.bin").c_str(), source.node->copy_handle,
                                      no_cancel, nullptr);
        });
        one.join();
        two.join();
        EXPECT_EQ(results[0], 1);
        EXPECT_EQ(results[1], 1);
        EXPECT_TRUE(read_all(folder / "one.bin") == slice(bytes, first.offset, first.length)) << round;
        EXPECT_TRUE(read_all(folder / "two.bin") == slice(bytes, second.offset, second.length)) << round;
    }
}
