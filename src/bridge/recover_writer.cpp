// Copying a found file's bytes out of its source.
//
// Raw drives only allow whole sectors at sector boundaries, so every read
// starts on a sector boundary and asks for whole sectors. Reads are
// positional and each thread copies through a buffer of its own: a preview
// and a recovery may copy from the same handle at the same time. Sectors that
// cannot be read are written as zeros and counted: most of a photo is better
// than none.
//
// A copy never makes a loss worse. It is written under a temporary name in
// its folder and only a whole copy gets a real name, one that is free: what
// the folder already holds is never replaced, and a symbolic link planted
// there is never followed (the program may run as root). A copy that fails
// or is cancelled leaves nothing behind.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "bridge/bridge.h"
#include "platform/file_owner.h"

namespace {

const uint64_t sector = 512;
const uint64_t copy_buffer_size = 1048576;
// "12345 (2).jpg" up to this number; a folder holding that many copies of
// one name is no place to go on in.
const int max_name_variants = 10000;

// One buffer per thread, kept for the thread's life: copies on two threads
// never share one, and a recovery of thousands of small files does not map
// and fault in a fresh megabyte for each.
uint8_t* thread_copy_buffer()
{
    thread_local std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[copy_buffer_size]);
    return buffer.get();
}

std::string error_text(int error)
{
    return std::generic_category().message(error);
}

copy_result fail(copy_outcome outcome, const std::string& reason)
{
    copy_result result;
    result.outcome = outcome;
    result.reason = reason;
    return result;
}

// A failed write or create: a full drive ends a whole recovery, other
// failures only this copy.
copy_result fail_output(int error, const std::string& reason)
{
    bool full = error == ENOSPC || error == EDQUOT;
    return fail(full ? copy_outcome::output_full : copy_outcome::output_failed, reason + ": " + error_text(error));
}

uint64_t round_up_to_sector(uint64_t bytes)
{
    return (bytes + sector - 1) / sector * sector;
}

bool write_all(int fd, const uint8_t* bytes, uint64_t count)
{
    while (count > 0) {
        ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {  // no progress on a file: nowhere left to write
            errno = ENOSPC;
            return false;
        }
        bytes += written;
        count -= static_cast<uint64_t>(written);
    }
    return true;
}

// Where the bytes of a copy go: a file, or memory that holds the whole find.
struct copy_job {
    const found_file& found;
    read_handle source;
    const copy_stop_check& stop;
    int fd = -1;
    std::string path;          // for messages
    uint8_t* memory = nullptr;
};

bool deliver(const copy_job& job, const uint8_t* bytes, uint64_t done, uint64_t count)
{
    if (job.memory) {
        std::memcpy(job.memory + done, bytes, count);
        return true;
    }
    return write_all(job.fd, bytes, count);
}

// Where a find's bytes lie: its pieces when it was rebuilt from them.
std::vector<found_piece> pieces_of(const found_file& found)
{
    if (found.pieces)
        return *found.pieces;
    return {{found.offset, found.length}};
}

