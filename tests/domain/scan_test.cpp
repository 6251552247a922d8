// Scans with the real engine over the corpus images, through the controller's
// worker thread, handshake and events.
#include <algorithm>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "domain_harness.h"
#include "bridge/scan_session.h"
#include "support/corpus.h"
#include "support/temp_folder.h"

namespace {

class ScanTest : public testing::Test {
protected:
    void SetUp() override
    {
        window_ = new EventWindow;
        task_.found_files_window = window_;
        task_.source_window = window_;
        // The details worker reads the finds of earlier scans too; a test
        // that counts reads or scans starts once it is done with them.
        WaitForDetails();
    }

    void WaitForDetails()
    {
        ASSERT_TRUE(window_->PumpUntil([this] { return !dr_->DetailsPending(); })) << "the details worker is stuck";
    }

    void TearDown() override
    {
        dr_->StopScan(&task_);
        // Also a scan that was left: it queues its last event to the window.
        window_->PumpUntil([this] { return !RecoveryController::ScanThreadsAlive(&task_); });
        dr_->SetScanState(scan_state_finished);
        dr_->CancelPreviews();
        dr_->ClearScanResults(&task_);
        if (source_)
            RecoveryController::FreeFolder(task_.chosen_source);
        dr_->FreeSources(&task_);
        window_->Destroy();
    }

    // Chooses an image file as the bridge adds it: its inner node is the source.
    void ChooseImage(const std::string& path)
    {
        dr_->OpenImageFile(&task_, path);
        ShownFolder* outer = task_.source_tree->LastChild();
        ASSERT_NE(outer, nullptr);
        task_.chosen_source = outer->FirstChild();
        task_.scan_source = task_.chosen_source->record;
    }

    // Chooses a partition built by the test.
    void ChoosePartition(ImageSource* source)
    {
        source_ = source;
        task_.chosen_source = RecoveryController::CopyFolder(source->partition);
        task_.scan_source = source->partition;
    }

    // Opens the gate once the scan state has become `state`: the request is
    // then made before the held scan can go on.
    std::thread OpenWhenState(ReadGate& gate, int32_t state)
    {
        return std::thread([this, &gate, state] {
            while (dr_->ScanState() != state)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gate.Open();
        });
    }

    bool Running()
    {
        wxMutexLocker lock(*task_.mutex);
        return task_.scan_running;
    }

    bool Parked()
    {
        wxMutexLocker lock(*task_.mutex);
        return task_.scan_parked;
    }

    // This scan's events, in arrival order.
    std::vector<EventRecord> ScanEvents() const
    {
        std::vector<EventRecord> events;
        for (const EventRecord& record : window_->Of(EVT_SCAN_PROGRESS))
            if (record.extra == task_.scan_generation)
                events.push_back(record);
        return events;
    }

    bool Ended() const
    {
        for (const EventRecord& record : ScanEvents())
            if (record.value == -1 && !record.data)
                return true;
        return false;
    }

    // Waits for the end event, as the found-files page does.
    void WaitForEnd()
    {
        ASSERT_TRUE(window_->PumpUntil([this] { return Ended(); })) << "the scan did not end";
        window_->Pump();  // anything queued after the end would show now
        dr_->SetScanState(scan_state_finished);
    }

    // The end event is last and alone; percentages rise strictly within 1..100;
    // every type folder is announced once, by its first file.
    void ExpectWellFormed(const std::vector<EventRecord>& events)
    {
        ASSERT_FALSE(events.empty());
        int ends = 0, last_percentage = 0;
        std::set<ShownFolder*> announced;
        for (size_t i = 0; i < events.size(); ++i) {
            const EventRecord& event = events[i];
            if (event.data) {
                auto* file = static_cast<ShownFile*>(event.data);
                EXPECT_TRUE(announced.insert(file->parent).second) << "folder announced twice";
                EXPECT_EQ(file->parent->parent, task_.chosen_source);
            } else if (event.value == -1) {
                ++ends;
                EXPECT_EQ(i, events.size() - 1) << "events after the end";
            } else {
                EXPECT_GT(event.value, last_percentage);
                EXPECT_LE(event.value, 100);
                last_percentage = event.value;
            }
        }
        EXPECT_EQ(ends, 1);
        std::set<ShownFolder*> folders;
        for (ShownFolder* folder = task_.chosen_source->FirstChild(); folder; folder = folder->Next())
            folders.insert(folder);
        EXPECT_EQ(announced, folders);
    }

