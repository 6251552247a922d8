// Scanning and copying from a source whose reads fail for real: the bridge's
// scan and copy over an image built from the corpus, with bad ranges and a
// pulled card made by the fault library.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "bridge/bridge.h"
#include "support/corpus.h"
#include "support/fault_injection.h"
#include "support/sha256.h"
#include "support/temp_folder.h"

namespace {

const uint64_t mib = 1024 * 1024;
// The corpus's raw image lies twice in the test image, the second time here;
// zeros (free space) lie between.
const uint64_t second_copy = 12 * mib;

struct find {
    std::string folder, name;
    uint64_t offset = 0, length = 0;
    bool operator<(const find& other) const
    {
        return std::tie(offset, folder, name, length) < std::tie(other.offset, other.folder, other.name, other.length);
    }
    bool operator==(const find& other) const { return !(*this < other) && !(other < *this); }
};

std::ostream& operator<<(std::ostream& out, const find& f)
{
    return out << f.folder << "/" << f.name << " " << f.offset << " " << f.length;
}

int32_t keep_going(uint32_t, uint32_t, uint32_t, uint32_t, found_file*, void*)
{
    return 0;
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One scan of the image with the bridge, as the controller makes it.
struct scan_result {
    device_node* root = nullptr;
    device_node* source = nullptr;
    std::map<find, found_file*> finds;

    explicit scan_result(const std::string& image)
    {
        root = device_node_new(nullptr, "root");
        source = open_image(root, image.c_str())->first_child;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        scan_partition(source, 0, keep_going, nullptr);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        for (device_node* folder = source->first_child; folder; folder = folder->next)
            for (found_file* found = folder->first_file; found; found = found->next)
                finds[{folder->name, found->name, found->offset, found->length}] = found;
    }
    ~scan_result() { free_device_tree(root); }
    scan_result(const scan_result&) = delete;
    scan_result& operator=(const scan_result&) = delete;
};

// Whether every byte of [start, start + length) came back from a read the
// fault library logged as whole ("offset length result" lines).
bool read_whole(const std::string& log, uint64_t start, uint64_t length)
{
    std::map<uint64_t, uint64_t> read;  // start -> end of each successful read
    std::ifstream lines(log);
    uint64_t offset = 0, wanted = 0;
    long long result = 0;
    while (lines >> offset >> wanted >> result)
        if (result > 0)
            read[offset] = std::max(read[offset], offset + uint64_t(result));
    uint64_t covered = start;
    for (const auto& [from, to] : read)
        if (from <= covered && to > covered)
            covered = to;
    return covered >= start + length;
}

uint64_t overlap(const std::vector<unreadable_range>& ranges, uint64_t start, uint64_t length)
{
    uint64_t bytes = 0;
    for (const unreadable_range& range : ranges) {
        uint64_t from = std::max(start, range.start);
        uint64_t to = std::min(start + length, range.start + range.length);
        bytes += to > from ? to - from : 0;
    }
    return bytes;
}

// The file's bytes as a copy must hold them: the image's, and zeros where
// the source could not be read.
std::vector<uint8_t> expected_copy(const std::vector<uint8_t>& image, const find& f,
                                   const std::vector<unreadable_range>& bad)
{
    std::vector<uint8_t> bytes(image.begin() + long(f.offset), image.begin() + long(f.offset + f.length));
    for (const unreadable_range& range : bad)
        for (uint64_t at = std::max(range.start, f.offset); at < std::min(range.start + range.length, f.offset + f.length);
             ++at)
            bytes[at - f.offset] = 0;
    return bytes;
}

// The manifest's checksums of the corpus files, by their offset in the test image.
std::map<uint64_t, corpus_file> manifest_by_offset()
{
    std::map<uint64_t, corpus_file> files;
    for (const corpus_file& file : corpus_manifest("raw.img")) {
        files[file.offset] = file;
        files[second_copy + file.offset] = file;
    }
    return files;
}

struct failing_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> faults;
    std::vector<unreadable_range> bad;  // what the scan must report unreadable
    int lost;                           // errno of a source that went away
    uint64_t damaged;                   // offset of a file the bad range lies in: found, copied as damaged
};

TEST(FailingSource, EveryReadableByteIsScannedAndCopied)
{
    REQUIRE_FAULT_LIBRARY();
    REQUIRE_CORPUS();
    TempFolder folder;
    const std::string image_path = write_raw_image_twice(folder / "card.img", second_copy);
    const std::vector<uint8_t> image = read_file(image_path);
    const std::map<uint64_t, corpus_file> manifest = manifest_by_offset();
    std::set<find> healthy;
    {
        scan_result baseline(image_path);
        for (const auto& [f, record] : baseline.finds)
            healthy.insert(f);
        ASSERT_TRUE(baseline.source->unreadable.empty());
    }
    ASSERT_GT(healthy.size(), 40u);

    // DSC_0008.JPG lies at 2702336, inside the first chunk; the noise WAV at
    // 3841024 runs across the 4 MiB chunk boundary, and in the second copy
    // it is only taken on a second chance.
    const failing_case cases[] = {
        {"a bad range in free space", {{"NORVANE_FAULT_EIO", "7M+64K"}}, {{7 * mib, 65536}}, 0, 0},
        {"a bad range inside a photo", {{"NORVANE_FAULT_EIO", "2895K+16K"}}, {{2895 * 1024, 16384}}, 0, 2702336},
        {"a bad range across a chunk boundary, inside a file", {{"NORVANE_FAULT_EIO", "4088K+16K"}},
         {{4088 * 1024, 16384}}, 0, 3841024},
        {"a bad range in a file taken on its second chance", {{"NORVANE_FAULT_EIO", "16140K+64K"}},
         {{16140 * 1024, 65536}}, 0, second_copy + 3841024},
        {"a bad first sector", {{"NORVANE_FAULT_EIO", "0+512"}}, {{0, 512}}, 0, 0},
        // Read the ordinary way instead, where bad sectors are still seen.
        {"a drive that will not be read past the cache, with a bad range inside a photo",
         {{"NORVANE_FAULT_NO_DIRECT", "1"}, {"NORVANE_FAULT_EIO", "2895K+16K"}}, {{2895 * 1024, 16384}}, 0, 2702336},
        {"a pulled card", {{"NORVANE_FAULT_PULL_AT", "14M"}}, {}, ENODEV, 0},
        {"a pulled card that says EIO", {{"NORVANE_FAULT_PULL_AT", "14M"}, {"NORVANE_FAULT_PULL_ERRNO", "EIO"}},
         {}, EIO, 0},
    };
    // Read as an image is read, and as a drive is: past the system's cache.
    for (bool direct : {false, true}) {
        for (const failing_case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (direct ? ", direct reads" : ", ordinary reads"));
            // Reads run ahead of the search: when the card goes, a chunk
            // before the pull point may not have been read yet, and is lost
            // with the card. Only what was read can be asked for.
            const std::string log = folder / (std::string(direct ? "direct-" : "") + std::to_string(&c - cases) + ".log");
            auto faults = c.faults;
            faults.push_back({"NORVANE_FAULT_LOG", log});
            scoped_fault fault(image_path, faults);
            set_direct_reads_for_files(direct);
            scan_result scan(image_path);
            set_direct_reads_for_files(false);
            EXPECT_EQ(scan.source->lost_error, c.lost);
            EXPECT_EQ(scan.source->unreadable, c.bad);

            std::set<find> found;
            for (const auto& [f, record] : scan.finds)
                found.insert(f);
            std::set<find> wanted;  // what must be found
            std::set<find> allowed;  // what may be found
            for (const find& f : healthy) {
                // A card pulled at 14M takes the chunk from 12M on with it. A
                // file whose length its header gives may still be found when
                // its bytes went with the card.
                const bool before_pull = f.offset + f.length <= second_copy;
                if (!c.lost || (before_pull && read_whole(log, f.offset, f.length)))
                    wanted.insert(f);
                if (!c.lost || before_pull)
                    allowed.insert(f);
            }
            if (!c.lost) {
                EXPECT_EQ(found, wanted) << "every file is found as it would be without the fault";
            } else {
                EXPECT_TRUE(std::includes(found.begin(), found.end(), wanted.begin(), wanted.end()))
                    << "every file whose bytes were read before the card went is found";
                EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), found.begin(), found.end()))
                    << "nothing is found that would not be found without the fault, nor past where the card went";
                EXPECT_FALSE(wanted.empty());
            }
            if (c.damaged) {
                bool damaged_found = false;
                for (const find& f : found)
                    damaged_found = damaged_found || (f.offset == c.damaged && overlap(c.bad, f.offset, f.length) > 0);
                EXPECT_TRUE(damaged_found) << "the file at " << c.damaged << " must be found across its bad range";
            }

            TempFolder out;
            for (const auto& [f, record] : scan.finds) {
                const std::string path = out / (f.folder + "." + f.name);
                const copy_result copied = copy_find(*record, path, scan.source->copy_handle);
                if (c.lost) {
                    // The card is gone: no copy can be made, and none is called made.
                    // Only ENODEV says so outright; under EIO no byte reads.
                    EXPECT_EQ(copied.outcome, copy_outcome::source_failed) << f;
                    EXPECT_NE(copied.reason.find(c.lost == EIO ? "no byte of" : "went away"), std::string::npos)
                        << copied.reason;
                    continue;
                }
                ASSERT_TRUE(copied.copied()) << f << ": " << copied.reason;
                const uint64_t unreadable = overlap(c.bad, f.offset, f.length);
                EXPECT_EQ(copied.unreadable, unreadable) << f;
                EXPECT_EQ(copied.damaged(), unreadable > 0 || record->cut) << f;
                std::vector<uint8_t> copy = read_file(path);
                EXPECT_TRUE(copy == expected_copy(image, f, c.bad))
                    << f << ": readable bytes exact, zeros where unreadable";
                auto listed = manifest.find(f.offset);
                if (unreadable == 0 && listed != manifest.end() && listed->second.length == f.length) {
                    EXPECT_EQ(sha256_hex(copy.data(), copy.size()), listed->second.sha256) << f;
                }
            }
        }
    }
}

