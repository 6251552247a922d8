// The carving engine's entry: one call searches one source for the file
// formats asked for and hangs every find under a folder of its type below the
// source. A scan keeps all its state to itself, so scans of different sources
// may run at once on different threads. The engine never opens a file by
// name, never writes one and prints nothing: progress and finds reach the
// caller through the listener, failures through the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/read_handle.h"
#include "platform/sector_salvage.h"

struct device_node;
struct found_file;

// The categories a format belongs to (bits). A format of none of them is
// looked for only when asked for by name.
enum scan_category : uint32_t {
    category_photo = 0x01,
    category_media = 0x02,
    category_document = 0x04,
    // Archives, compound files and programs of any kind: only a scan of
    // every category looks for them.
    category_other = 0x08,
};
inline constexpr uint32_t every_category = category_photo | category_media | category_document | category_other;

// The bytes to search and where the finds go.
struct scan_source {
    read_handle handle = no_handle;  // read with positional reads only
    uint64_t start = 0;              // the area's first byte on the handle (a partition's offset on its drive)
    uint64_t length = 0;
    device_node* tree = nullptr;  // the type folders hang below it, each find in its folder
};

// The area and tree of a source node: its scan handle, offset and size.
scan_source source_of(device_node& node);

struct scan_options {
    // Formats by name ("jpg", "office", ...; "all" is every category), in the
    // order their folders come. When empty, `categories` chooses.
    std::vector<std::string> types;
    uint32_t categories = every_category;
    bool quick = true;            // headers only at block boundaries
    uint32_t block_size = 512;    // bytes; find names count in these blocks
    uint32_t chunk_mib = 4;       // the size of the chunks read at a time
    uint64_t skip_blocks = 0;     // leave the area's first blocks out
    bool indirect_blocks = false;  // look for UNIX indirect blocks inside files
    bool every_header = false;     // report every header hit, valid or not
};

// What the listener hears: the end of the searched area and the position
// reached, with `found` set when a find was just hung in its folder.
struct scan_update {
    uint64_t end = 0;
    uint64_t position = 0;
    found_file* found = nullptr;
};

enum class scan_reply { go_on, stop };
// Called on the scanning thread, often (before every header hit it takes).
// Not returning holds the scan still.
using scan_listener = scan_reply (*)(const scan_update& update, void* context);

enum class scan_status {
    finished,       // the area was searched to its end, or as far as the source lasted
    stopped,        // the listener asked to stop
    bad_options,    // nothing was searched: `message` says what was wrong
    cannot_read,    // nothing was searched: `error` says why
};

struct scan_result {
    scan_status status = scan_status::finished;
    std::string message;
    int error = 0;  // an errno, for cannot_read
    uint64_t files_found = 0;
    // What could not be read, in order, and the errno with which the source
    // went away (0: it stayed).
    std::vector<unreadable_range> unreadable;
    int lost_error = 0;
};

scan_result scan(const scan_source& source, const scan_options& options, scan_listener listener, void* context);

// True when `name` is a format name `scan_options::types` takes.
bool is_format_name(std::string_view name);
