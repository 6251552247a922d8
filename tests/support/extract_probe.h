// Calling one type's extractor directly on bytes in memory, the way the
// search loop calls it, and seeing what it decided: the resume position, the
// reason for a miss and the finds it reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/extract.h"
#include "support/scan_harness.h"

struct probe_options {
    bool second_chance = false;
    uint64_t position = 0;       // the chunk's offset on the source
    uint64_t spare = 128;        // readable zero bytes after the data
    bool quick = false;          // the run is in quick mode (headers at block boundaries)
};

struct probe_result {
    extract_result resume;
    std::string miss;                // the recorded reason, "" when none
    std::vector<std::string> finds;  // "folder/name offset length", as describe_finds
};

class extract_probe {
public:
    // Selects the type `name` (e.g. "jpg") into a fresh table; `entry` is the
    // index of the entry to probe among those the name adds.
    explicit extract_probe(const char* name, int entry = 0);
    ~extract_probe();
    extract_probe(const extract_probe&) = delete;
    extract_probe& operator=(const extract_probe&) = delete;

    // Runs the extractor with the hit at index `p` of `bytes` (all of them
    // data); the hit's offset in its chunk is p.
    probe_result run(const std::vector<uint8_t>& bytes, uint64_t p, probe_options options = {});
    type_entry& entry() const;

private:
    device_node root_;
    device_node* source_;
    carve_state state_;
    scan_recorder recorder_;
    int index_;
};
