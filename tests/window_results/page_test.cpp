// The found-files page: the scan's progress, pause, resume, stop and back,
// over the corpus images with the real engine and scan thread.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>

#include "domain/recovery_controller.h"
#include "results_harness.h"
#include "support/corpus.h"
#include "support/fault_injection.h"
#include "support/temp_folder.h"
#include "support_gui/screen_capture.h"
#include "window/base/ux_static_text.h"
#include "window/base/ux_word_button.h"
#include "window/ux_tree_ctrl.h"

namespace {

// Ends the test run when a call on the user-interface thread has not
// returned in time: a blocked handshake would otherwise hang it silently.
class Watchdog {
public:
    Watchdog(const char* what, int seconds) : thread_([this, what, seconds] {
        for (int waited = 0; waited < seconds * 10 && !done_; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done_) {
            std::fprintf(stderr, "blocked: %s\n", what);
            std::_Exit(3);
        }
    }) {}
    ~Watchdog()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The corpus's raw image at the start and at the end of a sparse image of
// `megabytes`: a scan long enough to pause on any machine, and cheap to make.
std::string LargeImage(const TempFolder& folder, int megabytes)
{
    std::string path = folder / "large.img";
    std::ifstream in(corpus_image_path("raw.img"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.seekp(std::streamoff(megabytes) * 1024 * 1024 - std::streamoff(bytes.size()));
    out << bytes;
    return path;
}

class PageTest : public testing::Test {
protected:
    void SetUp() override { REQUIRE_CORPUS(); }

    wxString PercentText() const { return fixture_.page->GetPercentText()->GetLabel(); }
    int TypeFolderCount(const RecoveryTask& task) const
    {
        int count = 0;
        for (ShownFolder* folder = task.chosen_source->FirstChild(); folder; folder = folder->Next())
            ++count;
        return count;
    }

    PageFixture fixture_;
};

TEST_F(PageTest, FinishedScanShowsEveryTypeFolderAndAFullGauge)
{
    ImageTask image(corpus_image_path("raw.img"));
    fixture_.ScanToEnd(image.task);
    UxRecoveryFileWindow* page = fixture_.page;

    EXPECT_TRUE(page->IsShown());
    EXPECT_EQ(page->GetGauge()->GetValue(), 100);
    EXPECT_EQ(PercentText(), "100%");
    EXPECT_FALSE(page->GetPauseButton()->IsEnabled());
    EXPECT_FALSE(page->GetStopButton()->IsEnabled());
    EXPECT_FALSE(page->GetFailureText()->IsShown());

    // One tickable tree item under the source per type folder the scan made.
    UxTreeCtrl* tree = fixture_.browser->GetTree();
    wxTreeItemId root = fixture_.browser->GetRootItem();
    ASSERT_TRUE(root.IsOk());
    EXPECT_EQ(tree->GetItemText(root), image.task.chosen_source->display_name);
    EXPECT_GE(TypeFolderCount(image.task), 4);
    EXPECT_EQ(int(tree->GetChildrenCount(root, false)), TypeFolderCount(image.task));
    for (ShownFolder* folder = image.task.chosen_source->FirstChild(); folder; folder = folder->Next()) {
        wxTreeItemId item = fixture_.browser->FindFolderItem(folder->display_name);
        ASSERT_TRUE(item.IsOk()) << folder->display_name;
        EXPECT_EQ(tree->FolderOf(item), folder);
        EXPECT_EQ(tree->GetItemState(item), 0);
    }
    // The list stays empty until a folder is chosen.
    EXPECT_EQ(fixture_.browser->GetList()->GetItemCount(), 0);
}

TEST_F(PageTest, UnreadableSourceSaysWhyInsteadOfEndingAtFullGauge)
{
    TempFolder folder;
    ImageTask image(folder / "gone.img");  // the bridge lists it, but it cannot be opened
    ASSERT_NE(image.task.scan_source, nullptr);
    fixture_.ScanToEnd(image.task);
    UxRecoveryFileWindow* page = fixture_.page;

    EXPECT_TRUE(page->GetFailureText()->IsShown());
    EXPECT_EQ(page->GetFailureText()->GetLabel(), SourceReadFailure(image.task.scan_source));
    EXPECT_NE(page->GetFailureText()->GetLabel().Find("gone.img"), wxNOT_FOUND);
    EXPECT_FALSE(page->GetGauge()->IsShown());
    EXPECT_FALSE(page->GetPercentText()->IsShown());
    EXPECT_FALSE(page->GetPauseButton()->IsEnabled());
    EXPECT_FALSE(page->GetStopButton()->IsEnabled());

    // Back and a readable source: the page looks as before.
    fixture_.Press(page->GetBackButton());
    ImageTask readable(corpus_image_path("raw.img"));
    fixture_.ScanToEnd(readable.task);
    EXPECT_FALSE(page->GetFailureText()->IsShown());
    EXPECT_TRUE(page->GetGauge()->IsShown());
    EXPECT_EQ(PercentText(), "100%");
}

// Reads of the source fail for real (the fault library in this process):
// the end of the scan says what could not be read, or that the source went
// away, where a full gauge would say that all of it was searched.
TEST_F(PageTest, TheEndOfAScanOverAFailingSourceSaysWhatWasNotRead)
{
    REQUIRE_FAULT_LIBRARY();
    TempFolder folder;
    const std::string card = write_raw_image_twice(folder / "card.img", 12 * 1024 * 1024);
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> faults;
        wxString says;
    } cases[] = {
        {"bad ranges", {{"NORVANE_FAULT_EIO", "10M+64K,2895K+16K"}},
         "Scan finished; 160 sectors (80.0 KB) could not be read."},
        {"a pulled card", {{"NORVANE_FAULT_PULL_AT", "14M"}},
         "The scan ended early: " + wxString::FromUTF8(card) + " can no longer be read (No such device)."},
    };
    UxRecoveryFileWindow* page = fixture_.page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scoped_fault fault(card, c.faults);
        ImageTask image(card);
        fixture_.ScanToEnd(image.task);
        EXPECT_TRUE(page->GetFailureText()->IsShown());
        EXPECT_EQ(page->GetFailureText()->GetLabel(), c.says);
        EXPECT_FALSE(page->GetGauge()->IsShown());
        EXPECT_FALSE(page->GetPercentText()->IsShown());
        EXPECT_FALSE(page->GetStopButton()->IsEnabled());
        EXPECT_GE(TypeFolderCount(image.task), 4) << "what was found before stays";
        fixture_.Press(page->GetBackButton());
    }
}

TEST_F(PageTest, PauseResumeAndStopWhilePaused)
{
    TempFolder folder;
    ImageTask image(LargeImage(folder, 1024));
    UxRecoveryFileWindow* page = fixture_.page;
    RecoveryController* dr = RecoveryController::Instance();
    fixture_.source.Choose(&image.task);
    EXPECT_TRUE(page->GetPauseButton()->IsEnabled());

    // Pause waits until the scan thread has parked, so the state is settled.
    fixture_.Press(page->GetPauseButton());
    EXPECT_EQ(dr->ScanState(), scan_state_paused);
    EXPECT_EQ(page->GetPauseButton()->GetLabel(), "Resume");
    fixture_.Press(page->GetPauseButton());
    EXPECT_EQ(page->GetPauseButton()->GetLabel(), "Pause");
    fixture_.Press(page->GetPauseButton());
    ASSERT_EQ(dr->ScanState(), scan_state_paused);
    Pump(100);
    int paused_at = page->GetGauge()->GetValue();
    EXPECT_LT(paused_at, 100);

    // Stop wakes the parked scan, which ends without going on.
    fixture_.Press(page->GetStopButton());
    EXPECT_FALSE(page->GetPauseButton()->IsEnabled());
    EXPECT_FALSE(page->GetStopButton()->IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return fixture_.ScanEnded(); }));
    EXPECT_EQ(page->GetGauge()->GetValue(), paused_at);  // a stopped scan keeps its last percentage
    EXPECT_EQ(PercentText(), wxString::Format("%d%%", paused_at));
    EXPECT_FALSE(page->GetFailureText()->IsShown());
}

