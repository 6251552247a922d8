#include "bridge/disk_imager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "bridge/bridge.h"
#include "platform/file_owner.h"
#include "platform/sector_salvage.h"

namespace {

constexpr uint64_t sector = 512;
// The fast pass reads this much at a time: large enough that a healthy
// source copies about as fast as the system can, small enough that a stop
// or a pause is answered at once even on a slow drive.
constexpr uint64_t copy_chunk = 1024 * 1024;
// The scrape reads a skipped range in pieces of this size; only a piece that
// fails is read sector by sector.
constexpr uint64_t scrape_piece = 64 * 1024;
constexpr double map_interval = 2.0;  // seconds between maps while reading
// Seconds between maps that wait for the image to reach the disk first. A
// killed run's bytes stay in the system's cache and need no sync to be found
// again; only a power cut loses them, and this bounds what it takes back.
constexpr double durable_interval = 30.0;
// Failed reads in a row after which a sector that read before is read again:
// when that fails too, the drive went away and the failures were its going.
constexpr int failures_before_check = 16;
// The space kept beside the map for the next one, so that a drive the image
// fills up still takes the map that says how far the image got.
constexpr uint64_t least_reserve = 64 * 1024;

uint64_t align_down(uint64_t at)
{
    return at - at % sector;
}

double now_seconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string error_text(int error)
{
    return std::generic_category().message(error);
}

bool is_full(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

bool device_gone(int error)
{
    return error == ENODEV || error == ENXIO;
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool read_text(const std::string& path, std::string* text, int* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    char block[65536];
    ssize_t got = 0;
    text->clear();
    while ((got = ::read(fd, block, sizeof block)) > 0)
        text->append(block, static_cast<size_t>(got));
    *error = got < 0 ? errno : 0;
    ::close(fd);
    return got == 0;
}

// Writes all of `bytes` at `offset`; the bytes written before a failure are
// in `written`. Returns 0 or the errno of the failure.
int write_at(int fd, const uint8_t* bytes, uint64_t length, uint64_t offset, uint64_t* written)
{
    *written = 0;
    while (*written < length) {
        ssize_t put = ::pwrite(fd, bytes + *written, length - *written, static_cast<off_t>(offset + *written));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (put == 0)
            return EIO;
        *written += static_cast<uint64_t>(put);
    }
    return 0;
}

// The map of an existing image, checked against the source it is to go on
// with. Empty `error` and true when it fits.
bool load_map(const std::string& map_path, uint64_t source_size, uint64_t image_size, image_map* map,
              std::string* error)
{
    std::string text;
    int read_error = 0;
    if (!read_text(map_path, &text, &read_error)) {
        *error = "cannot read " + map_path + ": " + error_text(read_error);
        return false;
    }
    std::string parse_error;
    if (!image_map::parse(text, map, &parse_error)) {
        *error = map_path + " is not a map of a disk image: " + parse_error;
        return false;
    }
    if (map->size() != source_size) {
        *error = map_path + " is the map of a source of " + std::to_string(map->size()) +
                 " bytes; this source has " + std::to_string(source_size);
        return false;
    }
    uint64_t read_until = 0;
    for (const image_span& span : map->spans())
        if (span.state == image_state::read)
            read_until = span.start + span.length;
    if (image_size < read_until) {
        *error = "the image is shorter than its map says (" + std::to_string(image_size) + " of " +
                 std::to_string(read_until) + " bytes): it was changed since";
        return false;
    }
    return true;
}

// Puts maps in place, on a thread of its own: syncing the image before a
// durable map may take a while on a slow drive, and reading goes on
// meanwhile. A map handed over is the imaging's state at that moment; its
// bytes were written before it was handed over, so the sync that comes first
// covers them.
class map_writer {
public:
    map_writer(int image_fd, int folder_fd, const std::string& image, const std::string& map_path)
        : image_fd_(image_fd), folder_fd_(folder_fd), image_(image), map_path_(map_path),
          temporary_(map_path + ".new")
    {
        // A map left half-written by a run that was killed is of no use.
        ::unlink(temporary_.c_str());
        thread_ = std::thread([this] { work(); });
    }
    ~map_writer()
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            quitting_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (reserve_fd_ >= 0) {
            ::close(reserve_fd_);
            ::unlink(temporary_.c_str());
        }
    }
    map_writer(const map_writer&) = delete;
    map_writer& operator=(const map_writer&) = delete;

    // Hands `text` over; a text not yet written gives way to it (and takes
    // on its durability: it claims no less). With `wait`, returns once it is
    // in place (or failed). A `durable` map is written after the image is on
    // the disk, and is on the disk itself before the next one replaces it.
    void put(std::string text, bool wait, bool durable)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        pending_ = std::move(text);
        pending_durable_ = pending_durable_ || durable;
        has_pending_ = true;
        changed_.notify_all();
        if (wait)
            changed_.wait(hold, [this] { return !has_pending_ && !writing_; });
    }
    // The first failure, if any: how it ends the imaging and why.
    bool failed(imaging_end* how, std::string* reason) const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!failed_)
            return false;
        *how = failure_;
        *reason = reason_;
        return true;
    }
    // Bytes set aside for the next map; 0 where the file system sets none aside.
    uint64_t reserve() const { return reserve_.load(); }

