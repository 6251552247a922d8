// The contract between the search loop and the format extractors.
//
// The loop hands each header hit to the extractor of its type. The extractor
// decides whether a file starts there and how long it is, reports a find with
// report_find, and returns where the search for this type resumes (an index in
// the same buffer, possibly past its data), or none. None asks the loop for a
// second chance: when less than the type's maximum size follows the hit, the
// loop reads that much from the source and calls the extractor again on the
// new buffer, which starts at the hit (p = 0). For a type whose header lies
// into its file (type_entry::header_offset, QuickTime's atom type after its
// size), the buffer starts that many bytes earlier and p is that offset.
//
// To add a format: write `extract_<format>(const extract_call&)` in the file of
// its family, declare it below and give its id a case in dispatch_extract.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/byte_view.h"
#include "engine/carve_state.h"

struct extract_call {
    carve_state& state;
    type_entry& entry;
    byte_view buffer;     // the chunk, or the second-chance read
    uint64_t p;           // index of the hit in buffer
    uint64_t hit_offset;  // the hit's offset in its chunk: a find here is at position + hit_offset
    uint64_t rest;        // data bytes from p to the end of buffer's data
    uint64_t position;    // the chunk's offset on the read handle
    bool second_chance;   // buffer is a second-chance read starting at the hit

    // Offset on the read handle of the byte at buffer index `index`.
    uint64_t absolute(uint64_t index) const { return position + hit_offset + index - p; }
};

// Index in the buffer where the search resumes, or none (asks for a second chance).
using extract_result = std::optional<uint64_t>;
inline constexpr extract_result no_resume = std::nullopt;

// Calls the extractor for the entry's id with its selector; none for ids
// without an extractor.
extract_result dispatch_extract(carve_state& state, type_entry& entry, const byte_view& buffer, uint64_t p,
                                uint64_t hit_offset, uint64_t rest, uint64_t position, bool second_chance);

// True when hits of the type id go to an extractor (or to the test seam's).
bool has_extractor(int32_t id);

// Test seam: when set, every hit goes to this function instead of its
// type's extractor, so the loop can be tested with extractors of known behaviour.
using extractor_override = extract_result (*)(const extract_call& call);
void set_extractor_override(extractor_override extractor);

// Names the find, hangs a found_file under the entry's type folder and hands
// it to the callback. Returns 1. While the state holds finds back, the find
// is kept in state.held instead; while it probes, only state.accepted is set.
int report_find(type_entry& entry, carve_state& state, uint64_t length, uint64_t offset);
// Reports a find named `name`; `cut` when it ends where another file starts,
// short of its own end.
void publish_find(type_entry& entry, carve_state& state, const std::string& name, uint64_t length, uint64_t offset,
                  bool cut);

// Notes buffer indices [from, to) as a part of the file being reported: a
// thumbnail, a listed image, a stream's own pack. Another file is never
// taken to start there (see file_starts.h).
void declare_own_part(const extract_call& call, uint64_t from, uint64_t to);

// Records why a hit was not taken (for tests and diagnostics) and returns `result`.
inline extract_result miss(const extract_call& call, extract_result result, const char* reason)
{
    call.state.last_miss = reason;
    return result;
}

// True when the file needs `needed` bytes from the hit, more than this
// chunk's data holds but no more than the entry's maximum size: returning
// none then has the loop read the whole file and call the extractor again.
// Always false in a second-chance buffer, where the rules apply as they stand.
inline bool wants_second_chance(const extract_call& call, uint64_t needed)
{
    return !call.second_chance && needed > call.rest && needed <= call.entry.max_size;
}

// For a file that needs `needed` bytes from the hit where the data ends
// first: none (a second chance) when that would read them, else `result`.
inline extract_result past_data(const extract_call& call, uint64_t needed, extract_result result,
                                const char* reason)
{
    return miss(call, wants_second_chance(call, needed) ? no_resume : result, reason);
}

// First match of `pattern` in the `window` bytes from buffer index `from`,
// never past the buffer's data. Returns the match's buffer index.
std::optional<uint64_t> find_in_window(const search_pattern& pattern, const byte_view& buffer, uint64_t from,
                                       uint64_t window, bool case_sensitive);

// The extractors, one file per format family.
extract_result extract_jpeg(const extract_call& call);
extract_result extract_gif(const extract_call& call);
extract_result extract_png(const extract_call& call);
extract_result extract_bmp(const extract_call& call);

extract_result extract_riff(const extract_call& call, std::string_view selector);
extract_result extract_asf(const extract_call& call);
extract_result extract_mov(const extract_call& call);
extract_result extract_mpeg(const extract_call& call);

extract_result extract_ole(const extract_call& call, std::string_view selector);

extract_result extract_zip(const extract_call& call, std::string_view selector);
extract_result extract_rar(const extract_call& call);

extract_result extract_pdf(const extract_call& call);
extract_result extract_html(const extract_call& call);
extract_result extract_source(const extract_call& call);
extract_result extract_pe(const extract_call& call);
