// The source tree: drives, partitions, image sources and the type folders a
// scan hangs under a source, with the files found in them. The engine, the
// bridge and the recovery controller all speak in these two records.
//
// Lists are only ever appended to; whole lists are detached and freed at once.
// A scan thread appends while another thread may read records it was handed,
// so a record is complete before it is linked in and never changes afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/read_handle.h"
#include "platform/sector_salvage.h"

struct found_file;

struct device_node {
    device_node* parent = nullptr;
    device_node* prev = nullptr;
    device_node* next = nullptr;
    device_node* first_child = nullptr;
    device_node* last_child = nullptr;
    found_file* first_file = nullptr;
    found_file* last_file = nullptr;

    std::string name;         // "root", drive name, "PARTITION-n", "Label (mount)", "Whole disk", image file name, type name
    std::string letter;       // mount point of a mounted partition; image path on an image's inner node
    std::string device_path;  // "/dev/sdX" for drives and their partitions, the file for images
    uint64_t size = 0;
    uint64_t free_bytes = 0;
    uint64_t sector_size = 0;
    uint64_t start_offset = 0;  // a partition's first byte on its drive
    std::string first_date;
    std::string second_date;
    std::string detail;  // size text, or the file-system type of a mounted partition
    int32_t removable = 0;
    int32_t image = 0;
    int32_t partition_style = 0;  // 0 MBR, 1 GPT, 2 none
    int32_t partition_index = 0;
    read_handle scan_handle = no_handle;  // the engine's; only drive-level nodes own handles
    read_handle copy_handle = no_handle;  // the copy operation's, with a position of its own
    int32_t open_error = 0;  // errno of a failed open of the handles, so the user can be told why
    // What the last scan of this source could not read, in order, and the
    // errno with which the source went away during it (0: it stayed). The
    // scan thread sets both as the scan ends; read them after its end.
    std::vector<unreadable_range> unreadable;
    int32_t lost_error = 0;
    int32_t whole_disk = 0;  // 1 on the node that covers every byte of its drive
};

// Texts a find may carry besides its name. The engine sets none of them, so
// a find holds only an empty pointer: a worn disk can yield a million finds.
struct found_texts {
    std::string second_text;
    std::string third_text;
    std::string first_date;
    std::string second_date;
};

// A stretch of a source, `length` bytes from `offset`.
struct found_piece {
    uint64_t offset = 0;
    uint64_t length = 0;
    uint64_t end() const { return offset + length; }
    bool operator==(const found_piece&) const = default;
};

struct found_file {
    device_node* parent = nullptr;  // its type folder; parent->parent is the scanned source
    found_file* prev = nullptr;
    found_file* next = nullptr;
    std::string name;  // "%llu.%s": the recovered file's name
    uint64_t length = 0;
    uint64_t offset = 0;  // on the source's handles: from the drive's start for a partition
    int32_t block_size = 0;
    // The find ends where another file starts inside it: its own end was not
    // reached, so a copy of it is damaged.
    bool cut = false;
    std::shared_ptr<const found_texts> texts;  // none unless a text was given; copies share it
    // A file a camera wrote around others, joined again from its pieces of
    // the source, in order: `offset` is the first one's, `length` their sum.
    // None for a file in one piece (the engine finds only those).
    std::shared_ptr<const std::vector<found_piece>> pieces;

    // The texts, empty where none was given.
    const std::string& second_text() const { return texts ? texts->second_text : no_text(); }
    const std::string& third_text() const { return texts ? texts->third_text : no_text(); }
    const std::string& first_date() const { return texts ? texts->first_date : no_text(); }
    const std::string& second_date() const { return texts ? texts->second_date : no_text(); }

private:
    static const std::string& no_text();
};

// A new node with `name`, appended as the last child of `parent` (none: a root).
device_node* device_node_new(device_node* parent, const std::string& name);
void append_child(device_node* parent, device_node* child);
void append_found_file(device_node* folder, found_file* file);

// Frees every found file directly under `folder` and empties its list.
void free_found_files(device_node* folder);
// Frees `node`'s whole subtree (children and found files), leaving `node` with
// empty lists. Handles are not touched: their owners close them.
void free_children(device_node* node);
