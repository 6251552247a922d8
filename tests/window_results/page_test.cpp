// The found-files page: the scan's progress, pause, resume, stop and back,
// over the corpus images with the real engine and scan thread.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/regex.h>
#include <wx/settings.h>
#include <wx/checkbox.h>
#include <wx/uiaction.h>

#include "domain/recovery_controller.h"
#include "results_harness.h"
#include "support/corpus.h"
#include "support/fault_injection.h"
#include "support/temp_folder.h"
#include "support_gui/screen_capture.h"
#include "window/base/ux_static_text.h"
#include "window/base/ux_word_button.h"
#include "window/ux_recovery_file_dialog.h"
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
    static int Finds(const RecoveryTask& task)
    {
        uint64_t count = 0;
        for (ShownFolder* folder = task.chosen_source->FirstChild(); folder; folder = folder->Next())
            count += folder->FileCount();
        return int(count);
    }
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
    EXPECT_TRUE(page->GetGauge()->IsShown());
    EXPECT_EQ(PercentText(), "100%");
    EXPECT_FALSE(page->GetPauseButton()->IsEnabled());
    EXPECT_FALSE(page->GetStopButton()->IsEnabled());
    EXPECT_FALSE(page->GetFailureText()->IsShown());
    EXPECT_FALSE(page->GetTimeLeftText()->IsShown());
    EXPECT_TRUE(wxRegEx(wxString::Format("^Scan finished: %d files found in [0-9]+:[0-9][0-9]$", Finds(image.task)))
                    .Matches(page->GetFindsText()->GetLabel()))
        << page->GetFindsText()->GetLabel();
    // A clean end is no failure: not in red.
    EXPECT_EQ(page->GetFindsText()->GetForegroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    // The sentence and the full gauge are both on the screen, side by side.
    wxImage shot = Grab(page);
    EXPECT_GT(InkIn(shot, page->GetFindsText()->GetRect(), *wxWHITE), 0) << "the end sentence is not drawn";
    EXPECT_LE(page->GetGauge()->GetRect().GetRight(), page->GetFindsText()->GetPosition().x);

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
        bool ran_to_its_end;  // the scan searched all of it: a full gauge and the end sentence
        const char* says;      // a pattern
        wxColour colour;       // amber for what damaged some files, red for a scan that went wrong
    } cases[] = {
        {"bad ranges", {{"NORVANE_FAULT_EIO", "10M+64K,2895K+16K"}}, true,
         "^Scan finished: [0-9]+ files found in [0-9]+:[0-9][0-9]\\. 160 sectors \\(80\\.0 KB\\) could not be read\\.$",
         UxRecoveryFileDialog::DamagedColour()},
        // Pulled behind the samples a scan first reads to tell the card again.
        {"a pulled card", {{"NORVANE_FAULT_PULL_AT", "17700K"}}, false,
         "^The scan ended early: .*card\\.img can no longer be read \\(No such device\\)\\.$",
         UxRecoveryFileDialog::FailedColour()},
    };
    UxRecoveryFileWindow* page = fixture_.page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scoped_fault fault(card, c.faults);
        ImageTask image(card);
        fixture_.ScanToEnd(image.task);
        UxStaticText* said = c.ran_to_its_end ? page->GetFindsText() : page->GetFailureText();
        EXPECT_TRUE(said->IsShown());
        EXPECT_TRUE(wxRegEx(c.says).Matches(said->GetLabel())) << said->GetLabel();
        EXPECT_EQ(said->GetForegroundColour(), c.colour);
        EXPECT_EQ(page->GetFailureText()->IsShown(), !c.ran_to_its_end);
        EXPECT_EQ(page->GetGauge()->IsShown(), c.ran_to_its_end);
        EXPECT_EQ(page->GetPercentText()->IsShown(), c.ran_to_its_end);
        if (c.ran_to_its_end) {
            EXPECT_EQ(page->GetGauge()->GetValue(), 100);
        }
        EXPECT_FALSE(page->GetStopButton()->IsEnabled());
        EXPECT_GE(TypeFolderCount(image.task), 4) << "what was found before stays";
        fixture_.Press(page->GetBackButton());
    }
}

// A photo over sectors the drive cannot read (the fault library fails them
// for real): the list marks it damaged and says why, and "Hide damaged" hides it.
// Waits until the details worker has read every find and the page has
// heard of it.
void WaitForDetails()
{
    ASSERT_TRUE(PumpUntil([] { return !RecoveryController::Instance()->DetailsPending(); }, 60))
        << "the details worker did not catch up";
    Pump(200);
}

long RowNamed(wxListCtrl* list, const wxString& name)
{
    for (long row = 0; row < list->GetItemCount(); ++row)
        if (list->GetItemText(row, ResultsBrowser::kColumnName) == name)
            return row;
    return wxNOT_FOUND;
}

