// Reading the source in chunks and searching every selected header in them.
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "cdr/device_node.h"
#include "engine/chunk_reader.h"
#include "engine/extract.h"
#include "engine/file_starts.h"
#include "engine/search.h"

namespace {

const uint64_t chunk_spare = 128;
const uint64_t sector = 512;

struct input_source {
    std::string name;
    read_handle handle = no_handle;
    uint64_t length = 0;
    uint64_t start = 0;
    read_buffer second_chance;
    block_marks marks;
    damage_map damage;  // what could not be read, by the chunks and the second chances
    std::optional<salvage_reader> second_chance_reader;
    chunk_reader* chunks = nullptr;  // the chunk being searched and those read after it
    std::optional<header_starts> starts;  // for looking inside held finds

    uint64_t end() const { return start + length; }
};

void input_error(const carve_state& state, int error)
{
    if (state.mode & mode_quiet)
        return;
    std::fprintf(stderr, "%s: %s: %s%s", engine_progname, state.has_input ? state.input_path.c_str() : "(null)",
                 std::strerror(error), "\r\n");
}

// An indirect block found inside a hit, cut out of the chunk while the
// extractor runs so the file's data reads as one run.
struct indirect_cut {
    uint64_t block_size = 0;
    uint64_t place = 0;      // index of the removed block in the chunk
    uint64_t moved = 0;      // bytes moved down over it
    std::unique_ptr<uint8_t[]> saved;
};

void cut_indirect_block(uint8_t* chunk, uint64_t hit, uint64_t* rest, uint64_t* n, indirect_cut& cut)
{
    for (uint64_t bs : {4096u, 1024u, 512u}) {
        if (!indirect_block_check(bs, chunk + hit, *rest) || 13 * bs >= *rest)
            continue;
        cut.block_size = bs;
        cut.place = hit + 12 * bs;
        cut.moved = *rest - 13 * bs;
        cut.saved.reset(new uint8_t[bs]);
        std::memcpy(cut.saved.get(), chunk + cut.place, bs);
        std::memmove(chunk + cut.place, chunk + cut.place + bs, cut.moved);
        *rest -= bs;
        *n -= bs;
        return;
    }
}

// Puts the chunk back exactly as it was read, so later types search the
// bytes of the disk, not the rearranged ones.
void restore_indirect_block(uint8_t* chunk, uint64_t* n, indirect_cut& cut)
{
    if (cut.block_size == 0)
        return;
    std::memmove(chunk + cut.place + cut.block_size, chunk + cut.place, cut.moved);
    std::memcpy(chunk + cut.place, cut.saved.get(), cut.block_size);
    *n += cut.block_size;
    cut.block_size = 0;
}

bool pattern_at(const search_pattern& pattern, bool case_sensitive, const uint8_t* bytes)
{
    // Most blocks fail on the first byte; spare them the full comparison.
    uint8_t first = pattern.length() > 0 ? pattern.bytes[0] : pattern_wildcard;
    if (first != pattern_wildcard && first != bytes[0]) {
        bool letters = first >= 0x41 && first <= 0x7A && bytes[0] >= 0x41 && bytes[0] <= 0x7A;
        if (case_sensitive || !letters)
            return false;
    }
    return pattern_compare(pattern.bytes.data(), bytes, pattern.length(), case_sensitive) == 0;
}

// The entry's header, or one of its alternative headers, at `bytes`.
bool header_at(const type_entry& entry, const uint8_t* bytes)
{
    if (pattern_at(entry.header, entry.case_sensitive, bytes))
        return true;
    for (const search_pattern& alt : entry.alt_headers)
        if (alt.length() > 0 && pattern_at(alt, entry.case_sensitive, bytes))
            return true;
    return false;
}

// Quick mode's header-search steps from `cur` on: the first block boundary
// whose bytes hold the header at the entry's header offset, or none when the
// pass is over (no hit, or the callback asked to stop). The hit is the
// header's place, boundary + header offset. `mark` is where in the chunk's
// marks the pass has got to.
//
// A step that finds nothing only compares bytes, so the steps up to a hit
// (or to the chunk's end) share one call point: a stop or a pause still
// lands before the hit is taken, and a chunk costs a call per hit and type
// instead of one per block and type (some thirty million calls per GiB).
std::optional<uint64_t> next_quick_hit(const carve_state& state, type_entry& entry, uint64_t entry_bit,
                                       const uint8_t* chunk, const block_marks& marks, size_t& mark, uint64_t cur,
                                       uint64_t n, uint64_t position)
{
    const uint64_t block = static_cast<uint64_t>(state.block_size);
    const uint64_t offset = entry.header_offset;
    // Only the hit's extractor reads the flag, so clearing it once stands for
    // clearing it at every step.
    entry.reported = false;

    if (cur >= n)
        return std::nullopt;
    if (cur % block != 0)
        cur += block - cur % block;
    if (state.notify(position, nullptr) == scan_stop || cur >= n)
        return std::nullopt;
    const uint64_t first = cur / block;
    while (mark < marks.blocks.size() && marks.blocks[mark] < first)
        ++mark;
    for (; mark < marks.blocks.size(); ++mark) {
        if (!(marks.entries[mark] & entry_bit))
            continue;
        const uint64_t at = marks.blocks[mark] * block + offset;
        if (at < n && header_at(entry, chunk + at))
            return at;
    }
    return std::nullopt;
}

// Where a type's pass goes on after a second chance: behind a file that was
// found and ends inside this chunk, past the header when nothing was found,
// and nowhere (none) when the find runs past the chunk.
std::optional<uint64_t> after_second_chance(const type_entry& entry, extract_result resume, uint64_t hit,
                                            uint64_t n)
{
    uint64_t past_header = hit + static_cast<uint64_t>(entry.header.length()) + 1;
    if (!entry.reported || !resume)
        return past_header;
    if (*resume > n || hit + *resume >= n)
        return std::nullopt;
    return hit + *resume;
}

// Holds back the finds of a type whose end comes from a walk or an end
// marker, so that the loop can look inside them first (see file_starts.h).
bool holds_finds(const carve_state& state, const type_entry& entry)
{
    return (state.mode & mode_quick) && !(state.mode & mode_write_all) && ends_by_search(entry.id);
}

void start_holding(carve_state& state, bool hold)
{
    state.holding = hold;
    state.held.clear();
    state.own_parts.clear();
}

// A probe's second chance: the extractor of `entry` on a read from its
// header at source offset `header`, the state probing.
probe_read probe_reads(carve_state& state, input_source& input, uint64_t position)
{
    return [&state, &input, position](type_entry& entry, uint64_t header) {
        uint64_t lead = std::min(entry.header_offset, header);
        source_loader loader;
        if (!loader.open(*input.second_chance_reader, header - lead, entry.max_size + lead, input.second_chance,
                         input.end(), input.chunks))
            return;
        byte_view view = loader.view();
        if (view.present(lead + 1))
            dispatch_extract(state, entry, view, lead, header - position, view.size - lead, position, true);
    };
}

// The read starts the entry's header offset before the hit (as far as the
// source goes back), so an extractor that looks before its header finds
// those bytes in the new buffer too; p is then that offset, not 0. Its reads
// are positional: the handle's file position stays where it was.
std::optional<uint64_t> second_chance(carve_state& state, input_source& input, type_entry& entry, uint64_t hit,
                                      uint64_t n, uint64_t position)
{
    uint64_t lead = std::min(entry.header_offset, position + hit);
    source_loader loader;
    if (!loader.open(*input.second_chance_reader, position + hit - lead, entry.max_size + lead, input.second_chance,
                     input.end(), input.chunks))
        return std::nullopt;
    byte_view view = loader.view();
    if (!view.present(lead + 1))
        return std::nullopt;
    uint64_t got = view.size;
    entry.reported = false;
    const bool hold = holds_finds(state, entry);
    start_holding(state, hold);
    extract_result resume = dispatch_extract(state, entry, view, lead, hit, got - lead, position, true);
    state.holding = false;
    if (hold) {
        const uint64_t base = position + hit - lead;
        if (std::optional<uint64_t> start = report_held_finds(state, entry, {view, base, position, true}, *input.starts, {}))
            resume = *start - base;
    }
    if (resume)
        resume = *resume > lead ? *resume - lead : 0;
    return after_second_chance(entry, resume, hit, n);
}

// Full mode's header search over one pass: the first header (or
// alternative header) in chunk[cur, n). Each pattern's next match is kept
// until the pass moves past it, so a header that occurs often (a line feed
// leading a page) does not make every later hit search the chunk again.
class full_search {
public:
    full_search(const type_entry& entry, const uint8_t* chunk, uint64_t n) : entry_(entry), chunk_(chunk), n_(n)
    {
        patterns_.push_back(&entry.header);
        for (const search_pattern& alt : entry.alt_headers)
            if (alt.length() > 0)
                patterns_.push_back(&alt);
        next_.assign(patterns_.size(), unknown);
    }