    RecoveryController* dr_ = RecoveryController::Instance();
    RecoveryTask task_;
    EventWindow* window_ = nullptr;
    ImageSource* source_ = nullptr;
};

std::vector<int> Percentages(const std::vector<EventRecord>& events)
{
    std::vector<int> values;
    for (const EventRecord& event : events)
        if (!event.data && event.value >= 0)
            values.push_back(event.value);
    return values;
}

}  // namespace

// The event as the source page receives it.
wxCommandEvent SourcesReady(const EventRecord& record)
{
    wxCommandEvent event(EVT_SOURCES_READY);
    event.SetClientData(record.data);
    event.SetExtraLong(record.extra);
    return event;
}

TEST_F(ScanTest, SourcesAreListedOnAWorkerAndImagesImportedMeanwhileFollowTheDrives)
{
    REQUIRE_CORPUS();
    dr_->EnumerateSources(&task_);
    // At once: a tree without drives, to which an image can be added.
    ASSERT_NE(task_.source_tree, nullptr);
    EXPECT_EQ(task_.source_tree->FirstChild(), nullptr);
    EXPECT_TRUE(task_.looking_for_sources);
    ChooseImage(corpus_image_path("raw.img"));
    ShownFolder* image = task_.source_tree->LastChild();

    ASSERT_TRUE(window_->PumpUntil([this] { return !window_->Of(EVT_SOURCES_READY).empty(); }));
    ASSERT_TRUE(dr_->TakeSources(&task_, SourcesReady(window_->Of(EVT_SOURCES_READY)[0])));
    EXPECT_FALSE(task_.looking_for_sources);
    EXPECT_EQ(task_.source_tree->LastChild(), image) << "the image must come after the drives";

    // The display tree mirrors the bridge's, and every drive ends with its whole surface.
    std::function<void(ShownFolder*, device_node*)> same = [&](ShownFolder* folder, device_node* record) {
        EXPECT_EQ(folder->record, record);
        wxString expected = wxString::FromUTF8(record->name);
        if (!record->detail.empty())
            expected += " [" + wxString::FromUTF8(record->detail) + "]";
        EXPECT_EQ(folder->display_name, expected);
        EXPECT_EQ(folder->size, record->size);
        EXPECT_EQ(folder->first_date, wxDateTime::Today().FormatISODate());
        device_node* child_record = record->first_child;
        for (ShownFolder* child = folder->FirstChild(); child; child = child->Next()) {
            ASSERT_NE(child_record, nullptr);
            EXPECT_EQ(child->parent, folder);
            EXPECT_EQ(child_record->parent, record);
            same(child, child_record);
            child_record = child_record->next;
        }
        EXPECT_EQ(child_record, nullptr);
    };
    same(task_.source_tree, task_.source_tree->record);
    for (ShownFolder* drive = task_.source_tree->FirstChild(); drive != image; drive = drive->Next()) {
        device_node* whole = drive->record->last_child;
        ASSERT_NE(whole, nullptr) << drive->display_name;
        EXPECT_EQ(whole->whole_disk, 1);
        EXPECT_EQ(whole->start_offset, 0u);
        EXPECT_EQ(whole->size, drive->size);
    }

    // An image file becomes one more source, announced with its folder.
    ASSERT_TRUE(window_->PumpUntil([this] { return !window_->Of(EVT_IMAGE_SOURCE_ADDED).empty(); }));
    EXPECT_EQ(window_->Of(EVT_IMAGE_SOURCE_ADDED)[0].data, image);
    EXPECT_EQ(image->display_name, "raw.img");
    EXPECT_EQ(image->FirstChild()->path, wxString::FromUTF8(corpus_image_path("raw.img")));
}

TEST_F(ScanTest, AListingThePageNoLongerWaitsForIsDropped)
{
    dr_->EnumerateSources(&task_);
    dr_->EnumerateSources(&task_);  // "Back" and "Next" again before the first answered
    ASSERT_TRUE(window_->PumpUntil([this] { return window_->Of(EVT_SOURCES_READY).size() == 2; }));
    std::vector<EventRecord> listings = window_->Of(EVT_SOURCES_READY);
    std::sort(listings.begin(), listings.end(),
              [](const EventRecord& a, const EventRecord& b) { return a.extra < b.extra; });
    EXPECT_FALSE(dr_->TakeSources(&task_, SourcesReady(listings[0])));
    EXPECT_TRUE(task_.looking_for_sources);
    EXPECT_TRUE(dr_->TakeSources(&task_, SourcesReady(listings[1])));

    // Back while looking: the answer that comes later changes nothing.
    window_->records.clear();
    dr_->EnumerateSources(&task_);
    dr_->FreeSources(&task_);
    ASSERT_TRUE(window_->PumpUntil([this] { return !window_->Of(EVT_SOURCES_READY).empty(); }));
    EXPECT_FALSE(dr_->TakeSources(&task_, SourcesReady(window_->Of(EVT_SOURCES_READY)[0])));
    EXPECT_EQ(task_.source_tree, nullptr);
}

