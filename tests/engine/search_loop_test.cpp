// The chunk loop: call points, stop, quick mode, second chance, write-all
// mode, indirect blocks, naming and offsets. Hits go to a test extractor of
// known behaviour, so these tests do not depend on any format's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/extract.h"
#include "engine/search.h"
#include "support/scan_harness.h"

namespace {

// Test files: "regf", a little-endian length at +4, a flag byte at +8, and
// "END!" as their last four bytes. The reg type has no extractor of its own
// and a maximum size of 2 MiB.
const uint8_t ask_for_second_chance = 1;

extract_result sized_file(const extract_call& call)
{
    bool ok = true;
    uint32_t size = le32(call.buffer, call.p + 4, &ok);
    uint8_t flag = byte_at(call.buffer, call.p + 8, &ok);
    if (!ok || size < 16)
        return miss(call, call.p + 4, "bad header");
    if (flag == ask_for_second_chance && !call.second_chance)
        return miss(call, no_resume, "asks for a second chance");
    if (size > call.rest)
        return miss(call, no_resume, "runs past the data");
    if (!bytes_equal(call.buffer, call.p + size - 4, "END!"))
        return miss(call, no_resume, "no end mark");
    return found(call.p, size, call.p + size);
}

std::vector<uint8_t> test_file(uint32_t size, uint8_t flag = 0, bool with_end = true)
{
    std::vector<uint8_t> file = random_bytes(size, size);
    std::memcpy(file.data(), "regf", 4);
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    file[8] = flag;
    if (with_end)
        std::memcpy(file.data() + size - 4, "END!", 4);
    else
        std::memcpy(file.data() + size - 4, "....", 4);
    return file;
}

std::vector<std::string> scan(const std::vector<uint8_t>& image, const std::vector<std::string>& words)
{
    memory_source source(image);
    scan_recorder recorder;
    recorder.test_extractor = sized_file;
    run_scan(source.node, words, recorder);
    return describe_finds(recorder);
}

} // namespace

TEST(SearchLoop, CallbackAtEveryCallPointInOrder)
{
    memory_source source(std::vector<uint8_t>(1024, 0));
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-t", "bmp,exe"}, recorder);
    // Per type: its pass, then one for the header-search steps, which find
    // nothing; then the chunk's end.
    ASSERT_EQ(recorder.events.size(), 5u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(recorder.events[i].position, 0u) << i;
    EXPECT_EQ(recorder.events[4].position, 1024u);
    for (const scan_event& event : recorder.events)
        EXPECT_EQ(event.end, 1024u);
}

TEST(SearchLoop, AStopOrAPauseLandsBeforeEveryHit)
{
    // Two files of the same type in one chunk; a stop asked for at the call
    // point before the second hit keeps it from being taken, and a callback
    // that holds the engine there (a pause) is reached before the second
    // find, whatever lies between.
    std::vector<uint8_t> image = random_bytes(256 * 1024, 11);
    place(image, 4096, test_file(2048));
    place(image, 200 * 1024, test_file(2048));
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "go on");
        memory_source source(image);
        scan_recorder recorder;
        recorder.test_extractor = sized_file;
        size_t calls_after_first_find = 0;
        recorder.reply = [&](const scan_event& event) {
            if (!event.found && !recorder.finds().empty())
                ++calls_after_first_find;
            return stop && calls_after_first_find > 0 ? scan_reply::stop : scan_reply::go_on;
        };
        run_scan(source.node, {"-q", "-t", "reg"}, recorder);
        EXPECT_EQ(recorder.finds().size(), stop ? 1u : 2u);
        EXPECT_GE(calls_after_first_find, 1u);
        if (!stop) {
            // Between the two finds lies a call point.
            std::vector<size_t> finds;
            for (size_t i = 0; i < recorder.events.size(); ++i)
                if (recorder.events[i].found)
                    finds.push_back(i);
            ASSERT_EQ(finds.size(), 2u);
            EXPECT_GT(finds[1] - finds[0], 1u);
        }
    }
}

