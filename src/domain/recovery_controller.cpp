#include "domain/recovery_controller.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/time.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "bridge/session_keeper.h"
#include "common/image_util.h"
#include "common/product_info.h"
#include "common/task_thread.h"
#include "inspect/find_content.h"
#include "inspect/picture_decode.h"
#include "domain/domain_events.h"
#include "platform/file_owner.h"
#include "rebuild/rebuild_finds.h"

// One scan. The scan thread must never wait on the user-interface thread
// nor touch what the pages free while it sits in a read, so the scan owns
// what it uses: its own stand-in for the source, with read handles of its
// own, under which the engine hangs the type folders and finds. It is held
// by its thread, by the task while the chosen source shows its finds, and by
// each preview of one of them; the last to let go frees it.
struct ScanJob {
    device_node* node = nullptr;  // scan_node_new of the chosen source; none when there was none
    RecoveryTask* task = nullptr;
    ShownFolder* chosen = nullptr;    // where the display copies go (under task->mutex, while not stopped)
    wxWindow* window = nullptr;    // the found-files window when the scan started
    long generation = 0;
    int32_t mask = 0;
    uint64_t start = 0;            // the area's start on the source's handle
    wxString today;                // the scan's date, taken once: its type folders and files show it
    int32_t last_percentage = 0;   // scan thread only
    uint64_t last_position = 0;    // of the callback's last call; scan thread only
    // Set under task->mutex by Stop, by leaving the results, by a newer scan:
    // from then on the thread touches nothing of the task's but its handshake.
    std::atomic<bool> stop{false};
    int holds = 0;  // under RecoveryController::scans_mutex_
    // The details slots of its finds' display copies (ShownFile::facts_slot),
    // appended by the scan thread under task->mutex; a deque, so that a slot
    // stays where it is while more are added. Freed with the scan.
    std::deque<std::atomic<const find_facts*>> facts_slots;
    // The page has left its finds: the details worker passes over what it
    // still had of them. (A stopped scan's finds are still shown.)
    std::atomic<bool> left{false};
    // Its cut photos are joined from their pieces at its end.
    bool rebuild = false;
    // Held while that rebuild changes a find's length and pieces: the
    // details and preview workers copy a record of this scan under it.
    std::mutex records;
    // Details a find had before it was read again (a photo rebuilt): the
    // page may still hold them while it draws, so they go with the scan.
    // The details worker's only.
    std::vector<const find_facts*> replaced_facts;

    std::string session_file;  // where the scan keeps its session
    std::string resume_from;   // the saved scan it goes on from; empty for a new one
    bool show_only = false;    // shows resume_from's finds without scanning
    bool read_only = false;    // shown so, from a source absent or changed: nothing of them can be read
    uint64_t resume_at = 0;    // set on the scan thread once the saved scan was taken up
    std::unique_ptr<session_keeper> session;  // scan thread only

    ScanJob() = default;
    ScanJob(const ScanJob&) = delete;
    ScanJob& operator=(const ScanJob&) = delete;
    ~ScanJob()
    {
        for (std::atomic<const find_facts*>& slot : facts_slots)
            delete slot.load();
        for (const find_facts* facts : replaced_facts)
            delete facts;
    }
};

