// Recoveries through the real copy operation, from finds laid out as the
// engine reports them over the corpus's raw.img.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "domain_harness.h"
#include "inspect/find_details.h"
#include "support/corpus.h"
#include "support/sha256.h"
#include "support/system_tools.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* const pictures[] = {
    "Pictures/pic_480x360.jpg",
    "DCIM/DSC_0007.JPG",
    "Pictures/pic_320x200.png",
    "Pictures/small_89a_160x120.gif",
};

class RecoverTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!corpus_available())
            GTEST_SKIP() << "corpus not found at " << corpus_dir();
        window_ = new EventWindow;
        task_.recovery_dialog = window_;
        source_ = std::make_unique<ImageSource>(corpus_image_path("raw.img"));
        for (const char* name : pictures) {
            corpus_file file = corpus_entry(name);
            source_->AddFind(file.format, file.offset, file.length);
            expected_[file.offset] = file.sha256;
        }
        task_.chosen_source = RecoveryController::CopyFolder(source_->partition);
        task_.output_folder = wxString::FromUTF8(output_.path());
        // The copies' places are what these tests look at; naming them by
        // date taken has a test of its own.
        task_.sector_names = true;
    }

    void TearDown() override
    {
        RecoveryController::FreeFolder(task_.chosen_source);
        if (window_)
            window_->Destroy();
    }

    void TickAll()
    {
        task_.chosen_source->ticked = 1;
        for (ShownFolder* folder = task_.chosen_source->FirstChild(); folder; folder = folder->Next()) {
            folder->ticked = 1;
            for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
                file->ticked = 1;
        }
    }

    EventRecord Finished()
    {
        EXPECT_TRUE(window_->PumpUntil([this] { return !window_->Of(EVT_RECOVERY_FINISHED).empty(); }));
        std::vector<EventRecord> events = window_->Of(EVT_RECOVERY_FINISHED);
        EXPECT_EQ(events.size(), 1u);
        window_->records.clear();
        return events.empty() ? EventRecord{} : events[0];
    }

    std::string Destination(const ShownFile* file) const
    {
        return output_.path() + "/" + file->parent->display_name.utf8_string() + "/" + file->Name().utf8_string();
    }

    RecoveryController* dr_ = RecoveryController::Instance();
    RecoveryTask task_;
    EventWindow* window_ = nullptr;
    std::unique_ptr<ImageSource> source_;
    std::map<uint64_t, std::string> expected_;  // sha256 by offset
    TempFolder output_;
};

}  // namespace

TEST_F(RecoverTest, NothingTickedEndsWithNothingSelected)
{
    RecoveryController::RecoverEntry(&task_);  // the source itself is not ticked
    EventRecord finished = Finished();
    EXPECT_EQ(finished.value, -1);
    EXPECT_EQ(finished.text, "Nothing selected.");

    // The source and its folders ticked, but no file.
    task_.chosen_source->ticked = 1;
    for (ShownFolder* folder = task_.chosen_source->FirstChild(); folder; folder = folder->Next())
        folder->ticked = 1;
    RecoveryController::RecoverEntry(&task_);
    finished = Finished();
    EXPECT_EQ(finished.value, -1);
    EXPECT_EQ(finished.text, "Nothing selected.");
    EXPECT_EQ(dr_->CancelFlag(), 0);
}

TEST_F(RecoverTest, TickedFilesLandInOneFolderPerType)
{
    TickAll();
    // An unticked file in a ticked folder and a ticked file in an unticked folder stay behind.
    ShownFolder* jpg = task_.chosen_source->FirstChild();
    ASSERT_EQ(jpg->display_name, "jpg");
    ShownFile* skipped = jpg->LastFile();
    skipped->ticked = 0;
    ShownFolder* gif = task_.chosen_source->LastChild();
    ASSERT_EQ(gif->display_name, "gif");
    gif->ticked = 0;

    dr_->StartRecovery(&task_);
    EventRecord finished = Finished();
    EXPECT_EQ(finished.value, 0);
    EXPECT_EQ(finished.text, "");
    EXPECT_EQ(finished.extra, 2);  // written: one jpg, one png

    for (ShownFolder* folder = task_.chosen_source->FirstChild(); folder; folder = folder->Next())
        for (ShownFile* file = folder->FirstFile(); file; file = file->Next()) {
            bool wanted = file != skipped && folder != gif;
            EXPECT_EQ(fs::exists(Destination(file)), wanted) << Destination(file);
            if (wanted) {
                EXPECT_EQ(sha256_file_hex(Destination(file)), expected_[file->record->offset]) << file->Name();
            }
        }
}

