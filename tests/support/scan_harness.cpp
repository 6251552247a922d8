/*
 * Lets engine tests scan bytes held in memory through a real file descriptor and keep each
 * progress report. memory_source writes the bytes into a memfd and hangs a device node for it
 * under its own root. run_scan turns option words or options into a scan over that node.
 * scan_recorder's listener stores every update in order, while its reply function may stop the
 * scan. finds and describe_finds then read the recorded hits back, and random_bytes with place
 * build the images to scan.
 */
#include "support/scan_harness.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/search.h"

memory_source::memory_source(const std::vector<uint8_t>& bytes)
{
    int fd = ::memfd_create("norvane-test-source", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a zero or
    // failed write ends it with a test failure instead of looping forever.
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
    // The scan handle is the memfd itself, so the destructor closes it along with the copy handle.
    node->scan_handle = fd;
    node->copy_handle = handle_open(node->device_path);  // a position of its own, like a second open
}

memory_source::~memory_source()
{
    handle_close(node->scan_handle);
    handle_close(node->copy_handle);
    free_children(&root);
}

scan_reply scan_recorder::listener(const scan_update& update, void* context)
{
    auto* self = static_cast<scan_recorder*>(context);
    scan_event event;
    event.end = update.end;
    event.position = update.position;
    event.found = update.found;
    // The event is stored before the reply is asked, so the update that stops a scan is still in
    // events.
    self->events.push_back(event);
    return self->reply ? self->reply(event) : scan_reply::go_on;
}

int32_t scan_recorder::callback(uint32_t end_low, uint32_t end_high, uint32_t position_low, uint32_t position_high,
                                found_file* found, void* context)
{
    // Joins the halves: end_high 1 and end_low 16 give 4294967312.
    const uint64_t end = uint64_t(end_high) << 32 | end_low;
    const uint64_t position = uint64_t(position_high) << 32 | position_low;
    // -2 is the bridge's scan_stop.
    return listener({end, position, found}, context) == scan_reply::stop ? -2 : 0;
}

std::vector<found_file*> scan_recorder::finds() const
{
    std::vector<found_file*> result;
    for (const scan_event& event : events)
        if (event.found)
            result.push_back(event.found);
    return result;
}

scan_options options_of(const std::vector<std::string>& words)
{
    scan_options options;
    // quick starts off here, so only "-q" turns it on.
    options.quick = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // An option that needs a value but comes last falls through to the failure below.
        const bool has_value = i + 1 < words.size();
        if (word == "-q") {
            options.quick = true;
        } else if (word == "-a") {
            options.every_header = true;
        } else if (word == "-d") {
            options.indirect_blocks = true;
        } else if (word == "-t" && has_value) {
            std::string list = words[++i];
            // Splits on commas and skips empty pieces: "jpg,,png," gives jpg then png, and an
            // empty list adds nothing; from steps one past each comma or the end.
            for (size_t from = 0; from <= list.size();) {
                size_t comma = std::min(list.find(',', from), list.size());
                if (comma > from)
                    options.types.push_back(list.substr(from, comma - from));
                from = comma + 1;
            }
        } else if (word == "-k" && has_value) {
            options.chunk_mib = static_cast<uint32_t>(std::stoul(words[++i]));
        } else if (word == "-b" && has_value) {
            options.block_size = static_cast<uint32_t>(std::stoul(words[++i]));
        } else if (word == "-s" && has_value) {
            options.skip_blocks = std::stoull(words[++i]);
        } else {
            ADD_FAILURE() << "not an option word of the tests: " << word;
        }
    }
    return options;
}

void run_scan(device_node* source, const scan_options& options, scan_recorder& recorder)
{
    // Each run overwrites result but appends to events, so a recorder reused for a second scan
    // holds both runs' events.
    recorder.result = scan_with(source_of(*source), options, scan_recorder::listener, &recorder, recorder.test_extractor);
}

void run_scan(device_node* source, const std::vector<std::string>& words, scan_recorder& recorder)
{
    run_scan(source, options_of(words), recorder);
}

std::vector<std::string> describe_finds(const scan_recorder& recorder)
{
    std::vector<std::string> lines;
    // Each found file needs a parent, whose name is the folder part of the line.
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
    // Grows with zero bytes: a 100-byte image, offset 90 and a 20-byte file become 110 bytes, and
    // an offset past the end leaves a zero gap before the file.
    if (image.size() < offset + file.size())
        image.resize(offset + file.size());
    std::copy(file.begin(), file.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}
