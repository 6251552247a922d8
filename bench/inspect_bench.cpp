// What reading a find's details and checking its decode cost, per find.
//
//   inspect_bench [ROUNDS]
//
// Reads every file of the corpus's raw image in place (positional reads of
// the image, as the copy path reads a source), ROUNDS times (default 20),
// and prints the mean processor time per find of each step, by format, and
// the bytes each step read. The image is in the page cache after the first round: the
// figures are the decoders' cost, not the disk's.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "inspect/decode_check.h"
#include "inspect/find_details.h"

namespace {

struct entry {
    std::string name, format;
    uint64_t offset = 0, length = 0;
};

// Counts the bytes a step asks for.
class counted : public find_content {
public:
    explicit counted(find_content& inner) : inner_(inner) {}
    uint64_t length() const override { return inner_.length(); }
    size_t read(uint64_t offset, uint8_t* into, size_t count) override
    {
        size_t got = inner_.read(offset, into, count);
        bytes += got;
        return got;
    }
    uint64_t bytes = 0;

private:
    find_content& inner_;
};

struct figures {
    int files = 0;
    double details_seconds = 0, decode_seconds = 0;
    uint64_t details_bytes = 0, decode_bytes = 0, file_bytes = 0;
};

// The calling thread's processor time: on a shared machine the wall clock
// measures the neighbours too.
double cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string corpus = NORVANE_CORPUS_DIR;
    std::ifstream manifest(corpus + "/manifest-raw.tsv");
    std::vector<entry> entries;
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        entry e;
        std::string image, offset, length;
        std::getline(fields, image, '\t');
        std::getline(fields, e.name, '\t');
        std::getline(fields, e.format, '\t');
        std::getline(fields, offset, '\t');
        std::getline(fields, length, '\t');
        e.offset = std::stoull(offset);
        e.length = std::stoull(length);
        entries.push_back(e);
    }
    int fd = ::open((corpus + "/raw.img").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || entries.empty()) {
        std::fprintf(stderr, "inspect_bench: the corpus's raw image cannot be read\n");
        return 1;
    }
    std::map<std::string, figures> by_format;
    for (int round = 0; round < rounds; ++round) {
        for (const entry& e : entries) {
            figures& f = by_format[e.format];
            source_content source(fd, e.offset, e.length);
            counted details_reads(source);
            double started = cpu_seconds();
            read_find_details(details_reads);
            f.details_seconds += cpu_seconds() - started;
            counted decode_reads(source);
            started = cpu_seconds();
            check_decode(decode_reads);
            f.decode_seconds += cpu_seconds() - started;
            ++f.files;
            f.details_bytes += details_reads.bytes;
            f.decode_bytes += decode_reads.bytes;
            f.file_bytes += e.length;
        }
    }
    ::close(fd);
    std::printf("%-6s %6s %10s %14s %14s %14s %12s\n", "format", "files", "mean KB", "details ms", "details KB",
                "decode ms", "decode MB/s");
    figures all;
    for (const auto& [format, f] : by_format) {
        std::printf("%-6s %6d %10.1f %14.3f %14.1f %14.3f %12.1f\n", format.c_str(), f.files / rounds,
                    f.file_bytes / 1024.0 / f.files, f.details_seconds * 1000 / f.files, f.details_bytes / 1024.0 / f.files,
                    f.decode_seconds * 1000 / f.files,
                    f.decode_bytes ? f.decode_bytes / 1048576.0 / f.decode_seconds : 0.0);
        all.files += f.files;
        all.details_seconds += f.details_seconds;
        all.decode_seconds += f.decode_seconds;
    }
    std::printf("all    %6d %10s %14.3f %14s %14.3f\n", all.files / rounds, "", all.details_seconds * 1000 / all.files, "",
                all.decode_seconds * 1000 / all.files);
    return 0;
}