TEST(SearchLoop, StopOnTheFirstCallEndsBeforeAnyExtractor)
{
    static int calls;
    calls = 0;
    const extractor counting = [](const extract_call& call) -> extract_result {
        ++calls;
        return call.p + 1;
    };
    memory_source source(test_file(4096));
    scan_recorder recorder;
    recorder.test_extractor = counting;
    recorder.reply = [](const scan_event&) { return scan_reply::stop; };
    run_scan(source.node, {"-q", "-t", "reg"}, recorder);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(recorder.events.size(), 2u);  // the pass's first call point, then the chunk's end
}

TEST(SearchLoop, StopRequestedAtAFindIsSeenAtTheNextCallPoint)
{
    std::vector<uint8_t> image = random_bytes(64 * 1024, 7);
    place(image, 1024, test_file(2048));
    place(image, 8192, test_file(2048));
    memory_source source(image);
    scan_recorder recorder;
    recorder.test_extractor = sized_file;
    bool stopping = false;
    recorder.reply = [&](const scan_event& event) {
        stopping = stopping || event.found;
        return stopping ? scan_reply::stop : scan_reply::go_on;
    };
    run_scan(source.node, {"-q", "-t", "reg"}, recorder);
    ASSERT_EQ(recorder.finds().size(), 1u);
    EXPECT_EQ(source.node->first_child->first_file, recorder.finds()[0]);  // the record stays
}

TEST(SearchLoop, ChunkSizeZeroReadsNothing)
{
    memory_source source(test_file(4096));
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-a", "-k", "0", "-t", "reg"}, recorder);
    EXPECT_TRUE(recorder.events.empty());
}

TEST(SearchLoop, QuickModeComparesOnlyAtBlockBoundaries)
{
    std::vector<uint8_t> image = random_bytes(32 * 1024, 3);
    place(image, 100, test_file(300));
    place(image, 1536, test_file(600));
    place(image, 8192, test_file(700));
    EXPECT_EQ(scan(image, {"-q", "-t", "reg"}),
              (std::vector<std::string>{"reg/3.reg 1536 600", "reg/16.reg 8192 700"}));
    // Full mode finds the one inside a sector too.
    EXPECT_EQ(scan(image, {"-t", "reg"}).size(), 3u);
    // A 4096-byte block size steps and names by 4096-byte blocks.
    EXPECT_EQ(scan(image, {"-q", "-b", "4096", "-t", "reg"}),
              (std::vector<std::string>{"reg/2.reg 8192 700"}));
}

TEST(SearchLoop, PartitionOffsetsCountFromTheDriveStart)
{
    std::vector<uint8_t> drive = random_bytes(3 * mib, 5);
    place(drive, mib + 512, test_file(1000));
    memory_source source(drive);
    source.node->start_offset = mib;
    source.node->size = mib;
    scan_recorder recorder;
    recorder.test_extractor = sized_file;
    run_scan(source.node, {"-q", "-t", "reg"}, recorder);
    EXPECT_EQ(describe_finds(recorder), (std::vector<std::string>{"reg/2049.reg 1049088 1000"}));
    EXPECT_EQ(recorder.events.front().position, mib);
    EXPECT_EQ(recorder.events.back().end, 2 * mib);
}

TEST(SearchLoop, LastChunkIsReadWholeAndSearchedPastTheAreaEnd)
{
    // Every read asks for a whole chunk, so a header just past the area's end
    // but inside the same read is searched too.
    std::vector<uint8_t> drive = random_bytes(8192, 9);
    place(drive, 6144, test_file(1024));
    memory_source source(drive);
    source.node->size = 4096;
    scan_recorder recorder;
    recorder.test_extractor = sized_file;
    run_scan(source.node, {"-q", "-t", "reg"}, recorder);
    EXPECT_EQ(describe_finds(recorder), (std::vector<std::string>{"reg/12.reg 6144 1024"}));
}

TEST(SearchLoop, HeaderAcrossChunksIsNotFound)
{
    std::vector<uint8_t> image = random_bytes(2 * mib, 11);
    place(image, mib - 2, test_file(1024));
    EXPECT_TRUE(scan(image, {"-k", "1", "-t", "reg"}).empty());
}

TEST(SecondChance, FileRunningPastTheChunkIsReadWhole)
{
    std::vector<uint8_t> image = random_bytes(3 * mib, 13);
    uint64_t at = mib - 4096;
    place(image, at, test_file(300000));
    EXPECT_EQ(scan(image, {"-q", "-k", "1", "-t", "reg"}),
              (std::vector<std::string>{"reg/2040.reg " + std::to_string(at) + " 300000"}));
}

