// Structure walkers on large files: the length of a 4 GiB+ video found by
// hopping over its boxes, chunks or elements on a sparse image, with the
// bytes read and the peak memory; and the speed of the walks that must read
// their data through (a transport stream, a JPEG's scan, FLAC frames).
//
//   walk_bench [folder]   (default: the system's temporary folder)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/walk_ebml.h"
#include "engine/walk_flac.h"
#include "engine/walk_isobmff.h"
#include "engine/walk_jpeg.h"
#include "engine/walk_mpegts.h"
#include "engine/walk_reader.h"
#include "engine/walk_riff.h"
#include "platform/read_handle.h"

namespace {

using bytes = std::vector<uint8_t>;

void be32(bytes& b, uint64_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}
void be64(bytes& b, uint64_t v)
{
    be32(b, v >> 32);
    be32(b, v & 0xFFFFFFFF);
}
void le32(bytes& b, uint64_t v)
{
    for (int s = 0; s < 32; s += 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}
void text(bytes& b, const char* t)
{
    while (*t)
        b.push_back(static_cast<uint8_t>(*t++));
}

struct piece {
    uint64_t at;
    bytes data;
};

// A sparse file of `size` bytes holding only `pieces`.
bool make_sparse(const std::string& path, uint64_t size, const std::vector<piece>& pieces)
{
    {
        std::ofstream create(path, std::ios::binary);
    }
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        return false;
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const piece& p : pieces) {
        out.seekp(static_cast<std::streamoff>(p.at));
        out.write(reinterpret_cast<const char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
    }
    return static_cast<bool>(out);
}

long peak_rss_kib()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void measure(const char* name, const std::string& path, walk_result (*walk)(walk_source&), uint64_t expected)
{
    read_handle handle = handle_open(path);
    if (handle == no_handle) {
        std::printf("%-34s cannot open %s\n", name, path.c_str());
        return;
    }
    uint64_t size = 0;
    handle_size(handle, &size);
    damage_map damage;
    salvage_reader reader(handle, damage);
    const auto t0 = std::chrono::steady_clock::now();
    salvage_walk_source source(reader, 0, size);
    const walk_result r = walk(source);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    handle_close(handle);
    std::printf("%-34s length %14llu (%s)  kind %-5.*s  read %10llu bytes  %8.3f s  %8.1f MB/s  peak RSS %ld KiB\n",
                name, static_cast<unsigned long long>(r.length), r.length == expected ? "exact" : "WRONG",
                static_cast<int>(r.kind.size()), r.kind.data(),
                static_cast<unsigned long long>(source.bytes_from_source()), seconds,
                static_cast<double>(source.bytes_from_source()) / seconds / 1e6, peak_rss_kib());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const std::string path = folder + "/norvane-walk-bench.bin";
    const uint64_t gib = 1ull << 30;

    // An MP4 whose media data box has a 64-bit size: 4.5 GiB.
    {
        bytes head;
        be32(head, 20), text(head, "ftypmp42"), be32(head, 0), text(head, "isom");
        be32(head, 8 + 4000), text(head, "moov"), head.resize(head.size() + 4000, 0x11);
        const uint64_t mdat = 4 * gib + gib / 2;
        be32(head, 1), text(head, "mdat"), be64(head, mdat);
        const uint64_t length = head.size() - 16 + mdat;
        if (make_sparse(path, length + 4096, {{0, head}}))
            measure("mp4, 4.5 GiB media data", path, walk_isobmff, length);
    }
    // An OpenDML AVI: a 1 GiB RIFF AVI and three 1 GiB AVIX chunks.
    {
        std::vector<piece> pieces;
        bytes first;
        text(first, "RIFF"), le32(first, gib - 8), text(first, "AVI LIST");
        pieces.push_back({0, first});
        for (uint64_t i = 1; i < 4; ++i) {
            bytes x;
            text(x, "RIFF"), le32(x, gib - 8), text(x, "AVIXLIST");
            pieces.push_back({i * gib, x});
        }
        if (make_sparse(path, 4 * gib + 4096, pieces))
            measure("avi, 1 GiB and three AVIX", path, walk_riff, 4 * gib);
    }
    // A Matroska file whose Segment is 4.5 GiB.
    {
        bytes head{0x1A, 0x45, 0xDF, 0xA3, 0x8B, 0x42, 0x82, 0x88};
        text(head, "matroska");
        head.push_back(0x18), head.push_back(0x53), head.push_back(0x80), head.push_back(0x67);
        const uint64_t segment = 4 * gib + gib / 2;
        head.push_back(0x01);
        for (int s = 48; s >= 0; s -= 8)
            head.push_back(static_cast<uint8_t>(segment >> s));
        const uint64_t length = head.size() + segment;
        if (make_sparse(path, length + 4096, {{0, head}}))
            measure("mkv, 4.5 GiB segment", path, walk_ebml, length);
    }
    // Walks that read their data through: 256 MiB each, written a block at
    // a time so that the figures are the walk's memory, not the bench's.
    const uint64_t through = 256ull << 20;
    {
        std::ofstream out(path, std::ios::binary);
        bytes block(192 * 4096, 0x5A);
        for (uint64_t at = 4; at < block.size(); at += 192)
            block[at] = 0x47;
        block[5] = 0x40, block[6] = 0x00;  // the program association table first
        uint64_t written = 0;
        for (; written + block.size() <= through; written += block.size())
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        out.close();
        measure("mts, 256 MiB of packets", path, walk_mpegts, written);
    }
    {
        std::ofstream out(path, std::ios::binary);
        bytes block{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0};
        uint64_t written = 0;
        uint64_t x = 88172645463325252ull;
        while (written < through) {
            while (block.size() < (1 << 20)) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                const uint8_t v = static_cast<uint8_t>(x);
                block.push_back(v);
                if (v == 0xFF)
                    block.push_back(0x00);
            }
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
            written += block.size();
            block.clear();
        }
        block = {0xFF, 0xD9};
        out.write(reinterpret_cast<const char*>(block.data()), 2);
        written += 2;
        out.close();
        measure("jpg, 256 MiB of scan data", path, walk_jpeg, written);
    }
    std::filesystem::remove(path);
    return 0;
}
