#include "bridge/scan_session.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/block_devices.h"
#include "platform/file_owner.h"
#include "platform/read_handle.h"

namespace {

// A file with a find in pieces says 2, so that a program that knows only
// finds in one piece refuses it plainly; any other still says 1.
constexpr int session_version = 2;
constexpr int first_version_with_pieces = 2;
// The first bytes of a source, and as many samples spread over it: enough to
// tell a card that was formatted or written to since, in a few reads. The
// first bytes are sampled sector group by sector group, as a bad sector
// there is common.
constexpr uint64_t first_bytes = 64 * 1024;
constexpr uint64_t sample_bytes = 4096;
constexpr int samples = 64;
// How long the samples may take: a failing drive may take a minute over one
// read, and the scan that waits for them must not.
constexpr std::chrono::seconds sampling_time{3};
// The lines before the finds fit in this much of the file's start.
constexpr size_t header_bytes = 64 * 1024;

uint64_t fnv1a(uint64_t hash, const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string sysfs_text(const std::string& path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return trimmed(text);
}

// Tabs and line breaks would split a field: they are written escaped.
void append_escaped(std::string& out, std::string_view text)
{
    if (text.find_first_of("\\\t\n\r") == std::string_view::npos) {
        out.append(text);
        return;
    }
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

bool unescape(std::string_view text, std::string* out)
{
    if (text.find('\\') == std::string_view::npos) {
        out->assign(text);
        return true;
    }
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': *out += '\\'; break;
        case 't': *out += '\t'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

void append_number(std::string& out, uint64_t value)
{
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

bool parse_number(std::string_view word, uint64_t* value)
{
    if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
    return error == std::errc() && end == word.data() + word.size();
}

// Splits a line at its tabs into `fields`; returns how many there are (at
// most `room`, the last one holding the rest).
size_t split_fields(std::string_view line, std::string_view* fields, size_t room)
{
    size_t count = 0;
    while (count + 1 < room) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            break;
        fields[count++] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    fields[count++] = line;
    return count;
}

std::string error_text(int error)
{
    return std::generic_category().message(error);
}

// "offset+length,offset+length...": the pieces of `find`, which must make it
// up: at least two, none empty, the first at its offset and their sum its length.
bool parse_pieces(std::string_view text, session_find& find)
{
    if (text.empty() || text.back() == ',')
        return false;
    uint64_t sum = 0;
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, text.find(','));
        text.remove_prefix(std::min(text.size(), piece.size() + 1));
        const size_t plus = piece.find('+');
        found_piece read;
        if (plus == std::string_view::npos || !parse_number(piece.substr(0, plus), &read.offset) ||
            !parse_number(piece.substr(plus + 1), &read.length) || read.length == 0 ||
            read.length > UINT64_MAX - sum || read.offset > UINT64_MAX - read.length)
            return false;
        sum += read.length;
        find.pieces.push_back(read);
    }
    return find.pieces.size() >= 2 && find.pieces.front().offset == find.offset && sum == find.length;
}

} // namespace

std::vector<uint64_t> fingerprint_places(uint64_t size)
{
    std::vector<uint64_t> places;
    for (uint64_t at = 0; at < first_bytes && at < size; at += sample_bytes)
        places.push_back(at);
    for (int i = 1; i <= samples; ++i) {
        uint64_t at = size / (samples + 1) * i;
        at -= at % sample_bytes;
        if (at >= first_bytes && at < size && at != places.back())
            places.push_back(at);
    }
    return places;
}

namespace {

// The samples' reading, shared with the thread that makes it: a read that
// hangs on a failing drive keeps the thread, never the scan that waits.
struct sample_reading {
    explicit sample_reading(int descriptor, size_t count) : fd(descriptor), hashes(count, "-") {}
    ~sample_reading() { ::close(fd); }
    sample_reading(const sample_reading&) = delete;
    sample_reading& operator=(const sample_reading&) = delete;

    const int fd;
    std::mutex mutex;
    std::condition_variable done_one;
    std::vector<std::string> hashes;  // "-" for a sample not read (whole)
    bool finished = false;
    bool given_up = false;  // the waiting side went on without the rest
};

std::string hex_of(uint64_t value)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(value));
    return hex;
}

void read_samples(std::shared_ptr<sample_reading> reading, std::vector<uint64_t> places, uint64_t start,
                  uint64_t size)
{
    std::vector<uint8_t> bytes(sample_bytes);
    for (size_t i = 0; i < places.size(); ++i) {
        const uint64_t length = std::min(sample_bytes, size - places[i]);
        int error = 0;
        const uint64_t got = handle_read_at(reading->fd, bytes.data(), length, start + places[i], &error);
        std::lock_guard<std::mutex> hold(reading->mutex);
        if (reading->given_up)
            return;
        if (got == length)
            reading->hashes[i] = hex_of(fnv1a(0xcbf29ce484222325ull, bytes.data(), length));
        // A drive that went away answers no later sample either.
        if (error == ENODEV || error == ENXIO)
            break;
    }
    std::lock_guard<std::mutex> hold(reading->mutex);
    reading->finished = true;
    reading->done_one.notify_all();
}

} // namespace

