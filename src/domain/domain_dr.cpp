/*
 * Mirrors the engine's device and found-file records into DrFolder and DrFile trees that windows
 * read while a scan thread keeps appending, through release-published lists that need no lock to
 * walk. One DomainDr, made on first use, owns the engine bridge and a preview worker; scans and
 * recoveries each run on a TaskThread with the RecoveryTask as argument. Pause, resume and stop
 * set the shared scan_state_ under the task's mutex and wait on acknowledge until the scan thread
 * parks, leaves or ends at its next callback. Each scan event carries the task's generation
 * number, so events of earlier scans can be ignored.
 */
#include "domain/domain_dr.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/window.h>

#include "common/image_util.h"
#include "common/product_info.h"
#include "common/task_thread.h"
#include "domain/domain_events.h"
#include "platform/file_owner.h"

namespace {

// The recovery's closing message names this many damaged files at most.
constexpr long kDamagedNamesShown = 5;

// What the engine's callback needs: the task and the number of the scan it
// belongs to, fixed when the scan starts.
struct ScanContext {
    RecoveryTask* task;
    // Taken from task->scan_generation under the mutex as the thread starts; every event this scan
    // queues carries it, so IsCurrentScanEvent can drop those of an earlier or cleared scan.
    long generation;
    wxString today;  // the scan's date, taken once: its type folders and files show it
    uint64_t last_position = 0;  // of the callback's last call
};

uint64_t Join(uint32_t low, uint32_t high)
{
    // The high word goes above the low one: high 1 and low 5 give 4294967301.
    return uint64_t(high) << 32 | low;
}

wxString TextOf(const std::string& utf8)
{
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

wxString DateOr(const std::string& date, const wxString& today)
{
    return date.empty() ? today : TextOf(date);
}

DrFile* CopyFile(found_file* record)
{
    // Holds only the record: name, size, texts and dates are read from it on each call, so the
    // engine's record must outlive the DrFile.
    auto* file = new DrFile;
    file->record = record;
    return file;
}

DrFolder* CopyFolderTree(device_node* record, const wxString& today)
{
    // A recursive copy of an engine node, its files and its child nodes in the engine's order; a
    // detail is shown in brackets, so name A with detail B reads "A [B]".
    auto* folder = new DrFolder;
    folder->display_name = TextOf(record->name);
    if (!record->detail.empty())
        folder->display_name += " [" + TextOf(record->detail) + "]";
    folder->path = TextOf(record->letter);
    folder->device_path = TextOf(record->device_path);
    folder->record = record;
    folder->size = record->size;
    folder->free_space = record->free_bytes;
    folder->first_date = DateOr(record->first_date, today);
    folder->second_date = DateOr(record->second_date, today);
    folder->removable = record->removable;
    for (found_file* found = record->first_file; found; found = found->next)
        folder->AppendFile(CopyFile(found));
    for (device_node* child = record->first_child; child; child = child->next)
        folder->AppendChild(CopyFolderTree(child, today));
    return folder;
}

// Today's date as "YYYY-MM-DD". Plain C on purpose: the scan thread calls it,
// and the toolkit's date formatting goes through shared converters.
wxString Today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[40] = "";
    if (localtime_r(&now, &local))
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return wxString::FromAscii(text);
}

}  // namespace

namespace {

// Appends `item` to a list with atomic first/last pointers. The release
// stores publish everything written to `item` before them, so a reader that
// reaches it with an acquire load sees it whole.
template <typename T>
void Publish(T* item, std::atomic<T*>& first, std::atomic<T*>& last)
{
    // The item's own links are written before any release store makes it reachable, and `last`
    // moves only after `next` or `first` points at the item, so a reader walking from `first`
    // never meets a half-built entry.
    T* previous = last.load(std::memory_order_relaxed);
    item->prev = previous;
    item->next.store(nullptr, std::memory_order_relaxed);
    if (previous)
        previous->next.store(item, std::memory_order_release);
    else
        first.store(item, std::memory_order_release);
    last.store(item, std::memory_order_release);
}

}  // namespace

