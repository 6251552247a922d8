/*
 * A single worker thread, started by the constructor, drains a mutex-guarded queue that add fills
 * and wakes through work_. It reads each find's bytes with the lock released and stores the result
 * in details_ under the lock. finish blocks on caught_up_ until the queue is empty and nothing is
 * being read. details_of reads the map without locking, so it is only sound after finish.
 */
#include "cli/find_inspector.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// On two cores the search would otherwise share one with this thread.
const int niceness = 10;

} // namespace

find_inspector::find_inspector() : thread_([this] { run(); }) {}

find_inspector::~find_inspector()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void find_inspector::add(found_file* found)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(found);
    }
    work_.notify_one();
}

void find_inspector::finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    caught_up_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

const find_details* find_inspector::details_of(const found_file* found) const
{
    auto known = details_.find(found);
    return known == details_.end() ? nullptr : &known->second;
}

void find_inspector::run()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), niceness);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The worker returns only once the queue is empty, so finds added before destruction are
        // still read.
        work_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        found_file* found = queue_.front();
        queue_.pop_front();
        // busy_ keeps finish from returning while the last popped find is still being read outside
        // the lock.
        busy_ = true;
        lock.unlock();
        source_content bytes(found->parent->parent->copy_handle, found->offset, found->length);
        find_details details = read_find_details(bytes);
        lock.lock();
        details_[found] = std::move(details);
        busy_ = false;
        if (queue_.empty())
            caught_up_.notify_all();
    }
}
