// What norvane-carve tells of each find besides its place: the date taken
// and camera columns of report.tsv, copies named by their date taken and
// dated by it on disk, and photos that do not decode reported damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>

#include "inspect/decode_check.h"
#include "inspect/find_details.h"
#include "support/corpus.h"
#include "support/report_tsv.h"
#include "support/system_tools.h"

namespace {

const std::string carve_program = std::string(NORVANE_BIN_DIR) + "/norvane-carve";

// The report's lines by offset; every line must have its seven columns.
std::map<uint64_t, report_row> report_by_offset(const std::string& path)
{
    std::map<uint64_t, report_row> entries;
    for (const report_row& row : read_report(path)) {
        EXPECT_EQ(row.columns, 7u) << row.folder << "/" << row.name;
        entries[row.offset] = row;
    }
    return entries;
}

// The modification time of `path` as local calendar time.
std::string modified_text(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "missing";
    return local_calendar(st.st_mtim.tv_sec).text();
}

TEST(CarveReport, DatesAndCamerasNameAndDateTheCopies)
{
    REQUIRE_CORPUS();
    temp_folder out;
    program_result run = run_program({carve_program, corpus_image_path("raw.img"), out.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<uint64_t, report_row> report = report_by_offset(out / "report.tsv");
    // The three PDFs share a creation date: the later ones take free variants.
    const struct {
        std::string file;
        std::string name;
        std::string date;
        std::string camera;
    } cases[] = {
        {"DCIM/DSC_0007.JPG", "2020-01-22 10.48.53.jpg", "2020-01-22 10:48:53", "Nimbus N-20"},
        {"DCIM/DSC_0008.JPG", "2020-02-22 01.17.43.jpg", "2020-02-22 01:17:43", "Nimbus N-20"},
        {"Documents/memo.doc", "2023-02-10 12.29.00.doc", "2023-02-10 12:29:00", ""},
        {"Documents/deck.ppt", "2023-08-03 11.31.00.ppt", "2023-08-03 11:31:00", ""},
        {"Documents/notes.pdf", "2024-03-01 12.00.00.pdf", "2024-03-01 12:00:00", ""},
        {"Documents/page_linearized.pdf", "2024-03-01 12.00.00 (2).pdf", "2024-03-01 12:00:00", ""},
        {"Documents/memo.pdf", "2024-03-01 12.00.00 (3).pdf", "2024-03-01 12:00:00", ""},
        // No date: the sector name, and the copy's own time.
        {"Pictures/pic_480x360.jpg", "3640.jpg", "", ""},
        {"Video/clip_faststart_160x120.mov", "1145.mov", "", ""},
    };
    for (const auto& c : cases) {
        corpus_file file = corpus_entry(c.file);
        ASSERT_TRUE(report.count(file.offset)) << c.file;
        const report_row& entry = report[file.offset];
        EXPECT_EQ(entry.name, c.name) << c.file;
        EXPECT_EQ(entry.date, c.date) << c.file;
        EXPECT_EQ(entry.camera, c.camera) << c.file;
        EXPECT_EQ(entry.status, "ok") << c.file;
        const std::string copy = out / (entry.folder + "/" + entry.name);
        if (!c.date.empty())
            EXPECT_EQ(modified_text(copy), c.date) << c.file;
        else
            EXPECT_NE(modified_text(copy).substr(0, 4), "2020") << c.file;
    }
}

TEST(CarveReport, SectorNamesAreKeptOnRequestAndTheDatesStillTold)
{
    REQUIRE_CORPUS();
    temp_folder out;
    program_result run =
        run_program({carve_program, "--sector-names", "--types", "jpg", corpus_image_path("raw.img"), out.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    corpus_file camera = corpus_entry("DCIM/DSC_0007.JPG");
    std::map<uint64_t, report_row> report = report_by_offset(out / "report.tsv");
    const report_row& entry = report[camera.offset];
    EXPECT_EQ(entry.name, std::to_string(camera.offset / 512) + ".jpg");
    EXPECT_EQ(entry.date, "2020-01-22 10:48:53");
    EXPECT_EQ(entry.camera, "Nimbus N-20");
    EXPECT_EQ(modified_text(out / ("jpg/" + entry.name)), "2020-01-22 10:48:53");
}

TEST(CarveReport, TheReportBeforeCopyingAlreadyHasTheDetails)
{
    REQUIRE_CORPUS();
    temp_folder out;
    program_result run = run_program({carve_program, "--no-recover", corpus_image_path("raw.img"), out.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<uint64_t, report_row> report = report_by_offset(out / "report.tsv");
    const report_row& entry = report[corpus_entry("Documents/table.xls").offset];
    EXPECT_EQ(entry.name, "2023-04-04 08.18.00.xls");
    EXPECT_EQ(entry.date, "2023-04-04 08:18:00");
    EXPECT_EQ(entry.status, "not copied: --no-recover");
}

TEST(CarveReport, WithoutDetailsTheSameFindsAreCopiedUnderTheirSectorNames)
{
    REQUIRE_CORPUS();
    temp_folder with, without;
    program_result run = run_program({carve_program, "--no-recover", corpus_image_path("raw.img"), with.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    run = run_program({carve_program, "--no-details", corpus_image_path("raw.img"), without.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<uint64_t, report_row> told = report_by_offset(with / "report.tsv");
    std::map<uint64_t, report_row> bare = report_by_offset(without / "report.tsv");
    ASSERT_EQ(bare.size(), told.size());
    for (const auto& [offset, entry] : bare) {
        ASSERT_TRUE(told.count(offset)) << offset;
        EXPECT_EQ(entry.folder, told[offset].folder) << offset;
        EXPECT_EQ(entry.name.substr(0, entry.name.find('.')), std::to_string(offset / 512)) << entry.name;
        EXPECT_EQ(entry.date, "") << entry.name;
        EXPECT_EQ(entry.camera, "") << entry.name;
        EXPECT_EQ(entry.status, "ok") << entry.name;
    }
    corpus_file camera = corpus_entry("DCIM/DSC_0007.JPG");
    std::ifstream copy(without / ("jpg/" + std::to_string(camera.offset / 512) + ".jpg"), std::ios::binary);
    const std::vector<uint8_t> copied{std::istreambuf_iterator<char>(copy), {}};
    EXPECT_EQ(copied, corpus_bytes(camera));
}

// A card holding camera photos as a disk damages them: a hole of zeros, a
// photo whose second half is another's data. The copies are made, the
// report says which do not decode and from where, and the run does not
// exit 0. The reason is the decode check's own, as the window shows it.
TEST(CarveReport, PhotosThatDoNotDecodeAreReportedDamaged)
{
    REQUIRE_CORPUS();
    temp_folder folder;
    const std::vector<uint8_t> whole = corpus_bytes("DCIM/DSC_0007.JPG");
    const std::vector<uint8_t> other = corpus_bytes("DCIM/DSC_0008.JPG");
    std::vector<uint8_t> hole = whole;
    std::fill(hole.begin() + 65536, hole.begin() + 65536 + 4096, 0);
    std::vector<uint8_t> mixed = whole;
    // From the other photo's last bytes, its end marker with them: a
    // fragmented file read on as if whole.
    std::copy(other.end() - static_cast<long>(whole.size() - 90112), other.end(), mixed.begin() + 90112);
    const uint64_t places[] = {1u << 20, 2u << 20, 3u << 20};
    std::vector<uint8_t> image(4u << 20, 0);
    const std::vector<uint8_t>* photos[] = {&whole, &hole, &mixed};
    for (int i = 0; i < 3; ++i)
        std::copy(photos[i]->begin(), photos[i]->end(), image.begin() + static_cast<long>(places[i]));
    const std::string path = folder / "card.img";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    program_result run = run_program({carve_program, "--types", "jpg", path, folder / "out"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("2 damaged"), std::string::npos) << run.out;
    std::map<uint64_t, report_row> report = report_by_offset(folder / "out/report.tsv");
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[places[0]].status, "ok");
    for (int i = 1; i < 3; ++i) {
        memory_content bytes(*photos[i]);
        const decode_result expected = check_decode(bytes);
        ASSERT_TRUE(expected.damaged());
        EXPECT_EQ(report[places[i]].status, "damaged: " + expected.reason) << i;
        EXPECT_EQ(report[places[i]].status.rfind("damaged: the picture's data is corrupt from ", 0), 0u);
        // Named by its date still: the Exif segment came through whole.
        EXPECT_EQ(report[places[i]].date, "2020-01-22 10:48:53");
    }
    // The hole is found where it starts: 64 KiB in, before the picture's middle.
    memory_content hole_bytes(hole);
    decode_result hole_result = check_decode(hole_bytes);
    EXPECT_EQ(hole_result.damaged_from, 65536u);
}

// A phone clip read on contiguously over another file's bytes (a film cut
// in pieces) is never "ok": its index puts chunks where the other bytes lie.
TEST(CarveReport, AFilmWithAnotherFilesBytesInItsDataIsReportedDamaged)
{
    REQUIRE_CORPUS();
    temp_folder folder;
    std::ifstream in(std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/phone_clip.mp4", std::ios::binary);
    const std::vector<uint8_t> whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(whole.size(), 100000u) << "fixture missing: phone_clip.mp4";
    std::vector<uint8_t> mixed = whole;
    // 32 KiB of clusters from 60% on hold the middle of a photo instead.
    const std::vector<uint8_t> photo = corpus_bytes("DCIM/DSC_0008.JPG");
    const size_t from = whole.size() * 6 / 10 / 4096 * 4096;
    std::copy(photo.begin() + 200000, photo.begin() + 200000 + 32768, mixed.begin() + static_cast<long>(from));
    const uint64_t places[] = {1u << 20, 2u << 20};
    std::vector<uint8_t> image(3u << 20, 0);
    std::copy(whole.begin(), whole.end(), image.begin() + static_cast<long>(places[0]));
    std::copy(mixed.begin(), mixed.end(), image.begin() + static_cast<long>(places[1]));
    const std::string path = folder / "card.img";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    program_result run = run_program({carve_program, "--types", "mov", path, folder / "out"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    std::map<uint64_t, report_row> report = report_by_offset(folder / "out/report.tsv");
    ASSERT_EQ(report.size(), 2u) << run.out;
    EXPECT_EQ(report[places[0]].status, "ok");
    EXPECT_EQ(report[places[1]].status.rfind("damaged: the film's data breaks at 5", 0), 0u)
        << report[places[1]].status;
}

} // namespace