    std::optional<uint64_t> hit(uint64_t cur)
    {
        std::optional<uint64_t> first;
        for (size_t i = 0; i < patterns_.size(); ++i) {
            if (next_[i] != none && (next_[i] == unknown || next_[i] < cur)) {
                int64_t at = pattern_find(*patterns_[i], chunk_ + cur, n_ - cur, entry_.case_sensitive);
                next_[i] = at < 0 ? none : cur + static_cast<uint64_t>(at);
            }
            if (next_[i] != none && (!first || next_[i] < *first))
                first = next_[i];
        }
        return first;
    }

private:
    static constexpr uint64_t unknown = UINT64_MAX - 1;
    static constexpr uint64_t none = UINT64_MAX;
    const type_entry& entry_;
    const uint8_t* chunk_;
    uint64_t n_;
    std::vector<const search_pattern*> patterns_;
    std::vector<uint64_t> next_;
};

// One type's pass over a chunk; a stop request ends the pass.
void search_entry(carve_state& state, input_source& input, int index, uint8_t* chunk, uint64_t n,
                  uint64_t position)
{
    type_entry& entry = g_types[index];
    const bool quick = state.mode & mode_quick;
    const uint64_t header_length = static_cast<uint64_t>(entry.header.length());
    full_search full(entry, chunk, n);
    size_t mark = 0;
    uint64_t cur = 0;

    for (;;) {
        std::optional<uint64_t> hit;
        if (quick) {
            hit = next_quick_hit(state, entry, uint64_t{1} << index, chunk, input.marks, mark, cur, n, position);
            if (!hit)
                return;
        } else {
            entry.reported = false;
            if (cur >= n || state.notify(position, nullptr) == scan_stop)
                return;
            hit = full.hit(cur);
            if (!hit)
                return;
        }

        uint64_t h = *hit;
        uint64_t rest = n - h;
        uint64_t data = n;
        indirect_cut cut;
        if (state.mode & mode_indirect)
            cut_indirect_block(chunk, h, &rest, &data, cut);

        byte_view view{chunk, data, chunk_spare};
        const bool hold = holds_finds(state, entry);
        start_holding(state, hold);
        extract_result resume = dispatch_extract(state, entry, view, h, h, rest, position, false);
        state.holding = false;
        if (hold && !state.held.empty()) {
            // Looked at in the bytes as read, the indirect block in its place.
            restore_indirect_block(chunk, &data, cut);
            const byte_view whole{chunk, n, chunk_spare};
            if (std::optional<uint64_t> start = report_held_finds(state, entry, {whole, position, position, false, &input.marks},
                                                                  *input.starts, probe_reads(state, input, position)))
                resume = *start - position;
        }

        std::optional<uint64_t> next;
        if (state.mode & mode_write_all) {
            if (!entry.reported)
                report_find(entry, state, rest < entry.max_size ? rest : entry.max_size, position + h);
            next = resume;
        } else if (resume) {
            next = resume;
        } else if (rest >= entry.max_size) {
            next = h + header_length + 1;
        } else {
            restore_indirect_block(chunk, &data, cut);
            next = second_chance(state, input, entry, h, n, position);
        }
        restore_indirect_block(chunk, &data, cut);

        if (!next)
            return;
        // A resume position that does not move past the hit would find the same
        // header again for ever.
        cur = *next > h ? *next : h + 1;
    }
}

// Searches every selected type's header in chunk[0, n), read at `position`.
void search_chunk(carve_state& state, input_source& input, uint8_t* chunk, uint64_t n, uint64_t position)
{
    if (state.mode & mode_quick)
        input.marks.gather(chunk, n, chunk_spare, static_cast<uint64_t>(state.block_size), *input.starts);
    for (int i = 0; i < state.type_count; ++i) {
        if (state.notify(position, nullptr) == scan_stop)
            return;
        search_entry(state, input, i, chunk, n, position);
    }
}

void search_input(carve_state& state, input_source& input)
{
    const bool quiet = state.mode & mode_quiet;
    uint64_t chunk_bytes = static_cast<uint64_t>(state.chunk_size) * mib;
    // A source smaller than a chunk can never fill one: hold only what it has.
    uint64_t source_size = 0;
    if (handle_size(input.handle, &source_size) && source_size - std::min(source_size, input.start) < chunk_bytes)
        chunk_bytes = source_size - std::min(source_size, input.start);

    if (state.skip_count > 0) {
        // Skipping leaves the first blocks of the area out of the search.
        uint64_t skip = static_cast<uint64_t>(state.skip_count) * static_cast<uint64_t>(state.block_size);
        if (skip > input.length)
            skip = input.length;
        input.start += skip;
        input.length -= skip;
        state.start_offset = input.start;
        state.area_length = input.length;
    }

    const uint64_t end = input.end();
    chunk_reader reader(input.handle, chunk_bytes, chunk_spare, input.damage, end);
    if (!reader.allocated()) {
        std::fprintf(stderr, "Ran out of memory in search_input()\n");
        return;
    }
    if (!handle_seek(input.handle, input.start))
        return;
    input.second_chance_reader.emplace(input.handle, input.damage);
    reader.read_alike(*input.second_chance_reader);
    input.chunks = &reader;
    input.starts.emplace(state);

    uint64_t position = input.start;
    if (position < end)
        reader.start(position);  // the next chunks are read while one is searched
    while (position < end) {
        uint64_t n = 0;
        uint8_t* chunk = reader.next(&n);
        if (n == 0)
            break;
        // A source that went away ends the search behind what it gave. The
        // chunks are read ahead: one read later may have seen it go first.
        const bool lost = input.damage.lost() != 0 && input.damage.lost_at() <= position + n;
        search_chunk(state, input, chunk, n, position);
        position += n;
        if (!quiet && state.notify(position, nullptr) == scan_stop)
            break;
        if (lost)
            break;
    }
    input.chunks = nullptr;
    if (!quiet)
        std::fprintf(stderr, "|\n");
}

} // namespace

