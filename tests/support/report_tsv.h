// Readers of the tab-separated lists the program and the test scripts
// write: a recovery's report.tsv, a camera card's truth table.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

// Each line's fields, comment (#) and empty lines left out; a line ending
// in a tab keeps its empty last field.
std::vector<std::vector<std::string>> read_tsv(const std::string& path);

// One line of report.tsv.
struct report_row {
    std::string folder, name;
    uint64_t offset = 0, length = 0;
    std::string status, date, camera;
    size_t columns = 0;  // as many as the line had

    // Ordered by where the find is, whatever became of it.
    bool operator<(const report_row& other) const
    {
        return std::tie(folder, name, offset, length) < std::tie(other.folder, other.name, other.offset, other.length);
    }
    bool operator==(const report_row& other) const { return !(*this < other) && !(other < *this); }
};
std::vector<report_row> read_report(const std::string& path);

// One photo of the card tests/make_camera_card.sh makes.
struct card_photo {
    std::string name;
    uint64_t length = 0;
    std::string sha256;
    std::string pieces;  // "offset+length,…" on the card
    size_t piece_count() const;
};
std::vector<card_photo> read_card_truth(const std::string& path);