// The date each find was taken or made and its camera, as the corpus's
// camera photos, documents and videos carry them; "—" where a file carries
// no date. Sorting by camera puts the camera photos first.
TEST_F(PageTest, TheListShowsEachFindsDateTakenAndCamera)
{
    ImageTask image(corpus_image_path("raw.img"));
    fixture_.ScanToEnd(image.task);
    WaitForDetails();
    ResultsBrowser* browser = fixture_.browser;
    wxListCtrl* list = browser->GetList();
    const wxString none = wxString::FromUTF8("\u2014");
    const struct {
        const char* file;
        const char* folder;
        const char* date;
        const char* camera;
    } cases[] = {
        {"DCIM/DSC_0007.JPG", "jpg", "2020-01-22 10:48:53", "Nimbus N-20"},
        {"DCIM/DSC_0008.JPG", "jpg", "2020-02-22 01:17:43", "Nimbus N-20"},
        {"Pictures/pic_480x360.jpg", "jpg", "", ""},
        {"Documents/memo.doc", "doc", "2023-02-10 12:29:00", ""},
        {"Documents/notes.pdf", "pdf", "2024-03-01 12:00:00", ""},
        {"Video/clip_faststart_160x120.mov", "mov", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        browser->GetTree()->SelectItem(browser->FindFolderItem(c.folder));
        Pump(20);
        const corpus_file file = corpus_entry(c.file);
        const long row = RowNamed(list, wxString::Format("%llu.%s", (unsigned long long)(file.offset / 512), c.folder));
        ASSERT_NE(row, wxNOT_FOUND);
        EXPECT_EQ(list->GetItemText(row, ResultsBrowser::kColumnDate), *c.date ? wxString(c.date) : none);
        EXPECT_EQ(list->GetItemText(row, ResultsBrowser::kColumnCamera), c.camera);
    }

    browser->GetTree()->SelectItem(browser->FindFolderItem("jpg"));
    Pump(20);
    browser->ClickColumn(ResultsBrowser::kColumnCamera);
    ASSERT_GE(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(0, ResultsBrowser::kColumnCamera), "Nimbus N-20");
    EXPECT_EQ(list->GetItemText(1, ResultsBrowser::kColumnCamera), "Nimbus N-20");
    EXPECT_EQ(list->GetItemText(list->GetItemCount() - 1, ResultsBrowser::kColumnCamera), "");
    browser->ClickColumn(ResultsBrowser::kColumnDate);
    EXPECT_EQ(list->GetItemText(0, ResultsBrowser::kColumnDate), "2020-01-22 10:48:53");
    EXPECT_EQ(list->GetItemText(1, ResultsBrowser::kColumnDate), "2020-02-22 01:17:43");
}

// A camera photo with a hole of zeros where sectors were lost, on a source
// the scan reads whole: only decoding it tells that it is damaged. The list
// marks it with the decoder's reason, and "Hide damaged" hides it.
TEST_F(PageTest, APhotoThatDoesNotDecodeIsMarkedDamaged)
{
    TempFolder folder;
    std::vector<uint8_t> holed = corpus_bytes("DCIM/DSC_0007.JPG");
    const std::vector<uint8_t> whole = corpus_bytes("DCIM/DSC_0008.JPG");
    ASSERT_GT(holed.size(), 65536u + 4096u);
    std::fill(holed.begin() + 65536, holed.begin() + 65536 + 4096, 0);
    // Two photos a sector apart from the image's start: 0.jpg is holed, the other whole.
    std::vector<uint8_t> bytes = holed;
    bytes.resize((bytes.size() + 511) / 512 * 512, 0);
    const uint64_t second = bytes.size() / 512;
    bytes.insert(bytes.end(), whole.begin(), whole.end());
    bytes.resize((bytes.size() + 511) / 512 * 512 + 65536, 0);
    const std::string path = folder / "card.img";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    ImageTask image(path);
    fixture_.ScanToEnd(image.task);
    WaitForDetails();
    ResultsBrowser* browser = fixture_.browser;
    browser->GetTree()->SelectItem(browser->FindFolderItem("jpg"));
    Pump(20);
    wxListCtrl* list = browser->GetList();
    const long holed_row = RowNamed(list, "0.jpg");
    const long whole_row = RowNamed(list, wxString::Format("%llu.jpg", (unsigned long long)second));
    ASSERT_NE(holed_row, wxNOT_FOUND);
    ASSERT_NE(whole_row, wxNOT_FOUND);
    EXPECT_EQ(list->GetItemText(holed_row, ResultsBrowser::kColumnState), "damaged");
    EXPECT_TRUE(browser->RowDamage(holed_row).StartsWith("the picture's data ")) << browser->RowDamage(holed_row);
    EXPECT_EQ(list->GetItemText(whole_row, ResultsBrowser::kColumnState), "");
    EXPECT_EQ(browser->RowDamage(whole_row), "");

    browser->GetHideDamaged()->SetValue(true);
    browser->ApplyFilterControls();
    EXPECT_EQ(RowNamed(list, "0.jpg"), wxNOT_FOUND);
    EXPECT_NE(RowNamed(list, wxString::Format("%llu.jpg", (unsigned long long)second)), wxNOT_FOUND);
}

TEST_F(PageTest, AFindOverABadRangeIsMarkedDamagedWithItsReason)
{
    REQUIRE_FAULT_LIBRARY();
    const std::string raw = corpus_image_path("raw.img");
    // 16 KiB inside DSC_0008.JPG, which starts at sector 5278.
    scoped_fault fault(raw, {{"NORVANE_FAULT_EIO", "2895K+16K"}});
    ImageTask image(raw);
    fixture_.ScanToEnd(image.task);
    WaitForDetails();
    ResultsBrowser* browser = fixture_.browser;
    browser->GetTree()->SelectItem(browser->FindFolderItem("jpg"));
    Pump(50);
    wxListCtrl* list = browser->GetList();
    auto row_named = [&](const wxString& name) {
        for (long row = 0; row < list->GetItemCount(); ++row)
            if (list->GetItemText(row, ResultsBrowser::kColumnName) == name)
                return row;
        return long(wxNOT_FOUND);
    };
    long damaged = row_named("5278.jpg");
    ASSERT_NE(damaged, wxNOT_FOUND);
    EXPECT_EQ(list->GetItemText(damaged, ResultsBrowser::kColumnState), "damaged");
    // The zeros in its place also stop the picture's data: the decoder says where.
    EXPECT_TRUE(browser->RowDamage(damaged).StartsWith("16.0 KB could not be read (zeros in their place); the picture's data "))
        << browser->RowDamage(damaged);
    for (long row = 0; row < list->GetItemCount(); ++row) {
        if (row != damaged) {
            EXPECT_EQ(browser->RowDamage(row).Find("could not be read"), wxNOT_FOUND) << list->GetItemText(row, 1);
        }
    }

    // The pointer over the row shows the reason; the mark is drawn in its cell.
    wxWindow* rows = browser->GetListClickWindow();
    wxPoint over = RowPoint(browser, damaged, 200);
    wxUIActionSimulator mouse;
    mouse.MouseMove(rows->ClientToScreen(over));
    EXPECT_TRUE(PumpUntil([&] { return rows->GetToolTipText() == browser->RowDamage(damaged); }, 5))
        << rows->GetToolTipText();
    int state_x = 0;
    for (int column = 0; column < ResultsBrowser::kColumnState; ++column)
        state_x += list->GetColumnWidth(column);
    wxPoint cell = RowPoint(browser, damaged, state_x + 4);
    wxImage shot = Grab(rows);
    EXPECT_GT(InkIn(shot, wxRect(state_x + 1, cell.y - 6, 18, 12), *wxWHITE), 20) << "no mark drawn";

    int rows_before = list->GetItemCount();
    int damaged_rows = 0;
    for (long row = 0; row < rows_before; ++row)
        damaged_rows += !browser->RowDamage(row).empty();
    browser->GetHideDamaged()->SetValue(true);
    browser->ApplyFilterControls();
    EXPECT_EQ(row_named("5278.jpg"), wxNOT_FOUND);
    EXPECT_EQ(list->GetItemCount(), rows_before - damaged_rows);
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
    // "Paused" stands where the time left was, and stays while the clock ticks on.
    Pump(2 * UxRecoveryFileWindow::kStatusMilliseconds);
    EXPECT_TRUE(page->GetTimeLeftText()->IsShown());
    EXPECT_EQ(page->GetTimeLeftText()->GetLabel(), "Paused");
    fixture_.Press(page->GetPauseButton());
    EXPECT_EQ(page->GetPauseButton()->GetLabel(), "Pause");
    EXPECT_NE(page->GetTimeLeftText()->GetLabel(), "Paused");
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
    EXPECT_FALSE(page->GetTimeLeftText()->IsShown()) << page->GetTimeLeftText()->GetLabel();
    EXPECT_EQ(page->GetFindsText()->GetLabel(),
              UxRecoveryFileWindow::EndText(true, Finds(image.task), 0, wxString()));
    EXPECT_TRUE(page->GetFindsText()->GetLabel().StartsWith("Scan stopped: "));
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
    EXPECT_TRUE(page->GetFindsText()->GetLabel().StartsWith(
        wxString::Format("Scan finished: %d files found in ", int(2 * half))))
        << page->GetFindsText()->GetLabel();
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

TEST(PageTexts, EndOfAScan)
{
    const wxString unreadable = "160 sectors (80.0 KB) could not be read.";
    struct Case {
        bool stopped;
        uint64_t finds;
        double seconds;
        wxString unreadable;
        const char* text;
    } cases[] = {
        {false, 128, 3.2, "", "Scan finished: 128 files found in 0:03"},
        {false, 1, 59.6, "", "Scan finished: 1 file found in 1:00"},
        {false, 0, 3725, "", "Scan finished: 0 files found in 1:02:05"},
        {false, 40, 8, unreadable, "Scan finished: 40 files found in 0:08. 160 sectors (80.0 KB) could not be read."},
        {true, 7, 12, "", "Scan stopped: 7 files found so far"},
        {true, 1, 12, "", "Scan stopped: 1 file found so far"},
        {true, 3, 12, unreadable, "Scan stopped: 3 files found so far. 160 sectors (80.0 KB) could not be read."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UxRecoveryFileWindow::EndText(c.stopped, c.finds, c.seconds, c.unreadable), c.text);
}

}  // namespace
