// A formatted camera card whose larger photos a camera wrote in pieces
// around others: norvane-carve brings every photo back byte-exact, says
// which were rebuilt and from where, and with --no-rebuild leaves them as
// found (their first piece, damaged).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/sha256.h"
#include "support/system_tools.h"

namespace {

const std::string carve_program = std::string(NORVANE_BIN_DIR) + "/norvane-carve";

struct photo {
    std::string name;
    std::string pieces;  // "offset+length,…" on the card
};

// The card's photos by their bytes' sha256.
std::map<std::string, photo> read_truth(const std::string& path)
{
    std::map<std::string, photo> photos;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, length, sum, pieces;
        std::getline(fields, name, '\t');
        std::getline(fields, length, '\t');
        std::getline(fields, sum, '\t');
        std::getline(fields, pieces, '\t');
        photos[sum] = {name, pieces};
    }
    return photos;
}

// The report's status by copy name.
std::map<std::string, std::string> statuses(const std::string& report)
{
    std::map<std::string, std::string> by_name;
    std::ifstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (fields.size() >= 5)
            by_name[fields[1]] = fields[4];
    }
    return by_name;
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
    temp_folder folder;
    const std::string card = folder / "card.img";
    const program_result made = run_shell(std::string(NORVANE_SOURCE_DIR) + "/tests/make_camera_card.sh " +
                                          shell_quote(card) + " " + shell_quote(folder / "truth.tsv"));
    ASSERT_EQ(made.status, 0) << made.err;
    const std::map<std::string, photo> truth = read_truth(folder / "truth.tsv");

    for (bool rebuild : {true, false}) {
        const std::string out = folder / (rebuild ? "out" : "out-as-found");
        std::vector<std::string> words = {carve_program, "--category", "photo", "--sector-names"};
        if (!rebuild)
            words.push_back("--no-rebuild");
        words.insert(words.end(), {card, out});
        const program_result run = run_program(words);
        EXPECT_EQ(run.status, rebuild ? 0 : 1) << run.out << run.err;
        const std::map<std::string, std::string> status = statuses(out + "/report.tsv");

        size_t exact = 0, in_pieces = 0;
        for (const auto& entry : std::filesystem::directory_iterator(out + "/jpg")) {
            const std::string name = entry.path().filename();
            auto original = truth.find(sha256_file_hex(entry.path()));
            if (original == truth.end()) {
                EXPECT_FALSE(rebuild) << name << " is none of the card's photos: " << status.at(name);
                EXPECT_EQ(status.at(name).rfind("damaged: cut short where another file starts", 0), 0u) << name;
                continue;
            }
            ++exact;
            const bool pieces = original->second.pieces.find(',') != std::string::npos;
            in_pieces += pieces;
            EXPECT_EQ(status.at(name), pieces ? "ok; rebuilt from " +
                                                    std::to_string(1 + std::count(original->second.pieces.begin(),
                                                                                  original->second.pieces.end(), ',')) +
                                                    " pieces: " + report_pieces(original->second.pieces)
                                              : "ok")
                << original->second.name;
        }
        size_t fragmented = 0;
        for (const auto& [sum, original] : truth)
            fragmented += original.pieces.find(',') != std::string::npos;
        ASSERT_GE(fragmented, 3u) << "the card should hold photos cut in pieces";
        EXPECT_EQ(exact, rebuild ? truth.size() : truth.size() - fragmented);
        EXPECT_EQ(in_pieces, rebuild ? fragmented : 0u);
        const std::string said = "Rebuilt " + std::to_string(fragmented) + " of " + std::to_string(fragmented) +
                                 " photos cut in pieces";
        EXPECT_EQ(run.out.find(said) != std::string::npos, rebuild) << run.out;
    }
}

} // namespace