TEST(DisplayCopy, FilesShowTheirRecordsAndTheFoldersDate)
{
    device_node* type_folder = device_node_new(nullptr, "doc");
    type_folder->first_date = "2025-03-04";
    type_folder->second_date = "2025-03-05";
    auto* plain = new found_file;
    plain->name = "2048.doc";
    plain->length = 9000;
    append_found_file(type_folder, plain);
    auto* with_texts = new found_file;
    with_texts->name = "4096.doc";
    with_texts->texts = std::make_shared<const found_texts>(found_texts{"second", "third", "2024-01-02", ""});
    append_found_file(type_folder, with_texts);

    ShownFolder* folder = RecoveryController::CopyFolder(type_folder);
    struct Expected {
        wxString name;
        uint64_t size;
        wxString second_text, first_date, second_date;
    } rows[] = {
        {"2048.doc", 9000, "", "2025-03-04", "2025-03-05"},
        {"4096.doc", 0, "second", "2024-01-02", "2025-03-05"},  // a missing date text falls back too
    };
    ShownFile* file = folder->FirstFile();
    for (const Expected& row : rows) {
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Name(), row.name);
        EXPECT_EQ(file->Size(), row.size);
        EXPECT_EQ(file->SecondText(), row.second_text);
        EXPECT_EQ(file->FirstDate(), row.first_date);
        EXPECT_EQ(file->SecondDate(), row.second_date);
        file = file->Next();
    }
    EXPECT_EQ(file, nullptr);
    RecoveryController::FreeFolder(folder);
    free_children(type_folder);
    delete type_folder;
}

TEST_F(ScanTest, FullScanAnnouncesFoldersAndRisingProgressThenEndsOnce)
{
    REQUIRE_CORPUS();
    ChooseImage(corpus_image_path("fat32.img"));  // 33 MiB: nine chunks
    task_.category_mask = category_photo;
    dr_->StartScan(&task_);
    WaitForEnd();

    std::vector<EventRecord> events = ScanEvents();
    ExpectWellFormed(events);
    EXPECT_EQ(events.back().text, "");
    EXPECT_GE(Percentages(events).size(), 5u);

    // The display tree mirrors the bridge's type folders and finds.
    size_t folders = 0;
    for (ShownFolder* folder = task_.chosen_source->FirstChild(); folder; folder = folder->Next(), ++folders) {
        EXPECT_TRUE(std::set<wxString>({"jpg", "png", "gif", "bmp", "heic", "webp", "tif", "raf"})
                        .count(folder->display_name))
            << folder->display_name;
        EXPECT_EQ(task_.chosen_source->folders_by_name.at(folder->display_name), folder);
        found_file* found = folder->record->first_file;
        for (ShownFile* file = folder->FirstFile(); file; file = file->Next(), found = found->next) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(file->record, found);
            EXPECT_EQ(file->Name(), wxString::FromUTF8(found->name));
            EXPECT_EQ(file->Size(), found->length);
            EXPECT_EQ(file->FirstDate(), wxDateTime::Today().FormatISODate());  // the scan's date
        }
        EXPECT_EQ(found, nullptr);
    }
    EXPECT_GE(folders, 1u) << "the photo scan found nothing in fat32.img";
}

TEST_F(ScanTest, PartitionProgressCountsFromItsStart)
{
    REQUIRE_CORPUS();
    // A partition from 16 MiB to the end of the image: its first chunk ends at
    // 20 MiB, which is 21% of the partition but 60% of the drive.
    const uint64_t start = 16 << 20;
    ImageSource source(corpus_image_path("fat32.img"), start);
    ChoosePartition(&source);
    task_.category_mask = category_photo;
    dr_->StartScan(&task_);
    WaitForEnd();

    std::vector<int> values = Percentages(ScanEvents());
    ASSERT_FALSE(values.empty());
    int first_chunk = int(double(4 << 20) / double(source.partition->size) * 100);
    EXPECT_LE(values.front(), first_chunk);
    ExpectWellFormed(ScanEvents());
}

