// What saving and reopening a scan of a million finds costs: the session
// file written whole (synced) and read back, with its size; and what
// listing it among the saved scans costs (its lines before the finds).
//   session_bench [FOLDER]   (default: /tmp)
// Targets: under a second to save, under 100 MB on disk.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/scan_session.h"

namespace {

// This process's processor time: on a shared machine the wall clock also
// counts the time others had the processor.
double cpu_seconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string path = folder + "/norvane-bench-" + std::to_string(::getpid()) + ".session";
    scan_session session;
    session.source = {"/dev/sdb", 1048576, uint64_t(256) << 30, "Card Reader", "000012345678", "0123456789abcdef"};
    session.types = "jpg,png,gif,bmp,mpg,avi,wmv,mov,wav,vjpeg,pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd,ole,zip,rar,exe";
    session.reached = session.source.size;
    session.finished = true;
    const char* types[] = {"jpg", "png", "mov", "pdf"};
    const int count = 1000000;
    session.finds.reserve(count);
    uint64_t offset = 1048576;
    for (int i = 0; i < count; ++i) {
        const char* type = types[i % 4];
        const uint64_t length = 200000 + uint64_t(i % 977) * 4099;
        session.finds.push_back({type, std::to_string(offset / 512) + "." + type, offset, length, i % 50 == 0,
                                 i % 3 == 0 ? "2023-07-14 09:12:33" : ""});
        // One find in eleven joined again from 2 to 5 pieces, as on a camera
        // card shot on after deletions.
        if (i % 11 == 0) {
            const uint64_t pieces = 2 + uint64_t(i % 4);
            const uint64_t first = length - (pieces - 1) * 32768;
            session.finds.back().pieces.push_back({offset, first});
            for (uint64_t k = 1; k < pieces; ++k)
                session.finds.back().pieces.push_back({offset + (uint64_t(64) << 30) + k * 1048576, 32768});
            session.finds.back().cut = false;
        }
        offset += (length + 511) / 512 * 512;
    }

    using clock = std::chrono::steady_clock;
    std::string error;
    auto started = clock::now();
    double cpu = cpu_seconds();
    if (!write_session(path, session, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double write_seconds = std::chrono::duration<double>(clock::now() - started).count();
    const double write_cpu = cpu_seconds() - cpu;
    struct stat st {};
    ::stat(path.c_str(), &st);
    scan_session back;
    started = clock::now();
    cpu = cpu_seconds();
    const bool read = read_session(path, &back, &error);
    const double read_seconds = std::chrono::duration<double>(clock::now() - started).count();
    const double read_cpu = cpu_seconds() - cpu;
    scan_session header;
    uint64_t listed_finds = 0;
    started = clock::now();
    cpu = cpu_seconds();
    const bool listed = read_session_header(path, &header, &listed_finds, &error);
    const double list_seconds = std::chrono::duration<double>(clock::now() - started).count();
    const double list_cpu = cpu_seconds() - cpu;
    ::unlink(path.c_str());
    if (!listed || listed_finds != session.finds.size() || header.source.path != session.source.path) {
        std::fprintf(stderr, "listed wrong: %s\n", error.c_str());
        return 1;
    }
    if (!read || back.finds != session.finds) {
        std::fprintf(stderr, "read back wrong: %s\n", error.c_str());
        return 1;
    }
    std::printf("a session of %d finds, one in eleven in 2 to 5 pieces\n", count);
    std::printf("saved (written, synced, renamed): %.2f s, %.2f s of processor (target: under 1 s)\n", write_seconds,
                write_cpu);
    std::printf("on disk:                          %.1f MB (target: under 100 MB)\n", double(st.st_size) / 1e6);
    std::printf("read back:                        %.2f s, %.2f s of processor\n", read_seconds, read_cpu);
    std::printf("listed (source, state, count):    %.4f s, %.4f s of processor (was: the read back)\n", list_seconds,
                list_cpu);
    return 0;
}