private:
    void work()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            changed_.wait(hold, [this] { return has_pending_ || quitting_; });
            if (!has_pending_)
                return;
            std::string text = std::move(pending_);
            const bool durable = pending_durable_;
            has_pending_ = false;
            pending_durable_ = false;
            writing_ = true;
            hold.unlock();
            write(text, durable);
            hold.lock();
            writing_ = false;
            changed_.notify_all();
        }
    }

    void fail(imaging_end how, const std::string& reason)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!failed_) {
            failed_ = true;
            failure_ = how;
            reason_ = reason;
        }
    }

    void fail_with(int error, const std::string& what)
    {
        fail(is_full(error) ? imaging_end::destination_full : imaging_end::failed, what + ": " + error_text(error));
    }

    // A durable map after the image: it must never say the disk holds bytes
    // that are still only in memory. The others are renamed into place
    // unsynced, which a killed process cannot tear.
    void write(const std::string& text, bool durable)
    {
        if (durable && ::fdatasync(image_fd_) != 0)
            return fail_with(errno, "cannot write " + image_);
        if (reserve_fd_ < 0) {
            reserve_fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (reserve_fd_ < 0)
                return fail_with(errno, "cannot create " + temporary_);
        }
        uint64_t written = 0;
        int error = write_at(reserve_fd_, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, &written);
        if (error == 0 && ::ftruncate(reserve_fd_, static_cast<off_t>(text.size())) != 0)
            error = errno;
        if (error == 0 && durable && ::fsync(reserve_fd_) != 0)
            error = errno;
        if (error == 0)
            give_to_invoking_user(reserve_fd_);
        ::close(reserve_fd_);
        reserve_fd_ = -1;
        reserve_ = 0;
        if (error == 0 && ::rename(temporary_.c_str(), map_path_.c_str()) != 0)
            error = errno;
        if (error != 0) {
            ::unlink(temporary_.c_str());
            return fail_with(error, "cannot write " + map_path_);
        }
        if (durable)
            ::fsync(folder_fd_);
        make_reserve(text.size());
    }

    // Room for the next map, taken now, so that a drive the image fills up
    // still takes the map that says how far the image got.
    void make_reserve(uint64_t map_bytes)
    {
        reserve_fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (reserve_fd_ < 0)
            return fail_with(errno, "cannot create " + temporary_);
        const uint64_t want = (std::max(least_reserve, 2 * map_bytes) + 4095) / 4096 * 4096;
        int error = ::posix_fallocate(reserve_fd_, 0, static_cast<off_t>(want));
        if (error == 0)
            reserve_ = want;
        else if (is_full(error))
            fail(imaging_end::destination_full, "the drive of " + image_ + " is full");
        // A file system that cannot set room aside still takes the map as it comes.
    }

    const int image_fd_, folder_fd_;
    const std::string image_, map_path_, temporary_;
    int reserve_fd_ = -1;
    std::atomic<uint64_t> reserve_{0};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    bool has_pending_ = false;
    bool pending_durable_ = false;
    bool writing_ = false;
    bool quitting_ = false;
    bool failed_ = false;
    imaging_end failure_ = imaging_end::failed;
    std::string reason_;
    std::thread thread_;
};

