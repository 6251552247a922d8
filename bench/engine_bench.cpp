// Engine throughput against a plain read of the same cached image.
//
//   engine_bench [IMAGE] [--quick-only]
//   engine_bench --false-finds
//   engine_bench --long-video
//
// Without IMAGE, makes a 1 GiB image in the temporary folder by repeating the
// corpus's raw image (real files between random bytes), so the extractors get
// real work. Prints the best of three runs for each measurement.
//
// --false-finds scans 256 MiB of random bytes, where every find is a false
// one, for every category, and prints the finds by format.
//
// --long-video scans a sparse image holding a 4.5 GiB MP4 (its media data box
// with a 64-bit size, the movie box after it) with every category, and prints
// the find's length against the movie's and the scan's peak memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <map>

#include "engine/device_node.h"
#include "engine/scan.h"

namespace {

// Four MiB (4 << 20 = 4194304 bytes), the read size of the plain read and the block size of the
// random image.
const uint64_t chunk = 4u << 20;
// One GiB (1 << 30), the size of the made image and the unit of the long video's report.
const uint64_t gib = 1u << 30;

// Uses the steady clock, so a change of the wall clock during a run cannot skew the seconds.
double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string make_image()
{
    std::string path = "/tmp/norvane-bench-1g.img";
    // An earlier image is reused only if it is exactly 1 GiB, so a file cut short by a broken run
    // gets rebuilt.
    std::ifstream existing(path, std::ios::binary | std::ios::ate);
    if (existing && static_cast<uint64_t>(existing.tellg()) == gib)
        return path;

    std::vector<char> pattern;
    // NORVANE_CORPUS_DIR is a string macro joined to the literal at compile time.
    std::ifstream corpus(NORVANE_CORPUS_DIR "/raw.img", std::ios::binary);
    if (corpus)
        pattern.assign(std::istreambuf_iterator<char>(corpus), {});
    // With no corpus image, or an empty one, the pattern is 4 MiB of pseudo-random bytes from a
    // fixed seed, so every run makes the same image.
    if (pattern.empty()) {
        pattern.resize(chunk);
        uint32_t x = 12345;
        for (char& c : pattern)
            c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    }
    std::printf("making %s from %s\n", path.c_str(), corpus ? "the corpus raw image" : "random bytes");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Writes the pattern over and over and cuts the last copy short: a 3 MiB pattern gives 341
    // whole copies (1023 MiB) and then 1 MiB of the next.
    for (uint64_t written = 0; written < gib;) {
        uint64_t take = std::min<uint64_t>(pattern.size(), gib - written);
        out.write(pattern.data(), static_cast<std::streamsize>(take));
        written += take;
    }
    return path;
}

// Only the read loop is timed, not the open, so this gives the seconds for one pass over the file.
double plain_read(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(chunk + 128);
    auto start = std::chrono::steady_clock::now();
    // Reads until read returns 0 at the end or -1.
    while (::read(fd, buffer.data(), chunk) > 0) {
    }
    double elapsed = seconds_since(start);
    ::close(fd);
    return elapsed;
}

// The context must point to a uint64_t. Each update that carries a find adds one, and go_on keeps
// the scan running to the end.
scan_reply count_finds(const scan_update& update, void* context)
{
    if (update.found)
        ++*static_cast<uint64_t*>(context);
    return scan_reply::go_on;
}

// Hangs one source node under a root on the stack and points it at the file. The find count is
// reset to 0 first, so after best_of_three it holds the last run's count.
double engine_scan(const std::string& path, uint64_t size, bool quick, uint64_t* finds)
{
    device_node root;
    device_node* source = device_node_new(&root, "bench");
    source->scan_handle = ::open(path.c_str(), O_RDONLY);
    // The size comes from the caller's stat rather than from the handle.
    source->size = size;
    scan_options options;
    options.quick = quick;

    *finds = 0;
    auto start = std::chrono::steady_clock::now();
    scan(source_of(*source), options, count_finds, finds);
    double elapsed = seconds_since(start);
    ::close(source->scan_handle);
    free_children(&root);
    return elapsed;
}

std::string make_random_image()
{
    // 256 MiB is exactly 64 chunks, so the loop below writes only whole blocks.
    const uint64_t size = 256u << 20;
    std::string path = "/tmp/norvane-bench-random-256m.img";
    std::ifstream existing(path, std::ios::binary | std::ios::ate);
    if (existing && static_cast<uint64_t>(existing.tellg()) == size)
        return path;
    std::printf("making %s\n", path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint32_t> block(chunk / 4);
    uint64_t x = 88172645463325252ull;  // xorshift64: fast, and the same bytes every time
    for (uint64_t written = 0; written < size; written += chunk) {
        for (uint32_t& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // Each word takes bits 16 to 47 of the 64-bit state.
            word = static_cast<uint32_t>(x >> 16);
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
    }
    return path;
}

scan_reply count_by_folder(const scan_update& update, void* context)
{
    // Counts by the name of the find's parent node, which the report prints as the format.
    if (update.found)
        ++(*static_cast<std::map<std::string, uint64_t>*>(context))[update.found->parent->name];
    return scan_reply::go_on;
}

void print_false_finds(const std::string& path, const char* what, bool quick)
{
    device_node root;
    device_node* source = device_node_new(&root, "bench");
    source->scan_handle = ::open(path.c_str(), O_RDONLY);
    // Unlike engine_scan, this reads the size from the open handle.
    handle_size(source->scan_handle, &source->size);
    scan_options options;
    options.quick = quick;
    std::map<std::string, uint64_t> finds;
    auto start = std::chrono::steady_clock::now();
    scan(source_of(*source), options, count_by_folder, &finds);
    double elapsed = seconds_since(start);
    uint64_t total = 0;
    std::string by_type;
    // std::map walks its keys in sorted order, so the breakdown is alphabetical.
    for (const auto& [folder, count] : finds) {
        total += count;
        by_type += " " + folder + "=" + std::to_string(count);
    }
    // Shifting the size right by 20 gives MiB: 268435456 >> 20 = 256.
    std::printf("false finds in %llu MiB of random bytes, %-16s %s mode: %llu%s  (%.2f s)\n",
                static_cast<unsigned long long>(source->size >> 20), what, quick ? "quick" : "full ",
                static_cast<unsigned long long>(total), by_type.c_str(), elapsed);
    ::close(source->scan_handle);
    free_children(&root);
}

// 1 MiB of random bytes, the movie (ftyp, an mdat of 4.5 GiB whose data is
// a hole, moov), then 1 MiB of random bytes. Returns the movie's offset and
// length.
std::pair<uint64_t, uint64_t> make_long_video(const std::string& path)
{
    // The movie starts after 1 MiB of noise, and its mdat box is 4608 MiB, that is 4.5 GiB.
    const uint64_t lead = 1u << 20;
    const uint64_t mdat = 4608ull << 20;
    // Writes big-endian, the byte order of MP4 box sizes.
    auto put32 = [](std::vector<uint8_t>& to, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            to.push_back(static_cast<uint8_t>(v >> shift));
    };
    auto put_text = [](std::vector<uint8_t>& to, const char* text) { to.insert(to.end(), text, text + 4); };
    std::vector<uint8_t> head;
    // The ftyp box is 24 bytes: size, type, major brand, version and two compatible brands, six
    // fields of 4 bytes each.
    put32(head, 24);
    put_text(head, "ftyp");
    put_text(head, "isom");
    put32(head, 0x200);
    put_text(head, "isom");
    put_text(head, "mp41");
    put32(head, 1);  // the size follows as 64 bits
    put_text(head, "mdat");
    // The 64-bit size counts the whole box, its 16-byte header included, so moov starts at lead +
    // 24 + mdat.
    put32(head, static_cast<uint32_t>(mdat >> 32));
    put32(head, static_cast<uint32_t>(mdat));
    std::vector<uint8_t> moov;
    put32(moov, 4096);
    put_text(moov, "moov");
    // The moov box is 4096 bytes. It is padded with 0x11 after its 8-byte header.
    moov.resize(4096, 0x11);

    std::vector<uint8_t> noise(lead);
    uint64_t x = 1234567;
    for (uint8_t& b : noise) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x >> 24);
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // 24 + 4831838208 + 4096 = 4831842328 bytes, about 4.5 GiB.
    const uint64_t length = 24 + mdat + moov.size();
    // Only these four ranges are written. The mdat's data is never written and stays a hole, so
    // the file takes about 2 MiB on disk while it is over 4.5 GiB long.
    bool ok = fd >= 0 && ::pwrite(fd, noise.data(), noise.size(), 0) == static_cast<ssize_t>(noise.size()) &&
              ::pwrite(fd, head.data(), head.size(), static_cast<off_t>(lead)) == static_cast<ssize_t>(head.size()) &&
              ::pwrite(fd, moov.data(), moov.size(), static_cast<off_t>(lead + 24 + mdat)) ==
                  static_cast<ssize_t>(moov.size()) &&
              ::pwrite(fd, noise.data(), noise.size(), static_cast<off_t>(lead + length)) ==
                  static_cast<ssize_t>(noise.size());
    if (fd >= 0)
        ::close(fd);
    // A length of 0 tells the caller the image could not be written.
    if (!ok)
        return {0, 0};
    return {lead, length};
}

// Keeps the pointers so they can be printed after the scan, before free_children runs below.
scan_reply note_finds(const scan_update& update, void* context)
{
    if (update.found)
        static_cast<std::vector<found_file*>*>(context)->push_back(update.found);
    return scan_reply::go_on;
}

int long_video()
{
    const std::string path = "/tmp/norvane-bench-long-video.img";
    const auto [offset, length] = make_long_video(path);
    if (length == 0) {
        std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
        return 2;
    }
    device_node root;
    device_node* source = device_node_new(&root, "bench");
    source->scan_handle = ::open(path.c_str(), O_RDONLY);
    handle_size(source->scan_handle, &source->size);
    std::vector<found_file*> finds;
    auto start = std::chrono::steady_clock::now();
    scan(source_of(*source), scan_options{}, note_finds, &finds);
    const double elapsed = seconds_since(start);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    bool exact = false;
    for (const found_file* find : finds) {
        std::printf("find %s/%s at %llu, %llu bytes\n", find->parent->name.c_str(), find->name.c_str(),
                    static_cast<unsigned long long>(find->offset), static_cast<unsigned long long>(find->length));
        // The find counts only if both its offset (1 MiB) and its length match the movie.
        exact = exact || (find->offset == offset && find->length == length);
    }
    std::printf("a %.2f GiB movie in a %.2f GiB sparse image, every category, quick mode: %s (%.1f s)\n",
                double(length) / double(gib), double(source->size) / double(gib),
                exact ? "found with its exact length" : "NOT found with its exact length", elapsed);
    std::printf("peak memory of the process: %.1f MB (target under 100 MB)\n", double(usage.ru_maxrss) / 1024.0);
    ::close(source->scan_handle);
    free_children(&root);
    ::unlink(path.c_str());
    // Exit status 0 means the movie was found with its exact length, 1 means it was not, and 2
    // means the image could not be written.
    return exact ? 0 : 1;
}

template <typename F>
double best_of_three(F run)
{
    // Starting at 1e300 makes the first run's time the first best.
    double best = 1e300;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, run());
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    // The mode flags are looked for only in the first argument.
    if (argc > 1 && std::string(argv[1]) == "--long-video")
        return long_video();
    if (argc > 1 && std::string(argv[1]) == "--false-finds") {
        std::string random = make_random_image();
        for (bool quick : {true, false})
            print_false_finds(random, "All,", quick);
        return 0;
    }
    std::string path = argc > 1 ? argv[1] : make_image();
    // --quick-only is seen only as the second argument, after an IMAGE.
    bool quick_only = argc > 2 && std::string(argv[2]) == "--quick-only";
    struct stat status {};
    // Rejects a path that stat cannot read and an empty file.
    if (::stat(path.c_str(), &status) != 0 || status.st_size <= 0) {
        std::fprintf(stderr, "usage: engine_bench [IMAGE] [--quick-only]\n%s: not a readable image\n", path.c_str());
        return 2;
    }
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // This pass is not timed. It only warms the cache, so the timed reads below measure memory and
    // not the disk.
    plain_read(path);  // bring the image into the page cache

    uint64_t quick_finds = 0, full_finds = 0;
    double read_time = best_of_three([&] { return plain_read(path); });
    double quick_time = best_of_three([&] { return engine_scan(path, size, true, &quick_finds); });
    // The full scan runs once, not best of three. When it is skipped, its time stays 0 and is
    // never printed.
    double full_time = quick_only ? 0 : engine_scan(path, size, false, &full_finds);

    // Decimal megabytes: 1 GiB is about 1073.7 MB.
    double mb = double(size) / 1e6;
    std::printf("plain read, 4 MiB chunks : %8.1f MB/s\n", mb / read_time);
    // The ratio is read time over scan time, so 0.90 means the engine scans at 90 percent of the
    // plain read's speed.
    std::printf("engine, all, quick mode  : %8.1f MB/s  (%llu finds)  ratio %.2f (target 0.90)\n", mb / quick_time,
                static_cast<unsigned long long>(quick_finds), read_time / quick_time);
    if (!quick_only)
        std::printf("engine, all, full mode   : %8.1f MB/s  (%llu finds)  ratio %.2f\n", mb / full_time,
                    static_cast<unsigned long long>(full_finds), read_time / full_time);
    return 0;
}
