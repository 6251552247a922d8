// Turning a category choice into the engine's command words and running it.
#include <cstdio>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"

namespace {

struct category_list {
    int32_t bit;
    const char* types;
};

const category_list category_lists[] = {
    {category_photo, "jpg,png,gif,bmp"},
    {category_media, "mpg,avi,wmv,mov,wav,vjpeg,rif"},
    {category_document, "pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd"},
};

// "All": every type of the three lists and the engine's ole, zip, rar and
// exe, each file reported once. rif is left out, the avi and wav entries
// report every file it would; ole and zip leave doc, xls, ppt, sxw, sxc and
// sxi files to those entries.
const char* const all_categories = "jpg,png,gif,bmp,mpg,avi,wmv,mov,wav,vjpeg,pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd,"
                                   "ole,zip,rar,exe";

} // namespace

std::string types_for_categories(int32_t mask)
{
    if (mask == 0)
        return all_categories;
    std::string list;
    for (const category_list& category : category_lists) {
        if (!(mask & category.bit))
            continue;
        if (!list.empty())
            list += ',';
        list += category.types;
    }
    return list;
}

std::string unknown_type_name(const std::string& types)
{
    size_t from = 0;
    while (from <= types.size()) {
        size_t comma = types.find(',', from);
        if (comma == std::string::npos)
            comma = types.size();
        std::string name = types.substr(from, comma - from);
                // The engine ends the process on an unknown name, so a list is checked first.
        if (!name.empty() && !is_type_name(name.c_str()))
            return name;
        from = comma + 1;
    }
    return {};
}

int32_t scan_partition_types(device_node* partition, const std::string& types, scan_callback callback,
                             void* context)
{
    if (!partition || !unknown_type_name(types).empty())
        return -1;
    std::vector<std::string> words = {"search", "-q"};
    if (!types.empty()) {
        words.push_back("-t");
        words.push_back(types);
    }
    words.push_back("-i");
    words.push_back(partition->device_path);

    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return carve_main(partition, argv.data(), static_cast<int>(words.size()), callback, context);
}

int32_t scan_partition(device_node* partition, int32_t mask, scan_callback callback, void* context)
{
    std::string list = types_for_categories(mask);
    if (!list.empty()) {
        std::printf("-t: %s\n", list.c_str());
        std::fflush(stdout);
    }
    return scan_partition_types(partition, list, callback, context);
}
