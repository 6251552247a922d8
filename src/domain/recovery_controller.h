// The recovery controller: the user-interface side copy of the sources and
// finds, the scan and recovery worker threads with their pause, resume and
// stop handshake, and the preview worker.
//
// Threads: the user-interface thread calls everything except the worker
// bodies (ScanEntry, RecoverEntry, OnScanProgress, the source listing, the
// preview loop). Workers report only by queued events (domain_events.h). The
// user-interface thread never waits long on a worker: a drive may take
// minutes to answer a read, and the window must not freeze meanwhile. So a
// scan owns what it reads and writes (ScanJob), and a scan that was left
// ends on its own later without touching what the pages have freed.
//
// The ShownFolder/ShownFile lists are appended to by the scan thread while the
// user-interface thread reads them, without a lock: an element is complete
// before it is linked in, links are published with release stores and read
// with acquire loads (the atomics below), and nothing is changed afterwards
// except the tick values.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <wx/event.h>
#include <wx/hashmap.h>
#include <wx/image.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "bridge/bridge.h"
#include "inspect/inspect_find.h"

class wxWindow;
struct ShownFolder;

// The display side of one found file. It holds no texts of its own: a scan
// may find a million files, so names and sizes are read from the bridge's
// record, and the date is the one its type folder took when the scan made it.
struct ShownFile {
    ShownFolder* parent = nullptr;  // its type folder
    ShownFile* prev = nullptr;
    std::atomic<ShownFile*> next{nullptr};
    found_file* record = nullptr;  // the bridge's record: what is shown, and what is copied
    std::atomic<int32_t> ticked{0};
    // Where the details worker puts what it read of this find; none for a
    // file of no scan. The slot belongs to the scan, as the record does.
    std::atomic<const find_facts*>* facts_slot = nullptr;

    ShownFile* Next() const { return next.load(std::memory_order_acquire); }
    // The find's details and decode state (inspect/inspect_find.h): its
    // date taken or made, its camera, and for a photo whether it decodes
    // whole (decode.state, decode.reason, decode.damaged_from). Read off the
    // scan thread by the details worker, a find at a time as the scan
    // reports them; null until the worker has read this one, then fixed.
    // EVT_FIND_DETAILS tells the found-files window that more are ready.
    // Any thread.
    const find_facts* Facts() const
    {
        return facts_slot ? facts_slot->load(std::memory_order_acquire) : nullptr;
    }

    wxString Name() const;  // the output file name, "%llu.%s"
    uint64_t Size() const;
    wxString SecondText() const;
    wxString ThirdText() const;
    // The bridge's date texts, or the date of the scan that found the file (YYYY-MM-DD).
    wxString FirstDate() const;
    wxString SecondDate() const;
};

// The display copy of a source (root, drive, partition, image file) or of a
// type folder that a scan made under a source.
struct ShownFolder {
    ShownFolder* parent = nullptr;
    ShownFolder* prev = nullptr;
    std::atomic<ShownFolder*> next{nullptr};
    std::atomic<ShownFolder*> first_child{nullptr};
    std::atomic<ShownFolder*> last_child{nullptr};
    std::atomic<ShownFile*> first_file{nullptr};
    std::atomic<ShownFile*> last_file{nullptr};
    wxString display_name;  // name, plus " [detail]" when the record has a detail text
    wxString path;          // the record's mount point, or the image path on an image's inner node
    wxString device_path;
    device_node* record = nullptr;
    uint64_t size = 0;
    uint64_t free_space = 0;
    wxString first_date;  // the bridge's date texts, or the day the folder was copied (a type folder: the scan's)
    wxString second_date;
    // On a scanned source: its type folders by type name. Scan thread only
    // while a scan runs.
    std::unordered_map<wxString, ShownFolder*, wxStringHash, wxStringEqual> folders_by_name;
    std::atomic<int32_t> ticked{0};
    std::atomic<uint8_t> user_set_tick{0};  // the user ticked or unticked it in the tree
    // How many files hang below it, kept by AppendFile so that the tree can
    // show a type folder's count while the scan fills it.
    std::atomic<uint64_t> file_count{0};
    int32_t removable = 0;

    ShownFolder* Next() const { return next.load(std::memory_order_acquire); }
    ShownFolder* FirstChild() const { return first_child.load(std::memory_order_acquire); }
    ShownFolder* LastChild() const { return last_child.load(std::memory_order_acquire); }
    ShownFile* FirstFile() const { return first_file.load(std::memory_order_acquire); }
    ShownFile* LastFile() const { return last_file.load(std::memory_order_acquire); }
    uint64_t FileCount() const { return file_count.load(std::memory_order_relaxed); }

