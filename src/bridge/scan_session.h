// A scan kept in a file: which source it read (and how to tell that source
// again), the scan's settings, how far it got, and every find. Reopened, it
// gives the finds back without scanning; a source that is absent or changed
// is told apart so that its finds are not copied from the wrong bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/device_node.h"

// What tells a source again: its place and size, the drive's model and
// serial where it has them, and a hash of its first sectors and of sectors
// spread over it.
struct source_fingerprint {
    std::string path;    // the device or image file it was read through
    uint64_t start = 0;  // the area's first byte on it
    uint64_t size = 0;
    std::string model;   // empty where the drive tells none (and for image files)
    std::string serial;
    // A hash of each sample (hexadecimal, "-" for one that could not be
    // read), apart by spaces; empty when nothing could be read.
    std::string sample_hash;
};

struct session_find {
    std::string folder;  // the type folder: "jpg"
    std::string name;    // "12345.jpg"
    uint64_t offset = 0;
    uint64_t length = 0;
    bool cut = false;      // ends where another file starts
    std::string date;      // date taken, where known
    // A photo joined again from its pieces after the scan, in order (the
    // first at `offset`, `length` their sum); empty for a file in one piece.
    std::vector<found_piece> pieces = {};
    bool operator==(const session_find& other) const
    {
        const auto same = [](const found_piece& a, const found_piece& b) {
            return a.offset == b.offset && a.length == b.length;
        };
        return folder == other.folder && name == other.name && offset == other.offset && length == other.length &&
               cut == other.cut && date == other.date &&
               std::equal(pieces.begin(), pieces.end(), other.pieces.begin(), other.pieces.end(), same);
    }
};

struct scan_session {
    source_fingerprint source;
    std::string types;     // the engine's type list the scan looked for
    // Bytes of the area the scan went through. Unfinished, a chunk boundary:
    // every find before it is in `finds`, none after it, so a scan that goes
    // on from there ends with the finds of one that never stopped.
    uint64_t reached = 0;
    bool finished = false;
    std::vector<session_find> finds;
    std::vector<unreadable_range> unreadable;  // what the scan could not read, in order
};

// Reads the fingerprint of `source` (a few sectors), within a few seconds
// even on a drive that fails or hangs: samples not read by then count as
// unreadable.
source_fingerprint fingerprint_of(const device_node* source);
// Where the samples lie, from the area's start, on a source of `size` bytes.
std::vector<uint64_t> fingerprint_places(uint64_t size);
// Empty when `now` is the source `saved` was taken of, unchanged; else why
// not (UTF-8, English).
std::string source_difference(const source_fingerprint& saved, const source_fingerprint& now);

// How many of a type folder's files count, by folder.
using folder_counts = std::map<const device_node*, size_t>;

// The finds a scan hung below `source` (its type folders after `after`, or
// all of them when `after` is null). A scan that went on from a saved one
// gives that one's `earlier` finds first in each type folder; with `counts`,
// only each folder's first so many files are taken (none of a folder it
// does not name).
std::vector<session_find> finds_below(const device_node* source, const device_node* after = nullptr,
                                      const std::vector<session_find>* earlier = nullptr,
                                      const folder_counts* counts = nullptr);
// Hangs `finds` below `source` as type folders with their found files, as a
// scan would.
void restore_finds(device_node* source, const std::vector<session_find>& finds);
// Puts `earlier` (a saved scan's finds) in front of the files of the type
// folders after `after` that a scan going on from it made, each in the
// folder of its name (made at the end when there is none). Only once the
// scan has ended: it changes lists that are otherwise only appended to.
void prepend_finds(device_node* source, const device_node* after, const std::vector<session_find>& earlier);

// Appends `range` to ranges in order, joined to the last one where they meet
// (a scan that went on from a saved one: where the two runs meet).
void append_range(std::vector<unreadable_range>& ranges, const unreadable_range& range);

// Writes the file whole (a temporary file, synced, renamed over the old
// one) and gives it to the invoking user. False with `error` set.
bool write_session(const std::string& path, const scan_session& session, std::string* error);
// The same in two steps, so that a running scan can hand the writing (and
// the wait for the disk) to another thread.
std::string session_text(const scan_session& session);
bool write_session_text(const std::string& path, const std::string& text, std::string* error);
// Reads one back; false with `error` naming the line when it is not one,
// or saying that it was cut short.
bool read_session(const std::string& path, scan_session* session, std::string* error);
// Reads only the lines before the finds: the source, settings and how far
// the scan got, without finds or unreadable ranges, and how many finds the
// file holds. What a list of saved scans shows, at once however many finds
// there are.
bool read_session_header(const std::string& path, scan_session* session, uint64_t* finds, std::string* error);
