// Where a find must end because another file starts inside it.
//
// In quick mode files lie on block boundaries. A find whose end comes from a
// walk or from a search for an end marker (JPEG, GIF, PNG, MPEG, pages, C
// sources) runs on past its own data when that data goes on elsewhere, as a
// fragmented file's does, and can swallow the files after it: a JPEG's search
// for its end marker stops at the end of the next picture's thumbnail, and
// the search resumed behind that would never look at the next picture's
// start. So the loop holds such a find back and looks at every block boundary
// inside it for a header of a selected type whose extractor takes a file
// there. The first one ends the find (short of its own end: it is damaged)
// and the search goes on from that boundary.
//
// Files whose length their own size fields give (RIFF, ZIP, compound files,
// programs, BMP, QuickTime, PDF) are not looked inside: they hold other
// files' headers as a matter of course, a PDF its JPEG pictures. Which is
// which, each format's row says (file_format::end). Only where such a length
// runs past what the structure vouches for does a file taken there cut it
// (publish_find).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/byte_view.h"
#include "engine/report.h"
#include "engine/scan_state.h"

struct block_marks;

// The bytes a held find was reported from.
struct find_bytes {
    const byte_view& view;
    uint64_t base = 0;      // the source offset of view index 0
    uint64_t position = 0;  // the chunk's offset on the source: block boundaries count from it
    bool second_chance = false;
    const block_marks* marks = nullptr;  // when the view is the chunk: its marks
};

// For each header offset in use, the entries whose header (or an
// alternative one) may start with each byte there: most boundaries are
// passed over with a lookup or two instead of comparing every header. Made
// once per run, from the selected types.
class header_starts {
public:
    // How many of a header's first bytes `candidates_at` looks at.
    static constexpr uint64_t filtered = 4;

    explicit header_starts(const scan_state& state);
    // The entries (bit i: entry i) whose header may lie at the boundary at
    // view index `at`, judged by its first byte.
    // Inline: it runs at every block boundary inside every held find.
    uint64_t candidates(const byte_view& view, uint64_t at) const
    {
        uint64_t entries = 0;
        for (const offset_table& table : tables_) {
            const uint64_t i = at + table.offset;
            if (view.loader ? view.has(i, 1) : i < view.limit())
                entries |= table.by_byte[0][view.bytes[i]];
        }
        return entries;
    }
    // The same for a boundary at `head`, judged by the headers' first
    // `filtered` bytes, so that hardly any boundary without a header passes.
    // The caller sees to it that `reach()` bytes from `head` can be read.
    uint64_t candidates_at(const uint8_t* head) const
    {
        uint64_t entries = 0;
        for (const offset_table& table : tables_) {
            const uint8_t* at = head + table.offset;
            entries |= table.by_byte[0][at[0]] & table.by_byte[1][at[1]] & table.by_byte[2][at[2]] &
                       table.by_byte[3][at[3]];
        }
        return entries;
    }
    uint64_t reach() const { return reach_; }

private:
    static_assert(max_types <= 64, "one bit per entry");
    static_assert(filtered == 4, "candidates_at looks at four bytes");
    struct offset_table {
        uint64_t offset = 0;
        // by_byte[k][b]: the entries whose header's byte k may be b. A header
        // shorter than k + 1 bytes allows every b there.
        uint64_t by_byte[filtered][256] = {};
    };
    offset_table& table_at(uint64_t offset);
    void add(const search_pattern& pattern, bool case_sensitive, uint64_t offset, size_t index);
    std::vector<offset_table> tables_;
    uint64_t reach_ = 0;
};

// The block boundaries of a chunk where a selected header may start, and the
// entries whose header may (bit i: entry i), found once per chunk from the
// first bytes there. Each type's pass, and the look inside each held find,
// then visit only these boundaries instead of every one.
struct block_marks {
    std::vector<uint64_t> blocks;   // block indexes, ascending
    std::vector<uint64_t> entries;  // the entries that may start at each
    // Every entry that may start at one of them: a chunk full of one header
    // (a block's worth over zeroed space) spares the other types' passes a
    // walk through all its marks.
    uint64_t present = 0;

    // From chunk[0, n), followed by `spare` readable bytes, in blocks of `block`.
    void gather(const uint8_t* chunk, uint64_t n, uint64_t spare, uint64_t block, const header_starts& starts);
};

// Whether `entry`'s extractor takes a file on a second-chance read for a
// header at source offset `header`. The loop supplies it.
using probe_read = std::function<bool(const type_entry& entry, uint64_t header)>;

// The source offset of the first block boundary inside `find` (after its
// first byte, outside `own_parts`) where a selected format's extractor takes
// a file; none when there is none. `owner` is the find's entry.
std::optional<uint64_t> file_start_inside(const scan_state& state, const type_entry& owner, const taken_find& find,
                                          const std::vector<own_part>& own_parts, const find_bytes& bytes,
                                          const header_starts& starts, const probe_read& read);

// Reports the held find, ended at the first file start inside it (cut
// short, as its own end was not reached). Returns that start, where the
// search goes on.
std::optional<uint64_t> report_held_find(scan_state& state, const type_entry& owner, taken_find find,
                                         const std::vector<own_part>& own_parts, const find_bytes& bytes,
                                         const header_starts& starts, const probe_read& read);
