// A find read through a window answers every read as the find itself would,
// including where the source gives out, and turns many small reads into a
// few larger ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "inspect/find_content.h"
#include "inspect/find_details.h"
#include "support/corpus.h"

namespace {

// The bytes of a find whose source fails for good at `lost_at` (reads stop
// short there, as a source_content's do), counting what is asked of it.
class failing_content : public find_content {
public:
    // Only a reference to the bytes is kept, so the vector must outlive this object; in the test,
    // `find` lives for the whole loop pass that uses it.
    failing_content(const std::vector<uint8_t>& bytes, uint64_t lost_at) : bytes_(bytes), lost_at_(lost_at) {}
    uint64_t length() const override { return bytes_.size(); }
    size_t read(uint64_t offset, uint8_t* into, size_t count) override
    {
        ++reads;
        // A read at or past the find's end or the failure point gives nothing, so once the source
        // has failed, every later read from there on returns 0.
        if (offset >= bytes_.size() || offset >= lost_at_)
            return 0;
        // The count is the least of what was asked, what is left, and what is left before the
        // failure. For example, 512 bytes at 2048 with the failure at 2500 gives 452.
        const size_t n = static_cast<size_t>(std::min<uint64_t>({count, bytes_.size() - offset, lost_at_ - offset}));
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, into);
        bytes_read += n;
        return n;
    }
    // `reads` counts every call, including those that return 0, and `bytes_read` sums only the
    // bytes handed out; the cost test checks the window against both.
    uint64_t reads = 0;
    uint64_t bytes_read = 0;

private:
    const std::vector<uint8_t>& bytes_;
    uint64_t lost_at_;
};

std::vector<uint8_t> random_bytes(size_t count)
{
    // The fixed seed gives the same bytes on every call, so each test sees the same data.
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

struct read_at {
    uint64_t offset;
    size_t count;
};

std::vector<read_at> forward(uint64_t from, uint64_t to, size_t step)
{
    std::vector<read_at> reads;
    // Each read asks for a whole step, so the last one may run past `to`. For example, forward(0,
    // 3100, 128) ends at 3072, past a 3000-byte find, where it gets nothing.
    for (uint64_t at = from; at < to; at += step)
        reads.push_back({at, step});
    return reads;
}

std::vector<read_at> backward_from(uint64_t end, int count, size_t step)
{
    std::vector<read_at> reads;
    // The loop stops before an offset would go below zero. With 1 MiB and a 1024-byte step, all
    // 200 reads fit.
    for (int i = 1; i <= count && i * step <= end; ++i)
        reads.push_back({end - i * step, step});
    return reads;
}

TEST(WindowedContent, ReadsGiveWhatTheFindGives)
{
    const std::vector<uint8_t> bytes = random_bytes(1 << 20);
    const uint64_t size = bytes.size();
    std::vector<read_at> scattered;
    std::mt19937 random(3);
    for (int i = 0; i < 300; ++i)
        scattered.push_back({random() % (size + 1000), static_cast<size_t>(1 + random() % 700)});
    struct read_case {
        std::string name;
        uint64_t length;   // of the find: the bytes' first ones
        uint64_t lost_at;  // where its source fails
        std::vector<read_at> reads;
    };
    // UINT64_MAX is never reached, so those sources never fail.
    const uint64_t never = UINT64_MAX;
    const read_case cases[] = {
        {"sectors from start to end", size, never, forward(0, size, 512)},
        {"tags of odd sizes across the windows' edges", size, never, forward(100, 600000, 333)},
        {"back from the end, as a trailer is looked for", size, never, backward_from(size, 200, 1024)},
        {"scattered, past the end too", size, never, scattered},
        {"large reads pass by the window", size, never, {{0, 100}, {10, 300000}, {5, 20}, {700000, 400000}}},
        {"at the end, past it, and of nothing", size, never, {{size - 1, 1}, {size, 10}, {size + 5, 10}, {40, 0}}},
        {"a find smaller than any window", 3000, never, forward(0, 3100, 128)},
        {"a find of one byte", 1, never, {{0, 512}, {1, 1}}},
        {"the source fails inside the first window", size, 2500, forward(0, 8192, 512)},
        {"the source fails after windows were read", size, 300001, forward(0, 400000, 4000)},
        {"the source fails, then earlier bytes are asked for", size, 70000, {{69000, 4096}, {10, 100}, {69990, 20}}},
    };
    for (const read_case& c : cases) {
        // `direct` and `inner` read the same bytes but keep separate counts, so the window's reads
        // never move `direct`'s state.
        const std::vector<uint8_t> find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.length));
        failing_content direct(find, c.lost_at);
        failing_content inner(find, c.lost_at);
        windowed_content window(inner);
        for (const read_at& r : c.reads) {
            // Both buffers are one byte longer than asked and prefilled alike. Comparing them
            // whole therefore also catches the window writing past what it returned or past
            // `count`.
            std::vector<uint8_t> expected(r.count + 1, 0xEE), got(r.count + 1, 0xEE);
            const size_t expected_n = direct.read(r.offset, expected.data(), r.count);
            const size_t got_n = window.read(r.offset, got.data(), r.count);
            ASSERT_EQ(got_n, expected_n) << c.name << ": " << r.count << " bytes at " << r.offset;
            ASSERT_EQ(got, expected) << c.name << ": " << r.count << " bytes at " << r.offset;
        }
        // The length is checked after all reads, failed ones included.
        EXPECT_EQ(window.length(), c.length) << c.name;
    }
}

