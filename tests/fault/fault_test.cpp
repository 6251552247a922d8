// The fault library itself: reads of the named file fail, stall or go away as
// configured, and every other file reads normally.
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

#include "support/fault_injection.h"
#include "support/temp_folder.h"

namespace {

// Every byte is 'x', so any read below size returns in full unless the fault library stops it.
std::string make_file(const TempFolder& folder, const std::string& name, size_t size)
{
    std::string path = folder / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
}

// The result of one pread: bytes read, or -errno.
long read_at(const std::string& path, uint64_t offset, size_t length)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(length);
    ssize_t got = ::pread(fd, buffer.data(), length, static_cast<off_t>(offset));
    // errno is taken before close, which could otherwise overwrite it; a failed read becomes its
    // negated errno.
    long result = got < 0 ? -errno : got;
    ::close(fd);
    return result;
}

TEST(FaultLibrary, BadRangesFailOnlyTheReadsThatTouchThem)
{
    REQUIRE_FAULT_LIBRARY();
    TempFolder folder;
    std::string disk = make_file(folder, "disk.img", 64 * 1024);
    std::string other = make_file(folder, "other.img", 64 * 1024);
    // The two bad ranges parse to bytes 8192–9215 and 32768–33279 of disk.img; other.img has its
    // own device and inode, so it is never the source.
    scoped_fault fault(disk, {{"NORVANE_FAULT_EIO", "8K+1K,32K+512"}});

    // A read fails when any one of its bytes overlaps a range, so these cases sit on either side
    // of each edge, e.g. 0+8193 ends on byte 8192.
    struct {
        uint64_t offset;
        size_t length;
        long expected;
    } cases[] = {
        {0, 8192, 8192},         // ends right before the bad range
        {0, 8193, -EIO},         // its first byte
        {9 * 1024 - 1, 1, -EIO}, // its last byte
        {9 * 1024, 4096, 4096},  // right after
        {30 * 1024, 8192, -EIO}, // the second range
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_at(disk, c.offset, c.length), c.expected) << "at " << c.offset << " for " << c.length;
    EXPECT_EQ(read_at(other, 8192, 1024), 1024) << "another file reads normally";

    // read() carries no offset, so the library takes the descriptor's current position; seeking to
    // 8192 puts the read's first byte in the first bad range.
    int fd = ::open(disk.c_str(), O_RDONLY);
    std::vector<char> buffer(4096);
    ::lseek(fd, 8 * 1024, SEEK_SET);
    errno = 0;
    EXPECT_EQ(::read(fd, buffer.data(), buffer.size()), -1) << "read at the file position";
    EXPECT_EQ(errno, EIO);
    ::close(fd);
}

TEST(FaultLibrary, APulledCardFailsEveryLaterRead)
{
    REQUIRE_FAULT_LIBRARY();
    TempFolder folder;
    std::string disk = make_file(folder, "disk.img", 64 * 1024);
    // Byte 16384 pulls the card, with ENXIO in place of the default ENODEV.
    scoped_fault fault(disk, {{"NORVANE_FAULT_PULL_AT", "16K"}, {"NORVANE_FAULT_PULL_ERRNO", "ENXIO"}});
    // Bytes 0–4095 stay short of 16384, so the card is still in.
    EXPECT_EQ(read_at(disk, 0, 4096), 4096);
    EXPECT_EQ(read_at(disk, 16 * 1024, 512), -ENXIO);
    // The pulled flag stays set until the fault settings change, so even offset 0 now fails.
    EXPECT_EQ(read_at(disk, 0, 4096), -ENXIO) << "once pulled, the start is gone too";
}

TEST(FaultLibrary, AStuckRangeDelaysTheRead)
{
    REQUIRE_FAULT_LIBRARY();
    TempFolder folder;
    std::string disk = make_file(folder, "disk.img", 16 * 1024);
    // The stuck range is the single byte 4096, held for one second.
    scoped_fault fault(disk, {{"NORVANE_FAULT_BLOCK", "4K+1:1"}});
    auto before = std::chrono::steady_clock::now();
    // Bytes 0–4095 end just before 4096, so this read does not sleep.
    EXPECT_EQ(read_at(disk, 0, 4096), 4096);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "a read beside it does not wait";
    before = std::chrono::steady_clock::now();
    // Bytes 0–8191 cover 4096, so the read sleeps a second, outside the lock, and then goes
    // through.
    EXPECT_EQ(read_at(disk, 0, 8192), 8192) << "a stuck read still delivers";
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

TEST(FaultLibrary, TheLogRecordsEveryReadOfTheSource)
{
    REQUIRE_FAULT_LIBRARY();
    TempFolder folder;
    std::string disk = make_file(folder, "disk.img", 16 * 1024);
    std::string log = folder / "reads.log";
    scoped_fault fault(disk, {{"NORVANE_FAULT_EIO", "4K+512"}, {"NORVANE_FAULT_LOG", log}});
    // A read that is let through is logged after it returns, with its byte count as the result.
    read_at(disk, 0, 1024);
    read_at(disk, 4096, 512);
    std::ifstream in(log);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "0 1024 1024");
    // A faulted read is logged before the real call is skipped, with the negated errno as its
    // result.
    EXPECT_EQ(second, "4096 512 -5");
}

} // namespace
