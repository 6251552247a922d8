#include "cli/find_checker.h"

#include <algorithm>
#include <chrono>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Reading and decoding are worth less than searching and copying.
const int niceness = 10;

void be_nice()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), niceness);
}

} // namespace

find_checker::find_checker()
{
    threads_.emplace_back([this] { run(false); });
}

find_checker::~find_checker()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        details_queue_.clear();
        decode_queue_.clear();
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

void find_checker::decode_photo(const found_file* photo)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        decode_queue_.push_back(photo);
    }
    start_decoders();
    work_.notify_all();
}

void find_checker::start_decoders()
{
    // Work is added from one thread only, so no other can start them meanwhile.
    if (threads_.size() > 1)
        return;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i)
        threads_.emplace_back([this] { run(true); });
}

bool find_checker::finish(const std::function<bool()>& stop)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto done = [this] { return details_queue_.empty() && decode_queue_.empty() && busy_ == 0; };
    while (!idle_.wait_for(lock, std::chrono::milliseconds(100), done)) {
        if (stop && stop()) {
            decode_queue_.clear();
            idle_.wait(lock, done);
            return false;
        }
    }
    return true;
}

const find_details* find_checker::details_of(const found_file* found) const
{
    auto known = details_.find(found);
    return known == details_.end() ? nullptr : &known->second;
}

const decode_result* find_checker::decode_of(const found_file* photo) const
{
    auto known = decodes_.find(photo);
    return known == decodes_.end() ? nullptr : &known->second;
}

void find_checker::run(bool decodes_too)
{
    be_nice();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return ending_ || !details_queue_.empty() || (decodes_too && !decode_queue_.empty()); });
        if (ending_)
            return;
        ++busy_;
        if (!details_queue_.empty()) {
            found_file* found = details_queue_.front();
            details_queue_.pop_front();
            lock.unlock();
            source_content bytes(found->parent->parent->copy_handle, found->offset, found->length);
            find_details details = read_find_details(bytes);
            lock.lock();
            details_[found] = std::move(details);
        } else {
            const found_file* photo = decode_queue_.front();
            decode_queue_.pop_front();
            lock.unlock();
            source_content bytes(photo->parent->parent->copy_handle, photo->offset, photo->length);
            decode_result result = check_decode(bytes);
            lock.lock();
            decodes_[photo] = std::move(result);
        }
        --busy_;
        if (details_queue_.empty() && decode_queue_.empty() && busy_ == 0)
            idle_.notify_all();
    }
}
