/*
 * Splits tab-separated files into fields per line and maps them by column position onto report
 * rows and camera-card photos, reading missing columns as empty text or zero.
 */
#include "support/report_tsv.h"

#include <algorithm>
#include <fstream>
#include <sstream>

std::vector<std::vector<std::string>> read_tsv(const std::string& path)
{
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        // getline gives no field after a final tab, which is why the next check adds it.
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        // Example: "a\tb\t" yields "a" and "b" from getline, then "" here, three fields in all.
        if (line.back() == '\t')
            fields.emplace_back();
        lines.push_back(std::move(fields));
    }
    return lines;
}

namespace {

uint64_t number(const std::vector<std::string>& fields, size_t index)
{
    // An absent or empty field reads as 0; non-numeric text makes stoull throw.
    return index < fields.size() && !fields[index].empty() ? std::stoull(fields[index]) : 0;
}

std::string text(const std::vector<std::string>& fields, size_t index)
{
    return index < fields.size() ? fields[index] : std::string();
}

} // namespace

std::vector<report_row> read_report(const std::string& path)
{
    std::vector<report_row> rows;
    for (const std::vector<std::string>& fields : read_tsv(path))
        rows.push_back({text(fields, 0), text(fields, 1), number(fields, 2), number(fields, 3), text(fields, 4),
                        text(fields, 5), text(fields, 6), fields.size()});
    return rows;
}

size_t card_photo::piece_count() const
{
    // Commas plus one, so an empty piece text still counts one piece.
    return 1 + static_cast<size_t>(std::count(pieces.begin(), pieces.end(), ','));
}

std::vector<card_photo> read_card_truth(const std::string& path)
{
    std::vector<card_photo> photos;
    for (const std::vector<std::string>& fields : read_tsv(path))
        photos.push_back({text(fields, 0), number(fields, 1), text(fields, 2), text(fields, 3)});
    return photos;
}