// The card is pulled while a large photo is being copied, after its first
// megabyte was read: the copy fails as a read error at the offset that could
// not be read, not as a source that ends early, and leaves no file.
TEST(FailingSource, ACopyCutByAPulledCardSaysWhereTheReadFailed)
{
    REQUIRE_FAULT_LIBRARY();
    REQUIRE_CORPUS();
    const std::string image_path = corpus_image_path("raw.img");
    scan_result scan(image_path);
    // DSC_0008.JPG, 1 MiB long; a copy reads it a megabyte at a time.
    const uint64_t photo = 2702336, second_read = photo + mib;
    found_file* record = nullptr;
    for (const auto& [f, found] : scan.finds)
        record = f.offset == photo ? found : record;
    ASSERT_NE(record, nullptr);

    scoped_fault fault(image_path, {{"NORVANE_FAULT_PULL_AT", std::to_string(second_read + 4096)}});
    TempFolder out;
    const std::string path = out / "photo.jpg";
    const copy_result copied = copy_find(*record, path, scan.source->copy_handle);
    EXPECT_EQ(copied.outcome, copy_outcome::source_failed);
    EXPECT_EQ(copied.reason.rfind("read error at byte " + std::to_string(second_read) + " of the source", 0), 0u)
        << copied.reason;
    EXPECT_NE(copied.reason.find("No such device"), std::string::npos) << copied.reason;
    EXPECT_TRUE(std::filesystem::is_empty(out.path())) << "the part copied before the failure was left";
}

} // namespace
