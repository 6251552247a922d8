/*
 * Runs one worker thread that takes photos from a queue, reads each through its source's copy
 * handle and stores check_decode's verdict in results_. add queues under mutex_ and wakes the
 * worker through work_; the worker signals done_ once the queue drains, which finish and give_up
 * wait for.
 */
#include "cli/decode_checker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Decoding is worth less than copying: on two cores the copy keeps one.
const int niceness = 10;

}  // namespace

decode_checker::decode_checker() : thread_([this] { run(); }) {}

decode_checker::~decode_checker()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        // Clearing the queue lets the worker stop after the photo it may be decoding.
        queue_.clear();
    }
    work_.notify_one();
    thread_.join();
}

void decode_checker::add(const found_file* photo)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(photo);
    }
    work_.notify_one();
}

void decode_checker::finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void decode_checker::give_up()
{
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.clear();
    done_.wait(lock, [this] { return !busy_; });
}

const decode_result* decode_checker::result_of(const found_file* photo) const
{
    auto known = results_.find(photo);
    return known == results_.end() ? nullptr : &known->second;
}

void decode_checker::run()
{
    // Passing the thread id lowers only this worker's priority under Linux, not the whole
    // process's.
    setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), niceness);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        const found_file* photo = queue_.front();
        queue_.pop_front();
        busy_ = true;
        // The lock is dropped while reading and decoding so add can keep queueing; busy_ stops
        // finish or give_up from returning while a photo is out of the queue.
        lock.unlock();
        source_content bytes(photo->parent->parent->copy_handle, photo->offset, photo->length);
        decode_result result = check_decode(bytes);
        lock.lock();
        results_[photo] = std::move(result);
        busy_ = false;
        if (queue_.empty())
            done_.notify_all();
    }
}
