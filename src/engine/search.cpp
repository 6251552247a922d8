// Reading the source in chunks and searching every selected header in them.
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "engine/chunk_reader.h"
#include "engine/device_node.h"
#include "engine/extract.h"
#include "engine/file_starts.h"
#include "engine/report.h"
#include "engine/search.h"

namespace {

const uint64_t chunk_spare = 128;
const uint64_t sector = 512;

struct input_source {
    read_handle handle = no_handle;
    uint64_t length = 0;
    uint64_t start = 0;
    read_buffer second_chance;
    block_marks marks;
    damage_map damage;  // what could not be read, by the chunks and the second chances
    std::optional<salvage_reader> second_chance_reader;
    chunk_reader* chunks = nullptr;  // the chunk being searched and those read after it
    std::optional<header_starts> starts;  // for looking inside held finds
    std::vector<own_part> own_parts;      // of the find being looked at, when it may be held

    uint64_t end() const { return start + length; }
};

uint64_t read_span(salvage_reader& reader, uint64_t offset, uint64_t length, uint8_t* bytes, uint64_t limit);

// The source's bytes for end-marker searches: from the chunks in memory as
// far as they hold them, the rest read as a second chance reads it.
class input_bytes : public source_bytes {
public:
    explicit input_bytes(input_source& input) : input_(input) {}
    uint64_t read(uint64_t offset, uint64_t length, uint8_t* into) override
    {
        const uint64_t end = input_.end();
        if (offset >= end || !input_.second_chance_reader)
            return 0;
        length = std::min(length, end - offset);
        uint64_t got = input_.chunks ? input_.chunks->copy(offset, length, into) : 0;
        if (got < length)
            got += read_span(*input_.second_chance_reader, offset + got, length - got, into + got, end);
        return got;
    }
    const uint8_t* in_memory(uint64_t offset, uint64_t length) override
    {
        if (offset >= input_.end() || length > input_.end() - offset || !input_.chunks)
            return nullptr;
        return input_.chunks->view(offset, length);
    }

private:
    input_source& input_;
};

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
std::optional<uint64_t> next_quick_hit(scan_state& state, const type_entry& entry, uint64_t entry_bit,
                                       const uint8_t* chunk, const block_marks& marks, size_t& mark, uint64_t cur,
                                       uint64_t n, uint64_t position)
{
    const uint64_t block = state.block_size;
    const uint64_t offset = entry.header_offset;
    if (cur >= n)
        return std::nullopt;
    if (cur % block != 0)
        cur += block - cur % block;
    if (state.notify(position) || cur >= n || !(marks.present & entry_bit))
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
std::optional<uint64_t> after_second_chance(const type_entry& entry, bool reported, std::optional<uint64_t> resume,
                                            uint64_t hit, uint64_t n)
{
    uint64_t past_header = hit + static_cast<uint64_t>(entry.header.length()) + 1;
    if (!reported || !resume)
        return past_header;
    if (*resume > n || hit + *resume >= n)
        return std::nullopt;
    return hit + *resume;
}

// The end-marker searches' memos, when the bytes searched are the source's
// as they lie: with indirect blocks cut out of hits, a chunk's bytes may not be.
marker_searches* searches_for(const scan_state& state)
{
    return state.indirect_blocks ? nullptr : &state.searches;
}

// Holds back the finds of a format whose end comes from a walk or an end
// marker, so that the loop can look inside them first (see file_starts.h).
bool holds_finds(const scan_state& state, const type_entry& entry)
{
    return state.quick && !state.every_header && entry.format->end == end_rule::search;
}

// A probe's second chance: whether the extractor of `entry` takes a file on
// a read from its header at source offset `header`.
probe_read probe_reads(const scan_state& state, input_source& input, uint64_t position)
{
    return [&state, &input, position](const type_entry& entry, uint64_t header) {
        uint64_t lead = std::min(entry.header_offset, header);
        source_loader loader;
        if (!loader.open(*input.second_chance_reader, header - lead, entry.max_size + lead, input.second_chance,
                         input.end(), input.chunks))
            return false;
        byte_view view = loader.view();
        if (!view.present(lead + 1))
            return false;
        const extract_call call{entry, view, lead, header - position, view.size - lead, position, true,
                                state.quick, state.block_size, nullptr, state.reader, state.searches.source_end,
                                searches_for(state)};
        return takes_find(state, entry, run_extractor(state.test_extractor, call));
    };
}

// The read starts the entry's header offset before the hit (as far as the
// source goes back), so an extractor that looks before its header finds
// those bytes in the new buffer too; p is then that offset, not 0. Its reads
// are positional: the handle's file position stays where it was.
std::optional<uint64_t> second_chance(scan_state& state, input_source& input, const type_entry& entry, uint64_t hit,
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
    const bool hold = holds_finds(state, entry);
    input.own_parts.clear();
    const extract_call call{entry, view, lead, hit, view.size - lead, position, true, state.quick, state.block_size,
                            hold ? &input.own_parts : nullptr, state.reader, state.searches.source_end,
                            searches_for(state)};
    const extract_result result = run_extractor(state.test_extractor, call);
    std::optional<uint64_t> resume = result.resume;
    const std::optional<taken_find> find = take_find(state, entry, call, result);
    if (find && hold) {
        const uint64_t base = position + hit - lead;
        if (std::optional<uint64_t> start = report_held_find(state, entry, *find, input.own_parts,
                                                             {view, base, position, true}, *input.starts, {}))
            resume = *start - base;
    } else if (find) {
        publish_find(state, entry, *find);
    }
    if (resume)
        resume = *resume > lead ? *resume - lead : 0;
    return after_second_chance(entry, find.has_value(), resume, hit, n);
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

// One format's pass over a chunk; a stop request ends the pass.
void search_entry(scan_state& state, input_source& input, size_t index, uint8_t* chunk, uint64_t n,
                  uint64_t position)
{
    const type_entry& entry = state.types[index];
    // A format without an extractor finds nothing: its hits would each cost
    // a second-chance read for nothing.
    if (!entry.format->extract && !state.test_extractor && !state.every_header)
        return;
    const uint64_t header_length = static_cast<uint64_t>(entry.header.length());
    const bool hold = holds_finds(state, entry);
    full_search full(entry, chunk, n);
    size_t mark = 0;
    uint64_t cur = 0;

    for (;;) {
        std::optional<uint64_t> hit;
        if (state.quick) {
            hit = next_quick_hit(state, entry, uint64_t{1} << index, chunk, input.marks, mark, cur, n, position);
            if (!hit)
                return;
        } else {
            if (cur >= n || state.notify(position))
                return;
            hit = full.hit(cur);
            if (!hit)
                return;
        }

        uint64_t h = *hit;
        uint64_t rest = n - h;
        uint64_t data = n;
        indirect_cut cut;
        if (state.indirect_blocks)
            cut_indirect_block(chunk, h, &rest, &data, cut);

        byte_view view{chunk, data, chunk_spare};
        input.own_parts.clear();
        const extract_call call{entry, view, h, h, rest, position, false, state.quick, state.block_size,
                                hold ? &input.own_parts : nullptr, state.reader, state.searches.source_end,
                                searches_for(state)};
        const extract_result result = run_extractor(state.test_extractor, call);
        std::optional<uint64_t> resume = result.resume;
        const std::optional<taken_find> find = take_find(state, entry, call, result);
        if (find && hold) {
            // Looked at in the bytes as read, the indirect block in its place.
            restore_indirect_block(chunk, &data, cut);
            const byte_view whole{chunk, n, chunk_spare};
            if (std::optional<uint64_t> start =
                    report_held_find(state, entry, *find, input.own_parts, {whole, position, position, false, &input.marks},
                                     *input.starts, probe_reads(state, input, position)))
                resume = *start - position;
        } else if (find) {
            publish_find(state, entry, *find);
        }

        std::optional<uint64_t> next;
        if (state.every_header) {
            if (!find)
                publish_find(state, entry, hit_find(state, entry, position + h, std::min(rest, entry.max_size)));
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

// Searches every selected format's header in chunk[0, n), read at `position`.
void search_chunk(scan_state& state, input_source& input, uint8_t* chunk, uint64_t n, uint64_t position)
{
    if (state.quick)
        input.marks.gather(chunk, n, chunk_spare, state.block_size, *input.starts);
    for (size_t i = 0; i < state.types.size(); ++i) {
        if (state.notify(position))
            return;
        search_entry(state, input, i, chunk, n, position);
    }
}

// False when the chunk buffers could not be had.
bool search_input(scan_state& state, input_source& input)
{
    uint64_t chunk_bytes = state.chunk_bytes;
    // A source smaller than a chunk can never fill one: hold only what it has.
    uint64_t source_size = 0;
    const bool sized = handle_size(input.handle, &source_size);
    if (sized && source_size - std::min(source_size, input.start) < chunk_bytes)
        chunk_bytes = source_size - std::min(source_size, input.start);

    const uint64_t end = input.end();
    // Cutting indirect blocks out of hits rearranges the chunk's bytes.
    chunk_reader reader(input.handle, chunk_bytes, chunk_spare, input.damage, end, state.indirect_blocks);
    if (!reader.allocated())
        return false;
    input.second_chance_reader.emplace(input.handle, input.damage);
    reader.read_alike(*input.second_chance_reader);
    input.chunks = &reader;
    input.starts.emplace(state);
    state.reader = &*input.second_chance_reader;
    input_bytes bytes(input);
    state.searches.source = &bytes;
    // Searches stop where the source does, when that comes before the area's end.
    state.searches.source_end = sized ? std::min(end, std::max(source_size, input.start)) : end;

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
        release_pending_finds(state, position + n);
        position += n;
        if (state.notify(position))
            break;
        if (lost)
            break;
    }
    release_pending_finds(state, UINT64_MAX);
    input.chunks = nullptr;
    state.reader = nullptr;
    state.searches.source = nullptr;
    return true;
}

scan_result refused(scan_status status, std::string message, int error = 0)
{
    scan_result result;
    result.status = status;
    result.message = std::move(message);
    result.error = error;
    return result;
}

scan_reply go_on(const scan_update&, void*)
{
    return scan_reply::go_on;
}

} // namespace

scan_source source_of(device_node& node)
{
    return scan_source{node.scan_handle, node.start_offset, node.size, &node};
}

scan_result scan(const scan_source& source, const scan_options& options, scan_listener listener, void* context)
{
    return scan_with(source, options, listener, context, nullptr);
}

scan_result scan_with(const scan_source& source, const scan_options& options, scan_listener listener, void* context,
                      extractor test_extractor)
{
    if (options.block_size == 0)
        return refused(scan_status::bad_options, "the block size must be above 0");
    if (options.chunk_mib == 0)
        return refused(scan_status::bad_options, "the chunk size must be above 0");
    if (source.handle == no_handle)
        return refused(scan_status::cannot_read, "the source is not open", EBADF);

    scan_state state;
    state.quick = options.quick;
    state.every_header = options.every_header;
    state.indirect_blocks = options.indirect_blocks;
    state.block_size = options.block_size;
    state.chunk_bytes = uint64_t{options.chunk_mib} * mib;
    state.handle = source.handle;
    state.tree = source.tree;
    state.listener = listener ? listener : go_on;
    state.context = context;
    state.test_extractor = test_extractor;
    // Skipping leaves the first blocks of the area out of the search.
    const uint64_t skip = std::min(source.length, options.skip_blocks * state.block_size);
    state.start_offset = source.start + skip;
    state.area_length = source.length - skip;
    if (std::string wrong = select_types(state, options); !wrong.empty())
        return refused(scan_status::bad_options, wrong);

    if (!handle_seek(source.handle, state.start_offset))
        return refused(scan_status::cannot_read, "the source cannot be read", errno);
    input_source input;
    input.handle = source.handle;
    input.start = state.start_offset;
    input.length = state.area_length;
    scan_result result;
    if (!search_input(state, input))
        result = refused(scan_status::cannot_read, "no memory for the chunk buffers", ENOMEM);
    else if (state.stop_asked)
        result.status = scan_status::stopped;
    result.files_found = state.files_found;
    result.unreadable = input.damage.ranges();
    result.lost_error = input.damage.lost();
    return result;
}

void read_buffer::memory_free::operator()(uint8_t* bytes) const
{
    read_memory_free(bytes);
}

uint8_t* read_buffer::reserve(uint64_t length)
{
    if (length + spare > capacity_) {
        std::unique_ptr<uint8_t, memory_free> larger(read_memory_new(length + spare));
        // The bytes held move along: copying them costs less than reading them again.
        if (larger && bytes_ && held_ > 0)
            std::memcpy(larger.get(), bytes_.get(), held_);
        else
            held_ = 0;
        bytes_ = std::move(larger);
        capacity_ = bytes_ ? length + spare : 0;
    }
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
    buffer.hold(offset, 0);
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
    buffer_ = bytes_ ? &buffer : nullptr;
    if (buffer_) {
        loaded_ = std::min(buffer.held(offset), size_);
        buffer.hold(offset, loaded_);  // what lies past this read's end is cleared below
        if (loaded_ == size_)
            std::memset(bytes_ + size_, 0, read_buffer::spare);
    }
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
    buffer_->hold(offset_, loaded_);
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
