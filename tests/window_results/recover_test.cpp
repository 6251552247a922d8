// The recovery command: the output folder question (never the scanned
// drive), the progress dialog, and what ends up on disk.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

#include "common/product_info.h"
#include "domain/domain_events.h"
#include "domain/domain_option.h"
#include "inspect/find_details.h"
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
    wxString damaged;
    wxString failed;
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
            end_.damaged = recovery->GetDamagedText()->IsShown() ? recovery->GetDamagedText()->GetLabel() : "";
            end_.failed = recovery->GetFailedText()->IsShown() ? recovery->GetFailedText()->GetLabel() : "";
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

// The copies are named by their dates taken and carry them as their times,
// or keep their sector names when the page's box says so; the box's choice
// is kept for the next run.
TEST_F(RecoverTest, TickedPicturesAreRecoveredWhole)
{
    REQUIRE_CORPUS();
    ImageTask image(corpus_image_path("raw.img"));
    fixture_.ScanToEnd(image.task);
    for (const char* folder : {"jpg", "png", "gif", "bmp"})
        Tick(folder);
    // The camera's photos; every other picture has no date.
    const std::map<std::string, std::pair<std::string, std::string>> dated = {
        {"DCIM/DSC_0007.JPG", {"2020-01-22 10.48.53.jpg", "2020-01-22 10:48:53"}},
        {"DCIM/DSC_0008.JPG", {"2020-02-22 01.17.43.jpg", "2020-02-22 01:17:43"}},
    };
    wxCheckBox* box = fixture_.page->GetSectorNamesBox();
    ASSERT_TRUE(box->IsShown());
    EXPECT_FALSE(box->GetValue()) << "dates taken name the copies unless the person says otherwise";

    for (bool sector_names : {false, true}) {
        SCOPED_TRACE(sector_names ? "sector names kept" : "named by date taken");
        if (box->GetValue() != sector_names) {
            box->SetValue(sector_names);
            wxCommandEvent toggled(wxEVT_CHECKBOX, box->GetId());
            toggled.SetEventObject(box);
            toggled.SetInt(sector_names);
            box->GetEventHandler()->ProcessEvent(toggled);
        }
        EXPECT_EQ(DomainOption::ReadSectorNames(), sector_names);
        TempFolder output;
        answers_.folders = {wxString::FromUTF8(output.path())};
        dialogs_ = 0;
        Recover();

        EXPECT_EQ(dialogs_, 1);
        EXPECT_TRUE(end_.started);
        EXPECT_FALSE(end_.stop_shown);
        EXPECT_TRUE(end_.close_shown);

        std::map<std::string, std::string> expected;  // folder/name -> sha256
        std::map<std::string, std::string> times;     // folder/name -> modification time of a dated one
        for (const corpus_file& file : corpus_manifest("raw.img")) {
            if (!std::set<std::string>{"jpg", "png", "gif", "bmp"}.count(file.format))
                continue;
            std::string name = file.format + "/" + std::to_string(file.offset / 512) + "." + file.format;
            auto date = dated.find(file.name);
            if (date != dated.end()) {
                if (!sector_names)
                    name = file.format + "/" + date->second.first;
                times[name] = date->second.second;
            }
            expected[name] = file.sha256;
        }
        std::map<std::string, std::string> recovered;
        for (const auto& entry : fs::recursive_directory_iterator(output.path())) {
            if (entry.is_regular_file())
                recovered[fs::relative(entry.path(), output.path()).string()] = sha256_file_hex(entry.path().string());
        }
        EXPECT_EQ(recovered, expected);
        for (const auto& [name, time] : times) {
            struct stat st {};
            ASSERT_EQ(::stat((output / name).c_str(), &st), 0) << name;
            EXPECT_EQ(local_calendar(st.st_mtim.tv_sec).text(), time) << name;
        }
        // The label wraps to the dialog's width: compare its words.
        wxString shown = end_.message;
        shown.Replace("\n", " ");
        EXPECT_EQ(shown, wxString::Format("%d files recovered to %s", int(expected.size()), output.path()));
        EXPECT_TRUE(end_.open_shown);
    }
    DomainOption::WriteSectorNames(false);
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

    EXPECT_EQ(end_.message, "2 files recovered to " + output.path());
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
    EXPECT_EQ(end_.message, "");
    EXPECT_TRUE(end_.failed.StartsWith("2 of 2 files could not be written.\n")) << end_.failed;
    EXPECT_FALSE(end_.open_shown) << "nothing there to look at";
    EXPECT_GT(end_.failed.AfterFirst('\n').length(), 3u) << "the first failure's reason";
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
    // The dialog wraps its texts: compare the words.
    auto words = [](wxString text) {
        text.Replace("\n", " ");
        return text;
    };
    ShownFolder* jpg = fixture_.browser->GetTree()->FolderOf(fixture_.browser->FindFolderItem("jpg"));
    EXPECT_EQ(words(end_.message), wxString::Format("%d files recovered to %s", int(jpg->FileCount()), output.path()));
    EXPECT_EQ(words(end_.damaged), "1 file is damaged: parts of it could not be read and are zeros, another file "
                                   "starts inside it and its end was not found, or it is cut short by the end of the "
                                   "source. jpg/2020-02-22 01.17.43.jpg");
    EXPECT_EQ(end_.failed, "");
    // Named by its date taken, which lies before the unreadable range.
    std::ifstream copy(output / "jpg/2020-02-22 01.17.43.jpg", std::ios::binary);
    EXPECT_TRUE(std::vector<uint8_t>(std::istreambuf_iterator<char>(copy), {}) == expected);
}