    // Appends, publishing the element only once it is linked in.
    void AppendChild(ShownFolder* child);
    void AppendFile(ShownFile* file);
};

struct ScanJob;  // one scan: its own stand-in for the source, its finds and its stop flag (recovery_controller.cpp)

// What the wizard pages and the worker threads share for one source. The
// source page owns it.
struct RecoveryTask {
    RecoveryTask();
    // Waits for scan threads this task started that still run (a scan that
    // was left while it sat in a long read ends on its own later).
    ~RecoveryTask();
    RecoveryTask(const RecoveryTask&) = delete;
    RecoveryTask& operator=(const RecoveryTask&) = delete;

    wxWindow* results_browser = nullptr;
    wxWindow* recovery_dialog = nullptr;     // gets EVT_RECOVERY_FINISHED
    wxWindow* source_window = nullptr;       // gets EVT_SOURCES_READY, EVT_IMAGE_SOURCE_ADDED
    wxWindow* found_files_window = nullptr;  // gets EVT_SCAN_PROGRESS
    wxMutex* mutex;             // guards the handshake fields below
    wxCondition* resume;        // wakes a parked scan (resume or stop)
    wxCondition* acknowledge;   // the scan parked, left parking, or ended
    int32_t category_mask = 0;  // category_photo | category_media | category_document; 0 = all
    ShownFolder* source_tree = nullptr;
    wxString output_folder;
    // The recovery names the copies "15282.jpg" after their sectors rather
    // than by the date they were taken ("2019-12-20 17.08.32.jpg").
    bool sector_names = false;
    device_node* scan_source = nullptr;  // the drive, partition or image to scan
    ShownFolder* chosen_source = nullptr;   // its ShownFolder; the type folders hang below it
    // Where the running scan is, in bytes of the source's handle, for the
    // page's estimate of the time left; the scan thread writes them.
    std::atomic<uint64_t> scan_start{0};
    std::atomic<uint64_t> scan_position{0};
    std::atomic<uint64_t> scan_end{0};
    // Every scan keeps its session in GetSessionFolder(), written as it goes
    // and at its end: a scan stopped in any way can go on from it. Set
    // before StartScan to the file of an unfinished scan of the same source
    // to go on from there; the scan goes on only when the source is
    // unchanged (else it starts from the beginning and says so) and keeps
    // that same file. StartScan empties it.
    std::string resume_session;
    // With resume_session: the saved scan's finds are shown without
    // scanning ("Open results"). A source that is not there or changed is
    // said at the end, and its finds are shown without being readable.
    bool show_saved_only = false;
    // The finds shown came from a saved scan whose source is absent or
    // changed: none of them can be previewed or recovered. Under `mutex`;
    // set by the scan thread before its end event.
    bool read_only = false;
    // The current scan's session file, set by StartScan.
    std::string session_file;
    // A scan ends by joining the photos a camera wrote in pieces around
    // other files (rebuild/rebuild_finds.h): the finds rebuilt show their
    // pieces (found_file::pieces) and are previewed and copied whole. Read
    // by StartScan.
    bool rebuild_pieces = true;
    // While that runs, after the search: the cut finds (photos, then films)
    // tried so far and how many there are; the scan thread writes them, 0
    // of 0 otherwise.
    std::atomic<uint64_t> rebuild_tried{0};
    std::atomic<uint64_t> rebuild_total{0};
    // The photos found cut short, and of them the ones joined whole; set
    // before the end event.
    std::atomic<uint64_t> cut_photos{0};
    std::atomic<uint64_t> rebuilt_photos{0};

    // The last recovery's damaged files: written with unreadable parts
    // (zeros in their place), or finds cut short where another file starts;
    // and the first few of them as "folder/name, ...". Set by
    // the recovery thread before it queues EVT_RECOVERY_FINISHED.
    long damaged_files = 0;
    wxString damaged_names;
    // The last recovery ended because the output folder's drive is full; the
    // files not yet copied were not tried. Set like the two above.
    bool output_full = false;

    // Listing the sources (user-interface thread only).
    long sources_generation = 0;       // number of the listing whose EVT_SOURCES_READY counts
    bool looking_for_sources = false;  // a listing runs; its drives are not in the tree yet

    // Handshake state, under `mutex`.
    long scan_generation = 0;   // number of the current scan; carried by its events
    bool scan_running = false;  // from StartScan until the current scan's thread ends or is left
    bool scan_parked = false;   // the scan thread waits in a pause
    int scan_threads = 0;       // scan threads started for this task that have not ended, current or left
    ScanJob* scan_job = nullptr;       // the current scan
    std::vector<ScanJob*> scans;       // the scans whose finds the chosen source shows (held, see ScanJob)