wxString DrFile::Name() const
{
    return TextOf(record->name);
}

uint64_t DrFile::Size() const
{
    return record->length;
}

wxString DrFile::SecondText() const
{
    return TextOf(record->second_text());
}

wxString DrFile::ThirdText() const
{
    return TextOf(record->third_text());
}

wxString DrFile::FirstDate() const
{
    const std::string& date = record->first_date();
    // A file without its own date shows its folder's, which CopyFolderTree filled with the scan's
    // date when the engine had none; without a parent the empty text is returned.
    return date.empty() && parent ? parent->first_date : TextOf(date);
}

wxString DrFile::SecondDate() const
{
    const std::string& date = record->second_date();
    return date.empty() && parent ? parent->second_date : TextOf(date);
}

void DrFolder::AppendChild(DrFolder* child)
{
    child->parent = this;
    Publish(child, first_child, last_child);
}

void DrFolder::AppendFile(DrFile* file)
{
    file->parent = this;
    Publish(file, first_file, last_file);
    // Counted after the file is published, so a reader may briefly see one file more in the list
    // than in the count.
    file_count.fetch_add(1, std::memory_order_relaxed);
}

// Both conditions use the one mutex, so a wait on either releases the lock the scan controls hold.
RecoveryTask::RecoveryTask()
    : mutex(new wxMutex), resume(new wxCondition(*mutex)), acknowledge(new wxCondition(*mutex))
{
}

RecoveryTask::~RecoveryTask()
{
    delete acknowledge;
    delete resume;
    delete mutex;
}

PreviewImage::~PreviewImage()
{
    // After TakeImage rgb is null and free does nothing, so the pixels are released once.
    std::free(rgb);
}

wxImage PreviewImage::TakeImage()
{
    if (!rgb)
        return wxImage();
    wxImage image(width, height, rgb, false);  // the image frees the pixels now
    rgb = nullptr;
    return image;
}

wxString SourceReadFailure(const device_node* source)
{
    int error = source->open_error;
    // A permission error on a device rather than an image file means the program lacks rights, not
    // that the drive is bad; error 0 has no system text, so a plain reason is used.
    if (!source->image && (error == EACCES || error == EPERM))
        return _("Reading drives needs administrator rights.");
    // generic_category's text is safe on any thread, unlike strerror's buffer.
    wxString reason = error ? wxString(std::generic_category().message(error)) : wxString(_("it cannot be opened"));
    return wxString::Format(_("Cannot read %s: %s"), TextOf(source->device_path), reason);
}

wxString UnreadableNote(const device_node* source, bool stopped)
{
    // Empty when no byte was unreadable. Bytes round up to 512-byte sectors: 1000 bytes give (1000
    // + 511) / 512 = 2, shown as "2 sectors (1000.0 B)".
    uint64_t bytes = 0;
    for (const unreadable_range& range : source->unreadable)
        bytes += range.length;
    if (bytes == 0)
        return wxString();
    uint64_t sectors = (bytes + 511) / 512;
    unsigned plural = sectors > 1000000 ? 1000000 : unsigned(sectors);  // only picks the plural form
    wxString count = wxString::Format("%llu", static_cast<unsigned long long>(sectors));
    if (stopped)
        return wxString::Format(wxPLURAL("Scan stopped; %s sector (%s) could not be read.",
                                         "Scan stopped; %s sectors (%s) could not be read.", plural),
                                count, FormatSize(bytes));
    return wxString::Format(wxPLURAL("Scan finished; %s sector (%s) could not be read.",
                                     "Scan finished; %s sectors (%s) could not be read.", plural),
                            count, FormatSize(bytes));
}

