#include "rebuild/jpeg_rebuild.h"

#include <algorithm>

#include "inspect/decode_check.h"

namespace {

// Bytes front to back through a buffer.
class byte_reader {
public:
    explicit byte_reader(find_content& bytes) : bytes_(bytes), buffer_(64 * 1024) {}
    uint64_t position() const { return start_ + at_; }
    int next()
    {
        if (at_ == got_) {
            start_ += got_;
            at_ = 0;
            got_ = bytes_.read(start_, buffer_.data(), buffer_.size());
            if (got_ == 0)
                return -1;
        }
        return buffer_[at_++];
    }
    bool skip(uint64_t count)
    {
        const uint64_t target = position() + count;
        if (target > bytes_.length())
            return false;
        start_ = target;
        at_ = got_ = 0;
        return true;
    }

private:
    find_content& bytes_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
    size_t at_ = 0;
    size_t got_ = 0;
};

bool restart_marker(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

// After 0xFF: the marker's code, past fill bytes; -1 at the end.
int marker_code(byte_reader& in)
{
    int code = in.next();
    while (code == 0xFF)
        code = in.next();
    return code;
}

} // namespace

jpeg_walk walk_jpeg(find_content& bytes)
{
    byte_reader in(bytes);
    if (in.next() != 0xFF || in.next() != 0xD8)
        return {jpeg_walk_end::breaks, 0};
    bool scanned = false;
    int pending = -1;  // a marker met at the end of a scan's data
    uint64_t marker_at = 0;
    for (;;) {
        int code = pending;
        pending = -1;
        if (code < 0) {
            marker_at = in.position();
            const int first = in.next();
            if (first < 0)
                return {jpeg_walk_end::runs_out, in.position()};
            if (first != 0xFF)
                return {jpeg_walk_end::breaks, marker_at};
            code = marker_code(in);
        }
        if (code < 0)
            return {jpeg_walk_end::runs_out, in.position()};
        if (code == 0xD9) {
            if (!scanned)
                return {jpeg_walk_end::breaks, marker_at};
            return {jpeg_walk_end::end_marker, in.position()};
        }
        if (restart_marker(code) || code == 0x01)
            continue;
        if (code == 0xD8 || code == 0x00)
            return {jpeg_walk_end::breaks, marker_at};
        const int high = in.next();
        const int low = in.next();
        if (low < 0)
            return {jpeg_walk_end::runs_out, in.position()};
        const int length = high << 8 | low;
        if (length < 2)
            return {jpeg_walk_end::breaks, marker_at};
        if (!in.skip(static_cast<uint64_t>(length - 2)))
            return {jpeg_walk_end::runs_out, bytes.length()};
        if (code != 0xDA)
            continue;
        // The scan's data runs to the next marker that is no stuffed byte
        // and no restart.
        scanned = true;
        for (;;) {
            int value = in.next();
            if (value < 0)
                return {jpeg_walk_end::runs_out, in.position()};
            if (value != 0xFF)
                continue;
            marker_at = in.position() - 1;
            value = marker_code(in);
            if (value < 0)
                return {jpeg_walk_end::runs_out, in.position()};
            if (value == 0x00 || restart_marker(value))
                continue;
            pending = value;
            break;
        }
    }
}

namespace {

uint64_t total_length(const std::vector<extent>& pieces)
{
    uint64_t total = 0;
    for (const extent& piece : pieces)
        total += piece.length;
    return total;
}

// The pieces cut to their first `length` bytes.
std::vector<extent> first_bytes(std::vector<extent> pieces, uint64_t length)
{
    std::vector<extent> kept;
    for (extent piece : pieces) {
        if (length == 0)
            break;
        piece.length = std::min(piece.length, length);
        length -= piece.length;
        kept.push_back(piece);
    }
    return kept;
}

// Where in the source byte `at` of the joined pieces lies.
uint64_t source_offset(const std::vector<extent>& pieces, uint64_t at)
{
    for (const extent& piece : pieces) {
        if (at < piece.length)
            return piece.offset + at;
        at -= piece.length;
    }
    return pieces.empty() ? 0 : pieces.back().end();
}

// The run up to its first cluster of nothing but zeros: no picture's data
// has a whole cluster of them, and the unused space of a card is mostly that.
extent before_zero_cluster(find_content& source, const extent& run, const cluster_grid& grid)
{
    std::vector<uint8_t> cluster(static_cast<size_t>(std::min<uint64_t>(grid.size, 1u << 20)));
    for (uint64_t at = run.offset; at < run.end(); at += cluster.size()) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(cluster.size(), run.end() - at));
        const size_t got = source.read(at, cluster.data(), want);
        if (got == want && std::all_of(cluster.begin(), cluster.begin() + static_cast<long>(want),
                                       [](uint8_t b) { return b == 0; }))
            return {run.offset, at - run.offset};
        if (got < want)
            return {run.offset, at + got - run.offset};
    }
    return run;
}

