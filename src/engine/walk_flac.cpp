// FLAC, the Free Lossless Audio Codec format (RFC 9639): the metadata
// blocks, the frame header, the subframe types and the residual coding.
#include "engine/walk_flac.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

const uint64_t max_frames = 1 << 26;
const uint64_t max_metadata_blocks = 1024;
// A frame is at most 65535 samples of 8 channels of 32 bits; no valid frame
// is longer, so a walk through hostile bits stops here.
const uint64_t max_frame_bytes = 65535ull * 8 * 4 + 1024;
const size_t read_block = 1 << 16;

std::array<uint16_t, 256> crc16_table()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k)
            c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x8005 : c << 1);
        t[i] = c;
    }
    return t;
}

uint8_t crc8(const uint8_t* b, size_t n)
{
    uint8_t c = 0;
    for (size_t i = 0; i < n; ++i) {
        c ^= b[i];
        for (int k = 0; k < 8; ++k)
            c = static_cast<uint8_t>(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
    }
    return c;
}

// Reads bits from the source a block at a time, 64 of them in view at once.
class bit_reader {
public:
    bit_reader(walk_source& source, uint64_t at) : source_(source), end_bits_(source.size() * 8), pos_(at * 8) {}

    uint64_t byte() const { return pos_ >> 3; }
    bool failed() const { return pos_ > end_bits_; }

    // `n` bits (1 <= n <= 32), most significant first.
    uint32_t bits(int n)
    {
        const uint64_t v = window() >> (64 - n);
        pos_ += static_cast<uint64_t>(n);
        return static_cast<uint32_t>(v);
    }
    // Zero bits before a one (a unary number); past `limit` zeros it fails.
    uint32_t unary(uint32_t limit)
    {
        uint64_t zeros = 0;
        while (!failed()) {
            const uint64_t w = window();
            if (w == 0) {
                zeros += 64;
                pos_ += 64;
            } else {
                const int z = __builtin_clzll(w);
                zeros += static_cast<uint64_t>(z);
                pos_ += static_cast<uint64_t>(z) + 1;
                if (zeros <= limit)
                    return static_cast<uint32_t>(zeros);
            }
            if (zeros > limit)
                pos_ = end_bits_ + 1;
        }
        return 0;
    }
    // `samples` Rice-coded values with `parameter` low bits: as many as a
    // 64-bit window holds are passed at once.
    void skip_rice(uint32_t samples, uint32_t parameter)
    {
        while (samples > 0 && !failed()) {
            const uint64_t w = window();
            uint64_t used = 0;
            while (samples > 0 && used < 64) {
                const uint64_t rest = w << used;
                if (rest == 0)
                    break;
                const uint64_t next = used + static_cast<uint64_t>(__builtin_clzll(rest)) + 1 + parameter;
                if (next > 64)
                    break;
                used = next;
                --samples;
            }
            if (used > 0) {
                pos_ += used;
                continue;
            }
            // A value longer than the window: one at a time. A residual
            // fits 32 bits, so a quotient this long is no sample.
            unary(uint32_t(1) << 16);
            skip_bits(parameter);
            --samples;
        }
    }
    void skip_bits(uint64_t n) { pos_ = n > end_bits_ - std::min(pos_, end_bits_) ? end_bits_ + 1 : pos_ + n; }
    void align() { pos_ = (pos_ + 7) & ~uint64_t(7); }

    // The bytes [from, to), from the buffer when they are in it.
    bool bytes(uint64_t from, uint64_t to, std::vector<uint8_t>& out)
    {
        out.resize(static_cast<size_t>(to - from));
        if (from >= block_at_ && to <= block_at_ + block_.size()) {
            std::copy(block_.begin() + static_cast<std::ptrdiff_t>(from - block_at_),
                      block_.begin() + static_cast<std::ptrdiff_t>(to - block_at_), out.begin());
            return true;
        }
        return source_.read(from, out.data(), out.size());
    }

private:
    walk_source& source_;
    uint64_t end_bits_;
    uint64_t pos_;
    std::vector<uint8_t> block_;
    uint64_t block_at_ = 0;

    // The 64 bits from the position on; bits past the source read as zero.
    uint64_t window()
    {
        const uint64_t b = pos_ >> 3;
        if (b < block_at_ || b + 9 > block_at_ + block_.size()) {
            const uint64_t size = end_bits_ / 8;
            const uint64_t left = size > b ? size - b : 0;
            block_.assign(static_cast<size_t>(std::min<uint64_t>(read_block, left)), 0);
            block_at_ = b;
            if (!block_.empty() && !source_.read(b, block_.data(), block_.size())) {
                pos_ = end_bits_ + 1;
                block_.clear();
            }
            if (block_.size() < 9)
                block_.resize(9, 0);  // zeros past the end; failed() tells
        }
        const uint8_t* p = block_.data() + (b - block_at_);
        uint64_t w = 0;
        std::memcpy(&w, p, 8);
        w = __builtin_bswap64(w);
        const int shift = static_cast<int>(pos_ & 7);
        return shift == 0 ? w : w << shift | p[8] >> (8 - shift);
    }
};

uint16_t crc16(const std::vector<uint8_t>& b)
{
    static const std::array<uint16_t, 256> table = crc16_table();
    uint16_t c = 0;
    for (uint8_t v : b)
        c = static_cast<uint16_t>(c << 8 ^ table[(c >> 8) ^ v]);
    return c;
}

struct stream_info {
    uint32_t sample_rate = 0;
    uint32_t bits_per_sample = 0;
    uint64_t total_samples = 0;  // 0: not known
};

struct frame_header {
    uint32_t block_size = 0;
    uint32_t channels = 0;
    uint32_t assignment = 0;
    uint32_t bits_per_sample = 0;
    uint64_t number = 0;
    bool variable = false;
};

// The frame header at the reader's position, checked by its CRC-8.
bool read_header(walk_source& source, uint64_t at, const stream_info& info, frame_header* h, uint64_t* length)
{
    uint8_t b[16] = {};
    const uint64_t available = std::min<uint64_t>(sizeof b, source.size() - at);
    if (available < 6 || !source.read(at, b, static_cast<size_t>(available)))
        return false;
    if (b[0] != 0xFF || (b[1] & 0xFE) != 0xF8)
        return false;
    h->variable = b[1] & 1;
    const uint32_t size_code = b[2] >> 4;
    const uint32_t rate_code = b[2] & 0xF;
    h->assignment = b[3] >> 4;
    const uint32_t depth_code = (b[3] >> 1) & 7;
    if (size_code == 0 || rate_code == 15 || h->assignment > 10 || depth_code == 3 || (b[3] & 1))
        return false;
    // The frame or sample number, coded as UTF-8 is (up to 7 bytes).
    size_t n = 4;
    uint64_t number = b[n];
    int more = 0;
    if (number < 0x80)
        more = 0;
    else if ((number & 0xE0) == 0xC0)
        more = 1, number &= 0x1F;
    else if ((number & 0xF0) == 0xE0)
        more = 2, number &= 0x0F;
    else if ((number & 0xF8) == 0xF0)
        more = 3, number &= 0x07;
    else if ((number & 0xFC) == 0xF8)
        more = 4, number &= 0x03;
    else if ((number & 0xFE) == 0xFC)
        more = 5, number &= 0x01;
    else if (number == 0xFE)
        more = 6, number = 0;
    else
        return false;
    ++n;
    for (int i = 0; i < more; ++i, ++n) {
        if (n >= available || (b[n] & 0xC0) != 0x80)
            return false;
        number = number << 6 | (b[n] & 0x3F);
    }
    h->number = number;
    if (size_code == 1)
        h->block_size = 192;
    else if (size_code <= 5)
        h->block_size = 576u << (size_code - 2);
    else if (size_code == 6)
        h->block_size = b[n++] + 1u;
    else if (size_code == 7)
        h->block_size = (uint32_t(b[n]) << 8 | b[n + 1]) + 1u, n += 2;
    else
        h->block_size = 256u << (size_code - 8);
    if (rate_code == 12)
        n += 1;
    else if (rate_code == 13 || rate_code == 14)
        n += 2;
    if (n >= available || crc8(b, n) != b[n])
        return false;
    static const uint32_t depths[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    h->bits_per_sample = depth_code == 0 ? info.bits_per_sample : depths[depth_code];
    h->channels = h->assignment <= 7 ? h->assignment + 1 : 2;
    *length = n + 1;
    return h->bits_per_sample > 0;
}

// Reads one subframe of `bps`-bit samples through; false when its bits
// are none a subframe has.
bool skip_subframe(bit_reader& r, uint32_t block_size, uint32_t bps)
{
    if (r.bits(1) != 0)
        return false;
    const uint32_t type = r.bits(6);
    if (r.bits(1)) {
        const uint32_t wasted = r.unary(bps) + 1;
        if (wasted >= bps)
            return false;
        bps -= wasted;
    }
    uint32_t order = 0;
    if (type == 0) {
        r.skip_bits(bps);
        return !r.failed();
    }
    if (type == 1) {
        r.skip_bits(uint64_t(bps) * block_size);
        return !r.failed();
    }
    if (type >= 8 && type <= 12) {
        order = type - 8;
        r.skip_bits(uint64_t(bps) * order);
    } else if (type >= 32) {
        order = type - 31;
        r.skip_bits(uint64_t(bps) * order);
        const uint32_t precision = r.bits(4) + 1;
        if (precision == 16)
            return false;
        r.bits(5);
        r.skip_bits(uint64_t(precision) * order);
    } else {
        return false;
    }
    if (order > block_size)
        return false;
    // The residual: partitions of Rice-coded samples (or raw ones).
    const uint32_t method = r.bits(2);
    if (method > 1)
        return false;
    const int parameter_bits = method == 0 ? 4 : 5;
    const uint32_t escape = method == 0 ? 15 : 31;
    const uint32_t partition_order = r.bits(4);
    const uint32_t partitions = 1u << partition_order;
    if ((block_size >> partition_order) << partition_order != block_size ||
        (block_size >> partition_order) < order)
        return false;
    for (uint32_t p = 0; p < partitions && !r.failed(); ++p) {
        const uint32_t samples = (block_size >> partition_order) - (p == 0 ? order : 0);
        const uint32_t parameter = r.bits(parameter_bits);
        if (parameter == escape) {
            r.skip_bits(uint64_t(r.bits(5)) * samples);
            continue;
        }
        r.skip_rice(samples, parameter);
    }
    return !r.failed();
}

} // namespace

walk_result walk_flac(walk_source& source)
{
    field_reader r(source);
    if (!r.equals(0, "fLaC"))
        return walk_miss("no FLAC marker");
    // Metadata blocks: STREAMINFO first, the last one flagged.
    stream_info info;
    uint64_t at = 4;
    for (uint64_t n = 0;; ++n) {
        if (n >= max_metadata_blocks)
            return walk_miss("metadata blocks without a last one");
        const uint8_t kind = r.u8(at);
        const uint64_t length = uint64_t(r.u8(at + 1)) << 16 | uint64_t(r.u8(at + 2)) << 8 | r.u8(at + 3);
        if (!r.ok)
            return walk_miss("metadata block header cannot be read");
        if ((kind & 0x7F) == 127 || (n == 0 && ((kind & 0x7F) != 0 || length != 34)))
            return walk_miss("metadata blocks of no valid type, or no STREAMINFO first");
        if (length > source.size() - at - 4)
            return walk_miss("metadata block runs past the source", at + 4 + length);
        if (n == 0) {
            uint8_t s[34];
            r.bytes(at + 4, s, sizeof s);
            info.sample_rate = uint32_t(s[10]) << 12 | uint32_t(s[11]) << 4 | s[12] >> 4;
            info.bits_per_sample = ((uint32_t(s[12]) & 1) << 4 | s[13] >> 4) + 1;
            info.total_samples = (uint64_t(s[13]) & 0xF) << 32 | uint64_t(s[14]) << 24 | uint64_t(s[15]) << 16 |
                                 uint64_t(s[16]) << 8 | s[17];
            const uint32_t min_block = uint32_t(s[0]) << 8 | s[1];
            const uint32_t max_block = uint32_t(s[2]) << 8 | s[3];
            if (min_block < 16 || max_block < min_block || info.sample_rate == 0)
                return walk_miss("STREAMINFO of no stream");
        }
        at += 4 + length;
        if (kind & 0x80)
            break;
    }

    // Frames, each read through to its CRC-16.
    uint64_t samples = 0;
    uint64_t frames = 0;
    bit_reader bits(source, at);
    std::vector<uint8_t> frame;
    for (; frames < max_frames; ++frames) {
        if (info.total_samples != 0 && samples >= info.total_samples)
            break;
        frame_header h;
        uint64_t header_length = 0;
        if (!read_header(source, at, info, &h, &header_length))
            break;
        const uint64_t expected = h.variable ? samples : frames;
        if (h.number != expected)
            break;
        bits.skip_bits(header_length * 8);
        bool ok = true;
        for (uint32_t c = 0; c < h.channels && ok; ++c) {
            // The side channel of a stereo pair carries one bit more.
            const bool side = (h.assignment == 8 && c == 1) || (h.assignment == 9 && c == 0) ||
                              (h.assignment == 10 && c == 1);
            ok = skip_subframe(bits, h.block_size, h.bits_per_sample + (side ? 1 : 0));
            ok = ok && bits.byte() - at <= max_frame_bytes;
        }
        bits.align();
        bits.skip_bits(16);
        // The CRC-16 over the whole frame, its own two bytes included, is 0.
        if (!ok || bits.failed() || !bits.bytes(at, bits.byte(), frame) || crc16(frame) != 0)
            break;
        samples += h.block_size;
        at = bits.byte();
    }
    if (frames == 0)
        return walk_miss("no frame after the metadata");
    return walk_found(at, "flac");
}
