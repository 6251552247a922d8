// The engine's state for one run, and the process-wide table of file types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/carve.h"
#include "engine/pattern.h"

struct device_node;

// Option bits of carve_state::mode.
enum : uint64_t {
    mode_verbose = 0x02,        // -v
    mode_quiet = 0x04,          // -Q: no progress lines, no per-chunk callback
    mode_indirect = 0x08,       // -d: look for UNIX indirect blocks inside files
    mode_quick = 0x10,          // -q: headers only at block-size boundaries
    mode_write_all = 0x20,      // -a: report every header hit
    mode_audit_only = 0x40,     // -w: accepted, no effect
    mode_m = 0x80,              // -m: accepted, no effect
};

inline constexpr uint64_t mib = 1048576;
inline constexpr int max_types = 50;
inline constexpr int max_markers = 5;

// One selected file type: what to look for and where its finds go.
struct type_entry {
    std::string name;  // extension of the finds; some extractors change it before reporting
    int32_t id = 0;    // selects the extractor
    uint64_t max_size = 0;  // largest file, and the length of the second-chance read
    search_pattern header;
    std::vector<search_pattern> alt_headers;  // further headers some types also start with; none for most
    // How far into the file the header lies: quick mode compares it that far
    // past each block boundary, and the second-chance read starts that far
    // before the hit (a QuickTime atom type follows its 4-byte size).
    uint64_t header_offset = 0;
    search_pattern footer;
    search_pattern markers[max_markers];
    int32_t marker_count = 0;
    bool case_sensitive = true;
    bool reported = false;  // a find was reported since the last header-search step
    device_node* folder = nullptr;  // the type folder under the source
};

// A find held back while the loop looks whether another file starts inside
// it (see file_starts.h).
struct held_find {
    std::string name;
    uint64_t length = 0;
    uint64_t offset = 0;
};

// Bytes [from, to) on the source that a find declares its own parts.
struct own_part {
    uint64_t from = 0;
    uint64_t to = 0;
};

struct carve_state {
    uint64_t mode = 0;
    std::string config_path;
    std::string input_path;
    bool has_input = false;
    std::string output_dir;
    std::string start_time;
    std::string command_line;
    int32_t type_count = 0;
    int32_t chunk_size = 4;  // MiB
    int32_t files_found = 0;
    int32_t block_size = 512;
    uint64_t area_length = 0;
    uint64_t start_offset = 0;
    int32_t skip_count = 0;
    int32_t time_stamp = 0;
    device_node* source = nullptr;
    scan_callback callback = nullptr;
    void* context = nullptr;
    const char* last_miss = nullptr;  // why the last hit was not taken, for tests and diagnostics

    // While `holding`, report_find keeps finds in `held` instead of reporting
    // them, and extractors note in `own_parts` where a part of the file
    // itself (a picture's thumbnail, a stream's own packs) may look like
    // another file's start. While `probing`, a find only sets `accepted`.
    bool holding = false;
    std::vector<held_find> held;
    std::vector<own_part> own_parts;
    bool probing = false;
    bool accepted = false;

    uint64_t end() const { return start_offset + area_length; }
    // Calls the callback with (end, position, found).
    int32_t notify(uint64_t position, found_file* found) const
    {
        uint64_t last = end();
        return callback(static_cast<uint32_t>(last), static_cast<uint32_t>(last >> 32),
                        static_cast<uint32_t>(position), static_cast<uint32_t>(position >> 32), found, context);
    }
};

// The type table is process-wide, like the engine it was built for: one scan
// at a time per process. Entries [0, state.type_count) are in use.
extern type_entry g_types[max_types];

// Adds the entries for `name`; 0 for a name outside the list, 1 otherwise.
int32_t select_type(const char* name, carve_state& state);
int add_type(carve_state& state, int32_t id, const char* name, const uint8_t* header, const uint8_t* footer,
             int header_length, int footer_length, uint64_t max_size, bool case_sensitive);
void add_marker(int index, int length, const uint8_t* bytes);
// True when the run selected the entry that reports only files of `kind`
// (doc, xls, ppt; sxw, sxc, sxi): the entries that report every compound
// file or ZIP archive then leave such a file to it, so it is reported once.
bool kind_has_own_entry(const carve_state& state, std::string_view kind);

// The search over the source (input reading and the chunk loop).
void process_input(carve_state& state);

// The engine's messages name the program with this fixed text.
inline constexpr const char* engine_progname = "__progname";
// The absolute form of a path, which need not exist; empty when too long.
std::string absolute_path(const char* path);

// Type ids.
enum type_id : int32_t {
    id_jpg = 0, id_gif = 1, id_bmp = 2, id_mpg = 3, id_pdf = 4, id_doc = 5, id_avi = 6, id_wmv = 7,
    id_htm = 8, id_zip = 9, id_mov = 10, id_xls = 11, id_ppt = 12, id_wpd = 13, id_cpp = 14,
    id_ole = 15, id_gz = 16, id_rif = 17, id_wav = 18, id_pnot = 19, id_sxw = 20, id_sxc = 21,
    id_sxi = 22, id_png = 24, id_rar = 25, id_exe = 26, id_elf = 27, id_reg = 28,
};