TEST(SecondChance, PassGoesOnAfterAFileThatCouldNotBeTaken)
{
    // A damaged file (no end mark) gets its second chance and yields nothing;
    // the complete file behind it in the same chunk must still be found.
    std::vector<uint8_t> image = random_bytes(2 * mib, 17);
    place(image, 4096, test_file(20000, 0, false));
    place(image, 65536, test_file(30000));
    EXPECT_EQ(scan(image, {"-q", "-k", "1", "-t", "reg"}),
              (std::vector<std::string>{"reg/128.reg 65536 30000"}));
}

TEST(SecondChance, PassResumesBehindAFileFoundOnTheSecondChance)
{
    // The file at 4096 is only taken on its second chance; a header inside it
    // must not be searched, the file behind it must.
    std::vector<uint8_t> image = random_bytes(2 * mib, 19);
    std::vector<uint8_t> outer = test_file(40000, ask_for_second_chance);
    place(outer, 8192, test_file(1000));
    place(image, 4096, outer);
    place(image, 65536, test_file(3000));
    EXPECT_EQ(scan(image, {"-q", "-k", "1", "-t", "reg"}),
              (std::vector<std::string>{"reg/8.reg 4096 40000", "reg/128.reg 65536 3000"}));
}

TEST(SecondChance, NearTheEndOfTheSourceUsesTheBytesThatExist)
{
    // The second-chance read asks for the type's maximum size (2 MiB), more
    // than the source has left after the hit.
    std::vector<uint8_t> image = random_bytes(mib + 65536, 23);
    place(image, mib - 1024, test_file(8192));
    EXPECT_EQ(scan(image, {"-q", "-k", "1", "-t", "reg"}),
              (std::vector<std::string>{"reg/2046.reg " + std::to_string(mib - 1024) + " 8192"}));
}

TEST(SecondChance, ReadsOnlyAsFarAsTheExtractorLooks)
{
    // The second chance may read up to the type's 2 MiB, but the file is
    // 300000 bytes long and the extractor looks no further.
    struct read_log {
        std::mutex lock;  // the next chunk is read on another thread
        uint64_t bytes = 0;
        bool aligned = true;
    } log;
    set_read_observer(
        [](read_handle, uint64_t position, size_t length, void* context) {
            auto* reads = static_cast<read_log*>(context);
            std::lock_guard<std::mutex> hold(reads->lock);
            reads->bytes += length;
            reads->aligned = reads->aligned && position % 512 == 0 && length % 512 == 0;
        },
        &log);
    std::vector<uint8_t> image = random_bytes(3 * mib, 31);
    uint64_t at = mib - 4096;
    place(image, at, test_file(300000));
    std::vector<std::string> finds = scan(image, {"-q", "-k", "1", "-t", "reg"});
    set_read_observer(nullptr, nullptr);

    EXPECT_EQ(finds, (std::vector<std::string>{"reg/2040.reg " + std::to_string(at) + " 300000"}));
    EXPECT_TRUE(log.aligned);
    EXPECT_LE(log.bytes, image.size() + 300000 + 2 * 512);
}

namespace {

// What each second chance of the test below saw.
struct second_look {
    std::string type;
    uint64_t size = 0;
    bool source_bytes = false;  // its data are the image's bytes there
    bool spare_zeros = false;   // and zeros follow them
};
const std::vector<uint8_t>* looked_image = nullptr;
std::vector<second_look> second_looks;

extract_result looks_at_everything(const extract_call& call)
{
    if (!call.second_chance)
        return miss(call, no_resume, "asks for a second chance");
    const byte_view& b = call.buffer;
    second_look look{std::string(call.entry.name()), b.size};
    const uint64_t start = call.absolute(0);
    look.source_bytes = b.present(b.size) && start + b.size <= looked_image->size() &&
                        std::memcmp(b.bytes, looked_image->data() + start, b.size) == 0;
    look.spare_zeros = std::all_of(b.bytes + b.size, b.bytes + b.limit(), [](uint8_t c) { return c == 0; });
    second_looks.push_back(look);
    return miss(call, call.p + 1, "only looked");
}

} // namespace