DomainDr* DomainDr::Instance()
{
    // A function-local static, so the lambda runs once even when threads race to the first call;
    // the controller is never deleted, as the preview worker keeps using it.
    static DomainDr* controller = [] {
        EnsureImageSupport();  // the preview worker decodes with the handlers registered here
        auto* created = new DomainDr;
        if (!TaskThread::Start(PreviewLoop, created))
            wxLogDebug("the preview worker could not be started");
        return created;
    }();
    return controller;
}

DomainDr::DomainDr() : bridge_(cdr_info_win_new()) {}

DomainDr::~DomainDr()
{
    cdr_info_win_free(bridge_);
}

DrFolder* DomainDr::CopyFolder(device_node* record)
{
    return CopyFolderTree(record, Today());
}

void DomainDr::FreeFolder(DrFolder* folder)
{
    if (!folder)
        return;
    for (DrFile* file = folder->FirstFile(); file;) {
        DrFile* next = file->Next();
        delete file;
        file = next;
    }
    for (DrFolder* child = folder->FirstChild(); child;) {
        DrFolder* next = child->Next();
        FreeFolder(child);
        child = next;
    }
    delete folder;
}

void DomainDr::EnumerateSources(RecoveryTask* task)
{
    // The previous tree goes first, together with the chosen and scan source pointers that point
    // into it.
    FreeSources(task);
    device_node* root = bridge_->enumerate_devices();
    // Without the system's disk list there are no drives, but an image file
    // can still be added: the page gets an empty tree rather than none.
    if (!root)
        root = device_node_new(nullptr, "root");
    task->source_tree = CopyFolder(root);
    QueueDomainEvent(task->source_window, EVT_SOURCES_READY);
}

int DomainDr::OpenImageFile(RecoveryTask* task, const wxString& path)
{
    // An image can be opened before any enumeration: an empty root is made to hang it under.
    if (!task->source_tree)
        task->source_tree = CopyFolder(device_node_new(nullptr, "root"));
    std::string path_utf8 = path.utf8_string();
    device_node* record = bridge_->open_image(task->source_tree->record, path_utf8.c_str());
    // Failure and success both return 0; a failed open only shows in that no
    // EVT_IMAGE_SOURCE_ADDED follows.
    if (!record)
        return 0;
    DrFolder* folder = CopyFolder(record);
    task->source_tree->AppendChild(folder);
    QueueDomainEvent(task->source_window, EVT_IMAGE_SOURCE_ADDED, 0, wxString(), folder);
    return 0;
}

void DomainDr::FreeSources(RecoveryTask* task)
{
    if (!task->source_tree)
        return;
    // Taken before FreeFolder deletes the folder holding it; the engine tree is freed only after
    // its mirror, whose files point at its records.
    device_node* root = task->source_tree->record;
    FreeFolder(task->source_tree);
    bridge_->free_device_tree(root);
    bridge_->tree_released();
    task->source_tree = nullptr;
    task->chosen_source = nullptr;
    task->scan_source = nullptr;
}

void DomainDr::StartScan(RecoveryTask* task)
{
    long generation;
    {
        // Generation and flags are set under the lock before the thread exists, so ScanEntry finds
        // scan_running already true and keeps this number instead of making its own.
        wxMutexLocker lock(*task->mutex);
        generation = ++task->scan_generation;
        task->scan_running = true;
        task->scan_parked = false;
        scan_state_ = scan_state_running;
    }
    if (TaskThread::Start(ScanEntry, task))
        return;
    // The thread never ran: the flag is lowered here and a -1 event, the same end marker ScanEntry
    // queues last, goes out with this scan's number.
    wxMutexLocker lock(*task->mutex);
    task->scan_running = false;
    QueueDomainEvent(task->found_files_window, EVT_SCAN_PROGRESS, -1, _("The scan could not be started."), nullptr,
                     generation);
}

