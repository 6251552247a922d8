// Everything the program tells of one find besides its place: its details
// (date, camera) and, for a photo, whether it decodes whole. What the
// command line's report and the window's list both show, and what names a
// recovered file.
#pragma once

#include <optional>
#include <string>

#include "inspect/decode_check.h"
#include "inspect/find_details.h"

struct find_facts {
    find_details details;
    decode_result decode;  // state unchecked for anything but a photo, or when not asked for
};

// The details of any find; the decode check too for a photo when `decode`.
find_facts inspect_find(find_content& bytes, bool decode = true);

// The name a recovered file gets: "2019-12-20 17.08.32.jpg" from its date
// and the extension of `sector_name` ("15282.jpg"), or `sector_name` itself
// when there is no date.
std::string dated_name(const std::optional<calendar_time>& date, const std::string& sector_name);

// Sets the modification time of the file at `path` to `date` (local time);
// a symbolic link put there meanwhile is not followed. False, errno set, on
// failure.
bool set_file_time(const std::string& path, const calendar_time& date);
