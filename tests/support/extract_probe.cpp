/*
 * Wraps one selected type in a scan state whose listener is a scan recorder, and runs its
 * extractor once on a copy of the given bytes. The result is then taken and published as the
 * search loop would, and the probe reports the resume point, miss reason, named kind and the finds
 * the recorder saw.
 */
#include "support/extract_probe.h"

#include <gtest/gtest.h>

#include "engine/report.h"

extract_probe::extract_probe(const char* names, size_t entry) : index_(entry)
{
    root_.name = "root";
    state_.tree = device_node_new(&root_, "memory");
    state_.listener = scan_recorder::listener;
    state_.context = &recorder_;
    // An empty returned text means the selection succeeded.
    EXPECT_EQ(select_types(state_, options_of({"-t", names})), "") << names;
    EXPECT_LT(entry, state_.types.size()) << names;
}

extract_probe::~extract_probe()
{
    free_children(&root_);
}

const type_entry& extract_probe::entry() const
{
    // `at` throws when the index from the constructor is past the selection.
    return state_.types.at(index_);
}

probe_result extract_probe::run(const std::vector<uint8_t>& bytes, uint64_t p, probe_options options)
{
    std::vector<uint8_t> buffer(bytes);
    buffer.resize(bytes.size() + options.spare);
    byte_view view{buffer.data(), bytes.size(), options.spare};
    // Clearing the events keeps finds of earlier runs out of this result.
    recorder_.events.clear();
    state_.quick = options.quick;
    // p serves as both the hit's position in the buffer and its offset in the chunk, and the bytes
    // after it are the data left to read.
    const extract_call call{entry(), view, p, p, bytes.size() - p, options.position, options.second_chance,
                            options.quick, state_.block_size};
    const extract_result result = run_extractor(nullptr, call);
    probe_result got;
    got.resume = result.resume;
    got.miss = result.miss ? result.miss : "";
    if (result.find)
        got.kind = result.find->kind.empty() ? std::string(entry().name()) : std::string(result.find->kind);
    if (std::optional<taken_find> find = take_find(state_, entry(), call, result))
        publish_find(state_, entry(), *find);
    else if (result.find)
        got.miss = "a kind its row leaves to another";
    got.finds = describe_finds(recorder_);
    return got;
}