bool decodes_whole(find_content& source, const std::vector<extent>& pieces)
{
    pieces_content joined(source, pieces);
    return check_decode(joined).state == decode_state::intact;
}

// No complaint before the joined data runs out: the run may be the file's.
bool decodes_so_far(find_content& source, const std::vector<extent>& pieces)
{
    pieces_content joined(source, pieces);
    const decode_result result = check_decode(joined);
    return result.state == decode_state::damaged && result.stops;
}

} // namespace

std::optional<std::vector<extent>> rebuild_jpeg(find_content& source, const extent& first, const cluster_grid& grid,
                                                claimed_clusters& claimed, const rebuild_limits& limits)
{
    if (grid.size == 0 || first.length == 0)
        return std::nullopt;
    std::vector<extent> pieces{first};
    {
        pieces_content alone(source, pieces);
        const jpeg_walk walk = walk_jpeg(alone);
        if (walk.how == jpeg_walk_end::end_marker)
            return std::nullopt;  // whole already: its damage is something else
        // The find ends where its own data stops making sense: at the
        // cluster where that happens, the next piece takes over.
        if (walk.how == jpeg_walk_end::breaks)
            pieces = first_bytes(pieces, grid.down(first.offset + walk.at) - first.offset);
        else if (!grid.on_edge(first.end()))
            pieces = first_bytes(pieces, grid.down(first.end()) - first.offset);
        if (pieces.empty() || total_length(pieces) == 0)
            return std::nullopt;
    }
    uint64_t after = pieces.back().end();
    size_t tries = 0;
    while (pieces.size() < limits.pieces && tries < limits.tries) {
        const uint64_t room = limits.length - std::min(limits.length, total_length(pieces));
        const extent free = claimed.free_run(after, room);
        if (free.length == 0)
            return std::nullopt;
        ++tries;
        const extent run = before_zero_cluster(source, free, grid);
        if (run.length == 0) {
            after = free.offset + grid.size;  // past the empty cluster
            continue;
        }
        std::vector<extent> joined = pieces;
        joined.push_back(run);
        pieces_content bytes(source, joined);
        const jpeg_walk walk = walk_jpeg(bytes);
        const uint64_t before = total_length(pieces);
        if (walk.at <= before) {
            after = run.end();  // the joined data breaks before the run: no help
            continue;
        }
        if (walk.how == jpeg_walk_end::end_marker) {
            std::vector<extent> file = first_bytes(joined, walk.at);
            if (decodes_whole(source, file)) {
                for (const extent& piece : file)
                    claimed.claim(piece);
                return file;
            }
            after = run.end();  // ends, but not as this picture: not its piece
            continue;
        }
        // The run holds the file's data only up to the cluster where it
        // stops being JPEG (another file's header): the rest follows later.
        uint64_t keep = run.length;
        if (walk.how == jpeg_walk_end::breaks)
            keep = grid.down(source_offset(joined, walk.at)) - run.offset;
        std::vector<extent> longer = pieces;
        longer.push_back({run.offset, keep});
        if (keep == 0 || !decodes_so_far(source, longer)) {
            after = run.end();
            continue;
        }
        pieces = std::move(longer);
        after = pieces.back().end();
    }
    return std::nullopt;
}