copy_result copy_range(const copy_job& job)
{
    const uint64_t length = job.found.length;
    uint8_t* buffer = thread_copy_buffer();
    if (!buffer)
        return fail(copy_outcome::output_failed, "not enough memory to copy " + job.found.name);

    damage_map damage;
    salvage_reader reader(job.source, damage);
    uint64_t done = 0;
    uint64_t unreadable = 0;
    for (const found_piece& piece : pieces_of(job.found)) {
        // The first read is the one sector holding the piece's first byte;
        // the ones after it start on the sector boundaries that follow.
        uint64_t head = piece.offset % sector;
        uint64_t at = piece.offset - head;
        uint64_t piece_done = 0;
        bool source_ended = false;
        while (piece_done < piece.length) {
            uint64_t ask = head ? sector : std::min(copy_buffer_size, round_up_to_sector(piece.length - piece_done));
            uint64_t got = reader.read(buffer, ask, at);
            if (int lost = damage.lost())
                return fail(copy_outcome::source_failed, "read error at byte " + std::to_string(damage.lost_at()) +
                                                             " of the source while copying " + job.found.name + ": " +
                                                             error_text(lost) + " (the source went away)");
            uint64_t usable = got > head ? got - head : 0;
            uint64_t n = std::min(usable, piece.length - piece_done);
            if (n == 0) {
                source_ended = true;
                break;
            }
            if (job.stop && job.stop(done + n, length))
                return fail(copy_outcome::cancelled, "the copy was cancelled");
            if (!deliver(job, buffer + head, done, n))
                return fail_output(errno, "cannot write " + job.path);
            done += n;
            piece_done += n;
            if (got < ask) {
                source_ended = true;  // the source ended inside this read
                break;
            }
            at += ask;
            head = 0;
        }
        unreadable += damage.overlap(piece.offset, piece_done);
        if (source_ended)
            break;
    }
    // A find that runs past the source's end (a file cut off by the end of
    // an image or a card) is kept with the bytes that exist, as one with
    // unreadable sectors is: they are what there is of it.
    if (done == 0 && length > 0)
        return fail(copy_outcome::source_failed, "the source ends before " + job.found.name + " starts");
    if (job.memory && done < length)
        std::memset(job.memory + done, 0, length - done);  // a preview shows nothing there, not stale bytes
    copy_result result;
    result.outcome = copy_outcome::copied;
    result.unreadable = unreadable;
    result.cut = job.found.cut;
    result.written = done;
    result.past_end = length - done;
    // A file of nothing but zeros is no recovered file.
    if (done > 0 && result.unreadable == done)
        return fail(copy_outcome::source_failed, "no byte of " + job.found.name + " can be read from the source");
    return result;
}

// "12345.jpg", "12345 (2).jpg", "12345 (3).jpg"; a folder: "jpg", "jpg (2)".
std::string name_variant(const std::string& name, int number, bool keep_extension)
{
    if (number == 1)
        return name;
    size_t dot = keep_extension ? name.find_last_of('.') : std::string::npos;
    if (dot == std::string::npos || dot == 0)
        dot = name.size();
    return name.substr(0, dot) + " (" + std::to_string(number) + ")" + name.substr(dot);
}