class imager {
public:
    imager(const device_node* source, const std::string& image, const imaging_callback& callback)
        : source_(source), image_(image), map_path_(image_map_path(image)), callback_(callback), base_(source->start_offset), map_(source->size)
    {
    }
    ~imager();
    imaging_result run();

private:
    enum class outcome { read, failed, ended, gone };

    bool open_image();
    bool copy_pass();
    bool trim_pass();
    bool scrape_pass();
    outcome read_plain(uint64_t position, uint64_t length);
    bool known_good_fails();
    bool read_trouble(outcome result, uint64_t position);
    bool keep(uint64_t position, uint64_t length, const uint8_t* bytes);
    void mark_unreadable(uint64_t position, uint64_t length);
    bool after_read(uint64_t position);
    bool save_map(bool wait = true, bool durable = false);
    bool end(imaging_end how, const std::string& reason);
    void start_pass(int pass);
    imaging_progress progress() const;

    const device_node* source_;
    std::string image_, map_path_;
    const imaging_callback& callback_;
    uint64_t base_;  // the area's first byte on the source's handle
    image_map map_;
    read_handle handle_ = no_handle;
    bool drive_ = false;
    int image_fd_ = -1;
    int folder_fd_ = -1;
    std::unique_ptr<map_writer> writer_;
    uint8_t* buffer_ = nullptr;

    imaging_result result_;
    bool ended_ = false;
    int pass_ = 1;
    uint64_t position_ = 0;
    double started_ = 0;
    double paused_ = 0;  // seconds spent in pauses, left out of the speed
    double map_saved_ = 0;
    double durable_saved_ = 0;  // when the last map that waited for the disk was handed over
    uint64_t read_now_ = 0;  // bytes read in this run
    double pass_started_ = 0;
    uint64_t pass_left_at_start_ = 0;

    // Reads made outside the fast pass, to tell a drive that went away.
    int failures_ = 0;
    uint64_t known_good_ = UINT64_MAX;                     // on the handle
    std::vector<std::pair<uint64_t, uint64_t>> failed_run_;  // marked unreadable since the last good read
};

imager::~imager()
{
    writer_.reset();
    if (image_fd_ >= 0)
        ::close(image_fd_);
    if (folder_fd_ >= 0)
        ::close(folder_fd_);
    handle_close(handle_);
    read_memory_free(buffer_);
}

bool imager::end(imaging_end how, const std::string& reason)
{
    if (!ended_) {
        ended_ = true;
        result_.end = how;
        result_.reason = reason;
    }
    return false;
}

