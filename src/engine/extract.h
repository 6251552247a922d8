// The contract between the search loop and the format extractors.
//
// The loop hands each header hit to the extractor of its format. The
// extractor reads the bytes and says what it found: a file (where it starts,
// how long it is, what kind it is), or why there is none, and where the
// search for this format resumes (an index in the same buffer, possibly past
// its data), or none. None asks the loop for a second chance: when less than
// the format's maximum size follows the hit, the loop reads that much from the
// source and calls the extractor again on the new buffer, which starts at the
// hit (p = 0). For a format whose header lies into its file
// (file_format::header_offset, QuickTime's atom type after its size), the
// buffer starts that many bytes earlier and p is that offset.
//
// Extractors change nothing but what they return: the loop alone reports a
// find, holds it back to look inside it, or only asks whether a file starts
// there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/byte_view.h"
#include "engine/scan_state.h"
#include "platform/sector_salvage.h"

struct extract_call {
    const type_entry& entry;
    byte_view buffer;     // the chunk, or the second-chance read
    uint64_t p;           // index of the hit in buffer
    uint64_t hit_offset;  // the hit's offset in its chunk: a find here is at position + hit_offset
    uint64_t rest;        // data bytes from p to the end of buffer's data
    uint64_t position;    // the chunk's offset on the read handle
    bool second_chance;   // buffer is a second-chance read starting at the hit
    bool quick;           // headers are looked for at block boundaries only
    uint64_t block_size;
    // Where the parts of the file that may look like another file's start
    // are noted (see declare_own_part); none when nobody looks inside it.
    std::vector<own_part>* own_parts = nullptr;
    // The scan's source, for extractors that walk a file's structure past
    // the buffer (extract_walk.cpp), and the end of the area searched on it
    // (or of the source, when that comes first). None in tests that hand an
    // extractor bytes alone: the buffer's data is then all there is, and no
    // end is known.
    salvage_reader* source = nullptr;
    uint64_t source_end = UINT64_MAX;
    // What earlier searches for end markers found on the source; none where
    // the buffer's bytes are not the source's as they lie (an indirect
    // block cut out of them).
    marker_searches* searches = nullptr;

    // Offset on the read handle of the byte at buffer index `index`.
    uint64_t absolute(uint64_t index) const { return position + hit_offset + index - p; }
};

// A file an extractor found. Its length is not bound by any buffer: a file
// may be far larger than the bytes the extractor looked at.
struct extract_find {
    uint64_t start = 0;     // buffer index of its first byte
    uint64_t length = 0;
    std::string_view kind;  // its extension, one of its format's kinds; empty: the format's name
    bool cut = false;       // it ends short of its own end
    // Bytes from its start that its structure accounts for. Past them its
    // length is only declared (media data nothing after it shows ending):
    // another file that starts there cuts it (see publish_find).
    uint64_t vouched = UINT64_MAX;
};

struct extract_result {
    std::optional<uint64_t> resume;  // where the search resumes; none asks for a second chance
    std::optional<extract_find> find;
    const char* miss = nullptr;  // why no file was taken, for tests and diagnostics

    extract_result() = default;
    extract_result(std::nullopt_t) {}
    extract_result(uint64_t at) : resume(at) {}
    extract_result(std::optional<uint64_t> at) : resume(at) {}
};

inline constexpr std::nullopt_t no_resume = std::nullopt;

// Calls the entry's extractor (or the scan's test extractor) on a hit. A
// format without an extractor finds nothing.
extract_result run_extractor(extractor test_extractor, const extract_call& call);

// A file from buffer index `start`, `length` bytes long, named `kind` (empty:
// the format's name); the search resumes at `resume`.
inline extract_result found(uint64_t start, uint64_t length, std::optional<uint64_t> resume,
                            std::string_view kind = {})
{
    extract_result result(resume);
    result.find = extract_find{start, length, kind, false};
    return result;
}

// No file here, for `reason`; the search resumes at `result`.
inline extract_result miss(const extract_call&, extract_result result, const char* reason)
{
    result.miss = reason;
    return result;
}

// Notes buffer indices [from, to) as a part of the file being found: a
// thumbnail, a listed image, a stream's own pack. Another file is never
// taken to start there (see file_starts.h).
inline void declare_own_part(const extract_call& call, uint64_t from, uint64_t to)
{
    if (call.own_parts && to > from)
        call.own_parts->push_back({call.absolute(from), call.absolute(to)});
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
    return miss(call, wants_second_chance(call, needed) ? extract_result(no_resume) : result, reason);
}

// First match of `pattern` in the `window` bytes from buffer index `from`,
// never past the buffer's data. Returns the match's buffer index.
std::optional<uint64_t> find_in_window(const search_pattern& pattern, const byte_view& buffer, uint64_t from,
                                       uint64_t window, bool case_sensitive);

// A search for an end marker in the `window` bytes from buffer index `from`
// (a window that may reach past the buffer's data): the match's buffer
// index, or whether there is surely none in the window.
struct marker_find {
    std::optional<uint64_t> at;
    // Without a match: true when the whole window holds none, false when the
    // data ended first (a longer read may find it).
    bool whole = false;
};
// Searches as find_in_window does, but remembers across the calls of a
// scan what the source's bytes hold (extract_call::searches), and reads them
// past the buffer's data where it must, so that the search from hit after
// hit over the same bytes costs what one search of them does and a window
// without a match needs no second-chance read. A match is given only where
// the buffer holds it. Every extractor that searches far for an end marker
// uses it.
marker_find find_marker(const extract_call& call, const search_pattern& pattern, uint64_t from, uint64_t window,
                        bool case_sensitive = true);

// True when the buffer's data ends where the source does: a file that runs
// past it is cut by the end of the source, and no read will give more.
inline bool data_ends_source(const extract_call& call)
{
    return call.absolute(call.p + call.rest) >= call.source_end;
}

// The extractors, one file per format family.
extract_result extract_jpeg(const extract_call& call);
extract_result extract_gif(const extract_call& call);
extract_result extract_png(const extract_call& call);
extract_result extract_bmp(const extract_call& call);

extract_result extract_mpeg(const extract_call& call);

class walk_source;
struct walk_result;

// The file starting `lead` bytes before the hit as `walk` measures it on the
// scan's source (on the buffer's data where the call has no source).
walk_result walk_file(const extract_call& call, uint64_t lead, const std::function<walk_result(walk_source&)>& walk);

// The extractors that hand the hit to a structure walker (walk_*.h), which
// reads the source from the file's start a few bytes at a time: a file's
// length is not bound by the buffer or by a maximum size.
extract_result extract_isobmff(const extract_call& call);
extract_result extract_riff(const extract_call& call);
extract_result extract_asf(const extract_call& call);
extract_result extract_tiff(const extract_call& call);
extract_result extract_raf(const extract_call& call);
extract_result extract_ts(const extract_call& call);
extract_result extract_m2ts(const extract_call& call);
extract_result extract_matroska(const extract_call& call);
extract_result extract_mp3(const extract_call& call);
extract_result extract_flac(const extract_call& call);
extract_result extract_ogg(const extract_call& call);

extract_result extract_ole(const extract_call& call);

extract_result extract_zip(const extract_call& call);
extract_result extract_rar(const extract_call& call);

extract_result extract_pdf(const extract_call& call);
extract_result extract_html(const extract_call& call);
extract_result extract_source(const extract_call& call);
extract_result extract_pe(const extract_call& call);
