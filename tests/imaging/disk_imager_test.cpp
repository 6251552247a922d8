// Imaging a source whose reads fail for real (the fault library): what the
// image and its map hold, resuming without reading anything twice, a card
// pulled out, a destination that fills up, and destinations refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/bridge.h"
#include "bridge/disk_imager.h"
#include "support/fault_injection.h"
#include "support/system_tools.h"

namespace {

const uint64_t kib = 1024;
const uint64_t mib = 1024 * kib;

std::string read_bytes(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A source of random bytes, so that zeros in the image can only be ones it put there.
void make_source(const std::string& path, uint64_t size, unsigned seed = 7)
{
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (uint64_t at = 0; at + 8 <= size; at += 8) {
        uint64_t word = random() | 0x0101010101010101ull;
        std::memcpy(&bytes[at], &word, 8);
    }
    for (uint64_t at = size - size % 8; at < size; ++at)
        bytes[at] = 'x';
    std::ofstream(path, std::ios::binary) << bytes;
}

image_map read_map(const std::string& image)
{
    image_map map;
    std::string error;
    EXPECT_TRUE(image_map::parse(read_bytes(image_map_path(image)), &map, &error)) << error;
    return map;
}

// An image-file source as the window and the command line open it.
struct opened_source {
    device_node* root = device_node_new(nullptr, "root");
    device_node* node = nullptr;
    explicit opened_source(const std::string& path) { node = open_image(root, path.c_str())->first_child; }
    ~opened_source() { free_device_tree(root); }
    opened_source(const opened_source&) = delete;
    opened_source& operator=(const opened_source&) = delete;
};

imaging_result image_of(const std::string& source, const std::string& image, const imaging_callback& callback = {})
{
    opened_source opened(source);
    return make_disk_image(opened.node, image, callback);
}

struct range {
    uint64_t start, length;
};

// The byte ranges a fault list "start+length,..." makes unreadable, in whole sectors.
std::vector<range> bad_sectors(const std::vector<range>& bad, uint64_t size)
{
    std::map<uint64_t, uint64_t> sectors;
    for (const range& r : bad) {
        uint64_t from = r.start / 512 * 512, to = std::min(size, (r.start + r.length + 511) / 512 * 512);
        sectors[from] = std::max(sectors[from], to);
    }
    std::vector<range> joined;
    for (const auto& [from, to] : sectors) {
        if (!joined.empty() && joined.back().start + joined.back().length >= from)
            joined.back().length = std::max(joined.back().start + joined.back().length, to) - joined.back().start;
        else
            joined.push_back({from, to - from});
    }
    return joined;
}

std::string fault_list(const std::vector<range>& bad)
{
    std::string list;
    for (const range& r : bad)
        list += (list.empty() ? "" : ",") + std::to_string(r.start) + "+" + std::to_string(r.length);
    return list;
}

// The source's bytes with zeros over `unreadable`.
std::string expected_image(const std::string& source, const std::vector<range>& unreadable)
{
    std::string bytes = read_bytes(source);
    for (const range& r : unreadable)
        std::fill(bytes.begin() + long(r.start), bytes.begin() + long(r.start + r.length), '\0');
    return bytes;
}

// Every range the map says was read holds the source's bytes in the image.
void expect_map_true(const std::string& source, const std::string& image)
{
    const std::string from = read_bytes(source), to = read_bytes(image);
    ASSERT_EQ(to.size(), from.size());
    for (const image_span& span : read_map(image).spans()) {
        if (span.state == image_state::read) {
            EXPECT_TRUE(from.compare(span.start, span.length, to, span.start, span.length) == 0)
                << "the map says " << span.start << "+" << span.length << " was read, the image differs";
        }
    }
}

struct logged_read {
    uint64_t offset, length;
    long long result;
};

std::vector<logged_read> read_log(const std::string& path)
{
    std::vector<logged_read> reads;
    std::ifstream lines(path);
    logged_read read{};
    while (lines >> read.offset >> read.length >> read.result)
        reads.push_back(read);
    return reads;
}

// The reads of the log that touch a range the map had as read.
std::vector<logged_read> reads_of_what_was_read(const std::vector<logged_read>& reads, const image_map& before)
{
    std::vector<logged_read> touching;
    for (const logged_read& read : reads) {
        for (const image_span& span : before.spans()) {
            if (span.state == image_state::read && read.offset < span.start + span.length &&
                span.start < read.offset + read.length) {
                touching.push_back(read);
                break;
            }
        }
    }
    return touching;
}

TEST(DiskImager, TheImageHoldsTheSourceWithZerosWhereItCannotBeReadAndTheMapSaysWhere)
{
    REQUIRE_FAULT_LIBRARY();
    const struct {
        const char* what;
        uint64_t size;
        std::vector<range> bad;
    } cases[] = {
        {"a healthy source", 8 * mib, {}},
        {"one sector", 8 * mib, {{3 * mib + 512, 512}}},
        {"scattered, unaligned and at both ends",
         8 * mib,
         {{0, 1}, {1 * mib - 100, 200}, {2 * mib + 7000, 70 * kib}, {5 * mib, 3}, {8 * mib - 512, 512}}},
        {"bad sectors with good ones between", 4 * mib, {{mib, 512}, {mib + 1024, 512}, {mib + 2048, 512}, {mib + 8192, 4096}}},
        {"a source whose size is not whole sectors", 4 * mib + 100, {{4 * mib, 1}}},
        {"a 16 MiB dead area", 40 * mib, {{12 * mib + 4096, 16 * mib}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder folder;
        const std::string source = folder / "source.img", image = folder / "image.img";
        make_source(source, c.size);
        const std::vector<range> unreadable = bad_sectors(c.bad, c.size);
        imaging_result result;
        {
            scoped_fault fault(source, {{"NORVANE_FAULT_EIO", fault_list(c.bad)}});
            result = image_of(source, image);
        }
        ASSERT_EQ(result.end, imaging_end::complete) << result.reason;
        EXPECT_TRUE(read_bytes(image) == expected_image(source, unreadable));

        std::vector<image_span> expected_spans;
        uint64_t at = 0, unreadable_bytes = 0;
        for (const range& r : unreadable) {
            if (r.start > at)
                expected_spans.push_back({at, r.start - at, image_state::read});
            expected_spans.push_back({r.start, r.length, image_state::unreadable});
            at = r.start + r.length;
            unreadable_bytes += r.length;
        }
        if (at < c.size)
            expected_spans.push_back({at, c.size - at, image_state::read});
        EXPECT_EQ(read_map(image).spans(), expected_spans);
        EXPECT_EQ(result.last.unreadable, unreadable_bytes);
        EXPECT_EQ(result.last.read, c.size - unreadable_bytes);
        EXPECT_EQ(result.last.untried + result.last.skipped, 0u);
        EXPECT_NE(::access((image_map_path(image) + ".new").c_str(), F_OK), 0) << "the map's reserve is left behind";
        // Unread is a hole: the image takes no room for what could not be read.
        struct stat st {};
        ASSERT_EQ(::stat(image.c_str(), &st), 0);
        if (unreadable_bytes >= mib) {
            EXPECT_LT(uint64_t(st.st_blocks) * 512, c.size - unreadable_bytes / 2);
        }
    }
}

// Stopped at a point of each pass and started again (the second time with
// the source healed, as a cooled-down drive may be): the second run reads
// nothing the map had as read, and the image ends as one made in one go.
TEST(DiskImager, AStoppedImagingGoesOnWithoutReadingWhatItHas)
{
    REQUIRE_FAULT_LIBRARY();
    const uint64_t size = 16 * mib;
    const std::vector<range> bad = {{3 * mib, 64 * kib}, {9 * mib + 512, 2 * mib}};
    const struct {
        const char* what;
        int stop_in_pass;
        int stop_after_reads;  // in that pass
    } cases[] = {
        {"in the copy", 1, 6},
        {"in the trim", 2, 1},
        {"in the scrape", 3, 300},
    };
    temp_folder folder;
    const std::string source = folder / "source.img";
    make_source(source, size);
    const std::string whole = folder / "whole.img";
    {
        scoped_fault fault(source, {{"NORVANE_FAULT_EIO", fault_list(bad)}});
        ASSERT_EQ(image_of(source, whole).end, imaging_end::complete);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = folder / (std::string(c.what) + ".img");
        const std::string first_log = image + ".log1", second_log = image + ".log2";
        imaging_result first;
        {
            scoped_fault fault(source, {{"NORVANE_FAULT_EIO", fault_list(bad)}, {"NORVANE_FAULT_LOG", first_log}});
            int reads_in_pass = 0;
            first = image_of(source, image, [&](const imaging_progress& now) {
                reads_in_pass += now.pass == c.stop_in_pass;
                return reads_in_pass >= c.stop_after_reads ? imaging_reply::stop : imaging_reply::go_on;
            });
        }
        ASSERT_EQ(first.end, imaging_end::stopped) << first.reason;
        EXPECT_EQ(first.last.pass, c.stop_in_pass);
        expect_map_true(source, image);
        const image_map stopped_at = read_map(image);
        EXPECT_GT(stopped_at.bytes(image_state::read), 0u);
        EXPECT_GT(stopped_at.bytes(image_state::untried) + stopped_at.bytes(image_state::skipped), 0u);

        imaging_result second;
        {
            scoped_fault fault(source, {{"NORVANE_FAULT_EIO", fault_list(bad)}, {"NORVANE_FAULT_LOG", second_log}});
            second = image_of(source, image);
        }
        ASSERT_EQ(second.end, imaging_end::complete) << second.reason;
        std::vector<logged_read> again = reads_of_what_was_read(read_log(second_log), stopped_at);
        EXPECT_TRUE(again.empty()) << again.size() << " reads of what the image had, the first at "
                                   << (again.empty() ? 0 : again[0].offset);
        EXPECT_TRUE(read_bytes(image) == read_bytes(whole));
        EXPECT_EQ(read_map(image).spans(), read_map(whole).spans());
    }
}

// Without faults, a run stopped half-way and a second run together read
// every byte of the source exactly once.
TEST(DiskImager, TwoRunsReadEveryByteOnce)
{
    REQUIRE_FAULT_LIBRARY();
    const uint64_t size = 24 * mib;
    temp_folder folder;
    const std::string source = folder / "source.img", image = folder / "image.img", log = folder / "reads.log";
    make_source(source, size);
    {
        scoped_fault fault(source, {{"NORVANE_FAULT_LOG", log}});
        imaging_result first = image_of(source, image, [](const imaging_progress& now) {
            return now.read >= 10 * mib ? imaging_reply::stop : imaging_reply::go_on;
        });
        ASSERT_EQ(first.end, imaging_end::stopped);
        imaging_result second = image_of(source, image);
        ASSERT_EQ(second.end, imaging_end::complete) << second.reason;
    }
    std::vector<uint32_t> times_read(size / 512, 0);
    for (const logged_read& read : read_log(log)) {
        ASSERT_GT(read.result, 0) << "a read of a healthy source failed";
        for (uint64_t at = read.offset; at < read.offset + uint64_t(read.result); at += 512)
            ++times_read[at / 512];
    }
    for (uint64_t sector = 0; sector < times_read.size(); ++sector)
        ASSERT_EQ(times_read[sector], 1u) << "sector " << sector;
    EXPECT_TRUE(read_bytes(image) == read_bytes(source));
}

// A pause is a safe place to quit: the map is written before the pause
// goes on, and the imaging goes on after it.
TEST(DiskImager, APauseWritesTheMapFirst)
{
    temp_folder folder;
    const std::string source = folder / "source.img", image = folder / "image.img";
    make_source(source, 8 * mib);
    int pauses = 0;
    image_map seen_in_pause;
    imaging_result result = image_of(source, image, [&](const imaging_progress& now) {
        if (now.read < 4 * mib || pauses >= 3)
            return imaging_reply::go_on;
        // Asked again while paused, the map is the one written for the pause.
        if (pauses++ == 1)
            seen_in_pause = read_map(image);
        return imaging_reply::pause;
    });
    ASSERT_EQ(result.end, imaging_end::complete) << result.reason;
    EXPECT_GE(seen_in_pause.bytes(image_state::read), 4 * mib);
    EXPECT_TRUE(read_bytes(image) == read_bytes(source));
}

// A card pulled out half-way: what was read before is in the image and the
// map, nothing after it counts as unreadable, and with the card back the
// imaging ends as if nothing happened.
TEST(DiskImager, APulledCardEndsTheImagingAndItGoesOnWhenTheCardIsBack)
{
    REQUIRE_FAULT_LIBRARY();
    const uint64_t size = 16 * mib;
    for (const char* error : {"ENODEV", "EIO"}) {
        SCOPED_TRACE(error);
        temp_folder folder;
        const std::string source = folder / "source.img", image = folder / "image.img";
        make_source(source, size);
        imaging_result pulled;
        {
            scoped_fault fault(source, {{"NORVANE_FAULT_PULL_AT", std::to_string(7 * mib + 4096)},
                                        {"NORVANE_FAULT_PULL_ERRNO", error}});
            pulled = image_of(source, image);
        }
        ASSERT_EQ(pulled.end, imaging_end::source_gone) << pulled.reason;
        expect_map_true(source, image);
        const image_map map = read_map(image);
        EXPECT_EQ(map.bytes(image_state::unreadable), 0u);
        EXPECT_GE(map.bytes(image_state::read), 7 * mib);
        EXPECT_GE(map.bytes(image_state::untried) + map.bytes(image_state::skipped), size - 8 * mib);

        imaging_result back = image_of(source, image);
        ASSERT_EQ(back.end, imaging_end::complete) << back.reason;
        EXPECT_TRUE(read_bytes(image) == read_bytes(source));
    }
}

// The image's drive fills up: the imaging ends saying so, and the map,
// written into the room kept for it, says truly how far the image got.
TEST(DiskImager, AFullDestinationEndsTheImagingWithATrueMap)
{
    REQUIRE_MOUNTS();
    temp_folder folder;
    const std::string source = folder / "source.img", small = folder / "small";
    make_source(source, 24 * mib);
    mounted_folder tmpfs("tmpfs", small, "-t tmpfs -o size=10m");
    ASSERT_TRUE(tmpfs.ok()) << tmpfs.error();
    const std::string image = small + "/image.img";
    imaging_result result = image_of(source, image);
    ASSERT_EQ(result.end, imaging_end::destination_full) << result.reason;
    EXPECT_NE(result.reason.find("is full"), std::string::npos) << result.reason;
    expect_map_true(source, image);
    const image_map map = read_map(image);
    // Nearly all the room went to the image, and the map knows it all.
    EXPECT_GT(map.bytes(image_state::read), 9 * mib);
    EXPECT_EQ(map.bytes(image_state::read), result.last.read);
    EXPECT_EQ(map.bytes(image_state::unreadable), 0u);
}

TEST(DiskImager, RefusesDestinationsItMustNotWrite)
{
    temp_folder folder;
    const std::string source = folder / "source.img";
    make_source(source, 1 * mib);
    const std::string stranger = folder / "stranger.img";
    std::ofstream(stranger) << "somebody's file";
    const std::string orphan = folder / "orphan.img";
    std::ofstream(image_map_path(orphan)) << "0 1048576 ?\n";
    const std::string other_size = folder / "other-size.img";
    std::ofstream(other_size) << "";
    std::ofstream(image_map_path(other_size)) << "0 2048 +\n";
    const std::string cut = folder / "cut.img";
    std::ofstream(cut) << std::string(4096, 'x');
    std::ofstream(image_map_path(cut)) << "0 8192 +\n8192 1040384 ?\n";
    ::symlink(stranger.c_str(), (folder / "link.img").c_str());
    const struct {
        const char* what;
        std::string image;
        const char* reason;
    } cases[] = {
        {"the source itself", source, "is the source itself"},
        {"a file that is no image begun here", stranger, "exists and has no map beside it"},
        {"a map without its image", orphan, "is there, but not the image it maps"},
        {"the map of another source", other_size, "is the map of a source of 2048 bytes"},
        {"an image shorter than its map", cut, "shorter than its map says"},
        {"a link", folder / "link.img", "is not a file"},
        {"a folder", folder.path(), "is not a file"},
        {"no name", folder.path() + "/", "no image file is named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = read_bytes(c.image);
        imaging_result result = image_of(source, c.image);
        EXPECT_EQ(result.end, imaging_end::refused);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        EXPECT_EQ(read_bytes(c.image), before) << "a refused file was written";
    }
    // The source with a map beside it, as if it were its own image.
    std::ofstream(image_map_path(source)) << "0 1048576 ?\n";
    imaging_result itself = image_of(source, source);
    EXPECT_EQ(itself.end, imaging_end::refused);
    EXPECT_NE(itself.reason.find("is the source itself"), std::string::npos) << itself.reason;
}

// A drive is imaged like a file; an image on a file system of that drive is
// refused before anything is written.
TEST(DiskImager, ImagesADriveAndRefusesADestinationOnIt)
{
    REQUIRE_LOOP_DEVICES();
    REQUIRE_MOUNTS();
    temp_folder folder;
    const std::string disk = folder / "disk.img";
    ASSERT_EQ(run_shell("truncate -s 32M " + shell_quote(disk) + " && mkfs.ext4 -q -F " + shell_quote(disk)).status, 0);
    loop_device loop(disk, false);
    if (!loop.ok())
        GTEST_SKIP() << loop.error();
    device_node* root = enumerate_devices();
    ASSERT_NE(root, nullptr);
    device_node* whole = nullptr;
    for (device_node* drive = root->first_child; drive; drive = drive->next)
        if (drive->device_path == loop.path())
            whole = drive->last_child;
    ASSERT_NE(whole, nullptr) << loop.path() << " is not listed";
    ASSERT_EQ(whole->whole_disk, 1);
    {
        mounted_folder mounted(loop.path(), folder / "mnt");
        if (!mounted.ok()) {
            free_device_tree(root);
            GTEST_SKIP() << mounted.error();
        }
        imaging_result refused = make_disk_image(whole, folder / "mnt/image.img", {});
        EXPECT_EQ(refused.end, imaging_end::refused);
        EXPECT_NE(refused.reason.find("lies on the drive being imaged"), std::string::npos) << refused.reason;
        EXPECT_NE(::access((folder / "mnt/image.img").c_str(), F_OK), 0) << "the refused image was made";
    }
    // Unmounted, so that nothing changes the drive while it is read and compared.
    imaging_result made = make_disk_image(whole, folder / "copy.img", {});
    free_device_tree(root);
    ASSERT_EQ(made.end, imaging_end::complete) << made.reason;
    std::string drive_bytes;
    {
        std::ifstream in(loop.path(), std::ios::binary);
        drive_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(drive_bytes.size(), 32 * mib);
    EXPECT_TRUE(read_bytes(folder / "copy.img") == drive_bytes);
}

} // namespace
