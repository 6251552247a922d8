#include "engine/chunk_reader.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// Two reads in flight keep a fast drive at its sequential speed; more buy
// nothing while the search is the slower side.
constexpr int reading_threads = 2;

// How much nicer than the search the reading threads are: enough that the
// search gets a core whenever it wants one, little enough that reading
// still gets its share on a machine busy with other work. A thread's
// niceness is its own, so the search keeps the caller's.
constexpr int reading_niceness = 5;

void yield_to_search()
{
    const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno == 0)  // where it is refused, the thread reads as it is
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), std::min(now + reading_niceness, 19));
}

} // namespace

void chunk_reader::buffer_free::operator()(uint8_t* bytes) const
{
    read_memory_free(bytes);
}

chunk_reader::chunk_reader(read_handle handle, uint64_t chunk_bytes, uint64_t spare, damage_map& damage,
                           uint64_t area_end, bool changed_in_place)
    : handle_(handle), chunk_bytes_(chunk_bytes), spare_(spare), area_end_(area_end), damage_(damage)
{
    drive_ = handle_is_drive(handle);
    direct_ = handle_open_direct(handle, &alignment_);
    // A room's zeros after the data reach to the end of the next page: the
    // spare bytes lie inside them.
    rooms_ = !drive_ && direct_ == no_handle && !changed_in_place && spare <= 4096;
    map_ = rooms_;
    allocated_ = true;
    for (slot& each : slots_) {
        if (rooms_) {
            each.bytes = map_room_new(chunk_bytes);
        } else {
            // The reads fill the data; only the spare bytes after it are cleared.
            storage_.emplace_back(read_memory_new(chunk_bytes + spare));
            each.bytes = storage_.back().get();
        }
        allocated_ = allocated_ && each.bytes;
    }
    if (!allocated_)
        return;

    readers_.reserve(reading_threads);
    for (int i = 0; i < reading_threads; ++i) {
        readers_.emplace_back(handle, damage);
        read_alike(readers_.back());
    }
    for (salvage_reader& reader : readers_) {
        try {
            workers_.emplace_back([this, &reader] { work(reader); });
        } catch (const std::system_error&) {
            break;  // one reading thread still does; none is a failure
        }
    }
    allocated_ = !workers_.empty();
}

void chunk_reader::read_alike(salvage_reader& reader) const
{
    if (drive_ || direct_ != no_handle)
        reader.pass_cache_by(direct_, alignment_);
}

chunk_reader::~chunk_reader()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    handle_close(direct_);
    if (rooms_)
        for (slot& each : slots_)
            map_room_free(each.bytes, chunk_bytes_);
}

void chunk_reader::start(uint64_t position)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        next_position_ = position;
        more_ = position < area_end_;
        for (int i = 0; i < depth; ++i) {
            slot& each = slots_[(front_ + i) % depth];
            if (each.state == slot::idle)
                queue_next(each);
        }
    }
    changed_.notify_all();
}

void chunk_reader::queue_next(slot& into)
{
    if (!more_) {
        into.state = slot::idle;
        return;
    }
    into.position = next_position_;
    into.got = 0;
    into.state = slot::queued;
    next_position_ += chunk_bytes_;
    more_ = next_position_ < area_end_;
}

uint8_t* chunk_reader::next(uint64_t* got)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (front_out_) {
        slot& searched = slots_[front_];
        // What the system read ahead of an ordinary read of a drive is not
        // wanted in its cache either.
        if (drive_ && searched.cached)
            handle_drop_cache(handle_, searched.position, chunk_bytes_);
        queue_next(searched);
        changed_.notify_all();
        front_ = (front_ + 1) % depth;
        front_out_ = false;
    }
    slot& wanted = slots_[front_];
    *got = 0;
    if (wanted.state == slot::idle)
        return wanted.bytes;
    wait_done(wanted, lock);
    front_out_ = true;
    *got = wanted.got;
    return wanted.bytes;
}

uint64_t chunk_reader::copy(uint64_t offset, uint64_t length, uint8_t* to)
{
    uint64_t copied = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (int i = 0; i < depth && copied < length && front_out_; ++i) {
        const slot& each = slots_[(front_ + i) % depth];
        if (each.state == slot::idle)
            break;
        wait_done(each, lock);
        const uint64_t at = offset + copied;
        if (each.position > at)
            break;
        if (each.position + each.got > at) {
            const uint64_t take = std::min(length - copied, each.position + each.got - at);
            // A finished buffer changes only once the search hands it back,
            // and the search is the caller: copy it without the lock.
            lock.unlock();
            std::memcpy(to + copied, each.bytes + (at - each.position), take);
            lock.lock();
            copied += take;
        }
        if (each.got < chunk_bytes_)
            break;  // the chunks end here
    }
    return copied;
}

const uint8_t* chunk_reader::view(uint64_t offset, uint64_t length)
{
    std::lock_guard<std::mutex> hold(mutex_);
    for (int i = 0; i < depth && front_out_; ++i) {
        const slot& each = slots_[(front_ + i) % depth];
        if (each.state != slot::done || each.position > offset)
            return nullptr;
        if (offset - each.position < each.got) {
            if (length > each.got - (offset - each.position))
                return nullptr;  // it runs into the next chunk
            return each.bytes + (offset - each.position);
        }
        if (each.got < chunk_bytes_)
            return nullptr;
    }
    return nullptr;
}

void chunk_reader::wait_done(const slot& which, std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [&] { return which.state == slot::done; });
}

void chunk_reader::work(salvage_reader& reader)
{
    yield_to_search();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The queued chunk that comes first: the search waits for them in order.
        slot* take = nullptr;
        changed_.wait(lock, [&] {
            if (stopping_)
                return true;
            for (slot& each : slots_)
                if (each.state == slot::queued && (!take || each.position < take->position))
                    take = &each;
            return take != nullptr;
        });
        if (stopping_)
            return;
        take->state = slot::reading;
        // The slot is this thread's until it is done.
        slot& into = *take;
        lock.unlock();
        const uint64_t got = fill(into, reader);
        lock.lock();
        take->got = got;
        take->cached = !reader.reads_direct();
        take->state = slot::done;
        changed_.notify_all();
    }
}

uint64_t chunk_reader::fill(slot& into, salvage_reader& reader)
{
    uint64_t got = 0;
    if (map_.load(std::memory_order_relaxed)) {
        if (map_chunk(into, &got))
            return got;
        map_ = false;
    }
    if (into.mapped) {
        // Back to memory of its own for the ordinary read. Memory the system
        // cannot give ends the reading as a source that went away would.
        into.mapped = false;
        if (!map_room_clear(into.bytes, chunk_bytes_)) {
            damage_.set_lost(ENOMEM, into.position);
            return 0;
        }
    }
    got = reader.read(into.bytes, chunk_bytes_, into.position, area_end_);
    // The spare bytes after a short chunk must not hold an earlier chunk's.
    std::memset(into.bytes + got, 0, spare_);
    return got;
}

bool chunk_reader::map_chunk(slot& into, uint64_t* got)
{
    uint64_t size = 0;
    if (!handle_size(handle_, &size) || into.position >= size)
        return false;
    const uint64_t length = std::min(chunk_bytes_, size - into.position);
    // From here on the room may hold the file's pages, or none at all.
    into.mapped = true;
    // What follows a short chunk's pages must be zeros, not an earlier chunk's.
    if (length < chunk_bytes_ && !map_room_clear(into.bytes, chunk_bytes_))
        return false;
    if (!handle_map_into(handle_, into.position, length, into.bytes))
        return false;
    *got = length;
    return true;
}