void DomainDr::ScanEntry(void* argument)
{
    auto* task = static_cast<RecoveryTask*>(argument);
    DomainDr* self = Instance();
    ScanContext context{task, 0, Today(), 0};
    {
        wxMutexLocker lock(*task->mutex);
        if (!task->scan_running) {  // started directly, not through StartScan
            ++task->scan_generation;
            task->scan_running = true;
            task->scan_parked = false;
            self->scan_state_ = scan_state_running;
        }
        context.generation = task->scan_generation;
    }

    device_node* source = task->scan_source;
    wxASSERT_MSG(source, "partition");
    task->last_percentage = 0;
    uint64_t start = source ? source->start_offset : 0;
    task->scan_start.store(start, std::memory_order_relaxed);
    task->scan_position.store(start, std::memory_order_relaxed);
    task->scan_end.store(0, std::memory_order_relaxed);
    // An empty reason after the chain below means the scan ran to its end or was stopped.
    wxString reason;
    if (!source)
        reason = _("No source was chosen.");
    else if (source->scan_handle == no_handle)
        reason = SourceReadFailure(source);  // the engine would end at once and say nothing
    else if (self->bridge_->scan_partition(self->bridge_, source, task->category_mask, OnScanProgress, &context) < 0)
        reason = _("The scan could not be started.");
    else if (source->lost_error)  // a gauge at its end would say all was searched
        reason = wxString::Format(_("The scan ended early: %s can no longer be read (%s)."),
                                  TextOf(source->device_path),
                                  wxString(std::generic_category().message(source->lost_error)));

    // Lowering scan_running and broadcasting wakes PauseScan and StopScan, which wait for the
    // thread to park or end; the -1 event marks the scan's end with any reason.
    wxMutexLocker lock(*task->mutex);
    task->scan_running = false;
    task->scan_parked = false;
    task->acknowledge->Broadcast();
    QueueDomainEvent(task->found_files_window, EVT_SCAN_PROGRESS, -1, reason, nullptr, context.generation);
}

int32_t DomainDr::OnScanProgress(uint32_t end_low, uint32_t end_high, uint32_t position_low,
                                 uint32_t position_high, found_file* found, void* argument)
{
    auto* context = static_cast<ScanContext*>(argument);
    RecoveryTask* task = context->task;
    DomainDr* self = Instance();

    // The park loop: each pass tells acknowledge the thread is parked, then sleeps on resume; it
    // leaves once the state is no longer paused, whether by resume or by stop.
    if (self->scan_state_ == scan_state_paused) {
        wxMutexLocker lock(*task->mutex);
        while (self->scan_state_ == scan_state_paused) {
            task->scan_parked = true;
            task->acknowledge->Broadcast();
            task->resume->Wait();
        }
        task->scan_parked = false;
        task->acknowledge->Broadcast();
    }
    // A stop, including one that woke the park loop above, ends the engine's search.
    if (self->scan_state_ == scan_state_stopping)
        return scan_stop;

    // Finds are mirrored only while a source is chosen; each goes into the folder of its type
    // name.
    if (found && found->parent && task->chosen_source) {
        DrFolder* source = task->chosen_source;
        wxString type_name = TextOf(found->parent->name);
        auto known = source->folders_by_name.find(type_name);
        // A known type folder gets the file appended with no event, the page reading it from the
        // list; a new type gets a copy of the engine's whole type node, and the event carries that
        // folder's last file.
        if (known != source->folders_by_name.end()) {
            DrFolder* folder = known->second;
            DrFile* file = CopyFile(found);
            // A folder the user has ticked or unticked passes its choice on to newcomers.
            if (folder->user_set_tick)
                file->ticked = folder->ticked.load();
            folder->AppendFile(file);
        } else {
            DrFolder* folder = CopyFolderTree(found->parent, context->today);
            source->AppendChild(folder);
            source->folders_by_name[type_name] = folder;
            QueueDomainEvent(task->found_files_window, EVT_SCAN_PROGRESS, 0, wxString(), folder->LastFile(),
                             context->generation);
        }
    }

    // The engine counts positions on the drive's handle; a partition's area
    // starts at its start offset, so the percentage is taken over the area.
    uint64_t start = task->scan_source ? task->scan_source->start_offset : 0;
    uint64_t end = Join(end_low, end_high);
    uint64_t position = Join(position_low, position_high);
    // The engine calls in at every step of its search, mostly from where it
    // called last: the percentage can only have changed with the position.
    if (position == context->last_position)
        return 0;
    context->last_position = position;
    task->scan_end.store(end, std::memory_order_relaxed);
    task->scan_position.store(position, std::memory_order_relaxed);
    // With start 1000, end 3000 and position 2000: 1000 / 2000 * 100 = 50. Only a rise over the
    // last reported percentage queues an event, so the gauge never steps back.
    if (end > start && position > start) {
        double done = double(position - start) / double(end - start) * 100;
        int32_t percentage = done >= 100 ? 100 : int32_t(done);
        if (percentage > task->last_percentage) {
            task->last_percentage = percentage;
            QueueDomainEvent(task->found_files_window, EVT_SCAN_PROGRESS, percentage, wxString(), nullptr,
                             context->generation);
        }
    }
    return 0;
}