std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A descriptor closed when it goes.
class descriptor {
public:
    explicit descriptor(int fd = -1) : fd_(fd) {}
    ~descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Opens the folder a copy goes into. The folder itself is not followed when
// it is a symbolic link: a type folder swapped for a link after it was made
// must not carry the copy elsewhere. Above it, the path is the user's
// choice and is taken as it is.
int open_copy_folder(const std::string& folder)
{
    if (folder.empty())
        return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t end = folder.find_last_not_of('/');
    if (end == std::string::npos)
        return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string trimmed = folder.substr(0, end + 1);
    size_t slash = trimmed.find_last_of('/');
    std::string leaf = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (leaf == "." || leaf == "..")
        return ::open(trimmed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
    descriptor above(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (above.get() < 0)
        return -1;
    return ::openat(above.get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A new file of ours in the folder, with a name nobody uses: ".12345.jpg.part-k3x9q2".
int create_temporary(int folder, const std::string& name, std::string* temporary)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = "." + name + ".part-";
        for (int i = 0; i < 6; ++i)
            candidate += letters[random() % (sizeof letters - 1)];
        int fd = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            *temporary = candidate;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Gives the finished temporary file `name`, or the first free variant of it.
// Nothing that exists is ever replaced, a link included.
bool give_free_name(int folder, const std::string& temporary, const std::string& name, std::string* placed)
{
    // Some file systems cannot rename without replacing (NFS, FUSE) or make
    // no hard links (FAT): each way is tried until one works.
    enum { no_replace, hard_link, look_first } way = no_replace;
    for (int number = 1; number <= max_name_variants; ++number) {
        std::string candidate = name_variant(name, number, true);
        if (way == no_replace) {
            if (::renameat2(folder, temporary.c_str(), folder, candidate.c_str(), RENAME_NOREPLACE) == 0) {
                *placed = candidate;
                return true;
            }
            if (errno == EEXIST)
                continue;
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return false;
            way = hard_link;
        }
        if (way == hard_link) {
            if (::linkat(folder, temporary.c_str(), folder, candidate.c_str(), 0) == 0) {
                ::unlinkat(folder, temporary.c_str(), 0);
                *placed = candidate;
                return true;
            }
            if (errno == EEXIST)
                continue;
            if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
                return false;
            way = look_first;
        }
        // Last resort, for file systems that offer neither: only the program
        // itself writes here meanwhile, as far as anyone can tell.
        struct stat st {};
        if (::fstatat(folder, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (errno != ENOENT)
            return false;
        if (::renameat(folder, temporary.c_str(), folder, candidate.c_str()) == 0) {
            *placed = candidate;
            return true;
        }
        return false;
    }
    errno = EEXIST;
    return false;
}

copy_result copy_into_folder(const found_file& found, const std::string& folder_path, const std::string& name,
                             read_handle source, const copy_stop_check& stop)
{
    const std::string wanted = join(folder_path, name);
    descriptor folder(open_copy_folder(folder_path));
    if (folder.get() < 0) {
        int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            return fail(copy_outcome::output_failed,
                        "cannot write into " + folder_path + ": it is not a folder (" + error_text(error) + ")");
        return fail_output(error, "cannot open " + folder_path);
    }
    std::string temporary;
    descriptor file(create_temporary(folder.get(), name, &temporary));
    if (file.get() < 0)
        return fail_output(errno, "cannot create " + wanted);

    copy_job job{found, source, stop, file.get(), wanted, nullptr};
    copy_result result = copy_range(job);
    // A full disk may only show when the file is closed.
    if (::close(file.release()) != 0 && result.copied())
        result = fail_output(errno, "cannot write " + wanted);
    std::string placed;
    if (result.copied() && !give_free_name(folder.get(), temporary, name, &placed))
        result = fail_output(errno, "cannot name the copy " + wanted);
    if (!result.copied()) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return result;
    }
    result.path = join(folder_path, placed);
    return result;
}

} // namespace

copy_result copy_find(const found_file& found, const std::string& path, read_handle source, const copy_stop_check& stop)
{
    if (path.empty())
        return fail(copy_outcome::output_failed, "no destination to copy " + found.name + " to");
    if (source == no_handle)
        return fail(copy_outcome::source_failed, "the source of " + found.name + " cannot be read");
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return fail(copy_outcome::output_failed, "no file name in " + path);
    return copy_into_folder(found, folder, name, source, stop);
}

copy_result read_find(const found_file& found, uint8_t* buffer, read_handle source, const copy_stop_check& stop)
{
    if (!buffer && found.length > 0)
        return fail(copy_outcome::output_failed, "no memory to read " + found.name + " into");
    if (source == no_handle)
        return fail(copy_outcome::source_failed, "the source of " + found.name + " cannot be read");
    copy_job job{found, source, stop, -1, "memory", buffer};
    return copy_range(job);
}

type_folder make_type_folder(const std::string& output_folder, const std::string& name)
{
    type_folder folder;
    auto failed = [&folder](const copy_result& why) {
        folder.failure = why.outcome;
        folder.reason = why.reason;
        return folder;
    };
    descriptor output(::open(output_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (output.get() < 0)
        return failed(fail_output(errno, "cannot open " + output_folder));
    for (int number = 1; number <= max_name_variants; ++number) {
        std::string candidate = name_variant(name, number, false);
        if (::mkdirat(output.get(), candidate.c_str(), 0777) == 0) {
            folder.made = true;
            folder.path = join(output_folder, candidate);
            return folder;
        }
        if (errno != EEXIST)
            return failed(fail_output(errno, "cannot create " + join(output_folder, candidate)));
        // A folder of an earlier recovery is used again (its files keep
        // their names); a file or a link in the way is passed by.
        struct stat st {};
        if (::fstatat(output.get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            folder.path = join(output_folder, candidate);
            return folder;
        }
    }
    return failed(fail(copy_outcome::output_failed, "no free folder name for " + name + " in " + output_folder));
}

namespace {

// The byte ranges of one source that a recovery has written, as the finds
// that wrote them: finds of one file sit inside each other (a thumbnail in
// its photo, a member in its archive, the photo in the archive), so the
// ranges nest, and each level holds ranges apart from each other.
//
// A find that crosses the edge of a range already written is no part of
// that file and not the file itself: one of the two ends in the wrong place
// (a declared length over zeroed space, a header in a file's middle). It is
// not copied, so a recovery of a disk full of such headers writes no more
// than the disk holds, and never the same bytes over and over. Nesting is
// believed only so deep: no byte goes into more than max_copies copies.
class written_ranges {
public:
    static constexpr int max_copies = 3;

    // Empty when [start, end) may be written; otherwise why not.
    std::string refusal(uint64_t start, uint64_t end) { return place(top_, start, end, 0, nullptr); }
    // Keeps [start, end) as written by `name`; refusal() said yes to it.
    void add(uint64_t start, uint64_t end, const std::string& name) { place(top_, start, end, 0, &name); }

private:
    struct range;
    using level = std::map<uint64_t, std::unique_ptr<range>>;  // by start; apart from each other
    struct range {
        uint64_t end = 0;
        int height = 1;  // this range and the deepest chain inside it
        std::string name;
        level inside;
    };

    static int height_of(const level& ranges)
    {
        int height = 0;
        for (const auto& kept : ranges)
            height = std::max(height, kept.second->height);
        return height;
    }

    // Finds where [start, end) goes at `ranges`, which `depth` ranges hold;
    // with `name`, puts it there and returns empty.
    static std::string place(level& ranges, uint64_t start, uint64_t end, int depth, const std::string* name)
    {
        auto first = ranges.upper_bound(start);
        if (first != ranges.begin() && std::prev(first)->second->end > start)
            --first;
        auto last = first;
        while (last != ranges.end() && last->first < end)
            ++last;
        // Inside one range: a level further down.
        if (first != last && std::next(first) == last && first->first <= start && end <= first->second->end) {
            range& holder = *first->second;
            std::string why = place(holder.inside, start, end, depth + 1, name);
            if (name)
                holder.height = std::max(holder.height, 1 + height_of(holder.inside));
            return why;
        }
        int height = 1;
        for (auto at = first; at != last; ++at) {
            if (at->first < start || at->second->end > end)
                return "it overlaps " + at->second->name +
                       ", copied before it, without lying inside it or holding it whole";
            height = std::max(height, 1 + at->second->height);
        }
        if (depth + height > max_copies)
            return "its bytes are in " + std::to_string(max_copies) + " copies already";
        if (name) {
            auto fresh = std::make_unique<range>();
            fresh->end = end;
            fresh->height = height;
            fresh->name = *name;
            for (auto at = first; at != last;) {
                fresh->inside.emplace(at->first, std::move(at->second));
                at = ranges.erase(at);
            }
            ranges.emplace(start, std::move(fresh));
        }
        return {};
    }

    level top_;
};

}  // namespace

std::vector<copy_result> copy_finds(const std::vector<copy_order>& orders, const std::string& output_folder,
                                    const copy_stop_check& stop, const std::function<void(size_t index)>& starting)
{
    std::map<const device_node*, written_ranges> written;  // per scanned source
    std::vector<copy_result> results;
    results.reserve(orders.size());
    std::map<std::string, type_folder> folders;  // by the name asked for
    bool stopped = false, full = false;
    for (size_t index = 0; index < orders.size(); ++index) {
        const copy_order& order = orders[index];
        if (!stopped && !full && stop && stop(0, order.found->length))
            stopped = true;
        // Whatever comes after a full drive or a stop is not tried: no copy
        // could fit, and the person asked for no more.
        if (full) {
            results.push_back(fail(copy_outcome::output_full, "the output drive is full"));
            continue;
        }
        if (stopped) {
            results.push_back(fail(copy_outcome::cancelled, "the copying was stopped"));
            continue;
        }
        const device_node* source = order.found->parent ? order.found->parent->parent : nullptr;
        // The ranges the find claims (a rebuilt file's pieces), also past
        // the source's end: finds that the end cuts off all end there, and
        // would pass for nesting.
        std::vector<found_piece> claimed = pieces_of(*order.found);
        for (found_piece& piece : claimed)
            piece.length = std::min(piece.length, UINT64_MAX - piece.offset);
        written_ranges& ranges = written[source];
        std::string why;
        for (const found_piece& piece : claimed)
            if (why.empty() && piece.length > 0)
                why = ranges.refusal(piece.offset, piece.end());
        if (!why.empty()) {
            results.push_back(fail(copy_outcome::skipped, order.found->name + " was skipped: " + why));
            continue;
        }
        if (starting)
            starting(index);
        auto known = folders.find(order.folder);
        if (known == folders.end()) {
            known = folders.emplace(order.folder, make_type_folder(output_folder, order.folder)).first;
            if (known->second.made)
                give_to_invoking_user(known->second.path);
        }
        const type_folder& folder = known->second;
        copy_result result;
        if (folder.path.empty()) {
            result = fail(folder.failure, folder.reason);
        } else {
            result = copy_find(*order.found, folder.path + "/" + (order.name.empty() ? order.found->name : order.name),
                               source ? source->copy_handle : no_handle, stop);
            if (result.copied()) {
                give_to_invoking_user(result.path);  // run through sudo: the person's file
                const std::string name = (order.found->parent ? order.found->parent->name + "/" : "") +
                                         result.path.substr(result.path.find_last_of('/') + 1);
                for (const found_piece& piece : claimed)
                    if (piece.length > 0)
                        ranges.add(piece.offset, piece.end(), name);
            }
        }
        stopped = result.outcome == copy_outcome::cancelled;
        full = result.outcome == copy_outcome::output_full;
        results.push_back(std::move(result));
    }
    return results;
}

namespace {

// A text with two forms, marked for the catalogues' gatherer (po/update.sh).
struct plural_text {
    const char* one;
    const char* many;
};
constexpr plural_text translatable_plural(const char* one, const char* many)
{
    return {one, many};
}

// `text` with its "%s" marks given `values` in order.
std::string fill_in(const std::string& text, std::initializer_list<std::string> values)
{
    std::string filled;
    size_t from = 0;
    for (const std::string& value : values) {
        size_t mark = text.find("%s", from);
        if (mark == std::string::npos)
            break;
        filled += text.substr(from, mark - from) + value;
        from = mark + 2;
    }
    return filled + text.substr(from);
}

}  // namespace

std::string nothing_to_search_text(const device_node& source)
{
    if (source.size == 0)
        return "the source is empty";
    const uint64_t sector = source.sector_size ? source.sector_size : 512;
    if (source.size < sector)
        return "the source is smaller than one sector (" + std::to_string(source.size) +
               (source.size == 1 ? " byte)" : " bytes)");
    return {};
}

std::string damage_text(const copy_result& result)
{
    if (!result.copied())
        return {};
    std::string text;
    auto add = [&text](const std::string& reason) { text += (text.empty() ? "" : "; ") + reason; };
    if (result.unreadable)
        add(std::to_string(result.unreadable) + " bytes could not be read (zeros in their place)");
    if (result.cut)
        add("cut short where another file starts (its end was not found)");
    if (result.past_end)
        add("cut short by the end of the source (" + std::to_string(result.written) + " of " +
            std::to_string(result.written + result.past_end) + " bytes copied)");
    return text;
}

std::string unreadable_sentence(const std::vector<unreadable_range>& unreadable, scan_ending ending,
                                const plural_translator& translate)
{
    uint64_t bytes = 0;
    for (const unreadable_range& range : unreadable)
        bytes += range.length;
    if (bytes == 0)
        return {};
    const uint64_t sectors = (bytes + sector - 1) / sector;
    const plural_text text = ending == scan_ending::stopped
                                 ? translatable_plural("Scan stopped; %s sector (%s) could not be read.",
                                                       "Scan stopped; %s sectors (%s) could not be read.")
                                 : translatable_plural("Scan finished; %s sector (%s) could not be read.",
                                                       "Scan finished; %s sectors (%s) could not be read.");
    const std::string english = sectors == 1 ? text.one : text.many;
    const std::string form = translate ? translate(text.one, text.many, sectors) : english;
    return fill_in(form, {std::to_string(sectors), format_size_text(bytes)});
}