TEST(WindowedContent, SmallReadsCostFewReadsAndLittleMore)
{
    const std::vector<uint8_t> bytes = random_bytes(1 << 20);
    uint8_t into[512];
    {
        // End to end in sectors: windows of 4 KiB doubling to 256 KiB.
        failing_content inner(bytes, UINT64_MAX);
        windowed_content window(inner);
        for (uint64_t at = 0; at < bytes.size(); at += sizeof into)
            ASSERT_EQ(window.read(at, into, sizeof into), sizeof into);
        EXPECT_LE(inner.reads, 10u);
        // An exact total means no byte was fetched twice and none past the find.
        EXPECT_EQ(inner.bytes_read, bytes.size());
    }
    {
        // One tag near the start reads one small window, not the find.
        failing_content inner(bytes, UINT64_MAX);
        windowed_content window(inner);
        window.read(20, into, 12);
        window.read(40, into, 100);
        // Both reads lie within the first window, so the second one costs no read of the source.
        EXPECT_EQ(inner.reads, 1u);
        EXPECT_LE(inner.bytes_read, 4096u);
    }
    {
        // Jumps from chain to chain start small again each time.
        failing_content inner(bytes, UINT64_MAX);
        windowed_content window(inner);
        for (int i = 0; i < 100; ++i)
            window.read((i * 7919 % 250) * 4096, into, 128);
        EXPECT_LE(inner.bytes_read, 100u * 4096);
    }
}

TEST(WindowedContent, CorpusDetailsReadThroughAWindowAreTheSame)
{
    REQUIRE_CORPUS();
    const char* const files[] = {
        "DCIM/DSC_0007.JPG",  "DCIM/DSC_0008.JPG",  "Video/clip_faststart_160x120.mov",
        "Video/edge_mov_mdat_first_160x120.mov", "Documents/memo.doc", "Documents/table.xls",
        "Documents/deck.ppt", "Documents/memo.pdf", "Documents/page_linearized.pdf",
    };
    int with_details = 0;
    for (const char* file : files) {
        const std::vector<uint8_t> bytes = corpus_bytes(file);
        // The first memory_content gives the reference details, and a second one is wrapped so the
        // window reads its own source.
        memory_content memory(bytes);
        const find_details direct = read_find_details(memory);
        memory_content inner(bytes);
        windowed_content window(inner);
        const find_details windowed = read_find_details(window);
        EXPECT_EQ(windowed.kind, direct.kind) << file;
        // This is asserted rather than expected, so that `date` is not dereferenced below when it
        // is missing.
        ASSERT_EQ(windowed.date.has_value(), direct.date.has_value()) << file;
        if (direct.date) {
            EXPECT_EQ(windowed.date->text(), direct.date->text()) << file;
        }
        EXPECT_EQ(windowed.camera, direct.camera) << file;
        // The bool adds 0 or 1, and at least seven of the nine files must carry a date.
        with_details += direct.date.has_value();
    }
    EXPECT_GE(with_details, 7);  // the photos and documents: ffmpeg wrote the movies without a date
}

} // namespace
