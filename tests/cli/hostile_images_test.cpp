// norvane-carve on broken and hostile bytes: headers over zeroed space,
// allocation tables half overwritten, files cut by the end of the image, an
// empty image. Each scan writes no more than the image holds, says what it
// found in the report's words and ends with the exit status a user relies
// on. How long each takes is measured by bench/hostile_bench, not here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/report_tsv.h"
#include "support/system_tools.h"

namespace {

const std::string program = std::string(NORVANE_BIN_DIR) + "/norvane-carve";
const std::string script = std::string(NORVANE_SOURCE_DIR) + "/tests/crafted_images.sh";

// The bytes of the recovered files below `folder` (the reports left out).
uint64_t bytes_written(const std::string& folder)
{
    uint64_t total = 0;
    if (!std::filesystem::exists(folder))
        return 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().parent_path() != folder)
            total += entry.file_size();
    return total;
}

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

} // namespace

TEST(HostileImages, BoundedOutputTheReportsWordsAndTheExitStatus)
{
    temp_folder images;
    const program_result made = run_program({"/bin/bash", script, images.path()});
    ASSERT_EQ(made.status, 0) << made.err;

    const struct {
        const char* image;
        int status;
        size_t finds;             // in the report
        const char* folder;       // of every find
        uint64_t longest;         // no find is longer: its length is earned by its structure
        const char* status_start;  // every find's status starts so
        const char* error;        // in the standard error, when the source is refused
        const char* some_status = nullptr;  // the status of at least one find
    } cases[] = {
        // An allocation table of zeros reads as every sector in use; the
        // directory of zeros has no root storage: no file at all.
        {"ole-zeroed-table", 0, 0, "", 0, "", ""},
        // A stream chain that loops, entries naming sectors far past the
        // table: each file is as long as its chains reach, inside its 4 KiB.
        {"ole-table-loop", 0, 1024, "doc", 2560, "ok", ""},
        {"ole-table-out-of-range", 0, 1024, "doc", 2048, "ok", ""},
        // End markers over zeros: nothing is a file, and nothing is slow.
        {"gif-every-sector", 0, 0, "", 0, "", ""},
        {"mpeg-every-sector", 0, 0, "", 0, "", ""},
        {"rar-every-sector", 0, 0, "", 0, "", ""},
        {"gzip-every-sector", 0, 0, "", 0, "", ""},
        {"asf-invalid-header", 0, 0, "", 0, "", ""},
        // Archives the image's end cuts off: kept with the 512 bytes there
        // are and marked damaged; the run says so with its status.
        {"zip-last-sector", 1, 1, "zip", 1048611, "damaged: cut short by the end of the source (512 of 1048611", ""},
        {"rar-last-sector", 1, 1, "rar", 1048633, "damaged: cut short by the end of the source (512 of 1048633", ""},
        // Claims that cross each other are not all copied: the run writes
        // no more than the image holds, and says which were skipped and why.
        {"archives-every-4k", 1, 17, "", 1048640, "", "", "not copied: 8196.rar was skipped: it overlaps rar/6172.rar"},
        // Nothing to search: refused as a source that cannot be read.
        {"empty", 2, 0, "", 0, "", "the source is empty"},
        {"one-byte", 2, 0, "", 0, "", "the source is smaller than one sector (1 byte)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string image = images / (std::string(c.image) + ".img");
        temp_folder out;
        const std::string output = out / "recovered";
        const program_result run = run_program({program, "--category", "all", image, output});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // Only the program's own lines: the engine prints nothing.
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(starts_with(line, "Found ") || starts_with(line, "Copied ") || starts_with(line, "Report: "))
                << line;
        EXPECT_LE(bytes_written(output), std::filesystem::file_size(image));
        if (c.status == 2) {
            EXPECT_FALSE(std::filesystem::exists(output + "/report.tsv"));
            continue;
        }

        const std::vector<report_row> rows = read_report(output + "/report.tsv");
        EXPECT_EQ(rows.size(), c.finds);
        bool some_status = !c.some_status;
        for (const report_row& row : rows) {
            some_status = some_status || starts_with(row.status, c.some_status);
            if (*c.folder) {
                EXPECT_EQ(row.folder, c.folder) << row.name;
            }
            EXPECT_LE(row.length, c.longest) << row.name;
            EXPECT_TRUE(starts_with(row.status, c.status_start)) << row.name << ": " << row.status;
        }
        EXPECT_TRUE(some_status) << "no find says: " << (c.some_status ? c.some_status : "");
    }
}

// A video the image's end cuts off in its media data: found from its start
// with the length its boxes declare, its copy the bytes the image holds,
// and the report says it was cut short by the end of the source.
TEST(HostileImages, AVideoCutByTheEndOfTheImage)
{
    const std::string video = std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/h264_moov_first.mp4";
    const uint64_t length = std::filesystem::file_size(video);
    const uint64_t kept = 4096;
    const uint64_t offset = 1048576;
    temp_folder folder;
    const std::string image = folder / "cut-video.img";
    ASSERT_EQ(run_shell("{ head -c " + std::to_string(offset) + " /dev/zero; head -c " + std::to_string(kept) + " " +
                        shell_quote(video) + "; } > " + shell_quote(image))
                  .status,
              0);
    const std::string output = folder / "recovered";
    const program_result run = run_program({program, "--category", "all", image, output});
    EXPECT_EQ(run.status, 1) << run.out << run.err;  // a damaged copy
    const std::vector<report_row> rows = read_report(output + "/report.tsv");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].folder, "mp4");
    EXPECT_EQ(rows[0].length, length);
    EXPECT_EQ(rows[0].status, "damaged: cut short by the end of the source (" + std::to_string(kept) + " of " +
                                  std::to_string(length) + " bytes copied)");
    std::ifstream copy(output + "/mp4/" + rows[0].name, std::ios::binary);
    std::ifstream original(video, std::ios::binary);
    std::string copied{std::istreambuf_iterator<char>(copy), {}};
    std::string head(kept, '\0');
    original.read(head.data(), static_cast<std::streamsize>(kept));
    EXPECT_EQ(copied, head);
}

