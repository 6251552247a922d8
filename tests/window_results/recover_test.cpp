// The recovery command: the output folder question (never the scanned
// drive), the progress dialog, and what ends up on disk.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include "domain/domain_events.h"
#include "results_harness.h"
#include "support/corpus.h"
#include "support/fault_injection.h"
#include "support/sha256.h"
#include "support/system_tools.h"
#include "support/temp_folder.h"
#include "window/base/ux_static_text.h"
#include "window/base/ux_word_button.h"
#include "window/ux_recovery_file_dialog.h"
#include "window/ux_tree_ctrl.h"

namespace fs = std::filesystem;

namespace {

size_t FilesBelowCount(const std::string& folder)
{
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file();
    return count;
}

struct DialogEnd {
    wxString message;
    bool stop_shown = true;
    bool close_shown = false;
    bool started = false;
    bool open_shown = false;
};

class RecoverTest : public testing::Test {
protected:
    void SetUp() override
    {
        answers_.on_recovery_dialog = [this](wxDialog* dialog) {
            auto* recovery = static_cast<UxRecoveryFileDialog*>(dialog);
            ++dialogs_;
            PumpUntil([&] { return recovery->GetCloseButton()->IsShown(); }, 60);
            end_.message = recovery->GetMessage()->GetLabel();
            end_.stop_shown = recovery->GetStopButton()->IsShown();
            end_.close_shown = recovery->GetCloseButton()->IsShown();
            end_.started = recovery->HasStarted();
            end_.open_shown = recovery->GetOpenFolderButton()->IsShown();
            fixture_.Press(recovery->GetCloseButton());
        };
    }

    void Recover() { fixture_.Press(fixture_.page->GetRecoverButton()); }
    void Tick(const wxString& folder)
    {
        wxTreeItemId item = fixture_.browser->FindFolderItem(folder);
        ASSERT_TRUE(item.IsOk()) << folder;
        wxTreeEvent click(wxEVT_TREE_STATE_IMAGE_CLICK, fixture_.browser->GetTree(), item);
        fixture_.browser->GetTree()->GetEventHandler()->ProcessEvent(click);
    }