bool DomainDr::PauseScan(RecoveryTask* task)
{
    // True only when the scan thread has parked; false when no scan runs, when the state is not
    // running, or when the thread ended before parking.
    wxMutexLocker lock(*task->mutex);
    // Once the scan thread has ended nobody would acknowledge: nothing to pause.
    if (!task->scan_running || scan_state_ != scan_state_running)
        return false;
    scan_state_ = scan_state_paused;
    // The scan thread parks at its next callback; until then this thread waits on acknowledge.
    while (task->scan_running && !task->scan_parked)
        task->acknowledge->Wait();
    return task->scan_parked;
}

bool DomainDr::ResumeScan(RecoveryTask* task)
{
    // Waits until the scan thread has left the park loop or ended, so a following PauseScan does
    // not see a stale parked flag.
    wxMutexLocker lock(*task->mutex);
    if (!task->scan_running || scan_state_ != scan_state_paused)
        return false;
    scan_state_ = scan_state_running;
    task->resume->Broadcast();
    while (task->scan_running && task->scan_parked)
        task->acknowledge->Wait();
    return true;
}

void DomainDr::StopScan(RecoveryTask* task)
{
    // Blocks until the scan thread has ended; returns at once when no scan runs or a stop is
    // already under way.
    wxMutexLocker lock(*task->mutex);
    int32_t state = scan_state_;
    if (!task->scan_running || state == scan_state_stopping || state == scan_state_finished)
        return;
    scan_state_ = scan_state_stopping;
    task->resume->Broadcast();  // wakes a parked scan, which then stops
    while (task->scan_running)
        task->acknowledge->Wait();
}

bool DomainDr::IsCurrentScanEvent(const RecoveryTask* task, const wxCommandEvent& event)
{
    wxMutexLocker lock(*task->mutex);
    // The event's extra long carries the generation it was queued with.
    return event.GetExtraLong() == task->scan_generation;
}

void DomainDr::ClearScanResults(RecoveryTask* task)
{
    {
        wxMutexLocker lock(*task->mutex);
        // Raised first, so events the old scan already queued, which may name files freed below,
        // no longer count as current.
        ++task->scan_generation;
    }
    DrFolder* source = task->chosen_source;
    if (!source)
        return;
    // The child list is detached with exchange before freeing, and the name map is emptied so the
    // next find of a type makes a new folder.
    DrFolder* child = source->first_child.exchange(nullptr);
    source->last_child.store(nullptr);
    while (child) {
        DrFolder* next = child->Next();
        FreeFolder(child);
        child = next;
    }
    source->folders_by_name.clear();
}

int32_t DomainDr::IsCancelled(uint32_t, uint32_t, uint32_t, uint32_t, found_file*, void*)
{
    // Shaped like the progress callback so it can be passed to a copy; every argument is ignored,
    // and only cancel_flag_ 3, set by CancelPreviews, stops.
    return Instance()->cancel_flag_ == 3 ? scan_stop : 0;
}

