#include "support/scan_harness.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

memory_source::memory_source(const std::vector<uint8_t>& bytes)
{
    int fd = ::memfd_create("norvane-test-source", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            ADD_FAILURE() << "cannot fill the memory source";
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    root.name = "root";
    node = device_node_new(&root, "memory");
    node->device_path = "/proc/self/fd/" + std::to_string(fd);
    node->size = bytes.size();
    node->sector_size = 512;
    node->scan_handle = fd;
    node->copy_handle = handle_open(node->device_path);  // a position of its own, like a second open
}

memory_source::~memory_source()
{
    handle_close(node->scan_handle);
    handle_close(node->copy_handle);
    free_children(&root);
}

int32_t scan_recorder::callback(uint32_t end_low, uint32_t end_high, uint32_t position_low, uint32_t position_high,
                                found_file* found, void* context)
{
    auto* self = static_cast<scan_recorder*>(context);
    scan_event event;
    event.end = uint64_t(end_high) << 32 | end_low;
    event.position = uint64_t(position_high) << 32 | position_low;
    event.found = found;
    self->events.push_back(event);
    return self->reply ? self->reply(event) : 0;
}

std::vector<found_file*> scan_recorder::finds() const
{
    std::vector<found_file*> result;
    for (const scan_event& event : events)
        if (event.found)
            result.push_back(event.found);
    return result;
}

void run_carve(device_node* source, const std::vector<std::string>& words, scan_recorder& recorder)
{
    std::vector<std::string> copies{"search"};
    copies.insert(copies.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : copies)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    carve_main(source, argv.data(), static_cast<int>(copies.size()), scan_recorder::callback, &recorder);
}

std::vector<std::string> describe_finds(const scan_recorder& recorder)
{
    std::vector<std::string> lines;
    for (found_file* file : recorder.finds())
        lines.push_back(file->parent->name + "/" + file->name + " " + std::to_string(file->offset) + " " +
                        std::to_string(file->length));
    return lines;
}

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(generator());
    return bytes;
}

void place(std::vector<uint8_t>& image, uint64_t offset, const std::vector<uint8_t>& file)
{
    if (image.size() < offset + file.size())
        image.resize(offset + file.size());
    std::copy(file.begin(), file.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}