    PageFixture fixture_;
    DialogAnswers answers_;
    DialogEnd end_;
    int dialogs_ = 0;
};

TEST_F(RecoverTest, TickedPicturesAreRecoveredWhole)
{
    REQUIRE_CORPUS();
    ImageTask image(corpus_image_path("raw.img"));
    fixture_.ScanToEnd(image.task);
    for (const char* folder : {"jpg", "png", "gif", "bmp"})
        Tick(folder);
    TempFolder output;
    answers_.folders = {wxString::FromUTF8(output.path())};
    Recover();

    EXPECT_EQ(dialogs_, 1);
    EXPECT_TRUE(end_.started);
    EXPECT_FALSE(end_.stop_shown);
    EXPECT_TRUE(end_.close_shown);

    std::map<std::string, std::string> expected;  // folder/name -> sha256
    for (const corpus_file& file : corpus_manifest("raw.img")) {
        if (std::set<std::string>{"jpg", "png", "gif", "bmp"}.count(file.format))
            expected[file.format + "/" + std::to_string(file.offset / 512) + "." + file.format] = file.sha256;
    }
    std::map<std::string, std::string> recovered;
    for (const auto& entry : fs::recursive_directory_iterator(output.path())) {
        if (entry.is_regular_file())
            recovered[fs::relative(entry.path(), output.path()).string()] = sha256_file_hex(entry.path().string());
    }
    EXPECT_EQ(recovered, expected);
    // The label wraps to the dialog's width: compare its words.
    wxString shown = end_.message;
    shown.Replace("\n", " ");
    EXPECT_EQ(shown, wxString::Format("%d files were recovered into %s.", int(expected.size()), output.path()));
    EXPECT_TRUE(end_.open_shown);
}

TEST_F(RecoverTest, RecoveryDuringAScanLeavesTheScanRunning)
{
    REQUIRE_CORPUS();
    // The corpus image at the start of a sparse image: found at once, then a long scan.
    TempFolder folder;
    std::string large = folder / "large.img";
    fs::copy_file(corpus_image_path("raw.img"), large);
    fs::permissions(large, fs::perms::owner_write, fs::perm_options::add);
    fs::resize_file(large, 1024ull * 1024 * 1024);
    ImageTask image(large);
    fixture_.source.Choose(&image.task);
    ASSERT_TRUE(PumpUntil([&] { return fixture_.browser->FindFolderItem("gif").IsOk(); }));
    Tick("gif");
    TempFolder output;
    answers_.folders = {wxString::FromUTF8(output.path())};
    Recover();

    EXPECT_EQ(end_.message, "2 files were recovered into " + output.path() + ".");
    EXPECT_EQ(FilesBelowCount(output.path()), 2u);
    ASSERT_TRUE(PumpUntil([&] { return fixture_.ScanEnded(); }, 120));
    EXPECT_EQ(fixture_.page->GetPercentText()->GetLabel(), "100%");
}

TEST_F(RecoverTest, FilesThatCouldNotBeWrittenAreCountedWithTheReason)
{
    REQUIRE_CORPUS();
    ImageTask image(corpus_image_path("raw.img"));
    fixture_.ScanToEnd(image.task);
    Tick("gif");
    TempFolder output;
    // A file where the output folder should be: no type folder can be made in it.
    answers_.folders = {wxString::FromUTF8(output.write("not-a-folder", "x"))};
    Recover();

    ASSERT_EQ(dialogs_, 1);
    EXPECT_TRUE(end_.message.StartsWith("2 of 2 files could not be written.\n")) << end_.message;
    EXPECT_FALSE(end_.open_shown) << "nothing there to look at";
    EXPECT_GT(end_.message.AfterFirst('\n').length(), 3u) << "the first failure's reason";
}

TEST_F(RecoverTest, CancellingTheFolderQuestionRecoversNothing)
{
    REQUIRE_CORPUS();
    ImageTask image(corpus_image_path("raw.img"));
    fixture_.ScanToEnd(image.task);
    Tick("jpg");
    Recover();  // no answer: the question is cancelled
    EXPECT_EQ(answers_.folder_questions, 1);
    EXPECT_EQ(dialogs_, 0);
}

// The scanned drive is a loop device with a file system; an image file on
// that file system is a source of its own.
TEST_F(RecoverTest, OutputFolderOnTheScannedDriveIsRefusedAndAskedAgain)
{
    REQUIRE_LOOP_DEVICES();
    REQUIRE_CORPUS();
    temp_folder folder;
    const std::string disk = folder / "disk.img";
    ASSERT_EQ(run_shell("truncate -s 32M " + shell_quote(disk) + " && mkfs.ext4 -q -F " + shell_quote(disk)).status, 0);
    loop_device loop(disk, false);
    ASSERT_TRUE(loop.ok()) << loop.error();
    mounted_folder mounted(loop.path(), folder / "mnt");
    ASSERT_TRUE(mounted.ok()) << mounted.error();
    fs::create_directories(folder / "mnt/out");
    fs::copy_file(corpus_image_path("raw.img"), folder / "mnt/raw.img");

    // The drive, as the source page lists it.
    RecoveryTask task;
    wxFrame* source_window = new wxFrame(nullptr, wxID_ANY, "sources");
    task.source_window = source_window;
    bool listed = false;
    source_window->Bind(wxEventTypeTag<wxCommandEvent>(EVT_SOURCES_READY),
                        [&](wxCommandEvent& event) { listed = RecoveryController::Instance()->TakeSources(&task, event); });
    RecoveryController::Instance()->EnumerateSources(&task);
    ASSERT_TRUE(PumpUntil([&] { return listed; }));
    ShownFolder* partition = nullptr;
    for (ShownFolder* drive = task.source_tree->FirstChild(); drive; drive = drive->Next())
        if (drive->device_path == wxString::FromUTF8(loop.path()))
            partition = drive->FirstChild();
    ASSERT_NE(partition, nullptr) << "the loop device is not listed";
    task.chosen_source = partition;
    task.scan_source = partition->record;
    fixture_.ScanToEnd(task);

    TempFolder elsewhere;
    answers_.folders = {wxString::FromUTF8(folder / "mnt/out"), wxString::FromUTF8(folder / "mnt"),
                        wxString::FromUTF8(elsewhere.path())};
    Recover();
    EXPECT_EQ(answers_.folder_questions, 3);
    ASSERT_EQ(answers_.messages.size(), 2u);
    EXPECT_NE(answers_.messages[0].Find("disk that is being recovered"), wxNOT_FOUND) << answers_.messages[0];
    EXPECT_EQ(dialogs_, 1);  // the third answer, on another disk, is taken
    EXPECT_EQ(end_.message, "Nothing selected.");
    fixture_.Press(fixture_.page->GetBackButton());
    RecoveryController::Instance()->FreeSources(&task);
    source_window->Destroy();

    // Writing beside an image file leaves the image's bytes alone: accepted.
    ImageTask image(folder / "mnt/raw.img");
    fixture_.ScanToEnd(image.task);
    answers_.folders = {wxString::FromUTF8(folder / "mnt/out")};
    answers_.messages.clear();
    Recover();
    EXPECT_TRUE(answers_.messages.empty());
    EXPECT_EQ(dialogs_, 2);
    fixture_.Press(fixture_.page->GetBackButton());
}

TEST_F(RecoverTest, DamagedFilesAreCountedApartAndNamed)
{
    REQUIRE_CORPUS();
    REQUIRE_FAULT_LIBRARY();
    // The damaged copy must hold the readable bytes and zeros in the place
    // of the others: 16 KiB inside DSC_0008.JPG (sector 5278).
    std::vector<uint8_t> expected = corpus_bytes("DCIM/DSC_0008.JPG");
    std::fill(expected.begin() + 262144, expected.begin() + 262144 + 16384, 0);
    const std::string raw = corpus_image_path("raw.img");
    scoped_fault fault(raw, {{"NORVANE_FAULT_EIO", "2895K+16K"}});
    ImageTask image(raw);
    fixture_.ScanToEnd(image.task);
    Tick("jpg");
    TempFolder output;
    answers_.folders = {wxString::FromUTF8(output.path())};
    Recover();

    ASSERT_EQ(dialogs_, 1);
    // The dialog wraps its message: compare the words.
    wxString words = end_.message;
    words.Replace("\n", " ");
    ShownFolder* jpg = fixture_.browser->GetTree()->FolderOf(fixture_.browser->FindFolderItem("jpg"));
    EXPECT_EQ(words, wxString::Format("%d files were recovered into %s. 1 file is damaged: parts of it could not be "
                                      "read and are zeros, or another file starts inside it and its end was not "
                                      "found. jpg/5278.jpg",
                                      int(jpg->FileCount()), output.path()));
    std::ifstream copy(output / "jpg/5278.jpg", std::ios::binary);
    EXPECT_TRUE(std::vector<uint8_t>(std::istreambuf_iterator<char>(copy), {}) == expected);
}

TEST(RecoveryDialog, ClosingMessageSaysWhatWentWhereAndWhatCouldNotBeWritten)
{
    struct Case {
        int result;
        const char* text;
        long written;
        long damaged;
        const char* damaged_names;
        const char* message;
    } cases[] = {
        {0, "", 5, 0, "", "5 files were recovered into /media/out."},
        {0, "", 1, 0, "", "1 file was recovered into /media/out."},
        {0, "", 0, 0, "", "0 files were recovered into /media/out."},  // stopped during the first file
        {-1, "Nothing selected.", 0, 0, "", "Nothing selected."},
        {2, "No space left on device", 3, 0, "",
         "3 files were recovered into /media/out.\n2 of 5 files could not be written.\nNo space left on device"},
        {1, "", 0, 0, "", "1 of 1 file could not be written."},
        // Damaged files were written: they are counted apart from the failed ones.
        {0, "", 5, 2, "jpg/10.jpg, png/20.png",
         "5 files were recovered into /media/out.\n2 files are damaged: parts of them could not be read and are "
         "zeros, or another file starts inside them and their ends were not found.\njpg/10.jpg, png/20.png"},
        {1, "Input/output error", 3, 1, "rif/7.rif",
         "3 files were recovered into /media/out.\n1 file is damaged: parts of it could not be read and are zeros, "
         "or another file starts inside it and its end was not found.\nrif/7.rif\n1 of 4 files could not be "
         "written.\nInput/output error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UxRecoveryFileDialog::FinishMessage(c.result, c.text, c.written, "/media/out", c.damaged,
                                                      c.damaged_names),
                  c.message);
    // A full output drive ended the recovery: the files not recovered are
    // counted, tried or not, and the reason is the drive, not each file.
    const struct {
        int result;
        long written;
        const char* message;
    } full[] = {
        {3, 1, "1 file was recovered into /media/out.\nThe drive of the output folder is full, so 3 files were not "
               "recovered."},
        {1, 0, "0 files were recovered into /media/out.\nThe drive of the output folder is full, so 1 file was not "
               "recovered."},
    };
    for (const auto& c : full)
        EXPECT_EQ(UxRecoveryFileDialog::FinishMessage(c.result, "cannot write /media/out/jpg/9.jpg: No space left on "
                                                                "device",
                                                      c.written, "/media/out", 0, "", true),
                  c.message);
    EXPECT_EQ(UxRecoveryFileDialog::ProgressText(12, 40), "12 of 40 files recovered");
    EXPECT_EQ(UxRecoveryFileDialog::ProgressText(0, 1), "0 of 1 file recovered");
}

TEST_F(RecoverTest, DialogCountsTheFilesAsItCopiesAndOpensTheFolderItFilled)
{
    REQUIRE_CORPUS();
    REQUIRE_FAULT_LIBRARY();
    std::string raw = corpus_image_path("raw.img");
    ImageTask image(raw);
    fixture_.ScanToEnd(image.task);
    Tick("jpg");
    ShownFolder* jpg = fixture_.browser->GetTree()->FolderOf(fixture_.browser->FindFolderItem("jpg"));
    ASSERT_GE(jpg->FileCount(), 3u);
    ShownFile* third = jpg->FirstFile()->Next()->Next();
    // Reading the third picture takes two seconds: the dialog is seen at work.
    scoped_fault slow(raw, {{"NORVANE_FAULT_BLOCK", std::to_string(third->record->offset) + "+512:2"}});
    // The desktop's launcher, recording what it was asked to open.
    TempFolder bin;
    std::string opened = bin / "opened";
    std::string launcher = bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + opened + ".part && mv " +
                                                     opened + ".part " + opened + "\n");
    fs::permissions(launcher, fs::perms::owner_exec, fs::perm_options::add);
    ScopedEnv path("PATH", bin.path() + ":" + std::getenv("PATH"));

