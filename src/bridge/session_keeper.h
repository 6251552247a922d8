// The session file of a running scan, kept true while the scan runs so that
// a scan stopped in any way (Stop, a closed window, a signal, kill -9, a
// crash) leaves the point it reached and every find before it, for a scan
// that goes on from there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/scan_session.h"

class session_keeper {
public:
    // The scan of `source` for `types` (the engine's list) writes its type
    // folders after `before` (all of them when null); `earlier` is the
    // saved, unfinished scan it goes on from (empty for a new scan).
    session_keeper(std::string path, const device_node* source, const device_node* before, std::string types,
                   scan_session earlier = {});
    ~session_keeper();
    session_keeper(const session_keeper&) = delete;
    session_keeper& operator=(const session_keeper&) = delete;

    // From the scan's callback, on its thread: a find was hung in its folder.
    void found(const found_file* file);
    // From the scan's callback, on its thread: the scan reached `position`
    // on the handle without a find, a chunk boundary with the finds before
    // it all told. The file is written when finds came since it was last
    // written or some seconds went by; the writing and the wait for the disk
    // happen on a thread of the keeper's own.
    void reached(uint64_t position);
    // The last write, once the scan ended, and the error of any write that
    // failed (empty when none did). `finished`: the whole area was searched;
    // `unreadable`: what this run could not read. Unfinished, the file says
    // the point last reached with the finds before it; when the source went
    // away (`lost`), the boundary before that, as the last chunk searched
    // lacked bytes the source no longer gave.
    std::string finish(bool finished, bool lost, const std::vector<unreadable_range>& unreadable);
    // Once the scan ended, and before finish(): puts the earlier scan's
    // finds in front of this one's in the folders of `source` (the scanned
    // source), as prepend_finds() does, so that what is done to the finds
    // after the scan (photos joined again from their pieces) is saved by
    // finish() too. Nothing is found after this.
    void prepend_earlier(device_node* source);

    const scan_session& earlier() const { return earlier_; }
    const std::string& path() const { return path_; }

private:
    scan_session session_now(bool finished, const std::vector<unreadable_range>& unreadable) const;
    void write_in_background();

    std::string path_;
    const device_node* source_;
    const device_node* before_;
    std::string types_;
    scan_session earlier_;
    bool prepended_ = false;  // earlier_'s finds are in the folders now
    source_fingerprint fingerprint_;
    folder_counts found_;    // every find so far, by folder
    folder_counts settled_;  // those before the point reached
    uint64_t reached_ = 0;   // into the area
    folder_counts settled_before_;  // the same at the boundary before
    uint64_t reached_before_ = 0;
    uint64_t finds_ = 0;
    uint64_t handed_finds_ = 0;
    std::chrono::steady_clock::time_point handed_at_;
    std::chrono::duration<double> build_took_{0};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::string> pending_;  // the newest text not yet written
    bool writing_ = false;
    bool closing_ = false;
    std::string error_;  // the first write that failed
    std::thread writer_;
};
