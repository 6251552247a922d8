/*
 * Implements the helpers the controller tests share. EventWindow binds the six domain event types
 * to one handler that appends each event to `records`, and its pump methods drain the wx queue on
 * the test thread so that events posted by workers arrive there. ReadGate registers Observe as the
 * read observer when it is built and removes it when destroyed; a reading thread that finds the
 * gate closed blocks on a condition variable until the test thread opens it. ImageSource builds a
 * root, drive and partition node tree over an image file and frees the whole tree, and FileSlice
 * and FileText read files back for comparison.
 */
#include "domain_harness.h"

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/app.h>

#include "domain/domain_events.h"

EventWindow::EventWindow() : wxFrame(nullptr, wxID_ANY, "events")
{
    // Only these six types are recorded; an event of any other type sent to this window never
    // reaches OnEvent.
    for (wxEventType type : {EVT_SOURCES_READY, EVT_IMAGE_SOURCE_ADDED, EVT_SCAN_PROGRESS, EVT_RECOVERY_FINISHED,
                             EVT_PREVIEW_READY, EVT_FIND_DETAILS})
        Bind(wxEventTypeTag<wxCommandEvent>(type), &EventWindow::OnEvent, this);
}

void EventWindow::OnEvent(wxCommandEvent& event)
{
    // The client-data pointer is stored raw, and the record never frees it, so whoever reads it
    // from a record decides its fate.
    records.push_back({event.GetEventType(), event.GetInt(), event.GetString(), event.GetClientData(),
                       event.GetExtraLong()});
}

// Copies come back in arrival order, so index 0 is the earliest event of that type.
std::vector<EventRecord> EventWindow::Of(wxEventType type) const
{
    std::vector<EventRecord> found;
    for (const EventRecord& record : records)
        if (record.type == type)
            found.push_back(record);
    return found;
}

// `done` is tested after each drain, so a condition that already holds returns true on the first
// pass, even with a timeout of 0.
bool EventWindow::PumpUntil(const std::function<bool()>& done, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        wxTheApp->ProcessPendingEvents();
        if (done())
            return true;
        // The deadline is checked only after a drain and a test, so one last check still happens
        // after the time has run out.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void EventWindow::Pump()
{
    // Five drains 2 ms apart, about 10 ms in all, also pick up events queued during an earlier
    // drain.
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

ReadGate::ReadGate(read_handle handle, uint64_t hold_at, uint64_t pass_first)
    : hold_at_(hold_at), pass_first_(pass_first)
{
    // The file's identity is taken from this handle now, so that SameFile can later match reads
    // made through other handles.
    struct stat st {};
    EXPECT_EQ(::fstat(handle, &st), 0) << "the gate's handle is not open";
    device_ = st.st_dev;
    inode_ = st.st_ino;
    // A block device is matched by the device it stands for (st_rdev), so reads through any node
    // of that device count, not only reads through this inode.
    special_ = S_ISBLK(st.st_mode) ? st.st_rdev : 0;
    // The observer is registered only after the identity fields are set, because Observe may run
    // on a worker thread at once.
    set_read_observer(Observe, this);
}

bool ReadGate::SameFile(read_handle handle) const
{
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        return false;
    if (special_)
        return S_ISBLK(st.st_mode) && st.st_rdev == special_;
    return st.st_dev == device_ && st.st_ino == inode_;
}

ReadGate::~ReadGate()
{
    // Opening first releases any thread waiting inside Observe, and because hold_at_ becomes
    // UINT64_MAX it cannot close again; only then is the observer removed.
    Open();
    set_read_observer(nullptr, nullptr);
}

void ReadGate::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
}

void ReadGate::Open()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
    // Open also disarms the automatic hold, so afterwards only Close shuts the gate again.
    hold_at_ = UINT64_MAX;
    changed_.notify_all();
}

bool ReadGate::WaitUntilHeld(int seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // held_ is never reset, so once one read has been held, every later call returns true at once.
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return held_; });
}

void ReadGate::Observe(read_handle handle, uint64_t position, size_t, void* context)
{
    auto* gate = static_cast<ReadGate*>(context);
    if (!gate->SameFile(handle))
        return;
    // The counter is atomic and is bumped before the lock is taken, so Reads() also counts reads
    // that then wait at the gate.
    const uint64_t number = ++gate->reads_;
    std::unique_lock<std::mutex> lock(gate->mutex_);
    // Example: with pass_first 2 and hold_at 4096, reads 1 and 2 pass even at 4096, and read 3 at
    // 4096 closes the gate and waits there.
    if (position == gate->hold_at_ && number > gate->pass_first_)
        gate->closed_ = true;
    if (!gate->closed_)
        return;
    gate->held_ = true;
    gate->changed_.notify_all();
    // The reading thread stays here, inside its read, until closed_ is false; the lock is released
    // while it waits.
    gate->changed_.wait(lock, [gate] { return !gate->closed_; });
}

bool FinishesWithin(const std::function<void()>& work, int seconds)
{
    // The promise is held by shared_ptr, so the detached thread still owns it after this function
    // returns on a timeout.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> result = finished->get_future();
    std::thread([work, finished] {
        work();
        finished->set_value();
    }).detach();
    // On a timeout the detached thread keeps running `work`, while the test goes on.
    return result.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

ImageSource::ImageSource(const std::string& path, uint64_t start, uint64_t size)
{
    // The tree is root, then "disk", then "PARTITION-0"; freeing root in the destructor releases
    // all three nodes.
    root = device_node_new(nullptr, "root");
    drive = device_node_new(root, "disk");
    drive->device_path = path;
    drive->sector_size = 512;
    drive->scan_handle = handle_open(path);
    drive->copy_handle = handle_open(path);
    EXPECT_NE(drive->scan_handle, no_handle) << path;
    // The drive size is read from the scan handle, and the partition's default size below is
    // derived from it.
    handle_size(drive->scan_handle, &drive->size);

    partition = device_node_new(drive, "PARTITION-0");
    partition->device_path = path;
    partition->sector_size = 512;
    partition->start_offset = start;
    // Example: a 10 MiB file with start at 1 MiB and the default size gives a 9 MiB partition.
    partition->size = size == UINT64_MAX ? drive->size - start : size;
    partition->detail = format_size_text(partition->size);
    // The partition shares the drive's two handles and opens none of its own.
    partition->scan_handle = drive->scan_handle;
    partition->copy_handle = drive->copy_handle;
}

ImageSource::~ImageSource()
{
    free_device_tree(root);
}

found_file* ImageSource::AddFind(const std::string& type, uint64_t offset, uint64_t length)
{
    device_node* folder = nullptr;
    // The search keeps the last child with a matching name, so repeated finds of one type go into
    // one folder.
    for (device_node* child = partition->first_child; child; child = child->next)
        if (child->name == type)
            folder = child;
    if (!folder)
        folder = device_node_new(partition, type);
    auto* file = new found_file;
    // The name is the 512-byte sector number plus the type: offset 1048576 with type "jpg" gives
    // "2048.jpg".
    file->name = std::to_string(offset / 512) + "." + type;
    file->length = length;
    file->offset = offset;
    file->block_size = 512;
    append_found_file(folder, file);
    return file;
}

std::string FileSlice(const std::string& path, uint64_t offset, uint64_t length)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(std::streamoff(offset));
    std::string bytes(length, '\0');
    file.read(bytes.data(), std::streamsize(length));
    // The string is shrunk to the bytes actually read, so a range that runs past the end of the
    // file comes back shorter.
    bytes.resize(size_t(file.gcount()));
    return bytes;
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