TEST_F(ScanTest, PauseHoldsTheEngineAndResumeLetsItFinish)
{
    REQUIRE_CORPUS();
    ChooseImage(corpus_image_path("fat32.img"));
    task_.category_mask = category_photo;
    // Held at the search's first read, after the samples that tell the
    // source again (read first, on a thread of their own).
    ReadGate gate(task_.scan_source->scan_handle, 0, fingerprint_places(task_.scan_source->size).size());
    dr_->StartScan(&task_);
    ASSERT_TRUE(gate.WaitUntilHeld());  // the scan is inside its first read

    // Open the gate only once the pause is asked for, so the scan cannot end first.
    std::thread opener = OpenWhenState(gate, scan_state_paused);
    EXPECT_TRUE(dr_->PauseScan(&task_));
    opener.join();
    ASSERT_TRUE(window_->PumpUntil([this] { return Parked(); }));

    // The reads under way when the pause came (the first one, and those
    // reading ahead of the search) may still end; after them, none.
    window_->Pump();
    uint64_t reads = gate.Reads();
    for (int settle = 0; settle < 50; ++settle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (gate.Reads() == reads)
            break;
        reads = gate.Reads();
    }
    window_->Pump();
    size_t events = ScanEvents().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    window_->Pump();
    EXPECT_EQ(gate.Reads(), reads) << "the engine read on while paused";
    EXPECT_EQ(ScanEvents().size(), events);
    EXPECT_FALSE(dr_->PauseScan(&task_)) << "a second pause";

    EXPECT_TRUE(dr_->ResumeScan(&task_));
    EXPECT_EQ(dr_->ScanState(), scan_state_running);
    WaitForEnd();
    EXPECT_GT(gate.Reads(), reads);
    ExpectWellFormed(ScanEvents());
}

TEST_F(ScanTest, StopWhilePausedEndsTheScanWithNothingAfterIt)
{
    REQUIRE_CORPUS();
    ChooseImage(corpus_image_path("fat32.img"));
    task_.category_mask = category_photo;
    // Hold the scan when it reaches 16 MiB, with some progress sent before.
    ReadGate gate(task_.scan_source->scan_handle, 16 << 20);
    dr_->StartScan(&task_);
    ASSERT_TRUE(gate.WaitUntilHeld());
    // The chunks read before the held one are searched meanwhile, each
    // sending its progress.
    ASSERT_TRUE(window_->PumpUntil([this] { return Percentages(ScanEvents()).size() >= 2; }));
    std::thread opener = OpenWhenState(gate, scan_state_paused);
    ASSERT_TRUE(dr_->PauseScan(&task_));
    opener.join();
    ASSERT_TRUE(window_->PumpUntil([this] { return Parked(); }));
    window_->Pump();
    size_t before_stop = ScanEvents().size();
    EXPECT_GE(Percentages(ScanEvents()).size(), 2u);

    EXPECT_TRUE(FinishesWithin([&] { dr_->StopScan(&task_); })) << "stop while paused hung";
    EXPECT_TRUE(window_->PumpUntil([this] { return !Running(); }, 10)) << "the parked scan did not end";
    EXPECT_EQ(dr_->ScanState(), scan_state_stopping);
    WaitForEnd();
    std::vector<EventRecord> events = ScanEvents();
    ASSERT_EQ(events.size(), before_stop + 1) << "only the end may follow a stop";
    ExpectWellFormed(events);
}

// A failing drive may take minutes to answer one read: the window's
// requests must not wait for it.
TEST_F(ScanTest, HandshakeReturnsAtOnceWhileTheEngineSitsInARead)
{
    REQUIRE_CORPUS();
    ChooseImage(corpus_image_path("fat32.img"));
    task_.category_mask = category_photo;
    ReadGate gate(task_.scan_source->scan_handle, 8 << 20);
    dr_->StartScan(&task_);
    ASSERT_TRUE(gate.WaitUntilHeld());

    const struct {
        const char* name;
        std::function<void()> request;
    } requests[] = {
        {"pause", [&] { EXPECT_TRUE(dr_->PauseScan(&task_)); }},
        {"resume", [&] { EXPECT_TRUE(dr_->ResumeScan(&task_)); }},
        {"stop", [&] { dr_->StopScan(&task_); }},
    };
    for (const auto& r : requests) {
        auto started = std::chrono::steady_clock::now();
        r.request();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << r.name;
    }
    EXPECT_TRUE(Running()) << "the engine cannot have returned from its read";
    EXPECT_EQ(dr_->ScanState(), scan_state_stopping);

    // Once the read returns, the scan meets the stop and ends with nothing after it.
    gate.Open();
    WaitForEnd();
    EXPECT_FALSE(Running());
    ExpectWellFormed(ScanEvents());
    for (int value : Percentages(ScanEvents()))
        EXPECT_LT(value, 50) << "progress reported after the stop";
}

