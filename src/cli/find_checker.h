// Reads what the report says of each find beside the scan and the copying:
// its details (date taken, camera) as the scan reports it, and, once copying
// starts, whether each photo decodes to its end ("the picture's data stops
// at 61%") and each film's data lies where its index says. The details are
// read on one thread while the scan runs, nicer than it is, so that the
// search keeps a core; the checks wait for the copies, which they would slow
// on a busy machine even on a core of their own, and then take every core.
// Bytes are read from the source, where sectors that cannot be read come as
// zeros just as the copy writes them, so a verdict is the copy's.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/device_node.h"
#include "inspect/decode_check.h"
#include "inspect/find_details.h"

class find_checker {
public:
    find_checker();
    ~find_checker();
    find_checker(const find_checker&) = delete;
    find_checker& operator=(const find_checker&) = delete;

    // A find whose details to read (the scan's thread). Read before any decode check.
    void read_details(found_file* found);
    // A photo to decode or a film to hold against its index, checked on
    // every core once finish() is next called.
    void check_whole(const found_file* found);
    // Whether check_whole has a check for `found` (as `details` tell its kind).
    static bool checkable(const found_file* found, const find_details* details);
    // Waits until all work added so far is done, or `stop` says to give the
    // decode checks up (asked about a few times a second); returns false then,
    // with the photos not yet checked left unchecked.
    bool finish(const std::function<bool()>& stop = {});

    // What was read of `found`; none when it was never added. After finish.
    const find_details* details_of(const found_file* found) const;
    // The verdict on `found`; none when it was not checked. After finish.
    const decode_result* verdict_of(const found_file* found) const;

private:
    void run();
    void start_checkers();

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<found_file*> details_queue_;
    std::deque<const found_file*> check_queue_;
    int busy_ = 0;
    bool ending_ = false;
    bool checking_ = false;  // finish() is waiting: the checks may run
    std::unordered_map<const found_file*, find_details> details_;
    std::unordered_map<const found_file*, decode_result> verdicts_;
    std::vector<std::thread> threads_;
};
