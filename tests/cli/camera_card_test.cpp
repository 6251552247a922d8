// A formatted camera card whose larger photos (the corpus's camera, plain and
// progressive JPEGs among them), a phone's film (its index first) and a
// camera's (its index last) were written in pieces around others:
// norvane-carve brings every one back byte-exact, says which were rebuilt
// and from where, and with --no-rebuild leaves them as found (never "ok").
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "support/camera_card.h"
#include "support/corpus.h"
#include "support/report_tsv.h"
#include "support/sha256.h"
#include "support/system_tools.h"

namespace {

// The program under test, in the folder the build names in NORVANE_BIN_DIR.
const std::string carve_program = std::string(NORVANE_BIN_DIR) + "/norvane-carve";

// The card's photos by their bytes' sha256.
std::map<std::string, card_photo> truth_by_sum(const std::string& path)
{
    // Keyed by sha256, so two card files with the same bytes would keep only the last one read.
    std::map<std::string, card_photo> photos;
    for (const card_photo& photo : read_card_truth(path))
        photos[photo.sha256] = photo;
    return photos;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "561152+65536,851968+176128" as the report writes it: ", " between pieces.
std::string report_pieces(std::string pieces)
{
    std::string text;
    for (char c : pieces)
        text += c == ',' ? std::string(", ") : std::string(1, c);
    return text;
}

TEST(CameraCard, PhotosCutInPiecesAreRebuiltAndSaidSo)
{
    REQUIRE_CORPUS();
    temp_folder folder;
    const std::string card = folder / "card.img";
    // The script takes the card and truth paths, three numbers and then the files to lay out; the
    // corpus JPEGs and the two films are appended below.
    std::string command = std::string(NORVANE_SOURCE_DIR) + "/tests/make_camera_card.sh " + shell_quote(card) + " " +
                          shell_quote(folder / "truth.tsv") + " 48 264 8";
    std::vector<std::string> corpus_sums;
    // Each JPEG of the fat32 corpus is written under its base name and its sum kept, to check
    // later that the camera photos were among those cut.
    for (const corpus_file& file : corpus_manifest("fat32.img")) {
        if (file.format != "jpg")
            continue;
        const std::string path = folder / std::filesystem::path(file.name).filename().string();
        const std::vector<uint8_t> bytes = corpus_bytes(file);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        command += " " + shell_quote(path);
        corpus_sums.push_back(file.sha256);
    }
    const std::vector<std::string> films = {std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/phone_clip.mp4",
                                            std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/camera_clip.mp4"};
    for (const std::string& film : films)
        command += " " + shell_quote(film);
    const program_result made = run_shell(command);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::map<std::string, card_photo> truth = truth_by_sum(folder / "truth.tsv");
    size_t corpus_in_pieces = 0;
    // count() guards at(), which would throw for a corpus photo the card does not hold; the bool
    // adds 0 or 1.
    for (const std::string& sum : corpus_sums)
        corpus_in_pieces += truth.count(sum) && truth.at(sum).piece_count() > 1;
    ASSERT_GE(corpus_in_pieces, 2u) << "the corpus's camera photos should be among those cut";
    for (const std::string& film : films)
        ASSERT_GT(truth.at(sha256_file_hex(film)).piece_count(), 1u) << film << " should be cut in pieces";
    // stoull stops at the first '+', so this is the first piece's offset, e.g. 561152 from
    // "561152+65536,..."; the as-found run looks for that offset's row.
    const uint64_t index_last_film_at = std::stoull(truth.at(sha256_file_hex(films.back())).pieces);
    size_t fragmented = 0;
    // Counts every file in more than one piece, films included, which is why the summary below
    // subtracts films.size().
    for (const auto& [sum, original] : truth)
        fragmented += original.piece_count() > 1;
    ASSERT_GE(fragmented, 4u) << "the card should hold photos cut in pieces";

    // The rebuilding run must exit 0; the as-found run exits 1 since its cut files stay damaged.
    for (bool rebuild : {true, false}) {
        const std::string out = folder / (rebuild ? "out" : "out-as-found");
        std::vector<std::string> words = {carve_program, "--category", "photo", "--category", "media",
                                          "--sector-names"};
        if (!rebuild)
            words.push_back("--no-rebuild");
        words.insert(words.end(), {card, out});
        const program_result run = run_program(words);
        EXPECT_EQ(run.status, rebuild ? 0 : 1) << run.out << run.err;
        const std::vector<report_row> rows = read_report(out + "/report.tsv");

        size_t exact = 0, in_pieces = 0;
        for (const report_row& row : rows) {
            const std::string copy = out + "/" + row.folder + "/" + row.name;
            // A copy missing on disk, or whose bytes match no card file, gives truth.end().
            auto original = std::filesystem::exists(copy) ? truth.find(sha256_file_hex(copy)) : truth.end();
            if (original == truth.end()) {
                EXPECT_FALSE(rebuild) << row.name << " is none of the card's files: " << row.status;
                // As found: the first piece, or nothing, and never "ok". A
                // film whose index lies apart says so when it is copied.
                if (row.folder == "jpg") {
                    EXPECT_EQ(row.status.rfind("damaged: cut short where another file starts", 0), 0u) << row.name;
                }
                EXPECT_NE(row.status.rfind("ok", 0), 0u) << row.name;
                // Only the row at the index-last film's first piece, and only if damaged, must
                // name the missing index.
                if (row.offset == index_last_film_at && row.status.rfind("damaged: ", 0) == 0) {
                    EXPECT_NE(row.status.find("its index was not found where its media data ends"), std::string::npos)
                        << row.status;
                }
                continue;
            }
            ++exact;
            const bool pieces = original->second.piece_count() > 1;
            in_pieces += pieces;
            // A cut file's status names its piece count and pieces in report form, e.g. "ok;
            // rebuilt from 2 pieces: 561152+65536, 851968+176128".
            EXPECT_EQ(row.status, pieces ? "ok; rebuilt from " + std::to_string(original->second.piece_count()) +
                                               " pieces: " + report_pieces(original->second.pieces)
                                         : "ok")
                << original->second.name;
        }
        // Rebuilding must match every card file; as found, only the ones never cut.
        EXPECT_EQ(exact, rebuild ? truth.size() : truth.size() - fragmented);
        EXPECT_EQ(in_pieces, rebuild ? fragmented : 0u);
        // Films are counted apart from photos: with 6 cut files of which 2 are films, it reads
        // "Rebuilt 4 of 4 photos cut in pieces" then "Rebuilt 2 of 2 films", and it must appear
        // only when rebuilding.
        const std::string said = "Rebuilt " + std::to_string(fragmented - films.size()) + " of " +
                                 std::to_string(fragmented - films.size()) + " photos cut in pieces\nRebuilt " +
                                 std::to_string(films.size()) + " of " + std::to_string(films.size()) + " films";
        EXPECT_EQ(run.out.find(said) != std::string::npos, rebuild) << run.out;
    }

    // The films' last pieces lost (zeros on the card): each is kept up to
    // where the next file starts, damaged, where its declared length would
    // have held other files' bytes.
    for (const std::string& film : films) {
        // Films were asserted to have at least two pieces, so the last ',' exists; for "a+b,c+d"
        // the start is c and the length d.
        const std::string pieces = truth.at(sha256_file_hex(film)).pieces;
        const size_t last = pieces.rfind(',');
        const size_t plus = pieces.find('+', last + 1);
        const uint64_t at = std::stoull(pieces.substr(last + 1, plus - last - 1));
        const uint64_t length = std::stoull(pieces.substr(plus + 1));
        // Opened for reading and writing so the zeros overwrite the piece in place instead of
        // truncating the card.
        std::fstream(card, std::ios::in | std::ios::out | std::ios::binary).seekp(std::streamoff(at)).write(
            std::string(length, '\0').data(), std::streamsize(length));
    }
    const std::string out = folder / "out-rest-lost";
    const program_result run =
        run_program({carve_program, "--category", "photo", "--category", "media", "--sector-names", card, out});
    // Exit 1: the films are now damaged.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    for (const std::string& film : films) {
        const card_photo& original = truth.at(sha256_file_hex(film));
        // stoull again takes the first piece's offset; the film's row is found by it.
        const uint64_t first = std::stoull(original.pieces);
        const std::string film_bytes = file_text(film);
        bool kept = false;
        for (const report_row& row : read_report(out + "/report.tsv")) {
            if (row.offset != first)
                continue;
            kept = true;
            EXPECT_EQ(row.status.rfind("damaged: ", 0), 0u) << original.name << ": " << row.status;
            const std::string copy = file_text(out + "/" + row.folder + "/" + row.name);
            EXPECT_GT(copy.size(), 0u) << original.name;
            // Kept at most up to its first piece's end, where the next file starts.
            EXPECT_LE(copy.size(), first_piece(original).length) << original.name;
            // The copy must be a prefix of the film, not another file's bytes.
            EXPECT_EQ(copy, film_bytes.substr(0, copy.size())) << original.name << ": not the film's own bytes";
        }
        EXPECT_TRUE(kept) << original.name << " is not among the copies";
    }
}

} // namespace