void DomainDr::StartRecovery(RecoveryTask* task)
{
    // A refused thread is reported as one failure with its reason.
    if (!TaskThread::Start(RecoverEntry, task))
        QueueDomainEvent(task->recovery_dialog, EVT_RECOVERY_FINISHED, 1, _("The recovery could not be started."));
}

void DomainDr::RecoverEntry(void* argument)
{
    auto* task = static_cast<RecoveryTask*>(argument);
    DomainDr* self = Instance();
    DrFolder* source = task->chosen_source;
    task->damaged_files = 0;
    task->damaged_names.clear();
    if (!source || !source->ticked) {
        QueueDomainEvent(task->recovery_dialog, EVT_RECOVERY_FINISHED, -1, _("Nothing selected."));
        return;
    }

    {
        wxMutexLocker lock(*task->mutex);
        task->recovery_done = 0;
        task->recovery_total = 0;
        task->recovery_current.clear();
    }
    // How many there are to copy, for "12 of 40" (a scan still running may add more).
    long ticked = 0;
    for (DrFolder* folder = source->FirstChild(); folder; folder = folder->Next())
        if (folder->ticked)
            for (DrFile* file = folder->FirstFile(); file; file = file->Next())
                ticked += file->ticked != 0;

    long attempted = 0, written = 0, failed = 0, damaged = 0;
    wxString first_failure, damaged_names;
    for (DrFolder* folder = source->FirstChild(); folder && self->cancel_flag_ != 3; folder = folder->Next()) {
        if (!folder->ticked)
            continue;
        wxString folder_path = task->output_folder + "/" + folder->display_name + "/";
        // It may exist; a failure shows in the copies. One made here belongs
        // to the person, as the files in it do.
        if (::mkdir(folder_path.utf8_str(), 0777) == 0)
            give_to_invoking_user(folder_path.utf8_string());
        for (DrFile* file = folder->FirstFile(); file && self->cancel_flag_ != 3; file = file->Next()) {
            if (!file->ticked)
                continue;
            {
                // The dialog reads this on its own clock: however many small
                // files go by, it draws a few times a second, and a file
                // that takes long is the one it shows.
                wxMutexLocker lock(*task->mutex);
                task->recovery_done = attempted;
                // Never below attempted + 1, so the current file's number never exceeds the total:
                // with 40 counted and a 41st added by the running scan, the total shows 41.
                task->recovery_total = std::max(ticked, attempted + 1);
                task->recovery_current = folder->display_name + "/" + file->Name();
            }
            std::string destination = (folder_path + file->Name()).utf8_string();
            // The record's parent is its type node, whose parent is the scanned source holding the
            // handle copies are read through.
            device_node* owner = file->record->parent->parent;  // the scanned source
            int32_t copied = self->bridge_->recover_file(self->bridge_, file->record, destination.c_str(),
                                                         owner->copy_handle, IsCancelled, nullptr);
            ++attempted;
            if (copied) {
                ++written;
                give_to_invoking_user(destination);
                // Worth having, but the user must know which ones they are.
                if (recover_last_unreadable() > 0 && damaged++ < kDamagedNamesShown)
                    damaged_names += (damaged_names.empty() ? "" : ", ") + folder->display_name + "/" + file->Name();
            } else if (self->cancel_flag_ != 3) {  // a copy cut short by the user is no failure
                if (failed++ == 0)
                    first_failure = TextOf(recover_last_error());
            }
        }
    }

    // damaged counts every damaged copy while only the first kDamagedNamesShown are named: 7
    // damaged give five names followed by ", ...".
    task->damaged_files = damaged;
    task->damaged_names = damaged > kDamagedNamesShown ? damaged_names + ", ..." : damaged_names;
    // The event's number is -1 when nothing was tried, 0 when every copy worked, else the failure
    // count with the first reason; its extra value is the count written.
    if (attempted == 0)
        QueueDomainEvent(task->recovery_dialog, EVT_RECOVERY_FINISHED, -1, _("Nothing selected."), nullptr, written);
    else if (failed == 0)
        QueueDomainEvent(task->recovery_dialog, EVT_RECOVERY_FINISHED, 0, wxString(), nullptr, written);
    else
        QueueDomainEvent(task->recovery_dialog, EVT_RECOVERY_FINISHED, int(failed), first_failure, nullptr, written);
    // Reset after the last copy, so a cancel raised during this recovery does not carry over to
    // later copies.
    self->cancel_flag_ = 0;
}