void process_input(carve_state& state)
{
    state.source->unreadable.clear();
    state.source->lost_error = 0;
    std::string path = state.has_input ? absolute_path(state.input_path.c_str()) : std::string{};
    if (path.empty()) {
        input_error(state, state.has_input ? ENAMETOOLONG : ENOENT);
        return;
    }
    input_source input;
    input.name = state.input_path;
    if (!(state.mode & mode_quiet))
        std::fprintf(stderr, "Processing: %s\n|", state.input_path.c_str());
    input.handle = state.source->scan_handle;
    if (input.handle == no_handle) {
        input_error(state, EBADF);
        return;
    }
    input.length = state.area_length;
    input.start = state.start_offset;
    search_input(state, input);
    state.source->unreadable = input.damage.ranges();
    state.source->lost_error = input.damage.lost();
}

void read_buffer::memory_free::operator()(uint8_t* bytes) const
{
    read_memory_free(bytes);
}

uint8_t* read_buffer::reserve(uint64_t length)
{
    if (length + spare > capacity_) {
        bytes_.reset(read_memory_new(length + spare));
        capacity_ = bytes_ ? length + spare : 0;
    }
    if (!bytes_)
        std::fprintf(stderr, "Ran out of memory in read_from_disk()\n");
    return bytes_.get();
}