    // The recovery's progress, under `mutex`: files done, files to copy, and
    // the one being copied ("jpg/1234.jpg").
    long recovery_done = 0;
    long recovery_total = 0;
    wxString recovery_current;
};

// One queued preview. It carries what it needs of the file, and holds the
// scan that found it, so that the page may free its display copies at once.
struct PreviewRequest {
    wxWindow* window = nullptr;
    found_file* record = nullptr;
    uint64_t size = 0;
    ScanJob* scan = nullptr;  // held while the request lives; none for finds of no scan
    uint64_t generation = 0;  // CancelPreviews cuts the requests made before it
    int thumbnail_edge = 0;   // a thumbnail: the picture shrunk to fit a square this large
};

// A decoded picture for the preview pane. The EVT_PREVIEW_READY handler owns it.
struct PreviewImage {
    unsigned char* rgb = nullptr;  // width * height * 3 bytes, rows from the top, from malloc
    int width = 0;
    int height = 0;
    const found_file* record = nullptr;  // a thumbnail's find; its pixels are null when it could not be decoded

    PreviewImage() = default;
    PreviewImage(const PreviewImage&) = delete;
    PreviewImage& operator=(const PreviewImage&) = delete;
    ~PreviewImage();
    // Hands the pixels to a wxImage without copying them.
    wxImage TakeImage();
};

// Scan states (RecoveryController::ScanState).
enum : int32_t {
    scan_state_running = 1,
    scan_state_paused = 2,
    scan_state_stopping = 3,
    scan_state_finished = 4,
};

class RecoveryController {
public:
    // The one controller; the first call creates it with the bridge and starts
    // the preview worker. Never destroyed.
    static RecoveryController* Instance();
    virtual ~RecoveryController();

    // Starts listing the drives and partitions on a worker thread (probing a
    // disk may take long) and returns at once. The task gets a new source
    // tree right away, empty but for the image files imported meanwhile;
    // EVT_SOURCES_READY brings the drives to the task's source window, which
    // puts them in with TakeSources. Without a disk list there are no drives,
    // but image files can still be added.
    void EnumerateSources(RecoveryTask* task);
    // On EVT_SOURCES_READY: puts the listed drives in the task's source tree,
    // in front of the image files imported while they were looked for.
    // False (the listing freed) when the page no longer waits for that
    // listing. An event without a listing is the tree as it stands: true.
    bool TakeSources(RecoveryTask* task, const wxCommandEvent& event);
    // Adds a disk-image file to the task's source tree and queues
    // EVT_IMAGE_SOURCE_ADDED with its new ShownFolder. Returns 0.
    int OpenImageFile(RecoveryTask* task, const wxString& path);
    // Leaves any scan of the task, drops a listing still under way, and
    // frees the task's source tree with the bridge's records.
    void FreeSources(RecoveryTask* task);

    // Starts a scan of the task's scan source on a new worker thread; the
    // finds go below the task's chosen source. An earlier scan of the task
    // that still runs is stopped and its events stop being current.
    void StartScan(RecoveryTask* task);
    // The scan thread's body (StartScan passes the scan): runs the engine,
    // then acknowledges for the last time and queues the final
    // EVT_SCAN_PROGRESS -1 (with the reason when the source could not be read).
    static void ScanEntry(void* scan);
    // On the scan thread, after the search and before the end event (so
    // the page never sees a find change after the scan has ended): joins
    // the cut photos and films from their pieces, and has the details
    // worker read the ones rebuilt again, whole. Pauses with the scan; a
    // stop ends it.
    static void RebuildCutPhotos(ScanJob* scan);
    // Parks the scan thread while the scan is paused. False once it is stopped.
    static bool GoOnUnlessStopped(ScanJob* scan);
    // The engine's callback on the scan thread: pause, stop, new type
    // folders and percentages. Returns 0, or -2 to stop.
    static int32_t OnScanProgress(uint32_t end_low, uint32_t end_high, uint32_t position_low,
                                  uint32_t position_high, found_file* found, void* scan);

    // The handshake, from the user-interface thread. None of them waits
    // long: the scan thread may sit in a read of a failing drive for
    // minutes. Each waits a moment for the scan thread to react, which in
    // the ordinary case it does, and otherwise leaves the request for it to
    // meet at its next step. PauseScan: true when the pause is asked of a
    // running scan. ResumeScan: true when a paused scan is let go on.
    bool PauseScan(RecoveryTask* task);
    bool ResumeScan(RecoveryTask* task);
    void StopScan(RecoveryTask* task);
    // The found-files page sets scan_state_finished on the end event.
    int32_t ScanState() const { return scan_state_.load(); }
    void SetScanState(int32_t state) { scan_state_.store(state); }
    // True while scan threads of the task have not ended, also left ones.
    static bool ScanThreadsAlive(RecoveryTask* task);
    // Scans whose records are not freed yet, over every task (for tests).
    size_t LiveScans();
    // True while the details worker has finds queued or in hand (for tests:
    // it reads the sources too).
    bool DetailsPending();