// What the output folder holds is never replaced: a file where a type folder
// would go, a file and a planted symbolic link under the names of finds.
// The copies take free names beside them.
TEST_F(RecoverTest, WhatTheOutputFolderHoldsStaysAndCopiesTakeFreeNames)
{
    TickAll();
    ShownFolder* jpg = task_.chosen_source->FirstChild();
    ShownFile* first = jpg->FirstFile();
    ShownFile* second = first->Next();
    ShownFile* png = jpg->Next()->FirstFile();
    output_.write("png", "not a folder");
    TempFolder elsewhere;
    fs::create_directory(output_ / "jpg");
    output_.write("jpg/" + first->Name().utf8_string(), "mine");
    fs::create_symlink(elsewhere / "planted.jpg", Destination(second));

    RecoveryController::RecoverEntry(&task_);
    EventRecord finished = Finished();
    EXPECT_EQ(finished.value, 0) << finished.text;
    EXPECT_EQ(finished.extra, 4);
    EXPECT_EQ(ReadFile(output_ / "png"), "not a folder");
    EXPECT_EQ(ReadFile(Destination(first)), "mine");
    EXPECT_EQ(fs::read_symlink(Destination(second)), elsewhere / "planted.jpg");
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "a copy went through the link";
    const struct {
        std::string path;
        const ShownFile* file;
    } copies[] = {
        {output_ / ("jpg/" + std::to_string(first->record->offset / 512) + " (2).jpg"), first},
        {output_ / ("jpg/" + std::to_string(second->record->offset / 512) + " (2).jpg"), second},
        {output_ / ("png (2)/" + png->Name().utf8_string()), png},
    };
    for (const auto& copy : copies)
        EXPECT_EQ(sha256_file_hex(copy.path), expected_[copy.file->record->offset]) << copy.path;
}

// The finds here are of no scan, so the details worker never read them:
// the recovery reads their dates itself. A copy is named by its date taken
// unless the person keeps the sector names; either way its time on disk is
// that date, and a find without one keeps both its name and today's time.
TEST_F(RecoverTest, CopiesAreNamedAndTimedByTheirDateTaken)
{
    const struct {
        const char* picture;
        const char* dated_name;  // null: it has no date
        const char* time;
    } pictures_cases[] = {
        {"DCIM/DSC_0007.JPG", "2020-01-22 10.48.53.jpg", "2020-01-22 10:48:53"},
        {"Pictures/pic_480x360.jpg", nullptr, nullptr},
        {"Pictures/pic_320x200.png", nullptr, nullptr},
    };
    for (bool sector_names : {false, true}) {
        SCOPED_TRACE(sector_names ? "sector names kept" : "named by date taken");
        TempFolder output;
        task_.output_folder = wxString::FromUTF8(output.path());
        task_.sector_names = sector_names;
        TickAll();
        RecoveryController::RecoverEntry(&task_);
        EventRecord finished = Finished();
        ASSERT_EQ(finished.value, 0) << finished.text;
        for (const auto& c : pictures_cases) {
            const corpus_file file = corpus_entry(c.picture);
            const std::string sector_name = std::to_string(file.offset / 512) + "." + file.format;
            const std::string name = c.dated_name && !sector_names ? c.dated_name : sector_name;
            const std::string copy = output / (file.format + "/" + name);
            ASSERT_TRUE(fs::exists(copy)) << c.picture << " not at " << copy;
            EXPECT_EQ(sha256_file_hex(copy), file.sha256) << c.picture;
            struct stat st {};
            ASSERT_EQ(::stat(copy.c_str(), &st), 0);
            if (c.time)
                EXPECT_EQ(local_calendar(st.st_mtim.tv_sec).text(), c.time) << c.picture;
            else
                EXPECT_LT(std::abs(std::difftime(std::time(nullptr), st.st_mtim.tv_sec)), 600.0) << c.picture;
        }
    }
}

