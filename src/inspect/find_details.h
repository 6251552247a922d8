// What a find is, as its own bytes tell: when it was taken or made, and by
// which camera.
//
//   photo (JPEG's Exif, a TIFF-based file): DateTimeOriginal, else
//       CreateDate (DateTimeDigitized), else ModifyDate (DateTime); Make and
//       Model
//   video (QuickTime, MP4 and their kin): the movie header's creation time
//   PDF: the document information's /CreationDate
//   compound document (doc, xls, ppt): the summary information's creation
//       time
//
// The kind is told by the find's first bytes, not by the folder it was put
// in. Every field is checked against the bytes there are, and the reading is
// bounded, also on hostile bytes: at most `details_read_limit` bytes of a
// find are read, in a bounded number of reads, whatever its length.
//
// Times that carry their zone (a movie's, a PDF's with one, a compound
// file's) are given in this machine's local time, as the person would have
// read a clock; Exif dates carry none and are given as the camera wrote them.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "inspect/find_content.h"

inline constexpr uint64_t details_read_limit = 1u << 20;

// A date and time of day, as a calendar shows it (no zone).
struct calendar_time {
    int year = 0;
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59 (a leap second is given as 59)

    // "2019-12-20 17:08:32"
    std::string text() const;
    // "2019-12-20 17.08.32": the same, fit for a file name on any file system.
    std::string file_name_text() const;
    // The moment this local time names on this machine (its zone rules).
    std::time_t local_moment() const;

    // A plausible date: year 1900..9999, a real day of a real month, a time
    // of day.
    bool valid() const;
    auto operator<=>(const calendar_time&) const = default;
};

// A moment in UTC, as local time on this machine.
calendar_time local_calendar(std::time_t moment);

enum class find_kind { other, photo, video, pdf, compound };

struct find_details {
    find_kind kind = find_kind::other;
    std::optional<calendar_time> date;  // when it was taken or made; none when the file does not say
    std::string camera;                 // "Canon EOS 5D"; empty when the file does not say
};

// Reads the details of the find whose bytes `bytes` gives.
find_details read_find_details(find_content& bytes);

// "Canon" and "Canon EOS 5D" -> "Canon EOS 5D"; "Nimbus" and "N-20" ->
// "Nimbus N-20". Both are trimmed of spaces and NULs first.
std::string camera_text(std::string make, std::string model);
