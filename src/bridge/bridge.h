// The device access and engine bridge: the sources the user can scan, the
// scan itself, and copying a find out of its source.
//
// Plain functions, shared by the recovery controller, the command-line front
// end and the tests.
#pragma once

#include <cstdint>
#include <string>

#include "cdr/device_node.h"
#include "engine/carve.h"

// Category mask bits: 0 means every category ("All").
enum : int32_t {
    category_photo = 0x01,
    category_media = 0x02,
    category_document = 0x04,
};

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

// "jpg,png,gif,bmp" and so on for the set bits of `mask`; for 0 ("All") the
// types of every category and the engine's ole, zip, rar and exe.
std::string types_for_categories(int32_t mask);
// Runs the engine over `partition` for the categories in `mask`.
int32_t scan_partition(device_node* partition, int32_t mask, scan_callback callback,
                       void* context);
// Runs the engine over `partition` with a list of the engine's own type
// names ("jpg,pdf"); an empty list selects the engine's "all" set. Returns -1
// without scanning when the list holds a name the engine does not know.
int32_t scan_partition_types(device_node* partition, const std::string& types, scan_callback callback,
                             void* context);
// The first name of `types` the engine does not know; empty when all are known.
std::string unknown_type_name(const std::string& types);

// Copies the bytes of `found` from `partition_holder` into the folder and
// under the name that `path` (UTF-8) gives, in whole aligned sectors, calling
// `scan_func` before every write (-2 stops the copy). Sectors that cannot be
// read are written as zeros (see recover_last_unreadable).
//
// Nothing is ever overwritten: the copy is written under a temporary name in
// that folder and, once whole, takes the name or, when that is taken (by a
// file, a folder or a link), the first free variant of it: "12345 (2).jpg"
// (see recover_last_path). The folder itself is not followed when it is a
// symbolic link. A copy that fails or is cancelled leaves no file.
//
// Returns 1 when the whole file was written, 0 when the destination could not
// be made, a write failed, the source ended early or went away, or not one
// byte of the file could be read; recover_last_error() and
// recover_last_failure() then say why. Safe to run on two threads at once.
int32_t recover_file(found_file* found, const char* path, read_handle partition_holder,
                     scan_callback scan_func, void* extra);
// The same copy into memory: `buffer` holds found->length bytes. Nothing is
// written anywhere; a preview of a find on the system disk must not write
// over the deleted files it shows.
int32_t read_found_file(found_file* found, uint8_t* buffer, read_handle partition_holder,
                        scan_callback scan_func);
// Why the calling thread's last recover_file returned 0 (UTF-8, English).
std::string recover_last_error();
// The bytes of the calling thread's last recover_file that could not be read
// and were written as zeros: a file written with some is damaged, not lost.
uint64_t recover_last_unreadable();

// What ended the calling thread's last copy that returned 0.
enum class copy_failure {
    none,
    cancelled,    // by scan_func
    source,       // the source could not be read, ended early or went away
    output,       // the copy could not be made or written
    output_full,  // the output drive is full (ENOSPC, EDQUOT): no further copy can succeed
};
copy_failure recover_last_failure();
// Where the calling thread's last successful copy went: the path asked for,
// or the free variant of it that was used.
std::string recover_last_path();

// The folder `name` inside `output_folder` for a recovery's type folder,
// made when missing (`made` then says so). A folder of that name from an
// earlier recovery is used again; a file or a symbolic link in the way is
// left alone and the first free variant ("jpg (2)") is used instead. Returns
// its path, or empty with recover_last_error() and recover_last_failure() set.
std::string make_type_folder(const std::string& output_folder, const std::string& name, bool* made);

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

// The size text of a source: "1023.0 Byte", "1.0 KB", "1.0 MB", "1.0 GB".
std::string format_size_text(uint64_t bytes);
