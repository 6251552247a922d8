#include "fuzz_source.h"

#include <sys/mman.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "cdr/device_node.h"
#include "engine/carve.h"

namespace {

int32_t keep_going(uint32_t, uint32_t, uint32_t, uint32_t, found_file*, void*)
{
    return 0;
}

int memory_file(const uint8_t* data, size_t size)
{
    int fd = ::memfd_create("fuzz-source", MFD_CLOEXEC);
    size_t done = 0;
    while (fd >= 0 && done < size) {
        ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    return fd;
}

} // namespace

void fuzz_scan(const uint8_t* data, size_t size, std::initializer_list<std::initializer_list<const char*>> runs)
{
    int fd = memory_file(data, size);
    if (fd < 0)
        return;
    for (auto words : runs) {
        device_node root;
        device_node* source = device_node_new(&root, "fuzz");
        source->size = size;
        source->scan_handle = fd;
        // Writable copies: the option parser may split a "-t" list in place.
        std::vector<std::string> copies{"search"};
        copies.insert(copies.end(), words.begin(), words.end());
        copies.insert(copies.end(), {"-i", "fuzz"});
        std::vector<char*> argv;
        for (std::string& word : copies)
            argv.push_back(word.data());
        int argc = static_cast<int>(argv.size());
        argv.push_back(nullptr);
        carve_main(source, argv.data(), argc, keep_going, nullptr);
        free_children(&root);
    }
    ::close(fd);
}