source_fingerprint fingerprint_of(const device_node* source)
{
    source_fingerprint print;
    if (!source)
        return print;
    // Reopened from anywhere: the path as it is from the root.
    char* absolute = ::realpath(source->device_path.c_str(), nullptr);
    print.path = absolute ? absolute : source->device_path;
    std::free(absolute);
    print.start = source->start_offset;
    print.size = source->size;
    struct stat st {};
    std::string disk;
    int number = 0;
    if (::stat(source->device_path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
        block_device_identity(st.st_rdev, &disk, &number)) {
        const std::string device = "/sys/block/" + disk + "/device/";
        print.model = sysfs_text(device + "model");
        print.serial = sysfs_text(device + "serial");
        if (print.serial.empty())
            print.serial = sysfs_text("/sys/block/" + disk + "/serial");
    }
    if (source->scan_handle == no_handle || source->size == 0)
        return print;
    // The same places on any source of this size, each hashed on its own: a
    // sector that has failed since is left out of the comparison instead of
    // making the same drive look changed. On a failing drive one read may
    // take a minute; the samples not read within the time allowed are left
    // out alike, and their reading is given up.
    const int fd = ::fcntl(source->scan_handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return print;
    const std::vector<uint64_t> places = fingerprint_places(source->size);
    auto reading = std::make_shared<sample_reading>(fd, places.size());
    try {
        std::thread(read_samples, reading, places, source->start_offset, source->size).detach();
    } catch (const std::system_error&) {
        return print;
    }
    std::unique_lock<std::mutex> hold(reading->mutex);
    reading->done_one.wait_for(hold, sampling_time, [&] { return reading->finished; });
    reading->given_up = true;
    bool any = false;
    for (const std::string& hash : reading->hashes) {
        print.sample_hash += print.sample_hash.empty() ? "" : " ";
        print.sample_hash += hash;
        any = any || hash != "-";
    }
    if (!any)
        print.sample_hash.clear();
    return print;
}

std::string source_difference(const source_fingerprint& saved, const source_fingerprint& now)
{
    if (now.size != saved.size)
        return "its size is " + std::to_string(now.size) + " bytes, not " + std::to_string(saved.size);
    if (!saved.serial.empty() && !now.serial.empty() && saved.serial != now.serial)
        return "it is another drive (serial " + now.serial + ", not " + saved.serial + ")";
    if (!saved.model.empty() && !now.model.empty() && saved.model != now.model)
        return "it is another drive (" + now.model + ", not " + saved.model + ")";
    if (now.sample_hash.empty())
        return "it cannot be read";
    if (saved.sample_hash.empty())
        return "too little of it could be read when it was scanned to tell it again";
    // Compared sample by sample, where both readings got it.
    std::string_view before(saved.sample_hash), after(now.sample_hash);
    size_t compared = 0;
    while (!before.empty() && !after.empty()) {
        const std::string_view one = before.substr(0, before.find(' '));
        const std::string_view other = after.substr(0, after.find(' '));
        if (one != "-" && other != "-") {
            if (one != other)
                return "its contents changed since the scan";
            ++compared;
        }
        before.remove_prefix(std::min(before.size(), one.size() + 1));
        after.remove_prefix(std::min(after.size(), other.size() + 1));
    }
    if (!before.empty() || !after.empty())
        return "its contents changed since the scan";
    if (compared == 0)
        return "too little of it could be read to tell it again";
    return {};
}

namespace {

found_file* found_of(const session_find& find)
{
    auto* file = new found_file;
    file->name = find.name;
    file->offset = find.offset;
    file->length = find.length;
    file->block_size = 512;
    file->cut = find.cut;
    if (!find.pieces.empty())
        file->pieces = std::make_shared<const std::vector<found_piece>>(find.pieces);
    if (!find.date.empty()) {
        auto texts = std::make_shared<found_texts>();
        texts->first_date = find.date;
        file->texts = texts;
    }
    return file;
}

using folder_finds = std::map<std::string_view, std::vector<const session_find*>>;

// The finds of `earlier` by their folder's name, in order.
folder_finds by_folder(const std::vector<session_find>& earlier)
{
    folder_finds folders;
    for (const session_find& find : earlier)
        folders[find.folder].push_back(&find);
    return folders;
}

} // namespace

std::vector<session_find> finds_below(const device_node* source, const device_node* after,
                                      const std::vector<session_find>* earlier, const folder_counts* counts)
{
    std::vector<session_find> finds;
    folder_finds saved = earlier ? by_folder(*earlier) : folder_finds{};
    for (const device_node* folder = after ? after->next : source->first_child; folder; folder = folder->next) {
        if (auto own = saved.find(folder->name); own != saved.end()) {
            for (const session_find* find : own->second)
                finds.push_back(*find);
            saved.erase(own);
        }
        size_t room = SIZE_MAX;
        if (counts) {
            auto count = counts->find(folder);
            room = count == counts->end() ? 0 : count->second;
        }
        for (const found_file* found = folder->first_file; found && room > 0; found = found->next, --room) {
            finds.push_back({folder->name, found->name, found->offset, found->length, found->cut, found->first_date()});
            if (found->pieces)
                finds.back().pieces = *found->pieces;
        }
    }
    // A saved folder the scan going on made none of (not if it looked for the same types).
    for (const auto& [name, rest] : saved)
        for (const session_find* find : rest)
            finds.push_back(*find);
    return finds;
}

void restore_finds(device_node* source, const std::vector<session_find>& finds)
{
    std::map<std::string, device_node*> folders;
    for (device_node* folder = source->first_child; folder; folder = folder->next)
        folders[folder->name] = folder;
    for (const session_find& find : finds) {
        device_node*& folder = folders[find.folder];
        if (!folder)
            folder = device_node_new(source, find.folder);
        append_found_file(folder, found_of(find));
    }
}

void prepend_finds(device_node* source, const device_node* after, const std::vector<session_find>& earlier)
{
    auto saved = by_folder(earlier);
    for (device_node* folder = after ? after->next : source->first_child; folder; folder = folder->next) {
        auto own = saved.find(folder->name);
        if (own == saved.end())
            continue;
        found_file* first = folder->first_file;
        found_file* last = nullptr;
        for (const session_find* find : own->second) {
            found_file* file = found_of(*find);
            file->parent = folder;
            file->prev = last;
            if (last)
                last->next = file;
            else
                folder->first_file = file;
            last = file;
        }
        if (last) {
            last->next = first;
            if (first)
                first->prev = last;
            else
                folder->last_file = last;
        }
        saved.erase(own);
    }
    for (const auto& [name, rest] : saved) {
        device_node* folder = device_node_new(source, std::string(name));
        for (const session_find* find : rest)
            append_found_file(folder, found_of(*find));
    }
}

void append_range(std::vector<unreadable_range>& ranges, const unreadable_range& range)
{
    if (!ranges.empty() && ranges.back().start + ranges.back().length == range.start)
        ranges.back().length += range.length;
    else if (range.length > 0)
        ranges.push_back(range);
}

namespace {

// The lines before the finds: one field each, written and read alike.
struct header_field {
    const char* key;
    std::string* text = nullptr;
    uint64_t* number = nullptr;
    bool* flag = nullptr;
};

std::vector<header_field> header_fields(scan_session& session)
{
    source_fingerprint& source = session.source;
    return {
        {"source", &source.path},     {"start", nullptr, &source.start},   {"size", nullptr, &source.size},
        {"model", &source.model},     {"serial", &source.serial},          {"sample", &source.sample_hash},
        {"types", &session.types},    {"reached", nullptr, &session.reached},
        {"finished", nullptr, nullptr, &session.finished},
    };
}

bool read_field(const header_field& field, std::string_view value)
{
    if (field.text)
        return unescape(value, field.text);
    if (field.number)
        return parse_number(value, field.number);
    *field.flag = value == "1";
    return value == "0" || value == "1";
}

} // namespace

std::string session_text(const scan_session& session)
{
    std::string text;
    text.reserve(512 + session.finds.size() * 56 + session.unreadable.size() * 32);
    text += "# Norvane Photo Recovery: a scan's source, settings and finds\n";
    const bool any_pieces = std::any_of(session.finds.begin(), session.finds.end(),
                                        [](const session_find& find) { return !find.pieces.empty(); });
    text += "session\t";
    append_number(text, any_pieces ? first_version_with_pieces : 1);
    text += '\n';
    // Only read through: the table serves the reader too.
    for (const header_field& field : header_fields(const_cast<scan_session&>(session))) {
        text += field.key;
        text += '\t';
        if (field.text)
            append_escaped(text, *field.text);
        else if (field.number)
            append_number(text, *field.number);
        else
            text += *field.flag ? '1' : '0';
        text += '\n';
    }
    // The count lets the list of saved scans stop before the finds, and
    // tells a file cut short.
    text += "finds\t";
    append_number(text, session.finds.size());
    text += '\n';
    text += "# unreadable: first byte on the source, length\n";
    for (const unreadable_range& range : session.unreadable) {
        text += "unreadable\t";
        append_number(text, range.start);
        text += '\t';
        append_number(text, range.length);
        text += '\n';
    }
    text += "# find: type folder, name, offset, length, cut short (1) or not (0), date taken[, pieces: offset+length,...]\n";
    for (const session_find& find : session.finds) {
        text += "find\t";
        append_escaped(text, find.folder);
        text += '\t';
        append_escaped(text, find.name);
        text += '\t';
        append_number(text, find.offset);
        text += '\t';
        append_number(text, find.length);
        text += find.cut ? "\t1\t" : "\t0\t";
        append_escaped(text, find.date);
        for (size_t i = 0; i < find.pieces.size(); ++i) {
            text += i == 0 ? '\t' : ',';
            append_number(text, find.pieces[i].offset);
            text += '+';
            append_number(text, find.pieces[i].length);
        }
        text += '\n';
    }
    return text;
}

bool write_session_text(const std::string& path, const std::string& text, std::string* error)
{
    const std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot create " + temporary + ": " + error_text(errno);
        return false;
    }
    size_t done = 0;
    int failure = 0;
    while (done < text.size()) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            failure = put < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(put);
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (failure == 0)
        give_to_invoking_user(fd);
    ::close(fd);
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        *error = "cannot write " + path + ": " + error_text(failure);
        return false;
    }
    return true;
}

