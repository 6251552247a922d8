// What the loop does with an extractor's find: name it, hold it, hang it in
// its folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/extract.h"
#include "engine/scan_state.h"


// The find in `result` as the entry reports it, or none: no find, or one of
// a kind the entry leaves to another (see file_format::own_kind_only).
std::optional<taken_find> take_find(const scan_state& state, const type_entry& entry, const extract_call& call,
                                    const extract_result& result);

// Whether the entry reports the find in `result`, as take_find would.
bool takes_find(const scan_state& state, const type_entry& entry, const extract_result& result);

// The find `length` bytes from `offset`, named by the entry (every header
// hit reported, whatever it is).
taken_find hit_find(const scan_state& state, const type_entry& entry, uint64_t offset, uint64_t length);

// Hangs the find in the entry's folder and tells the listener. In quick
// mode a find whose length its structure does not vouch for to its end is
// kept back until the search has passed it: a find that starts inside it, past
// what it vouches for, cuts it there, as does one taken before it in the
// chunk. Such a find's copy then counts as damaged.
void publish_find(scan_state& state, const type_entry& entry, const taken_find& find);

// Hangs the finds kept back that end before source offset `searched` (every
// type's pass has gone past them); all of them for UINT64_MAX.
void release_pending_finds(scan_state& state, uint64_t searched);
