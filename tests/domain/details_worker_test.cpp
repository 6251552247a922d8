// The details worker: while a real scan of the corpus runs through the
// controller, each find's date, camera and decode state arrive on its
// display copy, off the scan thread, announced by EVT_FIND_DETAILS; a page
// that leaves the finds meanwhile frees them safely.
#include <map>

#include <gtest/gtest.h>

#include "domain/domain_events.h"
#include "domain/recovery_controller.h"
#include "domain_harness.h"
#include "support/camera_card.h"
#include "support/corpus.h"
#include "support/temp_folder.h"

namespace {

class DetailsWorkerTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!corpus_available())
            GTEST_SKIP() << "corpus not found at " << corpus_dir();
        window_ = new EventWindow;
        task_.found_files_window = window_;
        task_.source_window = window_;
        task_.recovery_dialog = window_;
    }

    void TearDown() override
    {
        if (!window_)
            return;
        dr_->StopScan(&task_);
        window_->PumpUntil([this] { return !RecoveryController::ScanThreadsAlive(&task_); });
        dr_->SetScanState(scan_state_finished);
        dr_->ClearScanResults(&task_);
        dr_->FreeSources(&task_);
        window_->Destroy();
    }

    void ScanRawImage()
    {
        dr_->OpenImageFile(&task_, corpus_image_path("raw.img"));
        task_.chosen_source = task_.source_tree->LastChild()->FirstChild();
        task_.scan_source = task_.chosen_source->record;
        dr_->StartScan(&task_);
    }

    std::vector<ShownFile*> Files() const
    {
        std::vector<ShownFile*> files;
        for (ShownFolder* folder = task_.chosen_source->FirstChild(); folder; folder = folder->Next())
            for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
                files.push_back(file);
        return files;
    }

    bool ScanEnded() const
    {
        for (const EventRecord& record : window_->Of(EVT_SCAN_PROGRESS))
            if (record.value == -1 && !record.data && record.extra == task_.scan_generation)
                return true;
        return false;
    }

    bool AllDetailed() const
    {
        for (ShownFile* file : Files())
            if (!file->Facts())
                return false;
        return true;
    }

    RecoveryController* dr_ = RecoveryController::Instance();
    RecoveryTask task_;
    EventWindow* window_ = nullptr;
};

TEST_F(DetailsWorkerTest, EveryFindOfAScanGetsItsDetails)
{
    ScanRawImage();
    ASSERT_TRUE(window_->PumpUntil([this] { return ScanEnded(); }));
    dr_->SetScanState(scan_state_finished);
    ASSERT_TRUE(window_->PumpUntil([this] { return AllDetailed(); })) << "the details worker did not catch up";
    window_->Pump();

    // The events name this scan and add up to its finds.
    long announced = 0;
    for (const EventRecord& record : window_->Of(EVT_FIND_DETAILS)) {
        EXPECT_EQ(record.extra, task_.scan_generation);
        EXPECT_GT(record.value, 0);
        announced += record.value;
    }
    const std::vector<ShownFile*> files = Files();
    EXPECT_EQ(announced, static_cast<long>(files.size()));

    std::map<uint64_t, const find_facts*> by_offset;
    for (ShownFile* file : files)
        by_offset[file->record->offset] = file->Facts();
    const struct {
        const char* name;
        const char* camera;
        bool dated;
    } cases[] = {
        {"DCIM/DSC_0007.JPG", "Nimbus N-20", true},
        {"DCIM/DSC_0008.JPG", "Nimbus N-20", true},
        {"Documents/memo.doc", "", true},
        {"Pictures/pic_480x360.jpg", "", false},
    };
    for (const auto& c : cases) {
        const find_facts* facts = by_offset[corpus_entry(c.name).offset];
        ASSERT_NE(facts, nullptr) << c.name;
        EXPECT_EQ(facts->details.camera, c.camera) << c.name;
        EXPECT_EQ(facts->details.date.has_value(), c.dated) << c.name;
    }
    // Every photo of the corpus decodes whole; nothing else is checked.
    for (const corpus_file& file : corpus_manifest("raw.img")) {
        const find_facts* facts = by_offset[file.offset];
        if (!facts)
            continue;  // a file the rules do not find
        const bool photo = file.format == "jpg" || file.format == "png" || file.format == "gif" || file.format == "bmp";
        EXPECT_EQ(facts->decode.state, photo ? decode_state::intact : decode_state::unchecked) << file.name;
    }
}

