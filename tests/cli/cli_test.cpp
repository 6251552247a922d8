// norvane-carve as a user runs it: the installed program, real images, real
// loop devices, and the recovered files checked against the corpus manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "bridge/bridge.h"
#include "support/corpus.h"
#include "support/fault_injection.h"
#include "support/report_tsv.h"
#include "support/sha256.h"
#include "support/system_tools.h"

namespace {

const std::string program = std::string(NORVANE_BIN_DIR) + "/norvane-carve";

program_result carve(const std::vector<std::string>& words)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), words.begin(), words.end());
    return run_program(argv);
}

int32_t keep_going(uint32_t, uint32_t, uint32_t, uint32_t, found_file*, void*)
{
    return 0;
}

// What the bridge finds in an image, in the program's own process.
std::multiset<report_row> bridge_finds(const std::string& image)
{
    std::multiset<report_row> finds;
    device_node* root = device_node_new(nullptr, "root");
    device_node* source = open_image(root, image.c_str())->first_child;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scan_partition(source, 0, keep_going, nullptr);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    for (device_node* folder = source->first_child; folder; folder = folder->next)
        for (found_file* found = folder->first_file; found; found = found->next) {
            report_row row;
            row.folder = folder->name;
            row.name = found->name;
            row.offset = found->offset;
            row.length = found->length;
            finds.insert(row);
        }
    free_device_tree(root);
    return finds;
}

std::string image_slice_sha256(const std::string& image, uint64_t offset, uint64_t length)
{
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return sha256_hex(bytes.data(), bytes.size());
}

// Every manifest file, by the type folder that finds it with "All".
const std::map<std::string, std::set<std::string>> exact_files = {
    {"jpg",
     {"DCIM/DSC_0007.JPG", "DCIM/DSC_0008.JPG", "Pictures/pic_480x360.jpg", "Pictures/pic_progressive_800x600.jpg",
      "Pictures/edge_jpeg_no_app_320x240.jpg"}},
    {"png", {"Pictures/pic_320x200.png", "Pictures/gradient_3000x3000.png", "Pictures/edge_png_3001x64.png"}},
    {"gif", {"Pictures/small_89a_160x120.gif", "Pictures/small_87a_120x90.gif"}},
    {"bmp", {"Pictures/bitmap24_200x150.bmp", "Pictures/edge_bmp_topdown_160x120.bmp"}},
    {"wav", {"Music/tone_22k_mono_2s.wav", "Music/noise_44k_stereo_5s.wav"}},
    {"avi", {"Video/clip_mpeg4_160x120.avi"}},
    {"wmv", {"Video/clip_wmv2_160x120.wmv"}},
    {"mov", {"Video/clip_faststart_160x120.mov", "Video/edge_mov_mdat_first_160x120.mov"}},
    {"mpg", {"Video/clip_ffmpeg_mpeg1.mpg", "Video/clip_mplex_vcd.mpg"}},
    {"doc", {"Documents/memo.doc"}},
    {"xls", {"Documents/table.xls"}},
    {"ppt", {"Documents/deck.ppt"}},
    {"sxw", {"Documents/oo1_writer.sxw"}},
    {"sxc", {"Documents/oo1_calc.sxc"}},
    {"sxi", {"Documents/oo1_impress.sxi"}},
    {"zip", {"Archives/bundle.zip", "Archives/stream.zip", "Archives/tool.jar", "Documents/memo.odt"}},
    {"rar", {"Archives/files.rar"}},
    {"pdf", {"Documents/memo.pdf", "Documents/notes.pdf", "Documents/page_linearized.pdf"}},
    {"htm", {"Web/page.html", "Web/edge_doctype_page.html"}},
    // crc.c is left out: in raw.img a random printable byte after it joins
    // its text (the bridge's corpus test of "All" holds that).
    {"cpp", {"Source/util.c", "Source/lut.c"}},
    {"exe", {"Programs/util64.exe", "Programs/crc64.dll"}},
};

} // namespace