bool write_session(const std::string& path, const scan_session& session, std::string* error)
{
    return write_session_text(path, session_text(session), error);
}

namespace {

// Reads a session's lines one at a time, so that the list of saved scans
// can stop after the lines before the finds.
class session_reader {
public:
    explicit session_reader(const std::string& path) : path_(path), fields_(header_fields(read_)) {}

    // False with `error` set when the line is not one of a session.
    bool line(std::string_view line, std::string* error)
    {
        ++number_;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            return true;
        std::string_view fields[8];
        const size_t count = split_fields(line, fields, 8);
        const std::string_view key = fields[0];
        bool ok = true;
        if (key == "find") {
            in_body_ = true;
            session_find find;
            uint64_t cut = 0;
            ok = (count == 7 || count == 8) && unescape(fields[1], &find.folder) && unescape(fields[2], &find.name) &&
                 parse_number(fields[3], &find.offset) && parse_number(fields[4], &find.length) &&
                 parse_number(fields[5], &cut) && cut <= 1 && unescape(fields[6], &find.date) &&
                 !find.folder.empty() && !find.name.empty() && (count == 7 || parse_pieces(fields[7], find));
            find.cut = cut == 1;
            if (ok)
                read_.finds.push_back(std::move(find));
        } else if (key == "unreadable") {
            in_body_ = true;
            unreadable_range range;
            ok = count == 3 && parse_number(fields[1], &range.start) && parse_number(fields[2], &range.length);
            if (ok)
                read_.unreadable.push_back(range);
        } else if (count != 2) {
            ok = false;
        } else if (key == "session") {
            uint64_t version = 0;
            ok = parse_number(fields[1], &version) && version >= 1;
            if (ok && version > session_version) {
                *error = path_ + ", line " + std::to_string(number_) + ": a session of version " +
                         std::string(fields[1]) + ", newer than this program";
                return false;
            }
            versioned_ = ok;
        } else if (key == "finds") {
            uint64_t count_said = 0;
            ok = parse_number(fields[1], &count_said);
            finds_said_ = count_said;
        } else {
            for (const header_field& field : fields_)
                if (key == field.key)
                    ok = read_field(field, fields[1]);
        }
        // Other keys are a later version's additions: passed over.
        if (!ok)
            *error = path_ + ", line " + std::to_string(number_) +
                     " cannot be read: " + std::string(line.substr(0, 80));
        return ok;
    }

