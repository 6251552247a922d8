// Reads the details of each find (date taken, camera) as the scan reports
// it, on a thread of its own that runs nicer than the scan: the search never
// waits for it, and by the scan's end it has mostly caught up.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/device_node.h"
#include "inspect/find_details.h"

class find_inspector {
public:
    find_inspector();
    ~find_inspector();
    find_inspector(const find_inspector&) = delete;
    find_inspector& operator=(const find_inspector&) = delete;

    // A find the scan just reported (scan thread). Its bytes are read
    // through its source's copy handle.
    void add(found_file* found);
    // Waits until every find added so far has been read.
    void finish();
    // What was read of `found`; none when it was never added. After finish.
    const find_details* details_of(const found_file* found) const;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable caught_up_;
    std::deque<found_file*> queue_;
    bool busy_ = false;
    bool ending_ = false;
    std::unordered_map<const found_file*, find_details> details_;
    std::thread thread_;
};