TEST(CarveCommand, UsageErrorsExitWithTwo)
{
    temp_folder folder;
    std::ofstream(folder / "image.img") << std::string(4096, '\0');
    const std::string image = folder / "image.img";
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{}, "SOURCE and OUTDIR are needed"},
        {{image}, "SOURCE and OUTDIR are needed"},
        {{image, folder / "out", "more"}, "too many arguments"},
        {{"--frobnicate", image, folder / "out"}, "unknown option --frobnicate"},
        {{"--category", "music", image, folder / "out"}, "unknown category \"music\""},
        {{"--category"}, "--category needs a value"},
        {{"--types", "jpg,psd", image, folder / "out"}, "unknown type \"psd\""},
        {{"--types", ",", image, folder / "out"}, "--types needs at least one type name"},
        {{"--types=jpg", "--category=photo", image, folder / "out"}, "cannot be used together"},
        {{"--list", image}, "--list takes no SOURCE"},
        {{folder / "missing.img", folder / "out"}, "cannot read " + folder / "missing.img" + ": No such file"},
        {{folder.path(), folder / "out"}, "is not a disk, a partition or a disk-image file"},
        {{image, folder / "image.img/out"}, "cannot create " + folder / "image.img/out"},
        // No drive can be told for it: refused rather than taken to be elsewhere.
        {{image, "/proc/norvane/out"}, "cannot tell which drive /proc/norvane/out lies on"},
    };
    for (const auto& c : cases) {
        program_result run = carve(c.words);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    program_result help = carve({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: norvane-carve --list"), std::string::npos);
}

// Every corpus image: the program reports exactly what the bridge finds,
// copies each find byte for byte, and the files the format rules recover
// exactly match the manifest.
TEST(CarveCommand, RecoversTheCorpusImages)
{
    REQUIRE_CORPUS();
    for (const std::string image_name : {"raw.img", "fat32.img", "ext4.img"}) {
        SCOPED_TRACE(image_name);
        const std::string image = corpus_image_path(image_name);
        temp_folder out;
        program_result run = carve({image, out.path()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Report: " + out / "report.tsv"), std::string::npos);
        std::vector<report_row> report = read_report(out / "report.tsv");

        // By place: a find with a date taken is named by it (see report_details_test.cpp).
        auto places = [](const auto& lines) {
            std::multiset<std::tuple<std::string, uint64_t, uint64_t>> set;
            for (const report_row& line : lines)
                set.insert({line.folder, line.offset, line.length});
            return set;
        };
        EXPECT_TRUE(places(report) == places(bridge_finds(image))) << "the program's finds differ from the bridge's";

        std::map<uint64_t, corpus_file> manifest;
        for (const corpus_file& file : corpus_manifest(image_name))
            manifest[file.offset] = file;
        std::map<std::string, std::set<std::string>> exact_found;
        for (const report_row& line : report) {
            ASSERT_EQ(line.status, "ok") << line.folder << "/" << line.name;
            const std::string copy = out / (line.folder + "/" + line.name);
            const std::string copied = sha256_file_hex(copy);
            EXPECT_EQ(copied, image_slice_sha256(image, line.offset, line.length)) << copy;
            auto at = manifest.find(line.offset);
            if (at != manifest.end() && at->second.length == line.length) {
                EXPECT_EQ(copied, at->second.sha256) << at->second.name;
                exact_found[line.folder].insert(at->second.name);
            }
        }
        for (const auto& [folder, names] : exact_files)
            for (const std::string& name : names)
                EXPECT_TRUE(exact_found[folder].count(name)) << name << " not recovered exactly";
    }
}

TEST(CarveCommand, NoRecoverOnlyReports)
{
    REQUIRE_CORPUS();
    temp_folder out;
    program_result run = carve({"--no-recover", "--types", "jpg,png", corpus_image_path("raw.img"), out.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<report_row> report = read_report(out / "report.tsv");
    for (const report_row& line : report) {
        EXPECT_EQ(line.status, "not copied: --no-recover");
        EXPECT_TRUE(line.folder == "jpg" || line.folder == "png") << line.folder;
    }
    // No copies: only the two lists.
    EXPECT_EQ(run_shell("ls " + shell_quote(out.path())).out, "report.tsv\nunreadable.tsv\n");
}

std::vector<std::string> lines_of(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Reads of the source fail for real (the fault library in the program): the
// program goes on past bad sectors, says what it could not read, lists the
// ranges, marks the damaged copy, and does not exit 0.
TEST(CarveCommand, UnreadableSectorsAndAPulledCardAreTold)
{
    REQUIRE_CORPUS();
    temp_folder folder;
    // raw.img twice: a bad range at 10 MiB lies in the free space between,
    // one at 2895 KiB inside DSC_0008.JPG (5278.jpg).
    const std::string image = write_raw_image_twice(folder / "card.img", 12 * 1048576);
    // Sector names: the two copies of each camera photo would share a date.
    const std::string healthy_summary = carve({"--no-recover", "--sector-names", image, folder / "healthy"}).out;
    const std::vector<report_row> healthy = read_report(folder / "healthy/report.tsv");
    ASSERT_GT(healthy.size(), 40u);

    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> faults;
        std::string says;
        std::vector<std::string> unreadable;  // unreadable.tsv after its header
        uint64_t finds_before;  // 0: every healthy find; else only those that end before this offset
        std::map<std::string, std::string> statuses;  // by name
        std::string other_status;                     // of every other find
    } cases[] = {
        {"bad ranges",
         {{"NORVANE_FAULT_EIO", "10M+64K,2895K+16K"}},
         "Scan finished; 160 sectors (80.0 KB) could not be read.\n",
         {"2964480\t16384", "10485760\t65536"},
         0,
         {{"5278.jpg", "damaged: 16384 bytes could not be read (zeros in their place); the picture's data is "
                       "corrupt from 23%"}},
         "ok"},
        {"a pulled card",
         {{"NORVANE_FAULT_PULL_AT", "14M"}},
         "The scan ended early: " + image + " went away (No such device); what lies beyond was not searched\n",
         {},
         12 * 1048576,
         {},
         "not copied: the source went away"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = folder / c.what;
        program_result run = run_program({program, "--sector-names", image, out}, fault_environment(image, c.faults));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        std::vector<std::string> unreadable = lines_of(out + "/unreadable.tsv");
        ASSERT_FALSE(unreadable.empty());
        EXPECT_EQ(unreadable[0], "# start\tlength");
        EXPECT_EQ(std::vector<std::string>(unreadable.begin() + 1, unreadable.end()), c.unreadable);

        std::vector<report_row> report = read_report(out + "/report.tsv");
        if (c.finds_before == 0) {
            EXPECT_EQ(report, healthy);
        } else {
            // Reads run ahead of the search: a chunk before the pull point
            // that was not read yet when the card went is lost with it (the
            // fault tests say which files must be found). Only files of the
            // first copy are reported, as the healthy run found them.
            EXPECT_FALSE(report.empty());
            for (const report_row& line : report) {
                EXPECT_NE(std::find(healthy.begin(), healthy.end(), line), healthy.end()) << line.name;
                EXPECT_LE(line.offset + line.length, c.finds_before) << line.name;
            }
        }
        for (const report_row& line : report) {
            auto special = c.statuses.find(line.name);
            EXPECT_EQ(line.status, special != c.statuses.end() ? special->second : c.other_status) << line.name;
        }
    }
    EXPECT_EQ(healthy_summary.find("could not be read"), std::string::npos) << healthy_summary;
}

std::vector<uint8_t> modern_fixture(const std::string& name)
{
    std::ifstream in(std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Today's kinds come back under their own extension and folder, each in the
// category it belongs to, and byte for byte.
TEST(CarveCommand, TodaysKindsTakeTheirExtensionAndFolder)
{
    struct laid {
        const char* file;
        const char* kind;
        const char* category;
    };
    const laid files[] = {
        {"photo.heic", "heic", "photo"},         {"photo.avif", "avif", "photo"},
        {"camera/CanonRaw.cr3", "cr3", "photo"}, {"photo.webp", "webp", "photo"},
        {"camera/Nikon.nef", "nef", "photo"},    {"camera/DNG.dng", "dng", "photo"},
        {"camera/FujiFilm.raf", "raf", "photo"}, {"h264_moov_last.mp4", "mp4", "media"},
        {"clip.3gp", "3gp", "media"},            {"clip.mov", "mov", "media"},
        {"clip.mts", "mts", "media"},            {"clip.ts", "ts", "media"},
        {"clip.webm", "webm", "media"},          {"sound.flac", "flac", "media"},
    };
    temp_folder folder;
    std::vector<uint8_t> image(65536, 0);
    std::vector<uint64_t> offsets;
    for (const laid& file : files) {
        const std::vector<uint8_t> data = modern_fixture(file.file);
        offsets.push_back(image.size());
        image.insert(image.end(), data.begin(), data.end());
        image.resize((image.size() + 4095) / 4096 * 4096 + 4096, 0);
    }
    const std::string path = folder / "card.img";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    for (const char* category : {"photo", "media", "all"}) {
        SCOPED_TRACE(category);
        const std::string out = folder / (std::string("out-") + category);
        // Sector names: the camera files carry dates, and naming is not what this is about.
        program_result run = carve({"--sector-names", "--category", category, path, out});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        size_t expected = 0;
        for (size_t i = 0; i < std::size(files); ++i) {
            const bool wanted = std::string(category) == "all" || std::string(category) == files[i].category;
            const std::string copy =
                out + "/" + files[i].kind + "/" + std::to_string(offsets[i] / 512) + "." + files[i].kind;
            EXPECT_EQ(std::filesystem::exists(copy), wanted) << copy;
            if (!wanted)
                continue;
            ++expected;
            std::ifstream in(copy, std::ios::binary);
            const std::vector<uint8_t> copied{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            EXPECT_EQ(copied, modern_fixture(files[i].file)) << copy;
        }
        EXPECT_EQ(read_report(out + "/report.tsv").size(), expected);
    }
}

// A photo cut short where a camera picture starts inside its would-be
// extent: both are copied, the first reported damaged with the reason, the
// second whole; the run does not exit 0.
TEST(CarveCommand, AFindCutShortIsCopiedAsDamaged)
{
    REQUIRE_CORPUS();
    temp_folder folder;
    const std::vector<uint8_t> photo = corpus_bytes("Pictures/pic_480x360.jpg");
    const std::vector<uint8_t> camera = corpus_bytes("DCIM/DSC_0007.JPG");
    std::vector<uint8_t> image(1048576, 0);
    std::copy(photo.begin(), photo.begin() + 1024, image.begin() + 65536);
    std::copy(camera.begin(), camera.end(), image.begin() + 65536 + 1024);
    const std::string path = folder / "card.img";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    const std::string out = folder / "out";
    program_result run = carve({"--category", "photo", path, out});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("1 damaged"), std::string::npos) << run.out;
    std::vector<report_row> report = read_report(out + "/report.tsv");
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0].name, "128.jpg");
    EXPECT_EQ(report[0].length, 1024u);
    EXPECT_EQ(report[0].status, "damaged: cut short where another file starts (its end was not found); the "
                                "picture's data stops at 0%");
    EXPECT_EQ(report[1].name, "2020-01-22 10.48.53.jpg");  // its date taken
    EXPECT_EQ(report[1].status, "ok");
    std::ifstream copy(out + "/jpg/2020-01-22 10.48.53.jpg", std::ios::binary);
    const std::vector<uint8_t> copied{std::istreambuf_iterator<char>(copy), std::istreambuf_iterator<char>()};
    EXPECT_EQ(copied, camera);
}

// Ctrl-C stops the scan through its callback; the report is still written.
// Ctrl-C stops the scan through its callback; the report is still written,
// and the exit status says a signal ended the run.
TEST(CarveCommand, InterruptStopsTheScanAndStillReports)
{
    temp_folder folder;
    const std::string image = folder / "big.img";
    ASSERT_EQ(run_shell("truncate -s 64G " + shell_quote(image)).status, 0);
    const std::string out = folder / "out";
    pid_t child = ::fork();
    if (child == 0) {
        int none = ::open("/dev/null", O_WRONLY);
        ::dup2(none, 1);
        ::dup2(none, 2);
        ::execl(program.c_str(), program.c_str(), "--sector-names", image.c_str(), out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Give the program time to start scanning, then interrupt it.
    for (int wait = 0; wait < 100 && ::access(out.c_str(), F_OK) != 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal instead of stopping";
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    std::ifstream report(out + "/report.tsv");
    std::string header;
    EXPECT_TRUE(std::getline(report, header));
    EXPECT_EQ(header, "# folder\tname\toffset\tlength\tstatus\tdate taken\tcamera");
}

// The files below `folder` other than the two reports, by path inside it.
std::set<std::string> copies_in(const std::string& folder)
{
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        if (!entry.is_directory() && name != "report.tsv" && name != "unreadable.tsv")
            found.insert(name);
    }
    return found;
}

// The copies left in `out` are exactly those of `copied`, each whole: no
// empty, partial or temporary file.
void expect_only_whole_copies(const std::string& image, const std::string& out,
                              const std::vector<report_row>& copied)
{
    std::set<std::string> paths;
    for (const report_row& line : copied) {
        paths.insert(line.folder + "/" + line.name);
        EXPECT_EQ(sha256_file_hex(out + "/" + line.folder + "/" + line.name),
                  image_slice_sha256(image, line.offset, line.length))
            << line.name;
    }
    EXPECT_EQ(copies_in(out), paths);
}

// The output drive fills up while copying (a small tmpfs): the copying ends
// at once, the copy that met the full drive goes, and the report says which
// finds were copied. When not even the report's replacement fits, the one
// written before copying stands and the program says so.
TEST(CarveCommand, AFullOutputDriveEndsTheCopyingAndKeepsAReport)
{
    REQUIRE_CORPUS();
    REQUIRE_MOUNTS();
    const std::string image = corpus_image_path("raw.img");
    temp_folder folder;
    const struct {
        const char* what;
        std::string options;
        bool final_report;
    } cases[] = {
        // Room for the small jpg finds at the start, not for the 1 MiB one.
        {"no room for bytes", "size=512k", true},
        // Root folder, the two lists, the jpg folder and two copies: no
        // inode is left for the third copy, nor for the report's replacement.
        {"no inode left", "size=8m,nr_inodes=6", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = folder / c.what;
        mounted_folder small("tmpfs", out, "-t tmpfs -o " + c.options);
        ASSERT_TRUE(small.ok()) << small.error();
        program_result run = carve({image, out});
        EXPECT_EQ(run.status, 1) << run.err;
        std::vector<report_row> report = read_report(out + "/report.tsv");
        ASSERT_GT(report.size(), 3u);
        const std::string full = "norvane-carve: the drive of " + out + " is full: ";
        size_t at = run.err.find(full);
        ASSERT_NE(at, std::string::npos) << run.err;
        size_t copied = 0, total = 0, other = 0;
        ASSERT_EQ(std::sscanf(run.err.c_str() + at + full.size(), "%zu of %zu files were copied, the other %zu were not",
                              &copied, &total, &other),
                  3)
            << run.err;
        EXPECT_EQ(total, report.size());
        EXPECT_EQ(copied + other, total);
        EXPECT_GE(copied, 1u);
        EXPECT_LT(copied, total);
        if (c.final_report) {
            // Copied ones first, then the one that met the full drive, then the rest untried.
            for (size_t i = 0; i < report.size(); ++i) {
                const std::string& status = report[i].status;
                if (i < copied)
                    EXPECT_EQ(status, "ok") << report[i].name;
                else if (i == copied)
                    EXPECT_NE(status.find("No space left on device"), std::string::npos) << status;
                else
                    EXPECT_EQ(status, "not copied: the output drive is full") << report[i].name;
            }
            expect_only_whole_copies(image, out, std::vector<report_row>(report.begin(), report.begin() + copied));
        } else {
            for (const report_row& line : report)
                EXPECT_EQ(line.status, "pending") << line.name;
            EXPECT_NE(run.err.find("is still the one written before copying"), std::string::npos) << run.err;
            // Finds are copied in the report's order.
            expect_only_whole_copies(image, out, std::vector<report_row>(report.begin(), report.begin() + copied));
        }
    }
}

// SIGTERM while a large file is being copied (its read held up by a stuck
// sector): before the signal the report lists every find "pending"; after
// it the copy in hand is gone, the report is final, and the exit status is
// 128 + the first signal's, however many more follow.
TEST(CarveCommand, SignalsDuringCopyingLeaveNoPartialFileAndAReport)
{
    REQUIRE_CORPUS();
    const std::string image = corpus_image_path("raw.img");
    temp_folder folder;
    const std::string out = folder / "out";
    // 5278.jpg, one of the first finds copied, is 1 MiB long; a read of its middle waits.
    auto environment = fault_environment(image, {{"NORVANE_FAULT_BLOCK", std::to_string(2702336 + 524288) + "+512:1"}});
    pid_t child = ::fork();
    if (child == 0) {
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        int none = ::open("/dev/null", O_WRONLY);
        ::dup2(none, 1);
        ::dup2(none, 2);
        ::execl(program.c_str(), program.c_str(), "--sector-names", image.c_str(), out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto copying_large_file = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(out + "/jpg", error))
            if (entry.path().filename().string().rfind(".5278.jpg", 0) == 0)
                return true;
        return false;
    };
    for (int wait = 0; wait < 500 && !copying_large_file(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(copying_large_file()) << "the copy never started";
    std::vector<report_row> before = read_report(out + "/report.tsv");
    // Signals pending together are taken lowest number first, whatever order
    // they were sent in: the first is given time to arrive on its own.
    ::kill(child, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGHUP);
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal instead of stopping";
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);

    for (const report_row& line : before)
        EXPECT_EQ(line.status, "pending") << line.name;
    std::vector<report_row> after = read_report(out + "/report.tsv");
    ASSERT_EQ(after.size(), before.size());
    // The finds before the large one were copied; it and all after it were not.
    size_t large = 0;
    while (large < after.size() && after[large].name != "5278.jpg")
        ++large;
    ASSERT_LT(large, after.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].status, i < large ? "ok" : "not copied: interrupted") << after[i].name;
    expect_only_whole_copies(image, out, std::vector<report_row>(after.begin(), after.begin() + large));
}

TEST(CarveCommand, ListShowsDrivesAndPartitions)
{
    REQUIRE_LOOP_DEVICES();
    temp_folder folder;
    const std::string image = folder / "camera-card.img";
    ASSERT_EQ(run_shell("truncate -s 32M " + shell_quote(image) + " && printf 'label: dos\\n2048,,83\\n' | sfdisk -q " +
                        shell_quote(image))
                  .status,
              0);
    const std::string wiped = folder / "wiped-card.img";
    ASSERT_EQ(run_shell("truncate -s 8M " + shell_quote(wiped)).status, 0);
    loop_device loop(image, false);
    if (!loop.ok())
        GTEST_SKIP() << loop.error();
    loop_device wiped_loop(wiped, false);
    if (!wiped_loop.ok())
        GTEST_SKIP() << wiped_loop.error();
    program_result run = carve({"--list"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto padded = [](std::string path) { return path.append(path.size() < 16 ? 16 - path.size() : 0, ' '); };
    // Every drive ends with its whole surface; a wiped card has only that.
    for (const std::string& lines : std::vector<std::string>{
             loop.path() + "  camera-card.img  32.0 MB  fixed  MBR\n",
             std::string("PARTITION-0  31.0 MB"),
             "    " + padded(loop.path()) + "  Whole disk  32.0 MB  every sector\n",
             wiped_loop.path() + "  wiped-card.img  8.0 MB  fixed  no partition table\n    " +
                 padded(wiped_loop.path()) + "  Whole disk  8.0 MB  every sector\n    (no partitions)\n",
         })
        EXPECT_NE(run.out.find(lines), std::string::npos) << lines << "\nin:\n" << run.out;
}

// A wiped card is scanned through the device: every byte of it, the same
// finds as its image file.
TEST(CarveCommand, ScansAWipedCardWhole)
{
    REQUIRE_CORPUS();
    REQUIRE_LOOP_DEVICES();
    temp_folder folder;
    const std::string image = folder / "wiped.img";
    ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image)).status, 0);
    loop_device loop(image, false);
    if (!loop.ok())
        GTEST_SKIP() << loop.error();
    program_result from_drive = carve({"--category", "photo", "--sector-names", loop.path(), folder / "from-drive"});
    ASSERT_EQ(from_drive.status, 0) << from_drive.err;
    std::vector<report_row> report = read_report(folder / "from-drive/report.tsv");
    std::map<std::string, std::string> found;
    for (const report_row& line : report)
        found[line.folder + "/" + line.name] = sha256_file_hex(folder / ("from-drive/" + line.folder + "/" + line.name));
    std::map<std::string, std::string> expected;
    for (const corpus_file& file : corpus_manifest("raw.img"))
        if ((file.format == "jpg" || file.format == "png" || file.format == "gif" || file.format == "bmp"))
            expected[file.format + "/" + std::to_string(file.offset / 512) + "." + file.format] = file.sha256;
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(found, expected);
}

// A drive holding the corpus file system gives the same finds as its image
// file; an output folder on that drive is refused.
TEST(CarveCommand, ScansADriveAndRefusesAnOutputFolderOnIt)
{
    REQUIRE_CORPUS();
    REQUIRE_LOOP_DEVICES();
    temp_folder folder;
    const std::string image = folder / "ext4.img";
    ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("ext4.img")) + " " + shell_quote(image)).status, 0);
    loop_device loop(image, false);
    if (!loop.ok())
        GTEST_SKIP() << loop.error();

    program_result from_drive = carve({loop.path(), folder / "from-drive"});
    ASSERT_EQ(from_drive.status, 0) << from_drive.err;
    program_result from_image = carve({image, folder / "from-image"});
    ASSERT_EQ(from_image.status, 0) << from_image.err;
    std::vector<report_row> drive_report = read_report(folder / "from-drive/report.tsv");
    std::vector<report_row> image_report = read_report(folder / "from-image/report.tsv");
    EXPECT_TRUE(std::multiset<report_row>(drive_report.begin(), drive_report.end()) ==
                std::multiset<report_row>(image_report.begin(), image_report.end()));

    mounted_folder mounted(loop.path(), folder / "mnt");
    if (!mounted.ok())
        GTEST_SKIP() << mounted.error();
    program_result refused = carve({loop.path(), folder / "mnt/recovered"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("lies on the drive being scanned"), std::string::npos) << refused.err;
    EXPECT_NE(::access((folder / "mnt/recovered").c_str(), F_OK), 0) << "the refused folder was made";
}

TEST(CarveCommand, ReadingADriveWithoutRightsSaysWhy)
{
    REQUIRE_LOOP_DEVICES();
    if (run_shell("command -v setpriv").status != 0)
        GTEST_SKIP() << "setpriv is missing";
    temp_folder folder;
    ASSERT_EQ(run_shell("chmod 0755 " + shell_quote(folder.path())).status, 0);
    const std::string image = folder / "disk.img";
    ASSERT_EQ(run_shell("truncate -s 8M " + shell_quote(image)).status, 0);
    loop_device loop(image, false);
    if (!loop.ok())
        GTEST_SKIP() << loop.error();
    ASSERT_EQ(run_shell("chmod 0600 " + shell_quote(loop.path())).status, 0);
    program_result run = run_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      program, loop.path(), folder / "out"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Permission denied. Reading drives needs administrator rights"), std::string::npos)
        << run.err;
}
