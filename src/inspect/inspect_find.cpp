/*
 * Reads a find's details, adds a decode check for photos when asked, and turns a found date into a
 * file name and a modification time.
 */
#include "inspect/inspect_find.h"

#include <fcntl.h>
#include <sys/stat.h>

find_facts inspect_find(find_content& bytes, bool decode)
{
    find_facts facts;
    facts.details = read_find_details(bytes);
    if (decode && facts.details.kind == find_kind::photo)
        facts.decode = check_decode(bytes);
    return facts;
}

std::string dated_name(const std::optional<calendar_time>& date, const std::string& sector_name)
{
    if (!date)
        return sector_name;
    // The last dot's extension is kept: "f123.jpg" dated 2019-12-20 17:08:32 becomes "2019-12-20
    // 17.08.32.jpg".
    const size_t dot = sector_name.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string{} : sector_name.substr(dot);
    return date->file_name_text() + extension;
}

bool set_file_time(const std::string& path, const calendar_time& date)
{
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = date.local_moment();
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
