#include "support/extract_probe.h"

#include <gtest/gtest.h>

extract_probe::extract_probe(const char* name, int entry) : index_(entry)
{
    root_.name = "root";
    source_ = device_node_new(&root_, "memory");
    state_.source = source_;
    state_.callback = scan_recorder::callback;
    state_.context = &recorder_;
    EXPECT_EQ(select_type(name, state_), 1) << name;
    EXPECT_LT(entry, state_.type_count) << name;
}

extract_probe::~extract_probe()
{
    free_children(&root_);
}

type_entry& extract_probe::entry() const
{
    return g_types[index_];
}

probe_result extract_probe::run(const std::vector<uint8_t>& bytes, uint64_t p, probe_options options)
{
    std::vector<uint8_t> buffer(bytes);
    buffer.resize(bytes.size() + options.spare);
    byte_view view{buffer.data(), bytes.size(), options.spare};
    recorder_.events.clear();
    state_.last_miss = nullptr;
    state_.mode = options.quick ? uint64_t{mode_quick} : uint64_t{0};
    probe_result result;
    result.resume = dispatch_extract(state_, entry(), view, p, p, bytes.size() - p, options.position,
                                     options.second_chance);
    result.miss = state_.last_miss ? state_.last_miss : "";
    result.finds = describe_finds(recorder_);
    return result;
}