namespace {

// Reads `length` bytes from `offset` into `bytes` in whole sectors at
// sector-aligned positions; unreadable sectors come as zeros. Returns the
// bytes delivered, fewer where the source (or the limit) ends first or the
// source went away.
uint64_t read_span(salvage_reader& reader, uint64_t offset, uint64_t length, uint8_t* bytes, uint64_t limit)
{
    uint8_t sector_bytes[sector];
    uint64_t head = offset % sector;
    uint64_t copied = 0;
    if (head != 0) {
        uint64_t first = reader.read(sector_bytes, sector, offset - head, limit);
        copied = std::min(first > head ? first - head : 0, length);
        std::memcpy(bytes, sector_bytes + head, copied);
        if (first < sector)
            return copied;  // the source ends inside this sector: that is all there is
    }

    uint64_t remaining = length - copied;
    uint64_t tail = remaining % sector;
    uint64_t whole = remaining - tail;
    uint64_t delivered = whole ? reader.read(bytes + copied, whole, offset + copied, limit) : 0;
    if (delivered == whole && tail != 0) {
        uint64_t last = reader.read(sector_bytes, sector, offset + copied + whole, limit);
        uint64_t last_bytes = std::min(last, tail);
        std::memcpy(bytes + copied + whole, sector_bytes, last_bytes);
        delivered += last_bytes;
    }
    return copied + delivered;
}

// `length`, less what lies beyond the source's end: no need to hold more
// than the source has left (a 100 MiB read near the end of a small card
// image would only hold zeros). Zero when `offset` is past the end.
uint64_t clamp_to_source(read_handle handle, uint64_t offset, uint64_t length)
{
    uint64_t source_size = 0;
    if (!handle_size(handle, &source_size))
        return length;
    if (offset >= source_size)
        return 0;
    return std::min(length, source_size - offset);
}

} // namespace