// Rows that share a header each take a second chance at the same hit: the
// bytes one brought in serve the next instead of being read again, and each
// still sees exactly the source's bytes up to its own size, then zeros.
TEST(SecondChance, RowsSharingAHeaderShareTheBytesRead)
{
    struct read_log {
        std::mutex lock;
        uint64_t bytes = 0;
    } log;
    std::vector<uint8_t> image = random_bytes(48 * mib, 41);
    const uint64_t ole_at = mib - 1024;
    const uint64_t zip_at = mib - 512;
    place(image, ole_at, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0, 0, 0, 0, 0});
    place(image, zip_at, {'P', 'K', 3, 4});
    looked_image = &image;
    second_looks.clear();
    set_read_observer(
        [](read_handle, uint64_t, size_t length, void* context) {
            auto* reads = static_cast<read_log*>(context);
            std::lock_guard<std::mutex> hold(reads->lock);
            reads->bytes += length;
        },
        &log);
    memory_source source(image);
    scan_recorder recorder;
    recorder.test_extractor = looks_at_everything;
    // Compound files of 20 MiB, then 10 MiB; a document archive of 10 MiB,
    // then any archive of up to 100 MiB (as much as the image holds).
    run_scan(source.node, {"-q", "-k", "1", "-t", "doc,xls,sxw,zip"}, recorder);
    set_read_observer(nullptr, nullptr);
    looked_image = nullptr;

    const uint64_t zip_size = image.size() - zip_at;
    ASSERT_EQ(second_looks.size(), 4u);
    const std::pair<const char*, uint64_t> expected[] = {
        {"doc", 20 * mib}, {"xls", 10 * mib}, {"sxw", 10 * mib}, {"zip", zip_size}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(second_looks[i].type);
        EXPECT_EQ(second_looks[i].type, expected[i].first);
        EXPECT_EQ(second_looks[i].size, expected[i].second);
        EXPECT_TRUE(second_looks[i].source_bytes);
        EXPECT_TRUE(second_looks[i].spare_zeros);
    }
    // The chunks once, then each second chance's bytes past the chunks in
    // memory (four of 1 MiB ahead at most) once: the compound file's 20 MiB
    // and the archive's bytes to the image's end (and a sector either side).
    // Read for every row again, they would come to 16 + 6 + 6 + 43 MiB at least.
    EXPECT_LE(log.bytes, image.size() + 20 * mib + zip_size + 4096);
}

TEST(SearchLoop, ResumeThatDoesNotMovePastTheHitCannotLoop)
{
    const extractor careless = [](const extract_call& call) -> extract_result {
        return found(call.p, 16, call.p);  // resumes at its own hit
    };
    std::vector<uint8_t> image(8192, 0);
    place(image, 512, {'r', 'e', 'g', 'f'});
    place(image, 4096, {'r', 'e', 'g', 'f'});
    memory_source source(image);
    scan_recorder recorder;
    recorder.test_extractor = careless;
    run_scan(source.node, {"-q", "-t", "reg"}, recorder);
    EXPECT_EQ(recorder.finds().size(), 2u);
}

TEST(WriteAll, ReportsRejectedHitsWithTheirRest)
{
    std::vector<uint8_t> image(8192, 0);
    place(image, 512, test_file(700, 0, false));
    memory_source source(image);
    scan_recorder recorder;
    recorder.test_extractor = sized_file;
    run_scan(source.node, {"-q", "-a", "-t", "reg"}, recorder);
    EXPECT_EQ(describe_finds(recorder), (std::vector<std::string>{"reg/1.reg 512 7680"}));
}

TEST(ReadFromDisk, OnlyWholeAlignedSectors)
{
    struct read_call {
        uint64_t position;
        size_t length;
    };
    std::vector<uint8_t> image = random_bytes(2 * mib, 29);
    memory_source source(image);
    std::vector<read_call> reads;
    set_read_observer(
        [](read_handle, uint64_t position, size_t length, void* context) {
            static_cast<std::vector<read_call>*>(context)->push_back({position, length});
        },
        &reads);
    uint64_t got = 0;
    read_buffer storage;
    const uint8_t* buffer = read_from_disk(source.node->scan_handle, 700, mib, storage, &got);
    set_read_observer(nullptr, nullptr);

    ASSERT_TRUE(buffer);
    EXPECT_EQ(got, mib);
    EXPECT_EQ(std::memcmp(buffer, image.data() + 700, mib), 0);
    ASSERT_EQ(reads.size(), 3u);
    // The sector holding byte 700, all whole sectors but the last 188 bytes, one more sector.
    EXPECT_EQ(reads[0].position, 512u);
    EXPECT_EQ(reads[0].length, 512u);
    EXPECT_EQ(reads[1].position, 1024u);
    EXPECT_EQ(reads[1].length, mib - 324 - 188);
    EXPECT_EQ(reads[2].position, 1024u + mib - 324 - 188);
    EXPECT_EQ(reads[2].length, 512u);
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ(buffer[mib + i], 0) << "spare byte " << i;
}