// The output folder is a tmpfs too small for the ticked pictures: before
// anything is copied the person hears so, and chooses: the files that fit
// (in list order, passing over those that would not), another folder, or
// nothing at all.
TEST_F(RecoverTest, TooLittleRoomIsToldBeforeCopying)
{
    REQUIRE_CORPUS();
    REQUIRE_MOUNTS();
    ImageTask image(corpus_image_path("raw.img"));
    fixture_.ScanToEnd(image.task);
    Tick("jpg");
    ShownFolder* jpg = fixture_.browser->GetTree()->FolderOf(fixture_.browser->FindFolderItem("jpg"));
    uint64_t ticked_bytes = 0;
    for (ShownFile* file = jpg->FirstFile(); file; file = file->Next())
        ticked_bytes += file->Size();
    EXPECT_EQ(fixture_.browser->GetTickedLabel()->GetLabel(),
              ResultsBrowser::TickedText(jpg->FileCount(), ticked_bytes));
    ASSERT_GT(ticked_bytes, 1024u * 1024) << "the large camera picture is among them";
    // Which files fit is what counts here: they keep the names the list shows.
    fixture_.page->GetSectorNamesBox()->SetValue(true);

    // What fits into 256 KiB of 4 KiB pages, one more for each file and for the folder, in list order.
    constexpr uint64_t room = 256 * 1024, page = 4096;
    std::set<std::string> fitting;
    uint64_t used = page;
    for (ShownFile* file = jpg->FirstFile(); file; file = file->Next()) {
        uint64_t needs = (file->Size() + page - 1) / page * page + page;
        if (used + needs <= room) {
            used += needs;
            fitting.insert("jpg/" + file->Name().utf8_string());
        }
    }
    ASSERT_GE(fitting.size(), 2u);
    ASSERT_LT(fitting.size(), jpg->FileCount());

    struct Case {
        const char* what;
        std::vector<int> answers;  // to the question about the room
        bool elsewhere;            // a second, roomy folder is chosen
        size_t in_small;           // files written into the small folder
        size_t in_roomy;
        int dialogs;
    } cases[] = {
        {"cancel", {wxID_CANCEL}, false, 0, 0, 0},
        {"the files that fit", {wxID_YES}, false, fitting.size(), 0, 1},
        {"another folder", {wxID_NO}, true, 0, size_t(jpg->FileCount()), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folders;
        std::string small = folders / "small";
        mounted_folder mount("tmpfs", small, "-t tmpfs -o size=256k");
        ASSERT_TRUE(mount.ok()) << mount.error();
        std::string roomy = folders / "roomy";
        fs::create_directory(roomy);
        answers_.folders = {wxString::FromUTF8(small), wxString::FromUTF8(roomy)};
        answers_.messages.clear();
        answers_.message_answers = c.answers;
        answers_.folder_questions = 0;
        dialogs_ = 0;
        end_ = DialogEnd();
        Recover();

        ASSERT_EQ(answers_.messages.size(), 1u);
        EXPECT_TRUE(answers_.messages[0].StartsWith("The ticked files need " + FormatSize(ticked_bytes).ToStdString()))
            << answers_.messages[0];
        EXPECT_NE(answers_.messages[0].Find(wxString::Format("%d of the %d ticked files fit there", int(fitting.size()),
                                                             int(jpg->FileCount()))),
                  wxNOT_FOUND)
            << answers_.messages[0];
        EXPECT_EQ(answers_.folder_questions, c.elsewhere ? 2 : 1);
        EXPECT_EQ(dialogs_, c.dialogs);
        EXPECT_EQ(FilesBelowCount(small), c.in_small);
        EXPECT_EQ(FilesBelowCount(roomy), c.in_roomy);
        if (c.in_small > 0) {
            std::set<std::string> written;
            for (const auto& entry : fs::recursive_directory_iterator(small))
                if (entry.is_regular_file())
                    written.insert(fs::relative(entry.path(), small).string());
            EXPECT_EQ(written, fitting);
            EXPECT_EQ(end_.failed, "") << "the drive never filled up";
            EXPECT_EQ(end_.message, wxString::Format("%d files recovered to %s", int(fitting.size()), small));
        }
        // The files passed over are ticked again: the person's choice stands.
        for (ShownFile* file = jpg->FirstFile(); file; file = file->Next())
            EXPECT_EQ(file->ticked, 1) << file->Name();
    }
}

// The room was there when the copy began, and then something else filled
// the drive: the copy ends at the first file that no longer fits, as before
// the room was checked, and says why in red.
TEST_F(RecoverTest, ADriveThatFillsUpDuringTheCopyEndsIt)
{
    REQUIRE_CORPUS();
    REQUIRE_MOUNTS();
    REQUIRE_FAULT_LIBRARY();
    const std::string raw = corpus_image_path("raw.img");
    ImageTask image(raw);
    fixture_.ScanToEnd(image.task);
    Tick("jpg");
    ShownFolder* jpg = fixture_.browser->GetTree()->FolderOf(fixture_.browser->FindFolderItem("jpg"));
    // The first picture takes two seconds to read: the drive fills meanwhile.
    scoped_fault slow(raw, {{"NORVANE_FAULT_BLOCK", std::to_string(jpg->FirstFile()->record->offset) + "+512:2"}});
    TempFolder folders;
    std::string small = folders / "small";
    mounted_folder mount("tmpfs", small, "-t tmpfs -o size=4m");
    ASSERT_TRUE(mount.ok()) << mount.error();
    answers_.folders = {wxString::FromUTF8(small)};
    auto end_of = answers_.on_recovery_dialog;
    answers_.on_recovery_dialog = [&](wxDialog* dialog) {
        std::ofstream filler(small + "/filler", std::ios::binary);
        std::vector<char> block(64 * 1024, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
        end_of(dialog);
    };
    Recover();

    ASSERT_EQ(dialogs_, 1);
    EXPECT_TRUE(answers_.messages.empty()) << "the room was there: " << answers_.messages.front();
    EXPECT_EQ(FilesBelowCount(small), 1u) << "only the filler";
    EXPECT_EQ(end_.message, "0 files recovered to " + small);
    wxString failed = end_.failed;
    failed.Replace("\n", " ");  // wrapped to the dialog's width
    EXPECT_EQ(failed, wxString::Format("The drive of the output folder is full, so %d files were not recovered.",
                                       int(jpg->FileCount())));
}

TEST(RecoveryDialog, ClosingMessageSaysWhatWentWhereAndWhatCouldNotBeWritten)
{
    // What went well, what is damaged and what failed, apart: each is shown in its own colour.
    struct Case {
        int result;
        const char* text;
        long written;
        long damaged;
        const char* damaged_names;
        const char* done;
        const char* damaged_text;
        const char* failed;
    } cases[] = {
        {0, "", 5, 0, "", "5 files recovered to /media/out", "", ""},
        {0, "", 1, 0, "", "1 file recovered to /media/out", "", ""},
        {0, "", 0, 0, "", "0 files recovered to /media/out", "", ""},  // stopped during the first file
        {-1, "Nothing selected.", 0, 0, "", "Nothing selected.", "", ""},
        {2, "No space left on device", 3, 0, "", "3 files recovered to /media/out", "",
         "2 of 5 files could not be written.\nNo space left on device"},
        {1, "", 0, 0, "", "", "", "1 of 1 file could not be written."},
        // Damaged files were written: they are counted apart from the failed ones.
        {0, "", 5, 2, "jpg/10.jpg, png/20.png", "5 files recovered to /media/out",
         "2 files are damaged: parts of them could not be read and are zeros, another file starts inside them "
         "and their ends were not found, or they are cut short by the end of the source.\njpg/10.jpg, png/20.png",
         ""},
        {1, "Input/output error", 3, 1, "rif/7.rif", "3 files recovered to /media/out",
         "1 file is damaged: parts of it could not be read and are zeros, another file starts inside it and its "
         "end was not found, or it is cut short by the end of the source.\nrif/7.rif",
         "1 of 4 files could not be written.\nInput/output error"},
    };
    for (const Case& c : cases) {
        auto texts = UxRecoveryFileDialog::FinishMessage(c.result, c.text, c.written, "/media/out", c.damaged,
                                                         c.damaged_names);
        EXPECT_EQ(texts.done, c.done);
        EXPECT_EQ(texts.damaged, c.damaged_text);
        EXPECT_EQ(texts.failed, c.failed);
    }
    // A full output drive ended the recovery: the files not recovered are
    // counted, tried or not, and the reason is the drive, not each file.
    const struct {
        int result;
        long written;
        const char* done;
        const char* failed;
    } full[] = {
        {3, 1, "1 file recovered to /media/out", "The drive of the output folder is full, so 3 files were not recovered."},
        {1, 0, "0 files recovered to /media/out", "The drive of the output folder is full, so 1 file was not recovered."},
    };
    for (const auto& c : full) {
        auto texts = UxRecoveryFileDialog::FinishMessage(
            c.result, "cannot write /media/out/jpg/9.jpg: No space left on device", c.written, "/media/out", 0, "", true);
        EXPECT_EQ(texts.done, c.done);
        EXPECT_EQ(texts.failed, c.failed);
    }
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
    EXPECT_EQ(message, wxString::Format("%d files recovered to %s", int(jpg->FileCount()), output.path()));
    EXPECT_EQ(launched, output.path());
}

}  // namespace