// "Back" while the engine sits in a read: the page frees the results at
// once; the scan keeps its own records until it ends, writes nothing into
// what was freed nor into a newer scan, and its late events are not current.
TEST_F(ScanTest, LeavingAScanThatSitsInAReadFreesTheResultsAndTheScanEndsAlone)
{
    REQUIRE_CORPUS();
    ChooseImage(corpus_image_path("fat32.img"));
    ShownFolder* left_source = task_.chosen_source;
    task_.category_mask = 0;
    ReadGate gate(task_.scan_source->scan_handle, 12 << 20);
    size_t live_before = dr_->LiveScans();
    dr_->StartScan(&task_);
    ASSERT_TRUE(gate.WaitUntilHeld());
    ASSERT_TRUE(window_->PumpUntil([&] { return left_source->FirstChild() != nullptr; }));
    long left_generation = task_.scan_generation;

    auto started = std::chrono::steady_clock::now();
    dr_->StopScan(&task_);
    dr_->CancelPreviews();
    dr_->ClearScanResults(&task_);
    dr_->FreeSources(&task_);  // and "Back" on the source page
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_TRUE(RecoveryController::ScanThreadsAlive(&task_));
    EXPECT_EQ(dr_->LiveScans(), live_before + 1) << "the held scan's records must outlive the page's copies";

    // A new scan of another image runs at once: each scan has its engine
    // state to itself, so it ends while the held one still sits in its read.
    ChooseImage(corpus_image_path("raw.img"));
    task_.category_mask = category_photo;
    dr_->StartScan(&task_);
    WaitForEnd();
    EXPECT_TRUE(RecoveryController::ScanThreadsAlive(&task_)) << "the held scan cannot have left its read";

    gate.Open();
    ASSERT_TRUE(window_->PumpUntil([this] { return !RecoveryController::ScanThreadsAlive(&task_); }));
    window_->Pump();
    ExpectWellFormed(ScanEvents());  // only the new scan's folders, each announced once
    EXPECT_GE(task_.chosen_source->folders_by_name.size(), 1u);
    // The details worker lets go of the left scan once its read returns.
    EXPECT_TRUE(window_->PumpUntil([&] { return dr_->LiveScans() == live_before + 1; }, 10))
        << "only the new scan's records are left, not " << dr_->LiveScans() - live_before;
    for (const EventRecord& record : window_->Of(EVT_SCAN_PROGRESS)) {
        if (record.extra != left_generation)
            continue;
        wxCommandEvent event(EVT_SCAN_PROGRESS);
        event.SetExtraLong(record.extra);
        EXPECT_FALSE(RecoveryController::IsCurrentScanEvent(&task_, event));
    }
}

// A preview of a find holds the scan's records: "Back" does not wait for it,
// and the records go once the preview is done.
TEST_F(ScanTest, APreviewInFlightHoldsTheScanItsFileCameFrom)
{
    REQUIRE_CORPUS();
    ChooseImage(corpus_image_path("raw.img"));
    task_.category_mask = category_photo;
    size_t live_before = dr_->LiveScans();
    dr_->StartScan(&task_);
    WaitForEnd();
    ShownFolder* jpg = task_.chosen_source->folders_by_name.at("jpg");
    ShownFile* file = jpg->FirstFile();
    ASSERT_NE(file, nullptr);
    WaitForDetails();  // its reads would meet the gate first

    ReadGate gate(task_.scan_source->copy_handle);
    gate.Close();
    dr_->RequestPreview(file, window_);
    ASSERT_TRUE(gate.WaitUntilHeld());
    auto started = std::chrono::steady_clock::now();
    dr_->CancelPreviews();
    dr_->ClearScanResults(&task_);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(task_.chosen_source->FirstChild(), nullptr);
    EXPECT_EQ(dr_->LiveScans(), live_before + 1);

    gate.Open();
    ASSERT_TRUE(window_->PumpUntil([this] { return !window_->Of(EVT_PREVIEW_READY).empty(); }));
    EXPECT_EQ(window_->Of(EVT_PREVIEW_READY)[0].data, nullptr) << "the cut copy must not decode";
    EXPECT_TRUE(window_->PumpUntil([&] { return dr_->LiveScans() == live_before; }, 10));
}

