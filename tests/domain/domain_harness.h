// What the controller tests share: a window that records the domain events it
// receives, a gate that holds reads of one handle, and sources built on real
// disk images.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include <wx/frame.h>

#include "domain/recovery_controller.h"

struct EventRecord {
    wxEventType type;
    int value;
    wxString text;
    void* data;
    long extra;
};

// A hidden frame that records every domain event queued to it.
class EventWindow : public wxFrame {
public:
    EventWindow();

    std::vector<EventRecord> records;
    std::vector<EventRecord> Of(wxEventType type) const;

    // Processes queued events until `done` holds; false after `seconds`.
    bool PumpUntil(const std::function<bool()>& done, int seconds = 60);
    // Processes what is queued now, a few times over.
    void Pump();

private:
    void OnEvent(wxCommandEvent& event);
};

// Holds every read of one file while closed (a scan or a copy then waits
// inside the read), and counts the reads. The file is the one `handle` is
// open on, whichever handle reads it: a scan reads through handles of its own.
class ReadGate {
public:
    // `hold_at` counts only after the first `pass_first` reads of the file.
    explicit ReadGate(read_handle handle, uint64_t hold_at = UINT64_MAX, uint64_t pass_first = 0);
    ~ReadGate();
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    void Close();
    void Open();
    // True once a read waits at the closed gate.
    bool WaitUntilHeld(int seconds = 30);
    uint64_t Reads() const { return reads_.load(); }

private:
    static void Observe(read_handle handle, uint64_t position, size_t length, void* context);

    bool SameFile(read_handle handle) const;

    dev_t device_ = 0;
    ino_t inode_ = 0;
    dev_t special_ = 0;  // for a block device: the device it stands for
    uint64_t hold_at_;  // with a position: close by itself at the read there
    uint64_t pass_first_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    bool held_ = false;
    std::atomic<uint64_t> reads_{0};
};

// Runs `work` on another thread; false when it has not returned after
// `seconds` (the test then reports a hang instead of hanging itself).
bool FinishesWithin(const std::function<void()>& work, int seconds = 20);

// A source over a disk-image file, as the bridge builds a partition: a drive
// node owning two read handles and one partition below it covering
// [start, start + size) of the file.
struct ImageSource {
    explicit ImageSource(const std::string& path, uint64_t start = 0, uint64_t size = UINT64_MAX);
    ~ImageSource();
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // Adds a found file at `offset` to the type folder `type` (made when
    // new), as the engine reports one.
    found_file* AddFind(const std::string& type, uint64_t offset, uint64_t length);

    device_node* root;
    device_node* drive;
    device_node* partition;
};

// The bytes [offset, offset + length) of a file.
std::string FileSlice(const std::string& path, uint64_t offset, uint64_t length);
std::string FileText(const std::string& path);