    // True when a scan event belongs to the task's current scan. Events of a
    // scan the page has left (ClearScanResults) or of an earlier scan are not.
    static bool IsCurrentScanEvent(const RecoveryTask* task, const wxCommandEvent& event);
    // Leaves the task's scan (it stops; its late events are not current),
    // frees the type folders and files below the chosen source, empties its
    // name map and lets go of the scans' records, which are freed once no
    // scan thread or preview uses them any more. Returns at once.
    void ClearScanResults(RecoveryTask* task);

    // The recovery thread's body: copies every ticked file of every ticked
    // type folder of the chosen source into output folder/type folder/name,
    // then queues EVT_RECOVERY_FINISHED (see domain_events.h) and clears the
    // cancel flag.
    static void RecoverEntry(void* task);
    // Starts RecoverEntry on a new worker thread.
    void StartRecovery(RecoveryTask* task);

    // The recovery dialog's stop: the copy in progress ends at its next check.
    void RequestCancel() { cancel_flag_.store(3); }
    int32_t CancelFlag() const { return cancel_flag_.load(); }

    // Queues a preview of `file`: its bytes are read into memory and decoded
    // there, never written anywhere (the scanned drive may be the system
    // disk, whose free space holds the files being rescued). EVT_PREVIEW_READY
    // goes to `window`. Returns 0.
    int RequestPreview(ShownFile* file, wxWindow* window);
    // Drops queued previews and cuts a copy in progress at its next check,
    // without waiting for it: the request holds what it reads.
    void CancelPreviews();
    // Queues a thumbnail of `file`, decoded like a preview and shrunk on the
    // worker to fit `edge` pixels: EVT_PREVIEW_READY with int 1 goes to
    // `window`, always with a PreviewImage naming the find (no pixels when
    // it could not be decoded). Previews asked for later are served first.
    void RequestThumbnail(ShownFile* file, wxWindow* window, int edge);
    // Drops the queued thumbnails for `window` (a page it no longer shows).
    void CancelThumbnails(wxWindow* window);

    // A new ShownFolder tree copied from a bridge record and everything below it.
    static ShownFolder* CopyFolder(device_node* record);
    // Frees a ShownFolder with its files and sub-folders.
    static void FreeFolder(ShownFolder* folder);

private:
    RecoveryController();
    static void ListSources(void* listing);
    static bool RunEngine(ScanJob* scan);
    static void PreviewLoop(void* controller);
    // One find for the details worker; it holds the scan that found it.
    struct DetailsRequest {
        ScanJob* scan = nullptr;
        found_file* record = nullptr;
        std::atomic<const find_facts*>* slot = nullptr;
    };
    static void DetailsLoop(void* controller);
    void QueueDetails(std::vector<DetailsRequest>& requests);
    void ServePreview(PreviewRequest* request);
    ScanJob* HoldScanOf(const device_node* source);
    void Release(ScanJob* scan);
    std::vector<ScanJob*> LeaveScan(RecoveryTask* task);
    void ReleaseScans(RecoveryTask* task);
    friend struct RecoveryTask;  // lets go of its scans when it goes

    std::atomic<int32_t> scan_state_{0};
    std::atomic<int32_t> cancel_flag_{0};

    std::mutex scans_mutex_;   // guards the map and every scan's hold count
    std::unordered_map<const device_node*, ScanJob*> scans_by_node_;

    wxMutex preview_mutex_;
    wxCondition preview_work_{preview_mutex_};
    std::deque<PreviewRequest*> preview_queue_;
    std::atomic<uint64_t> preview_generation_{0};  // raised by CancelPreviews
    std::atomic<uint64_t> serving_generation_{0};  // of the request the worker serves

    // The details worker's queue: finds in the order the scans reported them.
    wxMutex details_mutex_;
    wxCondition details_work_{details_mutex_};
    std::deque<DetailsRequest> details_queue_;
    bool details_busy_ = false;  // a request is in hand
};

// The text shown when a source cannot be read, from its open error.
wxString SourceReadFailure(const device_node* source);
// What the end of a scan says about the sectors of `source` it could not
// read ("128 sectors (64.0 KB) could not be read."), or an empty text when it
// read them all.
wxString UnreadableNote(const device_node* source);