TEST_F(PageTest, BackDropsTheLateEventsOfTheLeftScanAndANewScanStartsAfresh)
{
    TempFolder folder;
    ImageTask image(LargeImage(folder, 512));
    UxRecoveryFileWindow* page = fixture_.page;
    fixture_.source.Choose(&image.task);
    // Let the scan find its first folders, then park it, leaving its events queued.
    ASSERT_TRUE(PumpUntil([&] { return image.task.chosen_source->FirstChild() != nullptr; }));
    fixture_.Press(page->GetPauseButton());
    ASSERT_EQ(page->GetPauseButton()->GetLabel(), "Resume");

    fixture_.Press(page->GetBackButton());
    EXPECT_EQ(fixture_.source.backs, 1);
    EXPECT_FALSE(page->IsShown());
    EXPECT_EQ(image.task.chosen_source->FirstChild(), nullptr);  // the results are freed
    EXPECT_TRUE(image.task.chosen_source->folders_by_name.empty());
    // What the scan queued before it stopped arrives now and must change nothing.
    Pump(300);
    EXPECT_EQ(page->GetGauge()->GetValue(), 1);
    EXPECT_EQ(PercentText(), "1%");
    EXPECT_EQ(page->GetPauseButton()->GetLabel(), "Pause");
    EXPECT_EQ(fixture_.browser->GetTree()->GetCount(), 0u);

    fixture_.source.Choose(&image.task);
    EXPECT_TRUE(page->IsShown());
    EXPECT_EQ(page->GetPauseButton()->GetLabel(), "Pause");
    EXPECT_TRUE(page->GetPauseButton()->IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return fixture_.ScanEnded(); }, 120));
    EXPECT_EQ(PercentText(), "100%");
    EXPECT_GE(int(fixture_.browser->GetTree()->GetChildrenCount(fixture_.browser->GetRootItem(), false)), 4);
}