bool imager::open_image()
{
    std::string refusal = imaging_refusal(source_, image_);
    if (!refusal.empty())
        return end(imaging_end::refused, refusal);
    handle_ = handle_reopen(source_->scan_handle);
    if (handle_ == no_handle)
        return end(imaging_end::refused, "cannot read " + source_->device_path + ": " + error_text(errno));
    drive_ = handle_is_drive(handle_);
    buffer_ = read_memory_new(copy_chunk);
    if (!buffer_)
        return end(imaging_end::failed, "not enough memory to read with");

    folder_fd_ = ::open(folder_of(image_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0)
        return end(imaging_end::refused, "cannot open the folder of " + image_ + ": " + error_text(errno));
    bool made = ::access(image_.c_str(), F_OK) != 0;
    image_fd_ = ::open(image_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (image_fd_ < 0)
        return end(is_full(errno) ? imaging_end::destination_full : imaging_end::refused,
                   "cannot create " + image_ + ": " + error_text(errno));
    // Two imagings of one image would each write a map that knows only its own reads.
    if (::flock(image_fd_, LOCK_EX | LOCK_NB) != 0)
        return end(imaging_end::refused, image_ + " is being written by another imaging");
    struct stat image_stat {}, source_stat {};
    if (::fstat(image_fd_, &image_stat) != 0 || !S_ISREG(image_stat.st_mode))
        return end(imaging_end::refused, image_ + " is not a file");
    if (::fstat(handle_, &source_stat) == 0 && source_stat.st_dev == image_stat.st_dev &&
        source_stat.st_ino == image_stat.st_ino)
        return end(imaging_end::refused, image_ + " is the source itself");
    if (made)
        give_to_invoking_user(image_fd_);

    // Under the lock, the map is read again: it is the one this run goes on from.
    if (::access(map_path_.c_str(), F_OK) == 0) {
        std::string error;
        if (!load_map(map_path_, source_->size, static_cast<uint64_t>(image_stat.st_size), &map_, &error))
            return end(imaging_end::refused, error);
    } else if (image_stat.st_size > 0) {
        return end(imaging_end::refused, image_ + " exists and has no map beside it");
    }
    // Unread bytes are zeros: a hole as long as nothing is written there.
    if (static_cast<uint64_t>(image_stat.st_size) < source_->size &&
        ::ftruncate(image_fd_, static_cast<off_t>(source_->size)) != 0)
        return end(is_full(errno) ? imaging_end::destination_full : imaging_end::failed,
                   "cannot make " + image_ + " " + std::to_string(source_->size) + " bytes long: " +
                       error_text(errno));
    writer_ = std::make_unique<map_writer>(image_fd_, folder_fd_, image_, map_path_);
    return save_map();
}

imaging_progress imager::progress() const
{
    imaging_progress now;
    now.size = map_.size();
    now.read = map_.bytes(image_state::read);
    now.unreadable = map_.bytes(image_state::unreadable);
    now.skipped = map_.bytes(image_state::skipped);
    now.untried = map_.bytes(image_state::untried);
    now.pass = pass_;
    now.position = position_;
    const double active = now_seconds() - started_ - paused_;
    if (active > 0)
        now.speed = static_cast<double>(read_now_) / active;
    // Each pass goes at its own pace: the time left is judged by this one's.
    const uint64_t left = pass_ == 1 ? now.untried : now.skipped;
    const double in_pass = now_seconds() - pass_started_;
    const uint64_t settled = pass_left_at_start_ > left ? pass_left_at_start_ - left : 0;
    if (left == 0)
        now.seconds_left = 0;
    else if (in_pass > 0.5 && settled > 0)
        now.seconds_left = in_pass * static_cast<double>(left) / static_cast<double>(settled);
    return now;
}

void imager::start_pass(int pass)
{
    pass_ = pass;
    pass_started_ = now_seconds();
    pass_left_at_start_ = pass == 1 ? map_.bytes(image_state::untried) : map_.bytes(image_state::skipped);
}

// Hears the caller after a read; false when the imaging is to end.
bool imager::after_read(uint64_t position)
{
    position_ = position;
    if (callback_) {
        bool saved = false;
        for (;;) {
            imaging_reply reply = callback_(progress());
            if (reply == imaging_reply::stop) {
                end(imaging_end::stopped, "stopped");
                save_map();
                return false;
            }
            if (reply == imaging_reply::go_on)
                break;
            // Paused: the map first, so that a pause is a safe place to quit.
            if (!saved && !save_map())
                return false;
            saved = true;
            const double before = now_seconds();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const double slept = now_seconds() - before;
            paused_ += slept;
            pass_started_ += slept;
        }
    }
    // A map grown past its reserve is written while the reserve still holds it.
    const uint64_t reserve = writer_->reserve();
    const bool outgrown = reserve > 0 && map_.span_count() * image_map::longest_line + 1024 > reserve * 3 / 4;
    // Only maps written while reading wait for the image to reach the disk:
    // the one at the end does not, as the bytes are on their way and nobody
    // need wait for them, nor for a stop or a pause.
    const double now = now_seconds();
    if (now - map_saved_ >= map_interval || outgrown) {
        const bool durable = now - durable_saved_ >= durable_interval;
        if (durable)
            durable_saved_ = now;
        return save_map(outgrown, durable);
    }
    return true;
}

// Hands the map to the writer; with `wait`, once it is in place. False when
// a map could not be written, now or before.
bool imager::save_map(bool wait, bool durable)
{
    if (!writer_)
        return false;
    const double now = now_seconds();
    writer_->put(map_.text({
                     "Norvane Photo Recovery: map of the disk image " + image_,
                     "source: " + source_->device_path + ", " + std::to_string(source_->size) +
                         " bytes from its byte " + std::to_string(base_),
                     "start length state (bytes from the image's start): + read, - unreadable,",
                     "* skipped by the fast pass (not every sector tried yet), ? not tried yet",
                 }),
                 wait, durable);
    map_saved_ = now;
    imaging_end how = imaging_end::failed;
    std::string reason;
    if (writer_->failed(&how, &reason))
        return end(how, reason);
    return true;
}

// Puts read bytes into the image and the map; false when they could not be
// written (the map then has what was).
bool imager::keep(uint64_t position, uint64_t length, const uint8_t* bytes)
{
    uint64_t written = 0;
    const int error = write_at(image_fd_, bytes, length, position, &written);
    // Not synced here: a killed run's bytes stay in the system's cache and
    // the next run finds them there; only a power cut loses them, and then
    // at most what the maps since the last durable one claim.
    written = error ? align_down(written) : written;
    map_.set(position, written, image_state::read);
    read_now_ += written;
    if (error == 0)
        return true;
    if (is_full(error))
        end(imaging_end::destination_full, "the drive of " + image_ + " is full");
    else
        end(imaging_end::failed, "cannot write " + image_ + ": " + error_text(error));
    // The map goes into the space set aside for it: it says what the image holds.
    save_map();
    return false;
}

void imager::mark_unreadable(uint64_t position, uint64_t length)
{
    map_.set(position, length, image_state::unreadable);
    failed_run_.emplace_back(position, length);
}

bool imager::copy_pass()
{
    start_pass(1);
    damage_map damage;
    salvage_reader reader(handle_, damage);
    uint64_t alignment = 0;
    read_handle direct = handle_open_direct(handle_, &alignment);
    // A drive is read past the system's cache, as the scan reads it: the
    // image is what is kept, and the machine's cache stays its own.
    if (drive_ || direct != no_handle)
        reader.pass_cache_by(direct, alignment);
    image_span span;
    uint64_t from = 0;
    bool going = true;
    while (going && map_.next(image_state::untried, from, &span)) {
        uint64_t at = span.start;
        const uint64_t span_end = span.start + span.length;
        while (going && at < span_end) {
            const uint64_t length = std::min(span_end, (at / copy_chunk + 1) * copy_chunk) - at;
            uint64_t got = reader.read(buffer_, length, base_ + at);
            if (damage.lost()) {
                const uint64_t lost_at = damage.lost_at();
                got = lost_at > base_ + at ? std::min(got, lost_at - base_ - at) : 0;
            }
            // What the reader could not read, or jumped over, is left for the later passes.
            uint64_t kept_until = at;
            if (damage.overlap(base_ + at, got) > 0) {
                for (const unreadable_range& bad : damage.ranges()) {
                    const uint64_t bad_start = std::max(bad.start, base_ + at) - base_;
                    const uint64_t bad_end = std::min(bad.start + bad.length, base_ + at + got) - base_;
                    if (bad_end <= bad_start)
                        continue;
                    if (bad_start > kept_until && !keep(kept_until, bad_start - kept_until, buffer_ + (kept_until - at)))
                        break;
                    map_.set(bad_start, bad_end - bad_start, image_state::skipped);
                    kept_until = bad_end;
                }
            }
            if (!ended_ && at + got > kept_until)
                keep(kept_until, at + got - kept_until, buffer_ + (kept_until - at));
            if (ended_)
                break;
            if (damage.lost()) {
                end(imaging_end::source_gone, source_->device_path + " went away (" + error_text(damage.lost()) + ")");
                save_map();
                break;
            }
            if (got < length) {
                end(imaging_end::failed, source_->device_path + " ended at byte " + std::to_string(at + got) +
                                             " of " + std::to_string(map_.size()));
                save_map();
                break;
            }
            at += got;
            going = after_read(at);
        }
        from = span_end;
    }
    handle_close(direct);
    return !ended_;
}

// Reads [position, position + length) of the image's area into the buffer
// through the ordinary handle, one try.
imager::outcome imager::read_plain(uint64_t position, uint64_t length)
{
    int error = 0;
    uint64_t got = handle_read_at(handle_, buffer_, length, base_ + position, &error);
    // On a drive a read must ask the device, not what the system kept of a
    // read before: drop what this one left behind.
    if (drive_)
        handle_drop_cache(handle_, base_ + position, length);
    if (got == length) {
        failures_ = 0;
        failed_run_.clear();
        known_good_ = align_down(base_ + position);
        return outcome::read;
    }
    if (error == 0)
        return outcome::ended;
    if (device_gone(error))
        return outcome::gone;
    if (++failures_ % failures_before_check == 0 && known_good_fails())
        return outcome::gone;
    return outcome::failed;
}

bool imager::known_good_fails()
{
    if (known_good_ == UINT64_MAX)
        return false;
    uint8_t bytes[sector];
    handle_drop_cache(handle_, known_good_, sector);
    int error = 0;
    return handle_read_at(handle_, bytes, sector, known_good_, &error) == 0 && error != 0;
}

// What a narrowing read that did not go through means for the imaging.
bool imager::read_trouble(outcome result, uint64_t position)
{
    if (result == outcome::gone) {
        // The failures since the last good read were the drive's going, not bad sectors.
        for (const auto& [start, length] : failed_run_)
            map_.set(start, length, image_state::skipped);
        failed_run_.clear();
        end(imaging_end::source_gone, source_->device_path + " went away");
    } else {
        end(imaging_end::failed, source_->device_path + " ended at byte " + std::to_string(position) + " of " +
                                     std::to_string(map_.size()));
    }
    save_map();
    return false;
}

bool imager::trim_pass()
{
    start_pass(2);
    image_span span;
    uint64_t from = 0;
    while (map_.next(image_state::skipped, from, &span)) {
        uint64_t low = span.start;
        uint64_t high = span.start + span.length;
        from = high;
        // From the front, up to the first sector that fails...
        while (low < high) {
            const uint64_t end_of_sector = std::min(high, align_down(low) + sector);
            outcome result = read_plain(low, end_of_sector - low);
            if (result == outcome::read) {
                if (!keep(low, end_of_sector - low, buffer_))
                    return false;
            } else if (result == outcome::failed) {
                mark_unreadable(low, end_of_sector - low);
            } else {
                return read_trouble(result, low);
            }
            low = end_of_sector;
            if (!after_read(low))
                return false;
            if (result == outcome::failed)
                break;
        }
        // ...and from the back.
        while (low < high) {
            const uint64_t start_of_sector = std::max(low, align_down(high - 1));
            outcome result = read_plain(start_of_sector, high - start_of_sector);
            if (result == outcome::read) {
                if (!keep(start_of_sector, high - start_of_sector, buffer_))
                    return false;
            } else if (result == outcome::failed) {
                mark_unreadable(start_of_sector, high - start_of_sector);
            } else {
                return read_trouble(result, start_of_sector);
            }
            high = start_of_sector;
            if (!after_read(high))
                return false;
            if (result == outcome::failed)
                break;
        }
    }
    return true;
}

bool imager::scrape_pass()
{
    start_pass(3);
    image_span span;
    uint64_t from = 0;
    while (map_.next(image_state::skipped, from, &span)) {
        const uint64_t span_end = span.start + span.length;
        from = span_end;
        for (uint64_t at = span.start; at < span_end;) {
            const uint64_t piece_end = std::min(span_end, (at / scrape_piece + 1) * scrape_piece);
            outcome result = read_plain(at, piece_end - at);
            if (result == outcome::read) {
                if (!keep(at, piece_end - at, buffer_))
                    return false;
                at = piece_end;
                if (!after_read(at))
                    return false;
                continue;
            }
            if (result != outcome::failed)
                return read_trouble(result, at);
            while (at < piece_end) {
                const uint64_t end_of_sector = std::min(piece_end, align_down(at) + sector);
                result = read_plain(at, end_of_sector - at);
                if (result == outcome::read) {
                    if (!keep(at, end_of_sector - at, buffer_))
                        return false;
                } else if (result == outcome::failed) {
                    mark_unreadable(at, end_of_sector - at);
                } else {
                    return read_trouble(result, at);
                }
                at = end_of_sector;
                if (!after_read(at))
                    return false;
            }
        }
    }
    return true;
}

imaging_result imager::run()
{
    started_ = now_seconds();
    durable_saved_ = started_;
    if (open_image() && copy_pass() && trim_pass() && scrape_pass()) {
        if (save_map())
            end(imaging_end::complete, "");
    }
    result_.last = progress();
    return result_;
}

} // namespace

std::string image_map_path(const std::string& image)
{
    return image + ".map";
}

std::string imaging_refusal(const device_node* source, const std::string& image, bool* resumes)
{
    if (resumes)
        *resumes = false;
    if (!source || source->scan_handle == no_handle)
        return "the source cannot be read" +
               (source && source->open_error ? ": " + error_text(source->open_error) : std::string());
    if (source->size == 0)
        return "the source is empty";
    if (image.empty() || image.back() == '/')
        return "no image file is named";
    const std::string folder = folder_of(image);
    output_folder_check check = check_output_folder(folder, source);
    if (check.place == folder_place::on_source_drive)
        return folder + " lies on the drive being imaged: the image must go to another disk";
    if (check.place == folder_place::unknown)
        return "cannot tell which drive " + folder + " lies on (" + check.reason +
               "), so it could be the drive being imaged: choose a folder on another disk";

    const std::string map_path = image_map_path(image);
    struct stat image_stat {}, map_stat {};
    const bool image_there = ::lstat(image.c_str(), &image_stat) == 0;
    const bool map_there = ::lstat(map_path.c_str(), &map_stat) == 0;
    if (image_there && !S_ISREG(image_stat.st_mode))
        return image + " is not a file";
    if (map_there && !S_ISREG(map_stat.st_mode))
        return map_path + " is not a file";
    struct stat source_stat {};
    if (image_there && ::fstat(source->scan_handle, &source_stat) == 0 &&
        ((source_stat.st_dev == image_stat.st_dev && source_stat.st_ino == image_stat.st_ino) ||
         (map_there && source_stat.st_dev == map_stat.st_dev && source_stat.st_ino == map_stat.st_ino)))
        return image + " is the source itself";
    if (!image_there && map_there)
        return map_path + " is there, but not the image it maps: remove the map to start again";
    if (image_there && !map_there && image_stat.st_size > 0)
        return image + " exists and has no map beside it: it is not an image begun here";
    if (map_there) {
        image_map map;
        std::string error;
        if (!load_map(map_path, source->size, static_cast<uint64_t>(image_stat.st_size), &map, &error))
            return error;
        if (resumes)
            *resumes = true;
    }
    return {};
}

imaging_result make_disk_image(const device_node* source, const std::string& image, const imaging_callback& callback)
{
    if (!source) {
        imaging_result result;
        result.end = imaging_end::refused;
        result.reason = "no source";
        return result;
    }
    imager job(source, image, callback);
    return job.run();
}
