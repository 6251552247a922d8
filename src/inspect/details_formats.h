// The readers of each format's details, and what they share; only for the
// files of this folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/find_details.h"

// Reads of one find for its details, counted against details_read_limit
// and a number of reads, so that a chain of offsets that loops or points
// everywhere costs a bounded amount.
class budget_reader {
public:
    explicit budget_reader(find_content& bytes) : bytes_(bytes) {}
    uint64_t length() const { return bytes_.length(); }
    // Exactly `count` bytes from `offset`, or false (past the find's end,
    // unreadable, or over the budget).
    bool read(uint64_t offset, size_t count, std::vector<uint8_t>* into);
    // Up to `count` bytes from `offset` (fewer at the end or the budget's end).
    std::vector<uint8_t> read_some(uint64_t offset, size_t count);

private:
    find_content& bytes_;
    uint64_t bytes_left_ = details_read_limit;
    int reads_left_ = 4096;
};

// Exif or TIFF metadata: a TIFF header and its IFDs at `tiff` in `bytes`.
// Fills `date` and `camera` from what the IFDs hold.
void read_tiff_details(const std::vector<uint8_t>& bytes, size_t tiff, find_details* details);

void read_jpeg_details(budget_reader& reader, find_details* details);
void read_png_details(budget_reader& reader, find_details* details);
void read_movie_details(budget_reader& reader, find_details* details);
void read_pdf_details(budget_reader& reader, find_details* details);
void read_compound_details(budget_reader& reader, find_details* details);

// "2019:12:20 17:08:32" (Exif's form; '-' or '/' between the date's parts
// and 'T' before the time are taken too); none when it is no real date.
std::optional<calendar_time> parse_exif_date(std::string_view text);
// A PDF date: "D:20191220170832+01'00'", every part after the year optional.
std::optional<calendar_time> parse_pdf_date(std::string_view text);
// An XMP date: "2019-12-20T17:08:32+01:00", "Z" or no zone.
std::optional<calendar_time> parse_xmp_date(std::string_view text);
// A moment given as seconds since 1970 UTC, in local time; none when out of range.
std::optional<calendar_time> calendar_from_unix(int64_t seconds);
// A wall time at a known offset from UTC (in minutes), in local time.
std::optional<calendar_time> calendar_at_offset(const calendar_time& wall, int offset_minutes);
