// Scan time on hostile bytes: a 64 MiB image of zeros with one header every
// 512 bytes (and every 4 KiB), for each header the engine knows, scanned
// with every format, against a scan of the same image without headers.
//
//   hostile_bench [--limit SECONDS] [--size MIB] [--only TEXT]
//
// --only measures the headers whose names hold TEXT ("ole"), as for a
// profile of one of them.
// Each format's headers come from its row (every alternative too), plus a
// few headers filled in far enough to pass their format's first checks (a
// GIF's version and screen, an MPEG pack's marker bits, a compound file's
// fields): those are the ones whose end searches run over the zeros. The
// target is no line slower than 4 times the clean scan of random bytes (the
// scan of zeros is shown beside it), both in CPU time. A scan still running after the limit
// is stopped and shown as such.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "engine/device_node.h"
#include "engine/formats.h"
#include "engine/scan.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct header_case {
    std::string name;
    std::string bytes;
    uint64_t offset = 0;  // of the header into its file
};

std::string hex(const char* text)
{
    std::string bytes;
    for (const char* c = text; *c;) {
        if (*c == ' ') {
            ++c;
            continue;
        }
        bytes += static_cast<char>(std::strtoul(std::string(c, 2).c_str(), nullptr, 16));
        c += 2;
    }
    return bytes;
}

std::vector<header_case> header_cases()
{
    std::vector<header_case> cases;
    std::set<std::pair<std::string, uint64_t>> seen;
    auto add = [&](const std::string& name, std::string_view bytes, uint64_t offset) {
        if (!bytes.empty() && seen.insert({std::string(bytes), offset}).second)
            cases.push_back({name, std::string(bytes), offset});
    };
    for (const file_format& format : file_formats()) {
        add(std::string(format.name), format.header, format.header_offset);
        for (std::string_view alt : format.alt_headers)
            add(std::string(format.name) + " (alt)", alt, format.header_offset);
    }
    std::string ole = hex("D0CF11E0A1B11AE1 00000000000000000000000000000000 3E00 0300 FEFF 0900 0600 0000 "
                          "00000000 00000000 01000000 01000000 00000000 00100000 FEFFFFFF 00000000 FEFFFFFF "
                          "00000000 00000000");
    for (int i = 0; i < 108; ++i)
        ole += "\xFF\xFF\xFF\xFF";
    // A JPEG's segments up to its scan, whose end marker never comes.
    std::string jpeg_segments = hex("FFD8 FFDB 0043 00");
    jpeg_segments += std::string(64, '\x01');
    jpeg_segments += hex("FFC4 001F 00 00010501010101010100000000000000 000102030405060708090A0B");
    jpeg_segments += hex("FFC0 000B 08 0001 0001 01 011100 FFDA 0008 01 0100 00 3F 00");
    cases.push_back({"jpg, segments to scan", jpeg_segments, 0});
    cases.push_back({"gif 89a, screen", hex("474946383961 0100 0100 000000"), 0});
    cases.push_back({"mpg pack, marker bits", hex("000001BA 21 00 01 00 01 80 00 01"), 0});
    cases.push_back({"mpg sequence header", hex("000001B3 1400F0 13 FFFF FF"), 0});
    cases.push_back({"rar 4, archive header", hex("526172211A0700 0000 73 0000 0D00 000000000000"), 0});
    cases.push_back({"gz, deflate", hex("1F8B 08 00 00000000 00 03"), 0});
    // A stored member "a" of no bytes: the walk goes on to the end record's search.
    cases.push_back({"zip, a named member", hex("504B0304 1400 0000 0000 0000 0000 00000000 00000000 00000000 0100 0000 61"), 0});
    cases.push_back({"ole, table of zeros", ole, 0});
    cases.push_back({"wmv, header object", hex("3026B2758E66CF11A6D900AA0062CE6C 4000000000000000 02000000 0102"), 0});
    return cases;
}

// Zeros, or with `random` bytes of no format: the clean scans.
void write_image(const char* path, uint64_t size, const header_case* header, uint64_t spacing, bool random = false)
{
    std::vector<char> image(size, 0);
    uint64_t x = 88172645463325252ull;  // xorshift64: the same bytes every time
    for (uint64_t i = 0; random && i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        image[i] = static_cast<char>(x >> 24);
    }
    if (header)
        for (uint64_t at = 0; at + header->offset + header->bytes.size() <= size; at += spacing)
            std::memcpy(image.data() + at + header->offset, header->bytes.data(), header->bytes.size());
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, image.data(), size) != static_cast<ssize_t>(size)) {
        std::fprintf(stderr, "hostile_bench: cannot write %s\n", path);
        std::exit(2);
    }
    ::close(fd);
}