    TempFolder output;
    answers_.folders = {wxString::FromUTF8(output.path())};
    wxString progress, file, message;
    int progress_ink = 0;
    std::string launched;
    answers_.on_recovery_dialog = [&](wxDialog* dialog) {
        auto* recovery = static_cast<UxRecoveryFileDialog*>(dialog);
        long total = long(jpg->FileCount());
        PumpUntil([&] { return recovery->GetProgressText()->GetLabel() == UxRecoveryFileDialog::ProgressText(2, total); },
                  10);
        progress = recovery->GetProgressText()->GetLabel();
        file = recovery->GetFileText()->GetLabel();
        progress_ink = InkIn(Grab(recovery->GetProgressText()), wxRect(recovery->GetProgressText()->GetClientSize()),
                             recovery->GetBackgroundColour());
        PumpUntil([&] { return recovery->GetCloseButton()->IsShown(); }, 30);
        message = recovery->GetMessage()->GetLabel();

        EXPECT_TRUE(recovery->GetOpenFolderButton()->IsShown());
        fixture_.Press(recovery->GetOpenFolderButton());
        PumpUntil([&] { return fs::exists(opened); }, 10);
        std::ifstream in(opened);
        std::getline(in, launched);
        fixture_.Press(recovery->GetCloseButton());
    };
    Recover();

    EXPECT_EQ(progress, UxRecoveryFileDialog::ProgressText(2, long(jpg->FileCount())));
    EXPECT_EQ(file, "jpg/" + third->Name());
    EXPECT_GT(progress_ink, 10) << "the count is not on the screen";
    EXPECT_EQ(message, wxString::Format("%d files were recovered into %s.", int(jpg->FileCount()), output.path()));
    EXPECT_EQ(launched, output.path());
}

}  // namespace