    // Past the lines before the finds and unreadable ranges.
    bool in_body() const { return in_body_; }
    std::optional<uint64_t> finds_said() const { return finds_said_; }
    void reserve(size_t finds) { read_.finds.reserve(finds); }

    // The session read, once every line was (`whole`) or those before the
    // finds (without finds and unreadable ranges).
    bool finish(scan_session* session, std::string* error, bool whole = true)
    {
        if (!versioned_) {
            *error = path_ + " is not a saved scan";
            return false;
        }
        // A file cut short (a full disk, a copy broken off) is told, not taken for a smaller scan.
        if (whole && finds_said_ && *finds_said_ != read_.finds.size()) {
            *error = path_ + " is cut short: it holds " + std::to_string(read_.finds.size()) + " of its " +
                     std::to_string(*finds_said_) + " finds";
            return false;
        }
        if (!whole) {
            read_.finds.clear();
            read_.unreadable.clear();
        }
        *session = std::move(read_);
        return true;
    }

private:
    const std::string& path_;
    scan_session read_;
    const std::vector<header_field> fields_;
    size_t number_ = 0;
    bool versioned_ = false;
    bool in_body_ = false;
    std::optional<uint64_t> finds_said_;
};

} // namespace

bool read_session(const std::string& path, scan_session* session, std::string* error)
{
    // Whole, then line by line in place: a session may hold a million finds.
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            *error = "cannot read " + path + ": " + error_text(errno);
            return false;
        }
        in.seekg(0, std::ios::end);
        const std::streamoff length = in.tellg();
        in.seekg(0, std::ios::beg);
        if (length > 0) {
            text.resize(static_cast<size_t>(length));
            in.read(text.data(), length);
            text.resize(static_cast<size_t>(in.gcount()));
        }
    }
    session_reader reader(path);
    reader.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!reader.line(line, error))
            return false;
    }
    return reader.finish(session, error);
}

bool read_session_header(const std::string& path, scan_session* session, uint64_t* finds, std::string* error)
{
    // The lines before the finds are short: their first block holds them.
    std::string text(header_bytes, '\0');
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            *error = "cannot read " + path + ": " + error_text(errno);
            return false;
        }
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<size_t>(in.gcount()));
    }
    const bool whole = text.size() < header_bytes;
    session_reader reader(path);
    std::string_view rest(text);
    while (!rest.empty() && !reader.in_body()) {
        size_t end = rest.find('\n');
        // A line the block cuts off is not read: the body began before it.
        if (end == std::string_view::npos && !whole)
            break;
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!reader.line(line, error))
            return false;
    }
    // A file written before the count was kept is read whole.
    if (!reader.finds_said()) {
        if (!read_session(path, session, error))
            return false;
        *finds = session->finds.size();
        session->finds.clear();
        session->unreadable.clear();
        return true;
    }
    if (!reader.finish(session, error, false))
        return false;
    *finds = *reader.finds_said();
    return true;
}