// The CPU time of the whole process (the search and its reading threads):
// the work a scan costs, which other programs on the machine do not change
// as they change the time it takes.
double cpu_seconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct run_state {
    clock_type::time_point started;
    double limit = 0;
    double cpu = 0;  // seconds of CPU time the scan took
    uint64_t finds = 0;
    uint64_t position = 0;
    uint64_t calls = 0;
    bool stopped = false;
};

scan_reply watch(const scan_update& update, void* context)
{
    auto& run = *static_cast<run_state*>(context);
    run.finds += update.found != nullptr;
    run.position = update.position;
    // The listener is called before every hit: reading the clock each time
    // would measure the clock (tens of nanoseconds on a virtual machine)
    // beside the scan.
    if (++run.calls % 64 != 0)
        return scan_reply::go_on;
    if (std::chrono::duration<double>(clock_type::now() - run.started).count() > run.limit) {
        run.stopped = true;
        return scan_reply::stop;
    }
    return scan_reply::go_on;
}

run_state scan_image(const char* path, uint64_t size, double limit)
{
    device_node root;
    device_node* source = device_node_new(&root, "bench");
    source->scan_handle = ::open(path, O_RDONLY);
    source->size = size;
    scan_options options;
    for (const file_format& format : file_formats())  // every row, also those no category selects
        options.types.push_back(std::string(*format.names.begin()));
    run_state run;
    run.limit = limit;
    run.started = clock_type::now();
    const double cpu_before = cpu_seconds();
    scan(source_of(*source), options, watch, &run);
    run.cpu = cpu_seconds() - cpu_before;
    run.limit = std::chrono::duration<double>(clock_type::now() - run.started).count();
    ::close(source->scan_handle);
    free_children(&root);
    return run;
}

std::string printable(const std::string& bytes)
{
    std::string text;
    for (unsigned char c : bytes.substr(0, 8))
        text += c >= 0x21 && c < 0x7F ? std::string(1, static_cast<char>(c)) : ".";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    double limit = 60;
    uint64_t mib = 64;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--limit")
            limit = std::atof(argv[i + 1]);
        else if (std::string(argv[i]) == "--size")
            mib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::string(argv[i]) == "--only")
            only = argv[i + 1];
    }
    const uint64_t size = mib << 20;
    const char* path = "/tmp/norvane-hostile-bench.img";

    // Best of three for the clean scans: zeros, the fastest bytes to scan,
    // and random bytes, as compressed photo and video data look.
    // The ratios are of CPU time: on a machine that other work shares, the
    // time a scan takes says more about that work than about the scan.
    double clean_zeros = 1e300, clean_random = 1e300, wall_zeros = 1e300, wall_random = 1e300;
    write_image(path, size, nullptr, 0);
    for (int i = 0; i < 3; ++i) {
        const run_state run = scan_image(path, size, limit);
        clean_zeros = std::min(clean_zeros, run.cpu);
        wall_zeros = std::min(wall_zeros, run.limit);
    }
    write_image(path, size, nullptr, 0, true);
    for (int i = 0; i < 3; ++i) {
        const run_state run = scan_image(path, size, limit);
        clean_random = std::min(clean_random, run.cpu);
        wall_random = std::min(wall_random, run.limit);
    }
    const double clean = clean_random;
    std::printf("clean scans of %llu MiB, every format: zeros %.3f s CPU (%.3f s), random bytes %.3f s CPU (%.3f s)\n\n",
                static_cast<unsigned long long>(mib), clean_zeros, wall_zeros, clean_random, wall_random);
    std::printf("%-24s %-9s %8s %10s %10s %9s %9s %9s\n", "header", "bytes", "every", "seconds", "CPU s", "x random",
                "x zeros", "finds");
    double worst = 0;
    for (const header_case& header : header_cases()) {
        if (header.name.find(only) == std::string::npos)
            continue;
        for (uint64_t spacing : {uint64_t{512}, uint64_t{4096}}) {
            write_image(path, size, &header, spacing);
            // Best of three, as the clean scans are: on a shared machine a
            // single run measures the other work as much as this one.
            run_state run = scan_image(path, size, limit);
            for (int i = 1; i < 3 && !run.stopped; ++i) {
                const run_state again = scan_image(path, size, limit);
                if (again.cpu < run.cpu)
                    run = again;
            }
            const double ratio = run.cpu / clean;
            worst = std::max(worst, ratio);
            std::printf("%-24s %-9s %8llu %10.3f %10.3f %9.1f %9.1f %9llu%s\n", header.name.c_str(),
                        printable(header.bytes).c_str(), static_cast<unsigned long long>(spacing), run.limit, run.cpu,
                        ratio, run.cpu / clean_zeros,
                        static_cast<unsigned long long>(run.finds),
                        run.stopped ? ("  stopped at " + std::to_string(run.position >> 20) + " MiB").c_str() : "");
        }
    }
    std::printf("\nslowest: %.1f x the clean scan of random bytes in CPU time (target: at most 4)\n", worst);
    ::unlink(path);
    return 0;
}