TEST_F(PageTest, PauseAndStopAfterTheScanThreadHasEndedDoNotBlock)
{
    ImageTask image(corpus_image_path("raw.img"));
    UxRecoveryFileWindow* page = fixture_.page;
    fixture_.source.Choose(&image.task);
    // Wait for the scan thread's last acknowledgement without handling its
    // end event: the page still believes the scan runs.
    auto running = [&] {
        wxMutexLocker lock(*image.task.mutex);
        return image.task.scan_running;
    };
    for (int waited = 0; running() && waited < 60000; waited += 5)
        wxMilliSleep(5);
    ASSERT_FALSE(running());
    ASSERT_EQ(RecoveryController::Instance()->ScanState(), scan_state_running);

    {
        Watchdog dog("Pause or Stop after the scan thread ended", 20);
        fixture_.Press(page->GetPauseButton());
        EXPECT_EQ(page->GetPauseButton()->GetLabel(), "Pause");
        fixture_.Press(page->GetStopButton());
    }
    ASSERT_TRUE(PumpUntil([&] { return fixture_.ScanEnded(); }));
    EXPECT_EQ(PercentText(), "100%");  // the scan had run to its end
}

TEST_F(PageTest, ScanSaysHowManyFilesItFoundHowLongItNeedsAndEachFolderCount)
{
    REQUIRE_FAULT_LIBRARY();
    TempFolder folder;
    std::string path = LargeImage(folder, 256);
    // A drive that takes three seconds over one read half-way: the scan has
    // found the first copy's files and can tell how long it needs.
    scoped_fault slow(path, {{"NORVANE_FAULT_BLOCK", "128M+4K:3"}});
    ImageTask image(path);
    UxRecoveryFileWindow* page = fixture_.page;
    fixture_.source.Choose(&image.task);
    auto finds = [&] {
        uint64_t sum = 0;
        for (ShownFolder* type = image.task.chosen_source->FirstChild(); type; type = type->Next())
            sum += type->FileCount();
        return sum;
    };
    ASSERT_TRUE(PumpUntil([&] { return page->GetTimeLeftText()->IsShown(); }, 30)) << "no time left shown";
    EXPECT_FALSE(fixture_.ScanEnded());
    EXPECT_TRUE(page->GetTimeLeftText()->GetLabel().StartsWith("Time left: ")) << page->GetTimeLeftText()->GetLabel();
    uint64_t half = finds();
    ASSERT_GT(half, 4u);
    EXPECT_TRUE(PumpUntil([&] { return page->GetFindsText()->GetLabel() == UxRecoveryFileWindow::FindsText(half); }, 2))
        << page->GetFindsText()->GetLabel();

    UxTreeCtrl* tree = fixture_.browser->GetTree();
    wxTreeItemId jpg = fixture_.browser->FindFolderItem("jpg");
    ASSERT_TRUE(jpg.IsOk());
    uint64_t jpgs = tree->FolderOf(jpg)->FileCount();
    EXPECT_GT(jpgs, 0u);
    EXPECT_EQ(tree->GetItemText(jpg), wxString::Format("jpg (%d)", int(jpgs)));

    // Read back: the finds are drawn in the page's red, and the count beside
    // the folder's name in the tree.
    wxImage shot = Grab(page);
    wxRect finds_rect = page->GetFindsText()->GetRect();
    EXPECT_GT(InkIn(shot, finds_rect, *wxWHITE), 0) << "the finds are not on the screen";
    wxRect item_rect;
    ASSERT_TRUE(tree->GetBoundingRect(jpg, item_rect, true));
    wxImage tree_shot = Grab(tree);
    int name_width = tree->GetTextExtent("jpg").x;
    wxRect count_rect(item_rect.x + name_width + 2, item_rect.y, item_rect.width - name_width - 2, item_rect.height);
    EXPECT_GT(InkIn(tree_shot, count_rect, tree->GetBackgroundColour()), 10) << "no count drawn after the name";

    // At the end: every find of both copies counted, no time left.
    ASSERT_TRUE(PumpUntil([&] { return fixture_.ScanEnded(); }, 60));
    EXPECT_EQ(finds(), 2 * half);
    EXPECT_EQ(page->GetFindsText()->GetLabel(), UxRecoveryFileWindow::FindsText(2 * half));
    EXPECT_FALSE(page->GetTimeLeftText()->IsShown());
    EXPECT_EQ(tree->GetItemText(jpg), wxString::Format("jpg (%d)", int(2 * jpgs)));
}

