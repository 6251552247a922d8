// Reading a failing source: only the sectors that fail are lost, they read as
// zeros and are noted, a long dead area is jumped over, and a source that
// goes away is told apart from bad sectors.
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/sector_salvage.h"
#include "support/fault_injection.h"
#include "support/scan_harness.h"
#include "support/temp_folder.h"

// Ranges as the fault library's settings write them, in failure messages.
std::ostream& operator<<(std::ostream& out, const unreadable_range& range)
{
    return out << range.start << "+" << range.length;
}

namespace {

const uint64_t kib = 1024;
const uint64_t mib = 1024 * 1024;

struct salvage_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> faults;
    uint64_t size;  // of the source
    uint64_t step;  // the reads cover the source one after another in this size
    std::vector<unreadable_range> unreadable;
    int lost;                   // errno the source is lost with, 0 for none
    uint64_t delivered;         // bytes the reads delivered in all
    uint64_t most_failed_reads;  // at most this many reads may fail
};

uint64_t failed_reads(const std::string& log)
{
    std::ifstream in(log);
    uint64_t offset, length;
    long long result;
    uint64_t failed = 0;
    while (in >> offset >> length >> result)
        failed += result < 0;
    return failed;
}

bool inside(const std::vector<unreadable_range>& ranges, uint64_t at)
{
    for (const unreadable_range& range : ranges)
        if (at >= range.start && at < range.start + range.length)
            return true;
    return false;
}

TEST(SalvageReader, OnlyTheFailingSectorsAreLost)
{
    REQUIRE_FAULT_LIBRARY();
    const salvage_case cases[] = {
        {"one bad sector", {{"NORVANE_FAULT_EIO", "1M+512"}}, 4 * mib, 4 * mib, {{mib, 512}}, 0, 4 * mib, 10},
        {"the first sector", {{"NORVANE_FAULT_EIO", "0+512"}}, 4 * mib, 4 * mib, {{0, 512}}, 0, 4 * mib, 10},
        {"scattered sectors and a short run",
         {{"NORVANE_FAULT_EIO", "4K+512,1M+1536,1088K+512"}},
         4 * mib, 4 * mib, {{4 * kib, 512}, {mib, 1536}, {mib + 64 * kib, 512}}, 0, 4 * mib, 20},
        {"100 KiB off the piece grid", {{"NORVANE_FAULT_EIO", "1051136+100K"}}, 4 * mib, 4 * mib,
         {{1051136, 100 * kib}}, 0, 4 * mib, 40},
        {"an area running past the read's end", {{"NORVANE_FAULT_EIO", "3M+2M"}}, 8 * mib, 4 * mib,
         {{3 * mib, 2 * mib}}, 0, 8 * mib, 60},
        {"a 16 MiB dead area over several reads", {{"NORVANE_FAULT_EIO", "8M+16M"}}, 32 * mib, 4 * mib,
         {{8 * mib, 16 * mib}}, 0, 32 * mib, 80},
        {"the whole source", {{"NORVANE_FAULT_EIO", "0+8M"}}, 8 * mib, 4 * mib, {{0, 8 * mib}}, 0, 8 * mib, 60},
        {"pulled, ENXIO", {{"NORVANE_FAULT_PULL_AT", "2M"}, {"NORVANE_FAULT_PULL_ERRNO", "ENXIO"}}, 4 * mib, mib,
         {}, ENXIO, 2 * mib, 1},
        // The read holding 10M pulls the card: all from 8M on is gone with it,
        // and the sector read before now fails too.
        {"pulled, EIO", {{"NORVANE_FAULT_PULL_AT", "10M"}, {"NORVANE_FAULT_PULL_ERRNO", "EIO"}}, 16 * mib, 4 * mib,
         {}, EIO, 8 * mib, 40},
    };
    for (const salvage_case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder / "disk.img";
        std::vector<uint8_t> bytes = random_bytes(c.size, 7);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), c.size);
        const std::string log = folder / "reads.log";
        auto faults = c.faults;
        faults.push_back({"NORVANE_FAULT_LOG", log});
        scoped_fault fault(path, faults);

        read_handle handle = handle_open(path);
        ASSERT_NE(handle, no_handle);
        damage_map damage;
        salvage_reader reader(handle, damage);
        std::vector<uint8_t> read(c.size, 0xEE);
        uint64_t delivered = 0;
        for (uint64_t at = 0; at < c.size; at += c.step)
            delivered += reader.read(read.data() + at, c.step, at);
        handle_close(handle);

        EXPECT_EQ(damage.lost(), c.lost);
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(damage.ranges(), c.unreadable);
        uint64_t total = 0;
        for (const unreadable_range& range : c.unreadable)
            total += range.length;
        EXPECT_EQ(damage.total(), total);
        EXPECT_LE(failed_reads(log), c.most_failed_reads) << "a dead area must be jumped over";
        if (c.lost)
            continue;
        uint64_t wrong = 0;
        for (uint64_t at = 0; at < c.size; ++at)
            wrong += read[at] != (inside(c.unreadable, at) ? 0 : bytes[at]);
        EXPECT_EQ(wrong, 0u) << "readable bytes exact, unreadable ones zero";
    }
}

TEST(DamageMap, RangesJoinAndTheirOverlapIsCounted)
{
    damage_map damage;
    damage.add(1024, 512);
    damage.add(4096, 1024);
    damage.add(1536, 512);  // touches the first: one range
    damage.add(4608, 1024); // overlaps the second
    EXPECT_EQ(damage.ranges(), (std::vector<unreadable_range>{{1024, 1024}, {4096, 1536}}));
    EXPECT_EQ(damage.total(), 2560u);
    EXPECT_EQ(damage.overlap(0, 1536), 512u);
    EXPECT_EQ(damage.overlap(2048, 2048), 0u);
    EXPECT_EQ(damage.overlap(1500, 4000), 548u + 1404u);

    // Failures from where the source went away were its going.
    damage.set_lost(ENODEV, 4608);
    damage.add(8192, 512);
    EXPECT_EQ(damage.ranges(), (std::vector<unreadable_range>{{1024, 1024}, {4096, 512}}));
    EXPECT_EQ(damage.total(), 1536u);
    EXPECT_EQ(damage.lost(), ENODEV);
}

} // namespace