namespace {

// The recovery's closing message names this many damaged files at most.
constexpr long kDamagedNamesShown = 5;

// Previews are decoded in memory; no picture the engine reports is larger.
constexpr uint64_t kPreviewMaxBytes = 64 * 1024 * 1024;

// The details worker tells the found-files page about new details at most
// this often, so that a scan of a million small finds does not flood it.
constexpr long kDetailsEventMs = 100;
// How much nicer than the scan the details worker runs: the scan sets the
// pace, and on two cores it would otherwise share one with the worker.
constexpr int kDetailsNiceness = 10;

// How long a request of the handshake waits for the scan thread to react.
// Long enough for an ordinary scan between two steps; a scan sitting in a
// slow read meets the request once the read returns.
constexpr unsigned long handshake_patience_ms = 200;

// Waits on the task's acknowledge condition, the task mutex held, until
// `done` holds or the patience is spent.
template <typename Done>
void AwaitAcknowledgement(RecoveryTask* task, Done done)
{
    wxLongLong deadline = wxGetLocalTimeMillis() + long(handshake_patience_ms);
    while (!done()) {
        wxLongLong left = deadline - wxGetLocalTimeMillis();
        if (left <= 0)
            return;
        task->acknowledge->WaitTimeout(static_cast<unsigned long>(left.GetValue()));
    }
}

// What the source listing thread needs; it owns this.
struct SourceListing {
    wxWindow* window;
    long generation;
};

uint64_t Join(uint32_t low, uint32_t high)
{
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

// When a find was taken or made, for its copy's name and time: what the
// details worker read, or, for a find it has not come to yet (or one of no
// scan), read now from the source; the details sit in a few ranges of it.
std::optional<calendar_time> DateOf(const ShownFile* file)
{
    if (const find_facts* facts = file->Facts())
        return facts->details.date;
    const found_file* record = file->record;
    if (!record || !record->parent || !record->parent->parent)
        return std::nullopt;
    return read_find_details(*content_of(record)).date;
}

ShownFile* CopyFile(found_file* record)
{
    auto* file = new ShownFile;
    file->record = record;
    return file;
}

ShownFolder* CopyFolderTree(device_node* record, const wxString& today)
{
    auto* folder = new ShownFolder;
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
// A file name of its own for a new scan's session: when and what.
std::string NewSessionFile(const device_node& source)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char when[40] = "scan";
    if (localtime_r(&now, &local))
        std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
    std::string what = source.device_path.substr(source.device_path.find_last_of('/') + 1);
    if (source.start_offset)
        what += "@" + std::to_string(source.start_offset);
    for (char& c : what)
        if (c == ' ' || c == '\t' || c == '\n')
            c = '_';
    const std::string folder = GetSessionFolder().utf8_string() + "/" + when + "-" + what;
    // Two scans in the same second: the second gets a number.
    std::string path = folder + ".session";
    for (int n = 2; ::access(path.c_str(), F_OK) == 0; ++n)
        path = folder + "-" + std::to_string(n) + ".session";
    return path;
}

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

wxString ShownFile::Name() const
{
    return TextOf(record->name);
}

uint64_t ShownFile::Size() const
{
    return record->length;
}

wxString ShownFile::SecondText() const
{
    return TextOf(record->second_text());
}

wxString ShownFile::ThirdText() const
{
    return TextOf(record->third_text());
}

wxString ShownFile::FirstDate() const
{
    const std::string& date = record->first_date();
    return date.empty() && parent ? parent->first_date : TextOf(date);
}

wxString ShownFile::SecondDate() const
{
    const std::string& date = record->second_date();
    return date.empty() && parent ? parent->second_date : TextOf(date);
}

void ShownFolder::AppendChild(ShownFolder* child)
{
    child->parent = this;
    Publish(child, first_child, last_child);
}

void ShownFolder::AppendFile(ShownFile* file)
{
    file->parent = this;
    Publish(file, first_file, last_file);
    file_count.fetch_add(1, std::memory_order_relaxed);
}

RecoveryTask::RecoveryTask()
    : mutex(new wxMutex), resume(new wxCondition(*mutex)), acknowledge(new wxCondition(*mutex))
{
}

RecoveryTask::~RecoveryTask()
{
    {
        wxMutexLocker lock(*mutex);
        while (scan_threads > 0)
            acknowledge->Wait();
    }
    // The display copies are the page's to free; the scans' records go with
    // the last hold.
    if (!scans.empty())
        RecoveryController::Instance()->ReleaseScans(this);
    delete acknowledge;
    delete resume;
    delete mutex;
}

PreviewImage::~PreviewImage()
{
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

namespace {

// Shrinks the picture to fit an `edge` square, keeping its proportions: each
// pixel of the small one is the average of the block it stands for. A
// picture that fits already stays as it is.
void ShrinkToFit(PreviewImage* image, int edge)
{
    const int width = image->width, height = image->height;
    if (!image->rgb || width <= 0 || height <= 0 || (width <= edge && height <= edge))
        return;
    const double scale = std::min(double(edge) / width, double(edge) / height);
    const int small_width = std::max(1, int(width * scale)), small_height = std::max(1, int(height * scale));
    auto* small = static_cast<unsigned char*>(std::malloc(size_t(small_width) * small_height * 3));
    if (!small)
        return;
    for (int y = 0; y < small_height; ++y) {
        const int top = int(int64_t(y) * height / small_height);
        const int bottom = std::max(top + 1, int(int64_t(y + 1) * height / small_height));
        for (int x = 0; x < small_width; ++x) {
            const int left = int(int64_t(x) * width / small_width);
            const int right = std::max(left + 1, int(int64_t(x + 1) * width / small_width));
            uint64_t sum[3] = {0, 0, 0};
            for (int from_y = top; from_y < bottom; ++from_y) {
                const unsigned char* pixel = image->rgb + (size_t(from_y) * width + left) * 3;
                for (int from_x = left; from_x < right; ++from_x, pixel += 3)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += pixel[c];
            }
            const uint64_t count = uint64_t(bottom - top) * uint64_t(right - left);
            for (int c = 0; c < 3; ++c)
                small[(size_t(y) * small_width + x) * 3 + c] = static_cast<unsigned char>(sum[c] / count);
        }
    }
    std::free(image->rgb);
    image->rgb = small;
    image->width = small_width;
    image->height = small_height;
}

}  // namespace

wxString SourceReadFailure(const device_node* source)
{
    int error = source->open_error;
    if (!source->image && error == EACCES)
        return _("Reading drives needs administrator rights.");
    // Refused to root too: asking for rights would send the person the wrong way.
    if (error == EPERM)
        return wxString::Format(_("Cannot read %s: the system does not allow reading it, not even with administrator "
                                  "rights (Operation not permitted)."),
                                TextOf(source->device_path));
    // generic_category's text is safe on any thread, unlike strerror's buffer.
    wxString reason = error ? wxString(std::generic_category().message(error)) : wxString(_("it cannot be opened"));
    return wxString::Format(_("Cannot read %s: %s"), TextOf(source->device_path), reason);
}

wxString UnreadableNote(const device_node* source)
{
    uint64_t bytes = 0;
    for (const unreadable_range& range : source->unreadable)
        bytes += range.length;
    if (bytes == 0)
        return wxString();
    uint64_t sectors = (bytes + 511) / 512;
    unsigned plural = sectors > 1000000 ? 1000000 : unsigned(sectors);  // only picks the plural form
    wxString count = wxString::Format("%llu", static_cast<unsigned long long>(sectors));
    return wxString::Format(wxPLURAL("%s sector (%s) could not be read.", "%s sectors (%s) could not be read.", plural),
                            count, FormatSize(bytes));
}

RecoveryController* RecoveryController::Instance()
{
    static RecoveryController* controller = [] {
        EnsureImageSupport();  // the preview worker decodes with the handlers registered here
        auto* created = new RecoveryController;
        if (!TaskThread::Start(PreviewLoop, created))
            wxLogDebug("the preview worker could not be started");
        if (!TaskThread::Start(DetailsLoop, created))
            wxLogDebug("the details worker could not be started");
        return created;
    }();
    return controller;
}

RecoveryController::RecoveryController() = default;

RecoveryController::~RecoveryController() = default;

ShownFolder* RecoveryController::CopyFolder(device_node* record)
{
    return CopyFolderTree(record, Today());
}

void RecoveryController::FreeFolder(ShownFolder* folder)
{
    if (!folder)
        return;
    for (ShownFile* file = folder->FirstFile(); file;) {
        ShownFile* next = file->Next();
        delete file;
        file = next;
    }
    for (ShownFolder* child = folder->FirstChild(); child;) {
        ShownFolder* next = child->Next();
        FreeFolder(child);
        child = next;
    }
    delete folder;
}

void RecoveryController::EnumerateSources(RecoveryTask* task)
{
    FreeSources(task);
    task->source_tree = CopyFolder(device_node_new(nullptr, "root"));
    task->looking_for_sources = true;
    auto* listing = new SourceListing{task->source_window, ++task->sources_generation};
    if (!TaskThread::Start(ListSources, listing))
        ListSources(listing);  // no thread to spare: list them here, late rather than never
}

void RecoveryController::ListSources(void* argument)
{
    auto* listing = static_cast<SourceListing*>(argument);
    device_node* root = enumerate_devices();
    if (!root)
        root = device_node_new(nullptr, "root");
    QueueDomainEvent(listing->window, EVT_SOURCES_READY, 0, wxString(), CopyFolder(root), listing->generation);
    delete listing;
}

namespace {

// Moves every child of `from` in front of the children of `to`, in order,
// in the bridge's records and in their display copies. Only the
// user-interface thread walks a tree's top level, so the lists may change
// there.
void PlaceFirst(ShownFolder* to, ShownFolder* from)
{
    device_node* first = from->record->first_child;
    device_node* last = from->record->last_child;
    if (!first)
        return;
    device_node* root = to->record;
    for (device_node* node = first; node; node = node->next)
        node->parent = root;
    last->next = root->first_child;
    if (root->first_child)
        root->first_child->prev = last;
    else
        root->last_child = last;
    root->first_child = first;
    from->record->first_child = from->record->last_child = nullptr;

    ShownFolder* first_folder = from->FirstChild();
    ShownFolder* last_folder = from->LastChild();
    for (ShownFolder* folder = first_folder; folder; folder = folder->Next())
        folder->parent = to;
    ShownFolder* old_first = to->FirstChild();
    last_folder->next.store(old_first, std::memory_order_release);
    if (old_first)
        old_first->prev = last_folder;
    else
        to->last_child.store(last_folder, std::memory_order_release);
    to->first_child.store(first_folder, std::memory_order_release);
    from->first_child.store(nullptr);
    from->last_child.store(nullptr);
}

}  // namespace

bool RecoveryController::TakeSources(RecoveryTask* task, const wxCommandEvent& event)
{
    auto* listed = static_cast<ShownFolder*>(event.GetClientData());
    if (!listed)
        return true;
    bool wanted = task->looking_for_sources && task->source_tree && event.GetExtraLong() == task->sources_generation;
    if (wanted) {
        PlaceFirst(task->source_tree, listed);
        task->looking_for_sources = false;
    }
    device_node* root = listed->record;
    FreeFolder(listed);
    free_device_tree(root);
    return wanted;
}

int RecoveryController::OpenImageFile(RecoveryTask* task, const wxString& path)
{
    if (!task->source_tree)
        task->source_tree = CopyFolder(device_node_new(nullptr, "root"));
    std::string path_utf8 = path.utf8_string();
    device_node* record = open_image(task->source_tree->record, path_utf8.c_str());
    if (!record)
        return 0;
    ShownFolder* folder = CopyFolder(record);
    task->source_tree->AppendChild(folder);
    QueueDomainEvent(task->source_window, EVT_IMAGE_SOURCE_ADDED, 0, wxString(), folder);
    return 0;
}

void RecoveryController::FreeSources(RecoveryTask* task)
{
    // A listing still under way is no longer waited for.
    ++task->sources_generation;
    task->looking_for_sources = false;
    std::vector<ScanJob*> left = LeaveScan(task);
    if (task->source_tree) {
        device_node* root = task->source_tree->record;
        FreeFolder(task->source_tree);
        free_device_tree(root);
        task->source_tree = nullptr;
    }
    task->chosen_source = nullptr;
    task->scan_source = nullptr;
    for (ScanJob* scan : left)
        Release(scan);
}

ScanJob* RecoveryController::HoldScanOf(const device_node* source)
{
    std::lock_guard<std::mutex> lock(scans_mutex_);
    auto found = scans_by_node_.find(source);
    if (found == scans_by_node_.end())
        return nullptr;
    ++found->second->holds;
    return found->second;
}

void RecoveryController::Release(ScanJob* scan)
{
    if (!scan)
        return;
    {
        std::lock_guard<std::mutex> lock(scans_mutex_);
        if (--scan->holds > 0)
            return;
        auto entry = scans_by_node_.find(scan->node);
        if (entry != scans_by_node_.end() && entry->second == scan)
            scans_by_node_.erase(entry);
    }
    scan_node_free(scan->node);
    delete scan;
}

void RecoveryController::ReleaseScans(RecoveryTask* task)
{
    for (ScanJob* scan : LeaveScan(task))
        Release(scan);
}

bool RecoveryController::DetailsPending()
{
    wxMutexLocker lock(details_mutex_);
    return details_busy_ || !details_queue_.empty();
}

size_t RecoveryController::LiveScans()
{
    std::lock_guard<std::mutex> lock(scans_mutex_);
    return scans_by_node_.size();
}

bool RecoveryController::ScanThreadsAlive(RecoveryTask* task)
{
    wxMutexLocker lock(*task->mutex);
    return task->scan_threads > 0;
}

std::vector<ScanJob*> RecoveryController::LeaveScan(RecoveryTask* task)
{
    std::vector<ScanJob*> left;
    wxMutexLocker lock(*task->mutex);
    ++task->scan_generation;  // its late events are no longer current
    if (task->scan_job)
        task->scan_job->stop = true;
    task->scan_job = nullptr;
    task->scan_running = false;
    task->scan_parked = false;
    task->resume->Broadcast();  // a parked scan wakes and ends
    for (ScanJob* scan : task->scans)
        scan->left = true;
    left.swap(task->scans);
    // What the details worker still had queued of them goes now; each
    // request's hold is let go with the task's.
    {
        wxMutexLocker details(details_mutex_);
        auto kept = std::remove_if(details_queue_.begin(), details_queue_.end(), [&](const DetailsRequest& request) {
            if (!request.scan->left)
                return false;
            left.push_back(request.scan);
            return true;
        });
        details_queue_.erase(kept, details_queue_.end());
    }
    return left;
}

void RecoveryController::StartScan(RecoveryTask* task)
{
    auto* scan = new ScanJob;
    scan->node = task->scan_source ? scan_node_new(task->scan_source) : nullptr;
    scan->task = task;
    scan->chosen = task->chosen_source;
    scan->window = task->found_files_window;
    scan->mask = task->category_mask;
    scan->start = task->scan_source ? task->scan_source->start_offset : 0;
    scan->today = Today();
    scan->holds = 2;  // its thread's and the task's
    scan->resume_from.swap(task->resume_session);
    scan->show_only = task->show_saved_only && !scan->resume_from.empty();
    scan->rebuild = task->rebuild_pieces && !scan->show_only;
    task->rebuild_tried = 0;
    task->rebuild_total = 0;
    task->rebuilt_photos = 0;
    task->cut_photos = 0;
    task->show_saved_only = false;
    scan->session_file = scan->resume_from.empty() && task->scan_source
                             ? NewSessionFile(*task->scan_source)
                             : scan->resume_from;
    task->session_file = scan->session_file;
    if (scan->node) {
        std::lock_guard<std::mutex> lock(scans_mutex_);
        scans_by_node_[scan->node] = scan;
    }
    {
        wxMutexLocker lock(*task->mutex);
        // An earlier scan still running must not write into this one's folders.
        if (task->scan_job) {
            task->scan_job->stop = true;
            task->resume->Broadcast();
        }
        scan->generation = ++task->scan_generation;
        task->scan_job = scan;
        task->read_only = false;
        task->scans.push_back(scan);
        task->scan_running = true;
        task->scan_parked = false;
        ++task->scan_threads;
        scan_state_ = scan_state_running;
    }
    if (TaskThread::Start(ScanEntry, scan))
        return;
    {
        wxMutexLocker lock(*task->mutex);
        if (task->scan_job == scan)
            task->scan_running = false;
        --task->scan_threads;
        task->acknowledge->Broadcast();
        QueueDomainEvent(scan->window, EVT_SCAN_PROGRESS, -1, _("The scan could not be started."), nullptr,
                         scan->generation);
    }
    Release(scan);
}

namespace {

// Hangs a saved scan's finds below the scan's source and shows each type
// folder whole, as a scan's first find of a type shows its folder.
void ShowSavedFinds(ScanJob* scan, const scan_session& saved)
{
    restore_finds(scan->node, saved.finds);
    for (device_node* folder = scan->node->first_child; folder; folder = folder->next)
        if (folder->last_file)
            RecoveryController::OnScanProgress(0, 0, 0, 0, folder->last_file, scan);
}

// Takes up the saved scan `scan` goes on from: its finds hang below the
// scan's source (and are shown) before the engine goes on from the point it
// reached. Empty when it could be taken up; else why not, and the scan
// starts from the beginning.
wxString TakeUpSavedScan(ScanJob* scan, scan_session* saved)
{
    std::string error;
    if (!read_session(scan->resume_from, saved, &error))
        return TextOf(error);
    if (saved->finished)
        return _("That scan had already finished.");
    const std::string difference = source_difference(saved->source, fingerprint_of(scan->node));
    if (!difference.empty())
        return wxString::Format(_("The source is not the one that scan read: %s."), TextOf(difference));
    ShowSavedFinds(scan, *saved);
    return wxString();
}

// Open results: the saved scan's finds, without scanning. Empty when its
// source is here and unchanged; else what is wrong with it, and the finds
// are shown but cannot be read (their bytes would be another file's).
wxString ShowSavedScan(ScanJob* scan)
{
    scan_session saved;
    std::string error;
    if (!read_session(scan->resume_from, &saved, &error))
        return TextOf(error);
    device_node* source = scan->node;
    std::string difference = source->scan_handle == no_handle
                                 ? std::string("it is not there")
                                 : source_difference(saved.source, fingerprint_of(source));
    ShowSavedFinds(scan, saved);
    source->unreadable = saved.unreadable;
    if (difference.empty())
        return wxString();
    scan->read_only = true;
    handle_close(source->scan_handle);
    handle_close(source->copy_handle);
    source->scan_handle = source->copy_handle = no_handle;
    return wxString::Format(_("Shown read-only: %s is not the source these results were saved of (%s)."),
                            TextOf(saved.source.path), TextOf(difference));
}

}  // namespace

bool RecoveryController::RunEngine(ScanJob* scan)
{
    // Each scan has its engine state to itself: a scan that was left and
    // still sits in a slow read does not hold this one up.
    if (scan->stop)
        return true;
    scan_session saved;
    if (!scan->resume_from.empty()) {
        const wxString refused = TakeUpSavedScan(scan, &saved);
        if (refused.empty())
            scan->resume_at = saved.reached;
        else
            wxLogWarning(_("The scan starts from the beginning: %s"), refused);
    }
    const bool resuming = scan->resume_at > 0 || !saved.finds.empty();
    const std::string types = resuming ? saved.types : types_for_categories(scan->mask);
    scan->session = std::make_unique<session_keeper>(scan->session_file, scan->node, scan->node->last_child, types,
                                                     resuming ? std::move(saved) : scan_session{});
    if (resuming)
        return scan_partition_types(scan->node, types, OnScanProgress, scan, scan->resume_at) >= 0;
    return scan_partition(scan->node, scan->mask, OnScanProgress, scan) >= 0;
}

void RecoveryController::ScanEntry(void* argument)
{
    auto* scan = static_cast<ScanJob*>(argument);
    RecoveryTask* task = scan->task;
    RecoveryController* self = Instance();
    device_node* source = scan->node;
    wxASSERT_MSG(source, "partition");
    // Where the scan is, for the page's estimate of the time left.
    uint64_t start = source ? source->start_offset : 0;
    if (!scan->stop) {
        task->scan_start.store(start, std::memory_order_relaxed);
        task->scan_position.store(start, std::memory_order_relaxed);
        task->scan_end.store(0, std::memory_order_relaxed);
    }
    wxString reason;
    if (!source)
        reason = _("No source was chosen.");
    else if (scan->show_only)
        reason = ShowSavedScan(scan);
    else if (source->scan_handle == no_handle)
        reason = SourceReadFailure(source);  // the engine would end at once and say nothing
    else if (!RunEngine(scan))
        reason = _("The scan could not be started.");
    else if (source->lost_error)  // a gauge at its end would say all was searched
        reason = wxString::Format(_("The scan ended early: %s can no longer be read (%s)."),
                                  TextOf(source->device_path),
                                  wxString(std::generic_category().message(source->lost_error)));
    // Before the session is closed, so that it keeps the pieces.
    if (reason.empty() && scan->rebuild && !scan->stop)
        RebuildCutPhotos(scan);

    if (scan->session) {
        // Stopped or left, it says how far it got; a source gone away steps
        // back over the chunk it could not finish.
        const bool finished = !scan->stop && reason.empty();
        const std::string error = scan->session->finish(finished, source->lost_error != 0, source->unreadable);
        if (!error.empty())
            wxLogWarning(_("The scan could not be saved: %s"), TextOf(error));
        // The finds of the saved scan first in their folders, as the display shows them.
        if (scan->resume_at > 0 || !scan->session->earlier().finds.empty())
            source->unreadable.insert(source->unreadable.begin(), scan->session->earlier().unreadable.begin(),
                                      scan->session->earlier().unreadable.end());
        scan->session.reset();
    }
    {
        wxMutexLocker lock(*task->mutex);
        if (task->scan_job == scan) {
            task->scan_running = false;
            task->scan_parked = false;
            task->read_only = scan->read_only;
            // The page asks the source it chose what could not be read. It
            // is alive while the scan is current: leaving it takes this lock.
            if (task->scan_source && source) {
                task->scan_source->unreadable = source->unreadable;
                task->scan_source->lost_error = source->lost_error;
            }
        }
        --task->scan_threads;
        task->acknowledge->Broadcast();
        QueueDomainEvent(scan->window, EVT_SCAN_PROGRESS, -1, reason, nullptr, scan->generation);
    }
    self->Release(scan);
}

int32_t RecoveryController::OnScanProgress(uint32_t end_low, uint32_t end_high, uint32_t position_low,
                                 uint32_t position_high, found_file* found, void* argument)
{
    auto* scan = static_cast<ScanJob*>(argument);
    // A stopped or left scan touches nothing more: the page may have freed
    // its folders, and a newer scan may be running.
    if (!GoOnUnlessStopped(scan))
        return scan_stop;
    RecoveryTask* task = scan->task;
    RecoveryController* self = Instance();

    if (found && scan->session)
        scan->session->found(found);
    if (found && found->parent) {
        std::vector<DetailsRequest> details;
        // A new display copy gets a details slot, and the worker the find.
        auto want_details = [&](ShownFile* file) {
            file->facts_slot = &scan->facts_slots.emplace_back(nullptr);
            details.push_back({scan, file->record, file->facts_slot});
        };
        {
            // Under the lock: leaving the results frees these folders, and it
            // marks the scan stopped under the same lock first.
            wxMutexLocker lock(*task->mutex);
            if (scan->stop)
                return scan_stop;
            ShownFolder* source = scan->chosen;
            if (source) {
                wxString type_name = TextOf(found->parent->name);
                auto known = source->folders_by_name.find(type_name);
                if (known != source->folders_by_name.end()) {
                    ShownFolder* folder = known->second;
                    ShownFile* file = CopyFile(found);
                    // A folder the user has ticked or unticked passes its choice on to newcomers.
                    if (folder->user_set_tick)
                        file->ticked = folder->ticked.load();
                    want_details(file);
                    folder->AppendFile(file);
                } else {
                    ShownFolder* folder = CopyFolderTree(found->parent, scan->today);
                    for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
                        want_details(file);
                    source->AppendChild(folder);
                    source->folders_by_name[type_name] = folder;
                    QueueDomainEvent(scan->window, EVT_SCAN_PROGRESS, 0, wxString(), folder->LastFile(),
                                     scan->generation);
                }
            }
        }
        self->QueueDetails(details);
    }

    // The engine counts positions on the drive's handle; a partition's area
    // starts at its start offset, so the percentage is taken over the area.
    uint64_t start = scan->start;
    uint64_t end = Join(end_low, end_high);
    uint64_t position = Join(position_low, position_high);
    // The engine calls in at every step of its search, mostly from where it
    // called last: the percentage can only have changed with the position.
    if (position == scan->last_position)
        return 0;
    scan->last_position = position;
    if (scan->session && !found)
        scan->session->reached(position);
    task->scan_end.store(end, std::memory_order_relaxed);
    task->scan_position.store(position, std::memory_order_relaxed);
    if (end > start && position > start) {
        double done = double(position - start) / double(end - start) * 100;
        int32_t percentage = done >= 100 ? 100 : int32_t(done);
        if (percentage > scan->last_percentage) {
            scan->last_percentage = percentage;
            QueueDomainEvent(scan->window, EVT_SCAN_PROGRESS, percentage, wxString(), nullptr, scan->generation);
        }
    }
    return 0;
}

bool RecoveryController::GoOnUnlessStopped(ScanJob* scan)
{
    if (scan->stop)
        return false;
    RecoveryTask* task = scan->task;
    RecoveryController* self = Instance();
    if (self->scan_state_ == scan_state_paused) {
        wxMutexLocker lock(*task->mutex);
        while (self->scan_state_ == scan_state_paused && !scan->stop) {
            task->scan_parked = true;
            task->acknowledge->Broadcast();
            task->resume->Wait();
        }
        if (task->scan_job == scan)
            task->scan_parked = false;
        task->acknowledge->Broadcast();
    }
    return !scan->stop;
}

void RecoveryController::RebuildCutPhotos(ScanJob* scan)
{
    RecoveryTask* task = scan->task;
    std::unordered_set<const found_file*> whole_before;  // in one piece (a saved scan's may have been rebuilt)
    for (device_node* folder = scan->node->first_child; folder; folder = folder->next)
        for (found_file* found = folder->first_file; found; found = found->next)
            if (!found->pieces)
                whole_before.insert(found);
    auto going_on = [scan, task](size_t tried, size_t of) {
        if (!GoOnUnlessStopped(scan))
            return false;
        task->rebuild_total.store(of, std::memory_order_relaxed);
        task->rebuild_tried.store(tried, std::memory_order_relaxed);
        return true;
    };
    const rebuild_summary summary = rebuild_cut_finds(scan->node, nullptr, {}, going_on, &scan->records);
    if (!scan->stop) {
        task->cut_photos.store(summary.cut_photos, std::memory_order_relaxed);
        task->rebuilt_photos.store(summary.rebuilt, std::memory_order_relaxed);
    }
    // The ones rebuilt are read again through their pieces: what the
    // details worker said of their first piece alone no longer holds.
    std::vector<DetailsRequest> again;
    {
        wxMutexLocker lock(*task->mutex);
        if (scan->stop || !scan->chosen)
            return;
        for (ShownFolder* folder = scan->chosen->FirstChild(); folder; folder = folder->Next())
            for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
                if (file->facts_slot && file->record->pieces && whole_before.count(file->record))
                    again.push_back({scan, file->record, file->facts_slot});
    }
    Instance()->QueueDetails(again);
}

bool RecoveryController::PauseScan(RecoveryTask* task)
{
    wxMutexLocker lock(*task->mutex);
    // Once the scan thread has ended nobody would acknowledge: nothing to pause.
    if (!task->scan_running || scan_state_ != scan_state_running)
        return false;
    scan_state_ = scan_state_paused;
    AwaitAcknowledgement(task, [task] { return !task->scan_running || task->scan_parked; });
    return task->scan_running;
}

bool RecoveryController::ResumeScan(RecoveryTask* task)
{
    wxMutexLocker lock(*task->mutex);
    if (!task->scan_running || scan_state_ != scan_state_paused)
        return false;
    scan_state_ = scan_state_running;
    task->resume->Broadcast();
    AwaitAcknowledgement(task, [task] { return !task->scan_running || !task->scan_parked; });
    return true;
}

void RecoveryController::StopScan(RecoveryTask* task)
{
    wxMutexLocker lock(*task->mutex);
    int32_t state = scan_state_;
    if (!task->scan_running || state == scan_state_stopping || state == scan_state_finished)
        return;
    scan_state_ = scan_state_stopping;
    task->scan_job->stop = true;
    task->resume->Broadcast();  // wakes a parked scan, which then stops
    AwaitAcknowledgement(task, [task] { return !task->scan_running; });
}

bool RecoveryController::IsCurrentScanEvent(const RecoveryTask* task, const wxCommandEvent& event)
{
    wxMutexLocker lock(*task->mutex);
    return event.GetExtraLong() == task->scan_generation;
}

void RecoveryController::ClearScanResults(RecoveryTask* task)
{
    std::vector<ScanJob*> left = LeaveScan(task);
    if (ShownFolder* source = task->chosen_source) {
        ShownFolder* child = source->first_child.exchange(nullptr);
        source->last_child.store(nullptr);
        while (child) {
            ShownFolder* next = child->Next();
            FreeFolder(child);
            child = next;
        }
        source->folders_by_name.clear();
    }
    // Only now: the display copies point into the scans' records.
    for (ScanJob* scan : left)
        Release(scan);
}

void RecoveryController::StartRecovery(RecoveryTask* task)
{
    if (!TaskThread::Start(RecoverEntry, task))
        QueueDomainEvent(task->recovery_dialog, EVT_RECOVERY_FINISHED, 1, _("The recovery could not be started."));
}

void RecoveryController::RecoverEntry(void* argument)
{
    auto* task = static_cast<RecoveryTask*>(argument);
    RecoveryController* self = Instance();
    ShownFolder* source = task->chosen_source;
    task->damaged_files = 0;
    task->damaged_names.clear();
    task->output_full = false;
    if (!source || !source->ticked) {
        QueueDomainEvent(task->recovery_dialog, EVT_RECOVERY_FINISHED, -1, _("Nothing selected."));
        return;
    }

    // What to copy, in the order the tree shows it.
    std::vector<copy_order> orders;
    std::vector<const ShownFile*> shown;
    for (ShownFolder* folder = source->FirstChild(); folder; folder = folder->Next()) {
        if (!folder->ticked)
            continue;
        for (ShownFile* file = folder->FirstFile(); file; file = file->Next()) {
            if (file->ticked) {
                orders.push_back({file->record, folder->display_name.utf8_string(), {}});
                shown.push_back(file);
            }
        }
    }
    // Each copy's date taken, for its name and its time, found as its copy
    // starts: a find the details worker has not come to yet is read then,
    // not all of them before the first copy.
    std::vector<std::optional<calendar_time>> dates(orders.size());
    {
        wxMutexLocker lock(*task->mutex);
        task->recovery_done = 0;
        task->recovery_total = long(orders.size());
        task->recovery_current.clear();
    }
    auto cancelled = [self](uint64_t, uint64_t) { return self->cancel_flag_ == 3; };
    auto starting = [&](size_t index) {
        dates[index] = DateOf(shown[index]);
        if (!task->sector_names)
            orders[index].name = dated_name(dates[index], shown[index]->Name().utf8_string());
        // The dialog reads this on its own clock: however many small files
        // go by, it draws a few times a second, and a file that takes long
        // is the one it shows.
        wxMutexLocker lock(*task->mutex);
        task->recovery_done = long(index);
        task->recovery_current = shown[index]->parent->display_name + "/" +
                                 (task->sector_names ? shown[index]->Name() : TextOf(orders[index].name));
    };
    const std::vector<copy_result> results = copy_finds(orders, task->output_folder.utf8_string(), cancelled, starting);

    long written = 0, failed = 0, damaged = 0;
    bool full = false;
    wxString first_failure, damaged_names;
    for (size_t i = 0; i < results.size(); ++i) {
        const copy_result& result = results[i];
        if (result.copied()) {
            ++written;
            // The file's own time, as a photo viewer sorts by it; a copy
            // whose time cannot be set is still the copy.
            if (dates[i])
                set_file_time(result.path, *dates[i]);
            // Worth having, but the user must know which ones they are.
            if (result.damaged() && damaged++ < kDamagedNamesShown) {
                const std::string folder = result.path.substr(0, result.path.find_last_of('/'));
                damaged_names +=
                    (damaged_names.empty() ? "" : ", ") + TextOf(folder.substr(folder.find_last_of('/') + 1) + "/" +
                                                                 result.path.substr(result.path.find_last_of('/') + 1));
            }
        } else if (result.outcome == copy_outcome::output_full) {
            // The copy that met the full drive says why; the ones after it were not tried.
            if (!full)
                first_failure = TextOf(result.reason);
            full = true;
        } else if (result.outcome != copy_outcome::cancelled) {  // a copy cut short by the user is no failure
            if (failed++ == 0)
                first_failure = TextOf(result.reason);
        }
    }

    task->damaged_files = damaged;
    task->damaged_names = damaged > kDamagedNamesShown ? damaged_names + ", ..." : damaged_names;
    task->output_full = full;
    if (full) {
        // Everything ticked that was not written, tried or not.
        long not_written = long(orders.size()) - written;
        QueueDomainEvent(task->recovery_dialog, EVT_RECOVERY_FINISHED, int(std::max(not_written, 1L)), first_failure,
                         nullptr, written);
    } else if (orders.empty()) {
        QueueDomainEvent(task->recovery_dialog, EVT_RECOVERY_FINISHED, -1, _("Nothing selected."), nullptr, written);
    } else if (failed == 0) {
        QueueDomainEvent(task->recovery_dialog, EVT_RECOVERY_FINISHED, 0, wxString(), nullptr, written);
    } else {
        QueueDomainEvent(task->recovery_dialog, EVT_RECOVERY_FINISHED, int(failed), first_failure, nullptr, written);
    }
    self->cancel_flag_ = 0;
}

int RecoveryController::RequestPreview(ShownFile* file, wxWindow* window)
{
    auto* request = new PreviewRequest;
    request->window = window;
    request->record = file->record;
    request->size = file->record ? file->Size() : 0;
    if (file->record && file->record->parent)
        request->scan = HoldScanOf(file->record->parent->parent);
    wxMutexLocker lock(preview_mutex_);
    request->generation = preview_generation_;
    // Before the thumbnails waiting: the person asked for this one picture.
    auto first_thumbnail = std::find_if(preview_queue_.begin(), preview_queue_.end(),
                                        [](const PreviewRequest* queued) { return queued->thumbnail_edge > 0; });
    preview_queue_.insert(first_thumbnail, request);
    preview_work_.Signal();
    return 0;
}

void RecoveryController::RequestThumbnail(ShownFile* file, wxWindow* window, int edge)
{
    auto* request = new PreviewRequest;
    request->window = window;
    request->record = file->record;
    request->size = file->record ? file->Size() : 0;
    request->thumbnail_edge = std::max(1, edge);
    if (file->record && file->record->parent)
        request->scan = HoldScanOf(file->record->parent->parent);
    wxMutexLocker lock(preview_mutex_);
    request->generation = preview_generation_;
    preview_queue_.push_back(request);
    preview_work_.Signal();
}

void RecoveryController::CancelThumbnails(wxWindow* window)
{
    std::vector<PreviewRequest*> dropped;
    {
        wxMutexLocker lock(preview_mutex_);
        auto kept = std::stable_partition(preview_queue_.begin(), preview_queue_.end(), [window](PreviewRequest* r) {
            return r->thumbnail_edge == 0 || r->window != window;
        });
        dropped.assign(kept, preview_queue_.end());
        preview_queue_.erase(kept, preview_queue_.end());
    }
    for (PreviewRequest* request : dropped) {
        Release(request->scan);
        delete request;
    }
}

void RecoveryController::CancelPreviews()
{
    std::deque<PreviewRequest*> dropped;
    {
        wxMutexLocker lock(preview_mutex_);
        dropped.swap(preview_queue_);
        ++preview_generation_;  // cuts the copy in progress at its next check
    }
    for (PreviewRequest* request : dropped) {
        Release(request->scan);
        delete request;
    }
}

void RecoveryController::PreviewLoop(void* argument)
{
    auto* self = static_cast<RecoveryController*>(argument);
    for (;;) {
        PreviewRequest* request;
        {
            wxMutexLocker lock(self->preview_mutex_);
            while (self->preview_queue_.empty())
                self->preview_work_.Wait();
            request = self->preview_queue_.front();
            self->preview_queue_.pop_front();
            self->serving_generation_ = request->generation;
        }
        self->ServePreview(request);
        self->Release(request->scan);
        delete request;
    }
}

void RecoveryController::ServePreview(PreviewRequest* request)
{
    found_file* const asked = request->record;
    // A copy: the rebuild at the scan's end may give the find its whole
    // length while the preview reads it into a buffer of the length it had.
    found_file taken;
    if (asked) {
        std::unique_lock<std::mutex> lock;
        if (request->scan)
            lock = std::unique_lock<std::mutex>(request->scan->records);
        taken = *asked;
    }
    found_file* record = asked ? &taken : nullptr;
    PreviewImage* image = nullptr;
    uint64_t size = record ? record->length : 0;
    const picture_family family = record ? picture_family_of(extension_of(record->name)) : picture_family::none;
    // A RAW file of 80 MB keeps its previews near its start, where its
    // directories point: its first bytes are read, and previews that lie
    // beyond them are not found.
    found_file part;
    if (family == picture_family::raw && size > kPreviewMaxBytes) {
        part = *record;
        part.length = size = kPreviewMaxBytes;
        record = &part;
    }
    // A find's length comes from the disk: a picture beyond any the engine
    // reports gets no preview rather than a huge allocation.
    std::unique_ptr<uint8_t[]> bytes(size > 0 && size <= kPreviewMaxBytes ? new (std::nothrow) uint8_t[size]
                                                                          : nullptr);
    auto cancelled = [self = Instance()](uint64_t, uint64_t) {
        return self->serving_generation_ != self->preview_generation_;
    };
    if (bytes && read_find(*record, bytes.get(), record->parent->parent->copy_handle, cancelled).copied()) {
        int width = 0, height = 0;
        // HEIC, WebP and RAW previews are decoded here; the rest by the toolkit.
        unsigned char* rgb = family == picture_family::toolkit || family == picture_family::none
                                 ? DecodeImageRgb(bytes.get(), size_t(size), &width, &height)
                                 : decode_picture_rgb(family, bytes.get(), size_t(size), &width, &height);
        if (rgb) {
            image = new PreviewImage;
            image->rgb = rgb;
            image->width = width;
            image->height = height;
        }
    }
    if (request->thumbnail_edge > 0) {
        if (image)
            ShrinkToFit(image, request->thumbnail_edge);
        else
            image = new PreviewImage;
        image->record = asked;
        QueueDomainEvent(request->window, EVT_PREVIEW_READY, 1, wxString(), image);
        return;
    }
    QueueDomainEvent(request->window, EVT_PREVIEW_READY, 0, wxString(), image);
}

void RecoveryController::QueueDetails(std::vector<DetailsRequest>& requests)
{
    if (requests.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(scans_mutex_);
        requests.front().scan->holds += static_cast<int>(requests.size());
    }
    wxMutexLocker lock(details_mutex_);
    details_queue_.insert(details_queue_.end(), requests.begin(), requests.end());
    details_work_.Signal();
}

namespace {

// The details worker's reads of a find: none while the scan is paused (the
// person wants the drive left alone), none more once the page has left the
// scan, whose find then reads as ended.
class WorkerBytes : public find_content {
public:
    // A photo rebuilt from its pieces is read through them.
    WorkerBytes(const found_file* record, ScanJob* scan) : inner_(RecordOf(record, scan)), scan_(scan) {}
    uint64_t length() const override { return inner_->length(); }
    size_t read(uint64_t offset, uint8_t* into, size_t count) override
    {
        while (RecoveryController::Instance()->ScanState() == scan_state_paused && !scan_->left)
            wxMilliSleep(20);
        return scan_->left ? 0 : inner_->read(offset, into, count);
    }

private:
    static std::unique_ptr<find_content> RecordOf(const found_file* record, ScanJob* scan)
    {
        std::lock_guard<std::mutex> lock(scan->records);
        return content_of(record);
    }

    std::unique_ptr<find_content> inner_;
    const ScanJob* scan_;
};

}  // namespace

void RecoveryController::DetailsLoop(void* argument)
{
    auto* self = static_cast<RecoveryController*>(argument);
    setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kDetailsNiceness);
    // Finds detailed since the last event, and the scan they belong to,
    // held until the event is queued.
    int ready = 0;
    ScanJob* told = nullptr;
    wxLongLong told_at = wxGetLocalTimeMillis();
    auto tell = [&] {
        if (told) {
            {
                // Under the lock LeaveScan takes after marking the scan left:
                // once the page has left it, nothing more goes to its window,
                // which may be gone.
                wxMutexLocker lock(self->details_mutex_);
                if (ready > 0 && !told->left)
                    QueueDomainEvent(told->window, EVT_FIND_DETAILS, ready, wxString(), nullptr, told->generation);
            }
            self->Release(told);
            told = nullptr;
        }
        ready = 0;
        told_at = wxGetLocalTimeMillis();
    };
    for (;;) {
        bool idle = false;
        {
            wxMutexLocker lock(self->details_mutex_);
            idle = self->details_queue_.empty();
        }
        if (idle)
            tell();  // the rest of the queue may have gone with a left scan: hold nothing while waiting
        DetailsRequest request;
        bool caught_up = false;
        {
            wxMutexLocker lock(self->details_mutex_);
            while (self->details_queue_.empty())
                self->details_work_.Wait();
            request = self->details_queue_.front();
            self->details_queue_.pop_front();
            caught_up = self->details_queue_.empty();
            self->details_busy_ = true;
        }
        ScanJob* scan = request.scan;
        if (told && told != scan)
            tell();  // what is ready of another scan goes to its own page first
        if (!scan->left) {
            WorkerBytes bytes(request.record, scan);
            find_facts facts = inspect_find(bytes);
            // A find the page left midway read as ended: what came of it is not its own.
            if (!scan->left) {
                if (const find_facts* before =
                        request.slot->exchange(new find_facts(std::move(facts)), std::memory_order_acq_rel))
                    scan->replaced_facts.push_back(before);
                if (!told) {
                    std::lock_guard<std::mutex> lock(self->scans_mutex_);
                    ++scan->holds;
                    told = scan;
                }
                ++ready;
            }
        }
        if (caught_up || wxGetLocalTimeMillis() - told_at >= kDetailsEventMs)
            tell();
        self->Release(scan);
        wxMutexLocker lock(self->details_mutex_);
        self->details_busy_ = false;
    }
}
