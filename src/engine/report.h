// What the loop does with an extractor's find: name it, hold it, hang it in
// its folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/extract.h"
#include "engine/scan_state.h"

// A find the loop took, on the source.
struct taken_find {
    std::string name;  // "<block>.<kind>": the block it starts in and its kind
    uint64_t offset = 0;
    uint64_t length = 0;
    bool cut = false;
    std::string_view kind;  // its extension: its folder, where its row has a folder per kind
};

// The find in `result` as the entry reports it, or none: no find, or one of
// a kind the entry leaves to another (see file_format::own_kind_only).
std::optional<taken_find> take_find(const scan_state& state, const type_entry& entry, const extract_call& call,
                                    const extract_result& result);

// Whether the entry reports the find in `result`, as take_find would.
bool takes_find(const scan_state& state, const type_entry& entry, const extract_result& result);

// The find `length` bytes from `offset`, named by the entry (every header
// hit reported, whatever it is).
taken_find hit_find(const scan_state& state, const type_entry& entry, uint64_t offset, uint64_t length);

// Hangs the find in the entry's folder and tells the listener.
void publish_find(scan_state& state, const type_entry& entry, const taken_find& find);
