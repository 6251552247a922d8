// Calling one format's extractor directly on bytes in memory, the way the
// search loop calls it, and seeing what it decided: the resume position, the
// reason for a miss, the kind it named and the finds the loop would report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/extract.h"
#include "engine/scan_state.h"
#include "support/scan_harness.h"

struct probe_options {
    bool second_chance = false;
    uint64_t position = 0;       // the chunk's offset on the source
    uint64_t spare = 128;        // readable zero bytes after the data
    bool quick = false;          // the scan is in quick mode (headers at block boundaries)
};

struct probe_result {
    std::optional<uint64_t> resume;
    std::string miss;                // the reason, "" when none
    std::string kind;                // the kind the extractor named its find, "" when it found none
    std::vector<std::string> finds;  // "folder/name offset length", as describe_finds
};

class extract_probe {
public:
    // Selects the formats `names` ("jpg", or "doc,ole": a scan's selection
    // decides which kinds a row leaves to another); `entry` is the index of
    // the one to probe.
    explicit extract_probe(const char* names, size_t entry = 0);
    ~extract_probe();
    extract_probe(const extract_probe&) = delete;
    extract_probe& operator=(const extract_probe&) = delete;

    // Runs the extractor with the hit at index `p` of `bytes` (all of them
    // data); the hit's offset in its chunk is p.
    probe_result run(const std::vector<uint8_t>& bytes, uint64_t p, probe_options options = {});
    const type_entry& entry() const;

private:
    device_node root_;
    scan_state state_;
    scan_recorder recorder_;
    size_t index_;
};
