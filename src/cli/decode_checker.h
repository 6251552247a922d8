// Decodes the photos among the finds being copied, on a thread of its own
// beside the copying: a photo's verdict ("the picture's data stops at 61%")
// goes into the report, but no copy waits for it. The bytes are read from
// the source, where sectors that cannot be read come as zeros just as the
// copy writes them, so the verdict is the copy's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/device_node.h"
#include "inspect/decode_check.h"

class decode_checker {
public:
    decode_checker();
    ~decode_checker();
    decode_checker(const decode_checker&) = delete;
    decode_checker& operator=(const decode_checker&) = delete;

    // A photo to check; read through its source's copy handle.
    void add(const found_file* photo);
    // Waits until every photo added has been checked.
    void finish();
    // Checks no more: what was not checked yet stays unchecked.
    void give_up();
    // The verdict on `photo`; none when it was not checked. After finish or give_up.
    const decode_result* result_of(const found_file* photo) const;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<const found_file*> queue_;
    bool busy_ = false;
    bool ending_ = false;
    std::unordered_map<const found_file*, decode_result> results_;
    std::thread thread_;
};
