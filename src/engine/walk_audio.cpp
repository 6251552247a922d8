// MPEG-1 and MPEG-2 audio (ISO/IEC 11172-3, 13818-3) and the unofficial
// MPEG 2.5 extension; ID3v2.3/2.4 and ID3v1 tags; the Ogg encapsulation
// format (RFC 3533) and Opus in Ogg (RFC 7845).
#include "engine/walk_audio.h"

#include <algorithm>
#include <vector>

namespace {

const uint64_t max_frames = 1 << 24;  // about 120 hours at 26 ms a frame
const uint64_t max_pages = 1 << 24;
const size_t max_streams = 64;

struct frame_header {
    int version = 0;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    int sample_rate = 0;
    uint64_t length = 0;
};

// The Layer III frame header in `h`, or a length of 0 when it is none.
frame_header parse_frame(const uint8_t* h)
{
    frame_header f;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return f;
    const int version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    const int bitrate_index = h[2] >> 4;
    const int rate_index = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    if (version == 1 || layer != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3)
        return f;
    static const int mpeg1_kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2_kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rates[3] = {44100, 48000, 32000};
    const int kbps = version == 3 ? mpeg1_kbps[bitrate_index] : mpeg2_kbps[bitrate_index];
    int rate = rates[rate_index];
    if (version == 2)
        rate /= 2;
    else if (version == 0)
        rate /= 4;
    const uint64_t samples_per_8 = version == 3 ? 144 : 72;
    f.version = version;
    f.sample_rate = rate;
    f.length = samples_per_8 * 1000 * kbps / rate + padding;
    return f;
}

// The length of an ID3v2 tag at `at`, or 0 when none is there.
uint64_t id3v2_length(field_reader& r, uint64_t at)
{
    uint8_t h[10];
    if (!r.has(at, 10) || !r.source.read(at, h, 10))
        return 0;
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] < 2 || h[3] > 4 || h[4] == 0xFF)
        return 0;
    uint64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (h[i] & 0x80)
            return 0;
        size = size << 7 | h[i];
    }
    const bool footer = h[3] == 4 && (h[5] & 0x10);
    return 10 + size + (footer ? 10 : 0);
}

} // namespace

walk_result walk_mp3(walk_source& source)
{
    field_reader r(source);
    const uint64_t end = source.size();
    const uint64_t tag = id3v2_length(r, 0);
    if (tag > end)
        return walk_miss("ID3v2 tag runs past the source", tag);
    uint64_t at = tag;
    uint64_t frames = 0;
    frame_header first;
    for (; frames < max_frames && end - at >= 4; ++frames) {
        uint8_t h[4];
        if (!source.read(at, h, 4))
            break;
        const frame_header f = parse_frame(h);
        if (f.length == 0 || (frames > 0 && (f.version != first.version || f.sample_rate != first.sample_rate)))
            break;
        if (f.length > end - at) {
            if (frames < mp3_min_frames && tag == 0)
                return walk_miss("too few frames");
            break;  // a last frame cut short: the stream ends before it
        }
        if (frames == 0)
            first = f;
        at += f.length;
    }
    if (frames == 0 || (tag == 0 && frames < mp3_min_frames))
        return walk_miss(tag ? "an ID3v2 tag and no frame after it" : "too few frames in a row");
    if (r.has(at, 128) && r.equals(at, "TAG"))
        at += 128;
    return walk_found(at, "mp3");
}

walk_result walk_ogg(walk_source& source)
{
    const uint64_t end = source.size();
    std::vector<uint32_t> open;  // streams begun and not yet ended
    std::string_view kind = "ogg";
    uint64_t at = 0;
    bool data_seen = false;
    for (uint64_t pages = 0; pages < max_pages && end - at >= 27; ++pages) {
        uint8_t h[27 + 255];
        if (!source.read(at, h, 27))
            break;
        if (h[0] != 'O' || h[1] != 'g' || h[2] != 'g' || h[3] != 'S' || h[4] != 0) {
            if (pages == 0)
                return walk_miss("no Ogg page");
            break;
        }
        const uint8_t flags = h[5];
        const uint32_t serial = uint32_t(h[14]) | uint32_t(h[15]) << 8 | uint32_t(h[16]) << 16 | uint32_t(h[17]) << 24;
        const uint64_t segments = h[26];
        if (segments > end - at - 27 || !source.read(at + 27, h + 27, segments)) {
            if (pages == 0)
                return walk_miss("first page runs past the source");
            break;
        }
        uint64_t body = 0;
        for (uint64_t i = 0; i < segments; ++i)
            body += h[27 + i];
        const uint64_t length = 27 + segments + body;
        if (length > end - at) {
            if (pages == 0)
                return walk_miss("first page runs past the source", at + length);
            break;  // a last page cut short
        }
        const bool begins = flags & 0x02;
        const bool known = std::find(open.begin(), open.end(), serial) != open.end();
        if (pages == 0 && !begins)
            return walk_miss("first page begins no stream");
        if (begins && !known) {
            // Streams begin only before any data page: a later first page is
            // another file's.
            if (open.size() >= max_streams || data_seen)
                break;
            open.push_back(serial);
            if (pages == 0 && body >= 8) {
                char magic[8];
                if (source.read(at + 27 + segments, magic, 8) && std::string_view(magic, 8) == "OpusHead")
                    kind = "opus";
            }
        } else if (!known) {
            break;  // a page of a stream this file never began
        } else {
            data_seen = true;
        }
        at += length;
        if (flags & 0x04) {
            open.erase(std::remove(open.begin(), open.end(), serial), open.end());
            if (open.empty())
                break;
        }
    }
    return walk_found(at, kind);
}
