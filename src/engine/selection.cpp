// Choosing a scan's formats from its options.
#include <vector>

#include "engine/device_node.h"
#include "engine/scan_state.h"

namespace {

const uint8_t* bytes_of(std::string_view text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

// Passes the text's size to set_pattern as an int, so every pattern's length is exactly its text's
// length.
void set_text_pattern(search_pattern& pattern, std::string_view text, bool case_sensitive)
{
    set_pattern(pattern, bytes_of(text), static_cast<int>(text.size()), case_sensitive);
}

// Appends, in file_formats() order, each format that shares at least one bit with `categories`; a
// format in two requested categories is tested once and so added once.
void add_categories(std::vector<const file_format*>& rows, uint32_t categories)
{
    for (const file_format& format : file_formats())
        if (format.categories & categories)
            rows.push_back(&format);
}

} // namespace

// Returns false and leaves the state unchanged once the table holds max_types entries; otherwise
// appends one entry and makes a folder node for it in the state's tree, named after the format.
bool add_type(scan_state& state, const file_format& format)
{
    if (state.types.size() >= max_types)
        return false;
    type_entry& entry = state.types.emplace_back();
    entry.format = &format;
    entry.max_size = format.max_size;
    entry.header_offset = format.header_offset;
    entry.case_sensitive = format.case_sensitive;
    set_text_pattern(entry.header, format.header, format.case_sensitive);
    for (std::string_view alt : format.alt_headers)
        set_text_pattern(entry.alt_headers.emplace_back(), alt, format.case_sensitive);
    set_text_pattern(entry.footer, format.footer, format.case_sensitive);
    // Markers are matched case-sensitively whatever the format's own setting.
    for (std::string_view marker : format.markers)
        set_text_pattern(entry.markers.emplace_back(), marker, true);
    entry.folder = device_node_new(state.tree, std::string(format.name));
    return true;
}

// Returns an empty string on success or an error message. Formats are only gathered until every
// word is resolved and the count is checked, so an error leaves the state's types untouched.
// Categories apply only when no names are given. Rows are not deduplicated: a repeated name, or a
// name also covered by "all", adds that format twice and counts twice.
std::string select_types(scan_state& state, const scan_options& options)
{
    std::vector<const file_format*> rows;
    if (options.types.empty())
        add_categories(rows, options.categories);
    for (const std::string& word : options.types) {
        if (word == "all") {
            add_categories(rows, every_category);
            continue;
        }
        const file_format* format = format_named(word);
        if (!format)
            return "unknown format name \"" + word + "\"";
        rows.push_back(format);
    }
    // Checking here means add_type's own limit never refuses a row below.
    if (rows.size() > max_types)
        return "more than " + std::to_string(max_types) + " formats";
    for (const file_format* format : rows)
        add_type(state, *format);
    return {};
}

bool is_format_name(std::string_view name)
{
    return name == "all" || format_named(name) != nullptr;
}
