/*
 * Copies the fuzzer's bytes into an anonymous in-memory file and scans it once per run. Each run
 * uses its quick flag and its format names, split at commas, as scan options. The found tree is
 * freed after each run, and the file is closed after all runs.
 */
#include "fuzz_source.h"

#include <sys/mman.h>
#include <string>
#include <unistd.h>

#include "engine/device_node.h"
#include "engine/scan.h"

namespace {

int memory_file(const uint8_t* data, size_t size)
{
    int fd = ::memfd_create("fuzz-source", MFD_CLOEXEC);
    size_t done = 0;
    while (fd >= 0 && done < size) {
        ssize_t wrote = ::write(fd, data + done, size - done);
        // A failing or zero-length write ends the copying; the descriptor is returned either way.
        if (wrote <= 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    return fd;
}

} // namespace

void fuzz_scan(const uint8_t* data, size_t size, std::initializer_list<fuzz_run> runs)
{
    int fd = memory_file(data, size);
    if (fd < 0)
        return;
    for (const fuzz_run& run : runs) {
        device_node root;
        scan_options options;
        options.quick = run.quick;
        std::string types = run.types;
        // "jpg,png" gives "jpg" and "png". An empty string adds no names, which the header reads
        // as every category.
        for (size_t from = 0; from < types.size();) {
            size_t comma = std::min(types.find(',', from), types.size());
            options.types.push_back(types.substr(from, comma - from));
            from = comma + 1;
        }
        scan(scan_source{fd, 0, size, &root}, options, nullptr, nullptr);
        free_children(&root);
    }
    ::close(fd);
}