namespace {

// A 4096-byte indirect block: block numbers 1000, 1001, ... then zeros.
std::vector<uint8_t> indirect_block(uint64_t block_size, int run)
{
    std::vector<uint8_t> block(block_size, 0);
    for (int i = 0; i < run; ++i)
        for (int b = 0; b < 4; ++b)
            block[4 * i + b] = static_cast<uint8_t>((1000 + i) >> (8 * b));
    return block;
}

} // namespace

TEST(IndirectBlock, Check)
{
    struct row {
        const char* what;
        uint64_t block_size;
        std::vector<uint8_t> block;
        uint64_t rest;
        bool expected;
    };
    std::vector<uint8_t> gap = indirect_block(4096, 10);
    gap[4 * 20] = 1;  // a non-zero word after the run
    std::vector<uint8_t> jump = indirect_block(4096, 10);
    jump[4 * 5] = 99;
    std::vector<uint8_t> last_word = indirect_block(4096, 10);
    last_word[4096 - 4] = 7;  // the last word is not looked at
    const row rows[] = {
        {"ascending run then zeros", 4096, indirect_block(4096, 10), 14 * 4096, true},
        {"run of one", 4096, indirect_block(4096, 1), 14 * 4096, true},
        {"no run", 4096, indirect_block(4096, 0), 14 * 4096, false},
        {"word after the run", 4096, gap, 14 * 4096, false},
        {"numbers not consecutive", 4096, jump, 14 * 4096, false},
        {"last word ignored", 4096, last_word, 14 * 4096, true},
        {"block beyond the data", 4096, indirect_block(4096, 10), 12 * 4096 + 100, false},
        {"512-byte blocks", 512, indirect_block(512, 3), 14 * 512, true},
    };
    for (const row& r : rows) {
        std::vector<uint8_t> data(14 * r.block_size + 128, 0xAA);
        place(data, 12 * r.block_size, r.block);
        EXPECT_EQ(indirect_block_check(r.block_size, data.data(), r.rest), r.expected) << r.what;
    }
}

TEST(IndirectBlock, ExtractorSeesTheFileWithoutItAndTheChunkIsRestored)
{
    // A file whose 13th block is an indirect block: the extractor must see the
    // data around it as one run, and later types must see the disk's bytes.
    static std::vector<uint8_t> seen;
    const extractor looking = [](const extract_call& call) -> extract_result {
        if (call.entry.name() == "reg") {
            seen.assign(call.buffer.bytes + call.p, call.buffer.bytes + call.p + 14 * 4096);
            return call.p + 4;
        }
        return found(call.p, 16, call.p + 2);
    };
    std::vector<uint8_t> image = random_bytes(mib, 31);
    std::vector<uint8_t> original = image;
    place(image, 0, {'r', 'e', 'g', 'f'});
    place(image, 12 * 4096, indirect_block(4096, 50));
    place(image, 13 * 4096, {'B', 'M'});
    memory_source source(image);
    scan_recorder recorder;
    recorder.test_extractor = looking;
    run_scan(source.node, {"-q", "-d", "-t", "reg,bmp"}, recorder);

    ASSERT_EQ(seen.size(), 14u * 4096);
    EXPECT_EQ(std::memcmp(seen.data() + 12 * 4096, image.data() + 13 * 4096, 2 * 4096), 0);
    bool bmp_found_in_place = false;
    for (found_file* file : recorder.finds())
        bmp_found_in_place = bmp_found_in_place || (file->parent->name == "bmp" && file->offset == 13 * 4096);
    EXPECT_TRUE(bmp_found_in_place);
}