TEST(PageTexts, FindsAndTimeLeft)
{
    EXPECT_EQ(UxRecoveryFileWindow::FindsText(0), "0 files found");
    EXPECT_EQ(UxRecoveryFileWindow::FindsText(1), "1 file found");
    EXPECT_EQ(UxRecoveryFileWindow::FindsText(12345678901ull), "12345678901 files found");
    constexpr uint64_t mb = 1024 * 1024;
    struct Case {
        double seconds;
        uint64_t start, position, end;
        const char* text;
    } cases[] = {
        {10, 0, 50 * mb, 100 * mb, "Time left: 0:10"},       // half done in 10 s
        {60, 0, 25 * mb, 100 * mb, "Time left: 3:00"},
        {30, 0, 1 * mb, 100 * mb, "Time left: 49:30"},
        {3600, 0, 40 * mb, 100 * mb, "Time left: 1:30:00"},
        {3, 10 * mb, 60 * mb, 110 * mb, "Time left: 0:03"},  // a partition's area starts at its offset
        {20, 0, 120 * mb, 100 * mb, "Time left: 0:00"},      // the last chunk reads past the end
        {1.5, 0, 50 * mb, 100 * mb, ""},                      // too early
        {30, 0, mb / 2, 100 * mb, ""},                        // too little done
        {30, 0, 0, 0, ""},                                    // size not known yet
    };
    for (const Case& c : cases)
        EXPECT_EQ(UxRecoveryFileWindow::TimeLeftText(c.seconds, c.start, c.position, c.end), c.text)
            << c.seconds << " s, " << c.position << " of " << c.end;
}

}  // namespace