int DomainDr::RequestPreview(DrFile* file, const wxString& path, wxWindow* window)
{
    // Clone gives the worker its own copy of the text rather than one shared with the caller's
    // string.
    auto* request = new PreviewRequest{path.Clone(), window, file};
    wxMutexLocker lock(preview_mutex_);
    preview_queue_.push_back(request);
    preview_work_.Signal();
    return 0;
}

void DomainDr::CancelPreviews(DrFolder* source)
{
    // A request with a null window is the stop marker PreviewLoop counts.
    auto* stop = new PreviewRequest;
    {
        wxMutexLocker lock(preview_mutex_);
        // Pending requests are dropped; the marker goes to the queue's end, and raising
        // cancel_flag_ cuts short a copy the worker may be making.
        for (PreviewRequest* request : preview_queue_)
            delete request;
        preview_queue_.clear();
        preview_queue_.push_back(stop);
        // Taken under the lock, so the wait ends only when the worker has taken this marker, which
        // means any request it was serving is finished.
        uint64_t wanted = preview_stops_taken_ + 1;
        cancel_flag_ = 3;  // ends a copy in progress at its next check
        preview_work_.Signal();
        while (preview_stops_taken_ < wanted)
            preview_stop_acknowledged_.Wait();
    }
    // Lowered after the worker has passed the marker, so later previews and recoveries copy
    // normally; then the engine drops its found files for the source.
    cancel_flag_ = 0;
    if (source && source->record)
        bridge_->clear_found_files(source->record);
}

void DomainDr::PreviewLoop(void* argument)
{
    auto* self = static_cast<DomainDr*>(argument);
    for (;;) {
        PreviewRequest* request;
        {
            wxMutexLocker lock(self->preview_mutex_);
            while (self->preview_queue_.empty())
                self->preview_work_.Wait();
            request = self->preview_queue_.front();
            self->preview_queue_.pop_front();
        }
        // A null window marks a stop: counted and announced to CancelPreviews, which waits for it.
        if (!request->window) {
            wxMutexLocker lock(self->preview_mutex_);
            ++self->preview_stops_taken_;
            self->preview_stop_acknowledged_.Broadcast();
        } else {
            self->ServePreview(request);
        }
        delete request;
    }
}

void DomainDr::ServePreview(PreviewRequest* request)
{
    std::string path = request->path.utf8_string();
    found_file* record = request->file->record;
    struct stat info;
    // An earlier copy at the path is reused when it is a regular file of the found file's size;
    // otherwise the file is recovered there first, ending early if cancel_flag_ is 3.
    bool have_copy = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                     uint64_t(info.st_size) == request->file->Size();
    if (!have_copy)
        bridge_->recover_file(bridge_, record, path.c_str(), record->parent->parent->copy_handle, IsCancelled,
                              nullptr);

    PreviewImage* image = nullptr;
    int width = 0, height = 0;
    // A decode failure leaves the image null; the event is still sent with the path, so the window
    // hears back for every request.
    if (unsigned char* rgb = LoadImageRgb(request->path, &width, &height)) {
        image = new PreviewImage;
        image->rgb = rgb;
        image->width = width;
        image->height = height;
    }
    QueueDomainEvent(request->window, EVT_PREVIEW_READY, 0, request->path, image);
}
