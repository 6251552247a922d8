// Running the engine over a source for the categories or formats asked for.
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "engine/formats.h"

namespace {

struct relay {
    scan_callback callback;
    void* context;
};

// The engine's news in the slots' 32-bit halves.
scan_reply relay_update(const scan_update& update, void* context)
{
    const auto* to = static_cast<const relay*>(context);
    if (!to->callback)
        return scan_reply::go_on;
    const int32_t reply = to->callback(static_cast<uint32_t>(update.end), static_cast<uint32_t>(update.end >> 32),
                                       static_cast<uint32_t>(update.position),
                                       static_cast<uint32_t>(update.position >> 32), update.found, to->context);
    return reply == scan_stop ? scan_reply::stop : scan_reply::go_on;
}

// The names of a comma-separated list; empty names are passed over.
std::vector<std::string> split_names(const std::string& types)
{
    std::vector<std::string> names;
    size_t from = 0;
    while (from <= types.size()) {
        size_t comma = types.find(',', from);
        if (comma == std::string::npos)
            comma = types.size();
        if (comma > from)
            names.push_back(types.substr(from, comma - from));
        from = comma + 1;
    }
    return names;
}

// The scan leaves what it could not read, and whether the source went away,
// on the node it searched.
int32_t run_scan(device_node* partition, const scan_options& options, scan_callback callback, void* context,
                 uint64_t from = 0)
{
    // The chunks of the rest lie where they lay in the whole scan, and the
    // finds are named by their place on the handle: the same in both.
    const uint64_t chunk = uint64_t{options.chunk_mib} << 20;
    if (from > partition->size || (from % chunk != 0 && from != partition->size))
        return -1;
    partition->unreadable.clear();
    partition->lost_error = 0;
    relay to{callback, context};
    scan_source source = source_of(*partition);
    source.start += from;
    source.length -= from;
    scan_result result = scan(source, options, relay_update, &to);
    partition->unreadable = std::move(result.unreadable);
    partition->lost_error = result.lost_error;
    return result.status == scan_status::bad_options ? -1 : 0;
}

// The word that selects a row: its name where that selects it (a second
// QuickTime row has a word of its own).
std::string_view the_word_for(const file_format& format)
{
    for (std::string_view word : format.names)
        if (word == format.name)
            return word;
    return *format.names.begin();
}

uint32_t categories_of(int32_t mask)
{
    return mask == 0 ? every_category : static_cast<uint32_t>(mask);
}

} // namespace

std::string types_for_categories(int32_t mask)
{
    std::string list;
    for (const file_format& format : file_formats()) {
        if (!(format.categories & categories_of(mask)))
            continue;
        if (!list.empty())
            list += ',';
        list += the_word_for(format);
    }
    return list;
}

std::string unknown_type_name(const std::string& types)
{
    for (const std::string& name : split_names(types))
        if (!is_format_name(name))
            return name;
    return {};
}

int32_t scan_partition_types(device_node* partition, const std::string& types, scan_callback callback,
                             void* context, uint64_t from)
{
    if (!partition || !unknown_type_name(types).empty())
        return -1;
    scan_options options;
    options.types = split_names(types);
    return run_scan(partition, options, callback, context, from);
}

int32_t scan_partition(device_node* partition, int32_t mask, scan_callback callback, void* context)
{
    if (!partition)
        return -1;
    scan_options options;
    options.categories = categories_of(mask);
    return run_scan(partition, options, callback, context);
}
