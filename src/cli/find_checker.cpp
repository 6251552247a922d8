#include "cli/find_checker.h"

#include <algorithm>
#include <chrono>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/read_handle.h"
#include "rebuild/movie_index.h"
#include "rebuild/rebuild_finds.h"

namespace {

// Reading and decoding are worth less than searching and copying.
const int niceness = 10;

// Films whose index says where each chunk of their media lies.
bool indexed_film(const found_file* found)
{
    static const char* const kinds[] = {"mp4", "m4v", "mov", "3gp", "3g2", "m4a"};
    for (const char* kind : kinds)
        if (found->parent && found->parent->name == kind)
            return true;
    return false;
}

decode_result check(const found_file* found)
{
    std::unique_ptr<find_content> bytes = content_of(found);
    return indexed_film(found) ? check_movie_index(*bytes) : check_decode(*bytes);
}

// The system reads ahead of the details' small reads of a drive; the scan
// reads a drive past the cache, and so that a scan of a whole disk does not
// fill the cache, what the details brought in goes too. The read-ahead
// reaches past a find's end by at most a few hundred KiB.
void forget_read(const found_file* found)
{
    constexpr uint64_t read_ahead = 2u << 20;
    const read_handle handle = found->parent && found->parent->parent ? found->parent->parent->copy_handle : no_handle;
    if (handle != no_handle && handle_is_drive(handle))
        handle_drop_cache(handle, found->offset,
                          std::min<uint64_t>(found->length, INT64_MAX - read_ahead) + read_ahead);
}

void be_nice()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), niceness);
}

} // namespace

find_checker::find_checker()
{
    threads_.emplace_back([this] { run(); });
}

find_checker::~find_checker()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        details_queue_.clear();
        check_queue_.clear();
    }
    work_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void find_checker::read_details(found_file* found)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        details_queue_.push_back(found);
    }
    work_.notify_one();
}

bool find_checker::checkable(const found_file* found, const find_details* details)
{
    return (details && details->kind == find_kind::photo) || indexed_film(found);
}

void find_checker::check_whole(const found_file* found)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        check_queue_.push_back(found);
    }
}

void find_checker::start_checkers()
{
    // Work is added from one thread only, so no other can start them meanwhile.
    if (threads_.size() > 1)
        return;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 1; i < cores; ++i)
        threads_.emplace_back([this] { run(); });
}

bool find_checker::finish(const std::function<bool()>& stop)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        checking_ = true;
        if (!check_queue_.empty())
            start_checkers();
    }
    work_.notify_all();
    std::unique_lock<std::mutex> lock(mutex_);
    auto done = [this] { return details_queue_.empty() && check_queue_.empty() && busy_ == 0; };
    bool whole = true;
    while (!idle_.wait_for(lock, std::chrono::milliseconds(100), done)) {
        if (stop && stop()) {
            check_queue_.clear();
            idle_.wait(lock, done);
            whole = false;
            break;
        }
    }
    // Checks asked for from now on wait for the next call again.
    checking_ = false;
    return whole;
}

const find_details* find_checker::details_of(const found_file* found) const
{
    auto known = details_.find(found);
    return known == details_.end() ? nullptr : &known->second;
}

const decode_result* find_checker::verdict_of(const found_file* found) const
{
    auto known = verdicts_.find(found);
    return known == verdicts_.end() ? nullptr : &known->second;
}

void find_checker::run()
{
    be_nice();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return ending_ || !details_queue_.empty() || (checking_ && !check_queue_.empty()); });
        if (ending_)
            return;
        ++busy_;
        if (!details_queue_.empty()) {
            found_file* found = details_queue_.front();
            details_queue_.pop_front();
            lock.unlock();
            std::unique_ptr<find_content> bytes = content_of(found);
            windowed_content window(*bytes);
            find_details details = read_find_details(window);
            forget_read(found);
            lock.lock();
            details_[found] = std::move(details);
        } else {
            const found_file* found = check_queue_.front();
            check_queue_.pop_front();
            lock.unlock();
            decode_result result = check(found);
            lock.lock();
            verdicts_[found] = std::move(result);
        }
        --busy_;
        if (details_queue_.empty() && check_queue_.empty() && busy_ == 0)
            idle_.notify_all();
    }
}
