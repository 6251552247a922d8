/*
 * Builds the two tab-separated reports as whole strings and stores them with replace_file.
 * replace_file makes a uniquely named sibling file exclusively, fills it with write_all, flushes
 * it with fsync, closes it and renames it over the target. On any failure it unlinks the temporary
 * file and restores the errno of the first failing step. field flattens tabs and line ends in the
 * text columns so every row keeps its seven columns.
 */
#include "cli/report.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "platform/file_owner.h"

namespace {

// One line per field; tabs and line ends in texts would break the columns.
std::string field(std::string text)
{
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

bool write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried. A write of zero bytes is reported as ENOSPC, so the
        // caller gets a meaningful errno and the loop cannot spin.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        // Short writes just advance the offset; the loop ends only when every byte is out.
        done += static_cast<size_t>(written);
    }
    return true;
}

// A new file beside `path` that nobody else can have made: ".report.tsv.new-k3x9q2".
int create_beside(const std::string& path, std::string* temporary)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::minstd_rand random(std::random_device{}());
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Up to 100 names with six characters from the 36 letters and digits. O_EXCL makes an existing
    // name fail with EEXIST, which is retried. For "out/report.tsv" a name looks like
    // "out/.report.tsv.new-" followed by six characters, and a path with no slash gets no folder
    // part.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "." + name + ".new-";
        for (int i = 0; i < 6; ++i)
            candidate += letters[random() % (sizeof letters - 1)];
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Any other open error ends the search at once, returning -1 with errno from open.
        if (fd >= 0 || errno != EEXIST) {
            *temporary = candidate;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::string report_text(const std::vector<report_row>& rows)
{
    std::string text = "# folder\tname\toffset\tlength\tstatus\tdate taken\tcamera\n";
    for (const report_row& row : rows) {
        // Every row must have a non-null found, since its offset and length are read here.
        text += field(row.folder) + "\t" + field(row.name) + "\t" + std::to_string(row.found->offset) + "\t" +
                std::to_string(row.found->length) + "\t" + field(row.status) + "\t" + field(row.date) + "\t" +
                field(row.camera) + "\n";
    }
    return text;
}

std::string unreadable_ranges_text(const std::vector<unreadable_range>& ranges)
{
    std::string text = "# start\tlength\n";
    for (const unreadable_range& range : ranges)
        text += std::to_string(range.start) + "\t" + std::to_string(range.length) + "\n";
    return text;
}

bool replace_file(const std::string& path, const std::string& text)
{
    std::string temporary;
    int fd = create_beside(path, &temporary);
    if (fd < 0)
        return false;
    give_to_invoking_user(fd);
    bool written = write_all(fd, text) && ::fsync(fd) == 0;
    // errno is saved before close and rename can overwrite it, so the caller sees the first
    // failure.
    int error = errno;
    // A close error counts only when everything before it succeeded; otherwise the earlier errno
    // stays.
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written) {
        if (::rename(temporary.c_str(), path.c_str()) == 0)
            return true;
        error = errno;
    }
    ::unlink(temporary.c_str());
    // unlink may have changed errno, so the saved error is put back.
    errno = error;
    return false;
}