// A file whose length is only declared past what its structure shows (a
// film's media data with nothing after it, a document's stream sectors past
// its tables) and another file starting inside that: the earlier one is cut
// where the other starts, copied to there and marked damaged, and both are
// copied. Where its structure accounts for the other file's bytes (a film
// whose index follows its media data), it stays whole beside it.
TEST(HostileImages, AFileStartingInsideADeclaredLengthCutsIt)
{
    temp_folder folder;
    const std::string crafted = folder / "crafted";
    const program_result made = run_program({"/bin/bash", script, crafted});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string modern = std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/";
    const std::string photo = modern + "photo.jpg";
    const uint64_t photo_length = std::filesystem::file_size(photo);
    const uint64_t offset = 1048576;  // of the first file in the image
    // A motion-JPEG film, its index first: its media data declares 64 KiB
    // and starts with a frame, a JPEG picture; another frame is laid on a
    // block boundary inside it.
    const std::string motion_jpeg = folder / "motion-jpeg.mp4";
    ASSERT_EQ(run_shell("{ head -c 1012 " + shell_quote(modern + "h264_moov_first.mp4") +
                        "; printf '\\000\\001\\000\\000mdat'; cat " + shell_quote(photo) + "; } > " +
                        shell_quote(motion_jpeg) + " && truncate -s 66548 " + shell_quote(motion_jpeg))
                  .status,
              0);

    const struct {
        const char* name;
        std::string file;
        uint64_t kept;      // of the file's bytes laid in the image; 0: all
        uint64_t photo_at;  // from the file's start, a block boundary; 0: no photo
        const char* folder;
        uint64_t length;  // of its find
        bool cut;
        int status;  // of the run: 1 for a damaged copy
    } cases[] = {
        {"film, index first, media data over a photo", modern + "h264_moov_first.mp4", 4096, 4096, "mp4", 4096, true, 1},
        {"document, a photo over its stream", crafted + "/ole-stream.doc", 0, 11 * 512, "doc", 11 * 512, true, 1},
        {"document whole", crafted + "/ole-stream.doc", 0, 0, "doc", 34304, false, 0},
        // Whole, and damaged: the check of the film finds the photo's bytes in its data.
        {"film, index last, a photo in its media data", modern + "h264_moov_last.mp4", 0, 4096, "mp4", 16755, false,
         1},
        {"motion-JPEG film, index first, a frame on a block boundary", motion_jpeg, 0, 4096, "mp4", 66548, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = folder / "image.img";
        const std::string kept = c.kept ? "head -c " + std::to_string(c.kept) + " " : "cat ";
        std::string make = "{ head -c " + std::to_string(offset) + " /dev/zero; " + kept + shell_quote(c.file) +
                           "; head -c 1048576 /dev/zero; } > " + shell_quote(image);
        if (c.photo_at)
            make += " && dd if=" + shell_quote(photo) + " of=" + shell_quote(image) + " bs=512 seek=" +
                    std::to_string((offset + c.photo_at) / 512) + " conv=notrunc status=none";
        ASSERT_EQ(run_shell(make).status, 0);
        const std::string output = folder / ("recovered-" + std::to_string(&c - cases));
        const program_result run = run_program({program, "--category", "all", image, output});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_LE(bytes_written(output), std::filesystem::file_size(image));

        const std::vector<report_row> rows = read_report(output + "/report.tsv");
        ASSERT_EQ(rows.size(), c.photo_at ? 2u : 1u);
        for (const report_row& row : rows) {
            if (row.folder == "jpg") {
                EXPECT_EQ(row.offset, offset + c.photo_at);
                EXPECT_EQ(row.length, photo_length);
                EXPECT_EQ(row.status, "ok");
                continue;
            }
            EXPECT_EQ(row.folder, c.folder);
            EXPECT_EQ(row.offset, offset);
            EXPECT_EQ(row.length, c.length);
            EXPECT_EQ(starts_with(row.status, "damaged: cut short where another file starts"), c.cut) << row.status;
            // The copy holds the image's bytes up to the cut.
            std::ifstream copy(output + "/" + row.folder + "/" + row.name, std::ios::binary);
            std::ifstream source(image, std::ios::binary);
            std::string copied{std::istreambuf_iterator<char>(copy), {}};
            std::string expected(c.length, '\0');
            source.seekg(static_cast<std::streamoff>(offset));
            source.read(expected.data(), static_cast<std::streamsize>(c.length));
            EXPECT_TRUE(copied == expected) << copied.size() << " bytes copied";
        }
    }
}