// A camera card with photos cut in pieces: the scan joins them before its
// end event, and the worker reads them again through their pieces, so that
// their state goes from cut short to whole; with rebuilding off they stay
// as found.
TEST_F(DetailsWorkerTest, PhotosRebuiltAtTheScansEndAreReadAgainWhole)
{
    TempFolder folder;
    const std::string card = folder / "card.img";
    const std::string not_made = make_camera_card(card, folder / "truth.tsv");
    if (!not_made.empty())
        GTEST_SKIP() << not_made;
    std::map<uint64_t, size_t> pieces_at;  // first piece's offset -> pieces of a photo cut in pieces
    for (const card_photo& photo : read_card_truth(folder / "truth.tsv"))
        if (photo.piece_count() > 1)
            pieces_at[first_piece(photo).offset] = photo.piece_count();
    ASSERT_GE(pieces_at.size(), 3u);

    dr_->OpenImageFile(&task_, card);
    task_.chosen_source = task_.source_tree->LastChild()->FirstChild();
    task_.scan_source = task_.chosen_source->record;
    for (bool rebuild : {true, false}) {
        SCOPED_TRACE(rebuild ? "rebuilding" : "not rebuilding");
        task_.rebuild_pieces = rebuild;
        dr_->StartScan(&task_);
        ASSERT_TRUE(window_->PumpUntil([this] { return ScanEnded(); }));
        dr_->SetScanState(scan_state_finished);
        EXPECT_EQ(task_.rebuilt_photos.load(), rebuild ? pieces_at.size() : 0u);
        EXPECT_EQ(task_.cut_photos.load(), rebuild ? pieces_at.size() : 0u);
        ASSERT_TRUE(window_->PumpUntil([this] { return AllDetailed() && !dr_->DetailsPending(); }));

        size_t seen = 0;
        for (ShownFile* file : Files()) {
            auto cut = pieces_at.find(file->record->offset);
            if (cut == pieces_at.end())
                continue;
            ++seen;
            SCOPED_TRACE(file->Name().utf8_string());
            EXPECT_EQ(file->record->cut, !rebuild);
            ASSERT_EQ(file->record->pieces != nullptr, rebuild);
            if (rebuild) {
                EXPECT_EQ(file->record->pieces->size(), cut->second);
            }
            EXPECT_EQ(file->Facts()->decode.state, rebuild ? decode_state::intact : decode_state::damaged);
        }
        EXPECT_EQ(seen, pieces_at.size());
        dr_->ClearScanResults(&task_);
        ASSERT_TRUE(window_->PumpUntil([this] { return !RecoveryController::ScanThreadsAlive(&task_); }));
    }
}

// Leaving the finds while the worker has them queued: it must pass over
// them, never touch the freed display copies, and let the scan's records go.
TEST_F(DetailsWorkerTest, LeavingTheFindsMidwayFreesEverything)
{
    for (int round = 0; round < 5; ++round) {
        ScanRawImage();
        // Leave as soon as the first finds are shown.
        window_->PumpUntil([this] { return task_.chosen_source->FirstChild() != nullptr || ScanEnded(); });
        dr_->ClearScanResults(&task_);
        window_->PumpUntil([this] { return !RecoveryController::ScanThreadsAlive(&task_); });
        dr_->SetScanState(scan_state_finished);
        dr_->FreeSources(&task_);
    }
    EXPECT_TRUE(window_->PumpUntil([this] { return dr_->LiveScans() == 0; }, 30))
        << dr_->LiveScans() << " scans are still held";
}

} // namespace
