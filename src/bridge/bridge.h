// The device access and engine bridge: the sources the user can scan, the
// scan itself, and copying a find out of its source.
//
// Plain functions, shared by the recovery controller, the command-line front
// end and the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/device_node.h"
#include "engine/scan.h"

// The progress callback of a scan or a copy, on its thread: the end
// of the area and the position reached (or, with `found`, the find's
// offset), both as 32-bit halves. Returning scan_stop asks to stop; not
// returning holds the work still.
using scan_callback = int32_t (*)(uint32_t end_low, uint32_t end_high, uint32_t position_low,
                                  uint32_t position_high, found_file* found, void* context);
inline constexpr int32_t scan_stop = -2;

// The machine's drives with their partitions and mounted volumes, under a
// root named "root"; none when the system's disk list cannot be read. Every
// drive's last child is its whole surface (whole_disk = 1, named
// whole_disk_name): the only child of a drive without partitions.
device_node* enumerate_devices();
inline constexpr const char* whole_disk_name = "Whole disk";
// Adds a disk-image file under `parent` (an outer node with one inner node,
// which plays the part of a partition). Always returns the outer node, also
// for a file that cannot be opened (it then has no handles).
device_node* open_image(device_node* parent, const char* path);
void free_device_tree(device_node* root);
// A stand-in for `source` that one scan owns: the same area and texts, no
// parent, and read handles of its own on the same file, so that the source
// tree can be freed (and its handles closed) while the scan still reads.
// The scan's type folders and finds hang below it. Free with scan_node_free.
device_node* scan_node_new(const device_node* source);
void scan_node_free(device_node* node);
// Frees every type folder and found file below `source`.
void clear_found_files(device_node* source);

// The engine's names of the formats a scan of the categories in `mask`
// looks for, "jpg,png,gif,bmp" and so on (0: every category).
std::string types_for_categories(int32_t mask);
// Runs the engine over `partition` for the categories in `mask`
// (category_photo, category_media and category_document of engine/scan.h,
// or'ed; 0 means every category, "All"). Returns 0, or -1 when the engine
// refused the scan.
int32_t scan_partition(device_node* partition, int32_t mask, scan_callback callback,
                       void* context);
// Runs the engine over `partition` for a list of the engine's format names
// ("jpg,pdf"); an empty list, or "all", selects every category. Returns -1
// without scanning when the list holds a name the engine does not know.
//
// `from` goes on with a scan that got that far into the area: a position
// the callback was told without a find, a chunk boundary with every find
// before it reported. The finds from there on are those a whole scan makes
// there. Returns -1 without scanning when `from` is no chunk boundary.
int32_t scan_partition_types(device_node* partition, const std::string& types, scan_callback callback,
                             void* context, uint64_t from = 0);
// The first name of `types` the engine does not know; empty when all are known.
std::string unknown_type_name(const std::string& types);

// What became of one find's copy.
enum class copy_outcome {
    copied,         // written whole; damaged() says whether it is worth less than the file was
    source_failed,  // not written: the source could not be read, ended early or went away
    output_failed,  // not written: the copy could not be made or written
    output_full,    // not written: the output drive is full (ENOSPC, EDQUOT); no later copy can succeed
    cancelled,      // not written: the stop check asked for it
    skipped,        // not written: it crosses a copy this recovery made of the same source (see copy_finds)
};

struct copy_result {
    copy_outcome outcome = copy_outcome::output_failed;
    std::string path;         // copied: where it went, the path asked for or the free variant of it
    uint64_t unreadable = 0;  // copied: bytes the source could not give, written as zeros
    bool cut = false;         // copied: cut short where another file starts; its own end was not found
    // copied: bytes of the find that lie past the source's end, so not in the
    // copy: it is cut short by the end of the source (an image or a card that
    // ends inside the file).
    uint64_t past_end = 0;
    uint64_t written = 0;     // copied: the bytes in the copy
    std::string reason;       // not copied: why (UTF-8, English)

    bool copied() const { return outcome == copy_outcome::copied; }
    // Worth having, but the user must be told which ones they are.
    bool damaged() const { return copied() && (unreadable > 0 || cut || past_end > 0); }
};

// What is wrong with a damaged copy, in English, each reason once and
// "; " between them: "4096 bytes could not be read (zeros in their place)",
// "cut short where another file starts (its end was not found)", "cut short
// by the end of the source (1024 of 4096 bytes copied)". Empty for a whole
// copy. Every front end says it in these words.
std::string damage_text(const copy_result& result);

// Asked before every write of a copy with the bytes of the find that write
// brings it to and the find's length: true stops the copy. May be empty.
using copy_stop_check = std::function<bool(uint64_t done, uint64_t length)>;

