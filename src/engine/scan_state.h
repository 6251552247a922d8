// One scan's state: the formats it selected and everything it keeps while it
// runs. Nothing in the engine outlives a scan or is shared between scans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/formats.h"
#include "engine/pattern.h"
#include "engine/scan.h"
#include "platform/sector_salvage.h"

struct device_node;

inline constexpr uint64_t mib = 1048576;
// The loop keeps a bit per selected format in 64-bit masks.
inline constexpr size_t max_types = 50;

// A selected format: its row and its patterns, ready to search.
struct type_entry {
    const file_format* format = nullptr;
    uint64_t max_size = 0;  // largest file, and the length of the second-chance read
    search_pattern header;
    std::vector<search_pattern> alt_headers;
    uint64_t header_offset = 0;
    bool case_sensitive = true;
    search_pattern footer;
    std::vector<search_pattern> markers;  // always matched byte for byte
    device_node* folder = nullptr;  // the folder of its finds under the source

    std::string_view name() const { return format->name; }
};

// Bytes [from, to) on the source that a find declares its own parts.
struct own_part {
    uint64_t from = 0;
    uint64_t to = 0;
};

// The source's bytes as an end-marker search reads them beyond the buffer
// it was given: from the chunks in memory where they hold them, else from
// the source (unreadable sectors as zeros). The loop supplies it.
class source_bytes {
public:
    virtual ~source_bytes() = default;
    // Copies up to `length` bytes from source offset `offset`; returns how
    // many, fewer where the area ends or the source fails.
    virtual uint64_t read(uint64_t offset, uint64_t length, uint8_t* into) = 0;
    // The `length` bytes at `offset` where they already lie whole in memory
    // that stays as it is until the caller's next call here; none otherwise
    // (then `read` copies them). Saves the copy of bytes the scan has read.
    virtual const uint8_t* in_memory(uint64_t /*offset*/, uint64_t /*length*/) { return nullptr; }
};

// The last search for one end marker, on the source: no match lies wholly
// inside bytes [from, to) before `match`, which ends at `to`.
struct marker_memo {
    const search_pattern* pattern = nullptr;  // the first of the rows' patterns of these bytes
    bool case_sensitive = true;
    uint64_t from = 0;
    uint64_t to = 0;
    std::optional<uint64_t> match;
};

// An archive found on the source, by its end record, and the places of
// the member headers its walk went through: a header of its own that the
// search meets later starts no walk of its own, nor a second find.
struct known_archive {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t end_record = 0;
    std::vector<uint64_t> headers;  // ascending; only the first ones of very many
};

// What end-marker searches have found on the source so far (see
// find_marker). A hit every block over a zeroed area searches the same bytes
// for the same marker from every block; with this, each byte is searched
// once for each marker.
struct marker_searches {
    source_bytes* source = nullptr;
    uint64_t source_end = 0;
    std::vector<marker_memo> memos;
    std::vector<uint8_t> scratch;  // the bytes being searched
    std::vector<known_archive> archives;  // whose ends lie ahead of the search
};

// A find the loop took, on the source.
struct taken_find {
    std::string name;  // "<block>.<kind>": the block it starts in and its kind
    uint64_t offset = 0;
    uint64_t length = 0;
    bool cut = false;
    std::string_view kind;  // its extension: its folder, where its row has a folder per kind
    uint64_t vouched = UINT64_MAX;  // bytes its structure accounts for (extract_find::vouched)
};

// A find kept back until the search has passed its end (see publish_find).
struct pending_find {
    const type_entry* entry = nullptr;
    taken_find find;
};

struct scan_state {
    bool quick = true;
    bool every_header = false;
    bool indirect_blocks = false;
    uint64_t block_size = 512;
    uint64_t chunk_bytes = 4 * mib;
    uint64_t start_offset = 0;  // the area searched, on the handle
    uint64_t area_length = 0;
    read_handle handle = no_handle;
    // Reads the source for the extractors that walk a file's structure past
    // the chunk; set while the chunks are searched.
    salvage_reader* reader = nullptr;
    device_node* tree = nullptr;
    std::vector<type_entry> types;
    scan_listener listener = nullptr;
    void* context = nullptr;
    extractor test_extractor = nullptr;  // when set, every hit goes to it instead of its format's extractor
    uint64_t files_found = 0;
    // The folders of kinds whose rows have a folder per kind, made when
    // their first find comes (most kinds a scan looks for it never finds).
    std::vector<std::pair<std::string, device_node*>> kind_folders;
    bool stop_asked = false;
    // A cache of what the source's bytes hold, filled by searches that change
    // nothing else: the loop's const probes fill it too.
    mutable marker_searches searches;
    // Finds whose length is declared past what their structure accounts
    // for, until the search passes them, and the starts of the finds taken
    // in the chunks not yet passed, which cut such a find taken after them.
    std::vector<pending_find> pending;
    std::vector<uint64_t> recent_starts;

    uint64_t end() const { return start_offset + area_length; }
    // Tells the listener the position reached (and a find); true when it
    // asks the scan to stop.
    bool notify(uint64_t position, found_file* found = nullptr)
    {
        const scan_reply reply = listener({end(), position, found}, context);
        stop_asked = stop_asked || reply == scan_reply::stop;
        return reply == scan_reply::stop;
    }
};

// Adds the rows `options` asks for, with a folder each under the state's
// tree. An empty result means success; otherwise it says what was wrong.
std::string select_types(scan_state& state, const scan_options& options);
// Adds one row's entry and its folder; false when the table is full.
bool add_type(scan_state& state, const file_format& format);