TEST_F(ScanTest, HandshakeAfterTheScanThreadEndedDoesNotBlock)
{
    REQUIRE_CORPUS();
    ChooseImage(corpus_image_path("raw.img"));
    task_.category_mask = category_photo;
    dr_->StartScan(&task_);
    // The scan thread has acknowledged for the last time, but the page has
    // not handled the end event yet: the state still says running.
    ASSERT_TRUE(window_->PumpUntil([this] { return !Running(); }));
    ASSERT_EQ(dr_->ScanState(), scan_state_running);

    bool paused = true, resumed = true;
    EXPECT_TRUE(FinishesWithin([&] { paused = dr_->PauseScan(&task_); })) << "pause hung";
    EXPECT_FALSE(paused);
    EXPECT_TRUE(FinishesWithin([&] { resumed = dr_->ResumeScan(&task_); })) << "resume hung";
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(FinishesWithin([&] { dr_->StopScan(&task_); })) << "stop hung";
    WaitForEnd();
    ExpectWellFormed(ScanEvents());
}

TEST_F(ScanTest, UnreadableSourcesEndWithTheirReason)
{
    TempFolder folder;
    std::string empty_image = folder.write("empty.img", "");
    struct Case {
        const char* name;
        bool image;
        std::string path;
        int error;
        wxString reason;
    } cases[] = {
        {"missing image", true, folder / "gone.img", ENOENT,
         wxString::Format("Cannot read %s: No such file or directory", wxString::FromUTF8(folder / "gone.img"))},
        {"drive without rights", false, "/dev/sdz", EACCES, "Reading drives needs administrator rights."},
        // Refused to root as well: rights would not help.
        {"drive refused", false, "/dev/sdz", EPERM,
         "Cannot read /dev/sdz: the system does not allow reading it, not even with administrator rights (Operation "
         "not permitted)."},
        {"empty image", true, empty_image, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.image) {
            ChooseImage(c.path);
        } else {
            // A drive the bridge listed but could not open.
            task_.source_tree = RecoveryController::CopyFolder(device_node_new(nullptr, "root"));
            device_node* drive = device_node_new(task_.source_tree->record, "Disk");
            drive->device_path = c.path;
            drive->open_error = c.error;
            drive->size = 1 << 30;
            task_.source_tree->AppendChild(RecoveryController::CopyFolder(drive));
            task_.chosen_source = task_.source_tree->LastChild();
            task_.scan_source = drive;
        }
        EXPECT_EQ(task_.scan_source->open_error, c.error);
        dr_->StartScan(&task_);
        WaitForEnd();
        std::vector<EventRecord> events = ScanEvents();
        ASSERT_EQ(events.size(), 1u);  // no percentage for an empty area
        EXPECT_EQ(events[0].value, -1);
        EXPECT_EQ(events[0].text, c.reason);
        dr_->FreeSources(&task_);
    }
}

TEST_F(ScanTest, EventsOfALeftScanAreRecognisable)
{
    REQUIRE_CORPUS();
    ChooseImage(corpus_image_path("raw.img"));
    task_.category_mask = category_photo;
    dr_->StartScan(&task_);
    WaitForEnd();
    EventRecord old_end = ScanEvents().back();

    wxCommandEvent event(EVT_SCAN_PROGRESS);
    event.SetExtraLong(old_end.extra);
    EXPECT_TRUE(RecoveryController::IsCurrentScanEvent(&task_, event));
    dr_->CancelPreviews();
    dr_->ClearScanResults(&task_);  // the page went back
    EXPECT_FALSE(RecoveryController::IsCurrentScanEvent(&task_, event));
    EXPECT_EQ(task_.chosen_source->FirstChild(), nullptr);
    EXPECT_TRUE(task_.chosen_source->folders_by_name.empty());
    EXPECT_EQ(task_.scan_source->first_child, nullptr);

    // A new scan of the same source starts with fresh folders; the old events stay stale.
    dr_->StartScan(&task_);
    WaitForEnd();
    EXPECT_FALSE(RecoveryController::IsCurrentScanEvent(&task_, event));
    event.SetExtraLong(ScanEvents().back().extra);
    EXPECT_TRUE(RecoveryController::IsCurrentScanEvent(&task_, event));
    ExpectWellFormed(ScanEvents());
}