const uint8_t* read_from_disk(read_handle handle, uint64_t offset, uint64_t length, read_buffer& buffer,
                              uint64_t* got)
{
    *got = 0;
    length = clamp_to_source(handle, offset, length);
    if (length == 0)
        return nullptr;
    uint8_t* bytes = buffer.reserve(length);
    if (!bytes)
        return nullptr;
    // A source that ends early (a file near the end of a disk or image)
    // still gets its second chance with the bytes that exist.
    damage_map damage;
    salvage_reader reader(handle, damage);
    *got = read_span(reader, offset, length, bytes, UINT64_MAX);
    std::memset(bytes + *got, 0, read_buffer::spare);
    return *got > 0 ? bytes : nullptr;
}

bool source_loader::open(salvage_reader& reader, uint64_t offset, uint64_t length, read_buffer& buffer,
                         uint64_t limit, chunk_reader* chunks)
{
    reader_ = &reader;
    chunks_ = chunks;
    limit_ = limit;
    offset_ = offset;
    size_ = clamp_to_source(reader.handle(), offset, length);
    loaded_ = 0;
    failed_ = false;
    bytes_ = size_ ? buffer.reserve(size_) : nullptr;
    // The spare bytes are cleared once the bytes before them are loaded:
    // clearing them now would bring in memory at the far end of a buffer of
    // up to a type's maximum size that the read may never reach.
    return bytes_ != nullptr;
}

bool source_loader::fill(uint64_t end)
{
    end = std::min(end, size_);
    if (end <= loaded_)
        return true;
    // Grow at least twofold, to a sector boundary on the source, so that a
    // long scan through a file costs few reads and every read after the
    // first starts on a sector.
    uint64_t target = std::max({end, 2 * loaded_, first_fill});
    uint64_t absolute_end = offset_ + target;
    absolute_end += (sector - absolute_end % sector) % sector;
    target = std::min(absolute_end - offset_, size_);
    uint64_t want = target - loaded_;
    uint64_t got = 0;
    if (!failed_) {
        // The chunks in memory hold most of what a file crossing a chunk's
        // end needs: only what lies beyond them is read again.
        got = chunks_ ? chunks_->copy(offset_ + loaded_, want, bytes_ + loaded_) : 0;
        if (got < want)
            got += read_span(*reader_, offset_ + loaded_ + got, want - got, bytes_ + loaded_ + got, limit_);
    }
    loaded_ += got;
    if (loaded_ == size_)
        std::memset(bytes_ + size_, 0, read_buffer::spare);
    // What the source did not deliver (it went away, or the area ended at a
    // bad sector) reads as absent and is not asked for again.
    failed_ = failed_ || got < want;
    return end <= loaded_;
}

bool indirect_block_check(uint64_t block_size, const uint8_t* p, uint64_t rest)
{
    const uint64_t words = block_size / 4;
    // The block must lie inside the data, not only its first 16 bytes.
    if (rest < 12 * block_size + 16 || rest < 13 * block_size || words <= 1)
        return false;
    const uint8_t* block = p + 12 * block_size;
    auto word = [block](uint64_t i) {
        const uint8_t* b = block + 4 * i;
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    };
    uint64_t i = 0;
    while (i < words - 1) {
        if (word(i) == 0)
            break;
        ++i;
        if (word(i) == 0)
            break;
        if (word(i) - word(i - 1) != 1)
            return false;
    }
    if (i == 0)
        return false;
    for (uint64_t j = i + 1; j + 1 < words; ++j)
        if (word(j) != 0)
            return false;
    return true;
}
