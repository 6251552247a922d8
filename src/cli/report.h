// What norvane-carve leaves in OUTDIR beside the copies: report.tsv, a line
// per find, and unreadable.tsv, a line per range of SOURCE that could not be
// read. Both are replaced whole or not at all, so that a full drive or a
// signal never leaves a report cut short.
#pragma once

#include <string>
#include <vector>

#include "engine/device_node.h"
#include "inspect/find_details.h"

struct report_row {
    found_file* found = nullptr;
    std::string folder;  // the type folder the copy went into, or would go into
    std::string name;    // the name the copy got, or would get
    std::string status;  // "pending", "ok", "damaged: ...", or why it was not copied
    std::string date;    // date taken or made, "2019-12-20 17:08:32"; empty when the find says none
    std::string camera;  // "Canon EOS 5D"; empty when the find says none
    const find_details* details = nullptr;  // what was read of the find; none when nothing was
};

// report.tsv: "# folder, name, offset, length, status, date taken, camera",
// then a line per row.
std::string report_text(const std::vector<report_row>& rows);
// unreadable.tsv: "# start, length", then a line per range, in bytes.
std::string unreadable_ranges_text(const std::vector<unreadable_range>& ranges);

// Writes `text` to `path` whole or not at all: into a new file beside it,
// flushed to the drive, then renamed over it. What was at `path` stays when
// this fails (false, errno set); a symbolic link at `path` is replaced, never
// followed. The file belongs to the invoking user of a root run.
bool replace_file(const std::string& path, const std::string& text);
