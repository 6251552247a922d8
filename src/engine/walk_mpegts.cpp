// MPEG-2 transport streams, ISO/IEC 13818-1 (the packet and its sync byte);
// the 192-byte packets of the Blu-ray and AVCHD formats.
#include "engine/walk_mpegts.h"

#include <algorithm>
#include <bitset>
#include <vector>

namespace {

const uint8_t sync_byte = 0x47;
// Packets read per request: a stream is examined a block at a time.
const uint64_t packets_per_read = 512;

// Whole packets from the start whose sync byte lies `phase` bytes in.
uint64_t run_of_packets(walk_source& source, uint64_t packet, uint64_t phase, std::vector<uint8_t>& block)
{
    const uint64_t whole = source.size() / packet;
    // The first packets decide whether this is a stream at all: their sync
    // bytes are read one by one, as most candidates fail at the second.
    uint64_t n = 0;
    for (; n < std::min(whole, mpegts_min_packets); ++n) {
        uint8_t b = 0;
        if (!source.read(n * packet + phase, &b, 1) || b != sync_byte)
            return n;
    }
    if (n < mpegts_min_packets)
        return n;
    // Then their headers: no packet has the reserved adaptation field
    // control (a run of one byte value, 0x47 'G', would), and a stream
    // begins with its program association table (PID 0) in its first packets.
    bool pat = false;
    const uint64_t first = std::min(whole, mpegts_pat_within);
    block.resize(first * packet);
    if (!source.read(0, block.data(), block.size()))
        return 0;
    for (uint64_t i = 0; i < first; ++i) {
        const uint8_t* h = block.data() + i * packet + phase;
        if (h[0] != sync_byte)
            break;
        if ((h[3] & 0x30) == 0)
            return 0;
        pat = pat || ((h[1] & 0x1F) == 0 && h[2] == 0);
    }
    if (!pat)
        return 0;
    // The stream ends before the spacing breaks, with its last packet that
    // is plainly its own: of a PID an earlier packet used (or of null
    // packets), or the first of a PID, starting its payload without an
    // error flag. A packet past the stream's end whose first byte happens
    // to be a sync byte (one in 256 of random bytes) is hardly ever either.
    std::bitset<8192> seen;
    uint64_t last = 0;
    // A recording written right after this one starts with its own tables
    // (the program association table, the service description), whose
    // continuity counters do not go on from this stream's.
    int table_counter[32];
    std::fill(std::begin(table_counter), std::end(table_counter), -1);
    for (n = 0; n < whole;) {
        const uint64_t m = std::min(packets_per_read, whole - n);
        block.resize(m * packet);
        if (!source.read(n * packet, block.data(), block.size()))
            return last;
        for (uint64_t i = 0; i < m; ++i) {
            const uint8_t* h = block.data() + i * packet + phase;
            if (h[0] != sync_byte)
                return last;
            const size_t pid = static_cast<size_t>((h[1] & 0x1F) << 8 | h[2]);
            if (pid < 32 && (h[1] & 0x40) && (h[3] & 0x10)) {
                const int counter = h[3] & 0x0F;
                const int before = table_counter[pid];
                if (before >= 0 && counter != before && counter != (before + 1) % 16)
                    return std::min(last, n + i);
                table_counter[pid] = counter;
            }
            const bool starts_payload = (h[1] & 0xC0) == 0x40 && (h[3] & 0x30) != 0;
            if (seen.test(pid) || pid == 0x1FFF || starts_payload || n + i < mpegts_min_packets)
                last = n + i + 1;
            seen.set(pid);
        }
        n += m;
    }
    return last;
}

} // namespace

walk_result walk_mpegts(walk_source& source)
{
    std::vector<uint8_t> block;
    struct layout {
        uint64_t packet;
        uint64_t phase;
        std::string_view kind;
    };
    for (layout l : {layout{188, 0, "ts"}, layout{192, 4, "mts"}}) {
        const uint64_t packets = run_of_packets(source, l.packet, l.phase, block);
        if (packets >= mpegts_min_packets)
            return walk_found(packets * l.packet, l.kind);
    }
    return walk_miss("no run of packets at 188 or 192 bytes");
}