// Copies the bytes of `found` from `source` into the folder and under the
// name that `path` (UTF-8) gives, in whole aligned sectors. Sectors that
// cannot be read are written as zeros and counted; a find of which not one
// byte can be read is no copy.
//
// Nothing is ever overwritten: the copy is written under a temporary name in
// that folder and, once whole, takes the name or, when that is taken (by a
// file, a folder or a link), the first free variant of it: "12345 (2).jpg".
// The folder itself is not followed when it is a symbolic link. A copy that
// fails or is cancelled leaves no file. Safe to run on two threads at once.
copy_result copy_find(const found_file& found, const std::string& path, read_handle source,
                      const copy_stop_check& stop = {});
// The same copy into memory: `buffer` holds found.length bytes. Nothing is
// written anywhere; a preview of a find on the system disk must not write
// over the deleted files it shows.
copy_result read_find(const found_file& found, uint8_t* buffer, read_handle source, const copy_stop_check& stop = {});

// The folder `name` inside `output_folder` for a recovery's type folder,
// made when missing. A folder of that name from an earlier recovery is used
// again; a file or a symbolic link in the way is left alone and the first
// free variant ("jpg (2)") is used instead.
struct type_folder {
    std::string path;                                    // empty when there is none
    bool made = false;                                   // made now, not one of an earlier recovery
    copy_outcome failure = copy_outcome::output_failed;  // output_failed or output_full, without a path
    std::string reason;                                  // without a path
};
type_folder make_type_folder(const std::string& output_folder, const std::string& name);

// One find of a recovery, and the type folder (a name inside the output
// folder) it goes into.
struct copy_order {
    found_file* found = nullptr;  // copied from its scanned source's copy handle
    std::string folder;
    std::string name;  // the copy's name ("2019-12-20 17.08.32.jpg"); empty: the find's own
};

// The recovery's copy loop, shared by every front end: each find into
// output_folder/folder/its name, in order, with a result for each. Type
// folders are made as the first find for them comes. What is made belongs
// to the person who asked for it when the program runs through sudo.
//
// `stop` is asked before every find and every write; once it says stop,
// the copy in hand is removed and the finds after it are cancelled without
// being tried. A full output drive ends the loop in the same way: the finds
// after it are output_full without being tried. `starting`, when given, is
// told the index of each find before it is tried, and may still name that
// find's copy (`orders` being the caller's own).
//
// The output stays bounded by the source: finds of one source nest (a
// thumbnail in its photo, a member in its archive) or lie apart. A find
// that crosses the edge of one copied before it is skipped, with the reason
// naming that copy, as is one whose bytes are in three copies already.
std::vector<copy_result> copy_finds(const std::vector<copy_order>& orders, const std::string& output_folder,
                                    const copy_stop_check& stop = {},
                                    const std::function<void(size_t index)>& starting = {});

// How a scan ended, for the sentence that closes it.
enum class scan_ending { finished, stopped };
// Gives an English text with a singular and a plural form in the reader's
// language, the form chosen by `count`. None keeps the English.
using plural_translator = std::function<std::string(const char* one, const char* many, uint64_t count)>;
// What the end of a scan says about the sectors it could not read:
// "Scan finished; 128 sectors (64.0 KB) could not be read." or "Scan
// stopped; ...", or empty when it read them all. Every front end closes a
// scan with it; the window hands in its catalogues.
std::string unreadable_sentence(const std::vector<unreadable_range>& unreadable, scan_ending ending,
                                const plural_translator& translate = {});

// Where an output folder lies, seen from the source being rescued.
enum class folder_place {
    elsewhere,        // on another drive, in memory, or on a network
    on_source_drive,  // writing there could overwrite what is being rescued
    unknown,          // cannot be told, so it must be taken to be on the source
};
struct output_folder_check {
    folder_place place = folder_place::unknown;
    std::string reason;  // why it cannot be told (UTF-8, English), for unknown
};
// Checks `folder` (or, when it does not exist yet, its nearest existing
// parent) against the drive that holds `source` (any partition of it),
// through device mapping, loop devices, overlays and multi-device file
// systems. For an image-file source, a folder inside a file system that lives
// in that very file counts as on it.
output_folder_check check_output_folder(const std::string& folder, const device_node* source);

// Why `source` holds nothing to search: "the source is empty", "the source is
// smaller than one sector (N bytes)", or empty when it holds a sector or
// more. Every front end refuses such a source as one that cannot be read.
std::string nothing_to_search_text(const device_node& source);

// The size text of a source: "1023.0 Byte", "1.0 KB", "1.0 MB", "1.0 GB".
std::string format_size_text(uint64_t bytes);