TEST_F(RecoverTest, FailedCopiesAreCountedWithTheFirstReason)
{
    TickAll();
    // Nothing can be written at all: the output folder lies below a file.
    output_.write("png", "not a folder");
    task_.output_folder = wxString::FromUTF8(output_ / "png/deeper");
    RecoveryController::RecoverEntry(&task_);
    EventRecord finished = Finished();
    EXPECT_EQ(finished.value, 4);
    EXPECT_EQ(finished.extra, 0);
    EXPECT_FALSE(task_.output_full);
    EXPECT_TRUE(finished.text.StartsWith("cannot open " + wxString::FromUTF8(output_ / "png/deeper")))
        << finished.text;
}

// A full output drive ends the recovery at the copy that met it: the files
// written stay whole, the one cut short goes, none is left empty, and the
// rest are counted as not recovered.
TEST_F(RecoverTest, AFullOutputDriveEndsTheRecoveryAtOnce)
{
    REQUIRE_MOUNTS();
    TickAll();
    // Room for one of the two jpg finds (24 KiB and 174 KiB), not for both.
    mounted_folder small("tmpfs", output_ / "small", "-t tmpfs -o size=200k");
    ASSERT_TRUE(small.ok()) << small.error();
    task_.output_folder = wxString::FromUTF8(output_ / "small");
    RecoveryController::RecoverEntry(&task_);
    EventRecord finished = Finished();
    EXPECT_TRUE(task_.output_full);
    EXPECT_EQ(finished.extra, 1);
    EXPECT_EQ(finished.value, 3) << "the files that were not recovered";
    EXPECT_NE(finished.text.Find("No space left on device"), wxNOT_FOUND) << finished.text;

    ShownFile* first = task_.chosen_source->FirstChild()->FirstFile();
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(output_ / "small"))
        if (entry.is_regular_file()) {
            files.push_back(entry.path().lexically_relative(output_ / "small").string());
            EXPECT_EQ(sha256_file_hex(entry.path().string()), expected_[first->record->offset]);
        }
    EXPECT_EQ(files, std::vector<std::string>{"jpg/" + first->Name().utf8_string()});
    EXPECT_FALSE(fs::exists(output_ / "small/png")) << "the recovery went on after the drive was full";
}

TEST_F(RecoverTest, StopPartWayKeepsWhatWasDone)
{
    TickAll();
    // Hold the copy when it starts reading the second jpg; stop meanwhile.
    ShownFile* second = task_.chosen_source->FirstChild()->FirstFile()->Next();
    ASSERT_NE(second, nullptr);
    ReadGate gate(source_->drive->copy_handle, second->record->offset / 512 * 512);
    std::thread recovery([this] { RecoveryController::RecoverEntry(&task_); });
    ASSERT_TRUE(gate.WaitUntilHeld());
    dr_->RequestCancel();
    gate.Open();
    recovery.join();

    EventRecord finished = Finished();
    EXPECT_EQ(finished.value, 0);  // stopped, not failed, not "Nothing selected."
    EXPECT_EQ(finished.extra, 1);
    EXPECT_EQ(dr_->CancelFlag(), 0);
    ShownFile* first = task_.chosen_source->FirstChild()->FirstFile();
    EXPECT_EQ(sha256_file_hex(Destination(first)), expected_[first->record->offset]);
    // The copy the stop cut short left nothing, not even under a temporary name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(output_ / "jpg"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{first->Name().utf8_string()});
    EXPECT_FALSE(fs::exists(output_ / "png")) << "the recovery went on after the stop";
}

TEST_F(RecoverTest, WhatTheRecoveryMakesBelongsToThePersonWhoAskedForIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    TickAll();
    // Run through sudo by uid 4321; the png folder was there before.
    ScopedEnv uid("SUDO_UID", "4321");
    ScopedEnv gid("SUDO_GID", "77");
    fs::create_directory(output_ / "png");
    RecoveryController::RecoverEntry(&task_);
    EventRecord finished = Finished();
    ASSERT_EQ(finished.value, 0) << finished.text;

    auto owner = [](const std::string& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
    };
    int files = 0;
    for (ShownFolder* folder = task_.chosen_source->FirstChild(); folder; folder = folder->Next())
        for (ShownFile* file = folder->FirstFile(); file; file = file->Next(), ++files)
            EXPECT_EQ(owner(Destination(file)), "4321:77") << file->Name();
    EXPECT_EQ(files, 4);
    EXPECT_EQ(owner(output_ / "jpg"), "4321:77");
    EXPECT_EQ(owner(output_ / "png"), "0:0") << "a folder the recovery did not make changed hands";
    EXPECT_EQ(owner(output_.path()), "0:0");
}
