// Recoveries through the real copy operation, from finds laid out as the
// engine reports them over the corpus's raw.img.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "domain/domain_dr.h"
#include "domain/domain_events.h"
#include "domain_harness.h"
#include "support/corpus.h"
#include "support/sha256.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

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
        task_.chosen_source = DomainDr::CopyFolder(source_->partition);
        task_.output_folder = wxString::FromUTF8(output_.path());
    }

    void TearDown() override
    {
        DomainDr::FreeFolder(task_.chosen_source);
        if (window_)
            window_->Destroy();
    }

    void TickAll()
    {
        task_.chosen_source->ticked = 1;
        for (DrFolder* folder = task_.chosen_source->FirstChild(); folder; folder = folder->Next()) {
            folder->ticked = 1;
            for (DrFile* file = folder->FirstFile(); file; file = file->Next())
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

    std::string Destination(const DrFile* file) const
    {
        return output_.path() + "/" + file->parent->display_name.utf8_string() + "/" + file->Name().utf8_string();
    }

    DomainDr* dr_ = DomainDr::Instance();
    RecoveryTask task_;
    EventWindow* window_ = nullptr;
    std::unique_ptr<ImageSource> source_;
    std::map<uint64_t, std::string> expected_;  // sha256 by offset
    TempFolder output_;
};

}  // namespace

TEST_F(RecoverTest, NothingTickedEndsWithNothingSelected)
{
    DomainDr::RecoverEntry(&task_);  // the source itself is not ticked
    EventRecord finished = Finished();
    EXPECT_EQ(finished.value, -1);
    EXPECT_EQ(finished.text, "Nothing selected.");

    // The source and its folders ticked, but no file.
    task_.chosen_source->ticked = 1;
    for (DrFolder* folder = task_.chosen_source->FirstChild(); folder; folder = folder->Next())
        folder->ticked = 1;
    DomainDr::RecoverEntry(&task_);
    finished = Finished();
    EXPECT_EQ(finished.value, -1);
    EXPECT_EQ(finished.text, "Nothing selected.");
    EXPECT_EQ(dr_->CancelFlag(), 0);
}

TEST_F(RecoverTest, TickedFilesLandInOneFolderPerType)
{
    TickAll();
    // An unticked file in a ticked folder and a ticked file in an unticked folder stay behind.
    DrFolder* jpg = task_.chosen_source->FirstChild();
    ASSERT_EQ(jpg->display_name, "jpg");
    DrFile* skipped = jpg->LastFile();
    skipped->ticked = 0;
    DrFolder* gif = task_.chosen_source->LastChild();
    ASSERT_EQ(gif->display_name, "gif");
    gif->ticked = 0;

    dr_->StartRecovery(&task_);
    EventRecord finished = Finished();
    EXPECT_EQ(finished.value, 0);
    EXPECT_EQ(finished.text, "");
    EXPECT_EQ(finished.extra, 2);  // written: one jpg, one png

    for (DrFolder* folder = task_.chosen_source->FirstChild(); folder; folder = folder->Next())
        for (DrFile* file = folder->FirstFile(); file; file = file->Next()) {
            bool wanted = file != skipped && folder != gif;
            EXPECT_EQ(fs::exists(Destination(file)), wanted) << Destination(file);
            if (wanted) {
                EXPECT_EQ(sha256_file_hex(Destination(file)), expected_[file->record->offset]) << file->Name();
            }
        }
}

TEST_F(RecoverTest, FailedCopiesAreCountedWithTheFirstReason)
{
    TickAll();
    // The png folder cannot be made: a plain file stands in its place.
    output_.write("png", "not a folder");
    DomainDr::RecoverEntry(&task_);
    EventRecord finished = Finished();
    EXPECT_EQ(finished.value, 1);  // one file could not be written
    EXPECT_EQ(finished.extra, 3);
    wxString png_path = wxString::FromUTF8(output_ / "png/");
    EXPECT_TRUE(finished.text.StartsWith("cannot create " + png_path)) << finished.text;

    // Nothing can be written at all.
    task_.output_folder = wxString::FromUTF8(output_ / "png/deeper");
    DomainDr::RecoverEntry(&task_);
    finished = Finished();
    EXPECT_EQ(finished.value, 4);
    EXPECT_EQ(finished.extra, 0);
    EXPECT_TRUE(finished.text.StartsWith("cannot create ")) << finished.text;
}

TEST_F(RecoverTest, StopPartWayKeepsWhatWasDone)
{
    TickAll();
    // Hold the copy when it starts reading the second jpg; stop meanwhile.
    DrFile* second = task_.chosen_source->FirstChild()->FirstFile()->Next();
    ASSERT_NE(second, nullptr);
    ReadGate gate(source_->drive->copy_handle, second->record->offset / 512 * 512);
    std::thread recovery([this] { DomainDr::RecoverEntry(&task_); });
    ASSERT_TRUE(gate.WaitUntilHeld());
    dr_->RequestCancel();
    gate.Open();
    recovery.join();

    EventRecord finished = Finished();
    EXPECT_EQ(finished.value, 0);  // stopped, not failed, not "Nothing selected."
    EXPECT_EQ(finished.extra, 1);
    EXPECT_EQ(dr_->CancelFlag(), 0);
    DrFile* first = task_.chosen_source->FirstChild()->FirstFile();
    EXPECT_EQ(sha256_file_hex(Destination(first)), expected_[first->record->offset]);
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
    DomainDr::RecoverEntry(&task_);
    EventRecord finished = Finished();
    ASSERT_EQ(finished.value, 0) << finished.text;

    auto owner = [](const std::string& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
    };
    int files = 0;
    for (DrFolder* folder = task_.chosen_source->FirstChild(); folder; folder = folder->Next())
        for (DrFile* file = folder->FirstFile(); file; file = file->Next(), ++files)
            EXPECT_EQ(owner(Destination(file)), "4321:77") << file->Name();
    EXPECT_EQ(files, 4);
    EXPECT_EQ(owner(output_ / "jpg"), "4321:77");
    EXPECT_EQ(owner(output_ / "png"), "0:0") << "a folder the recovery did not make changed hands";
    EXPECT_EQ(owner(output_.path()), "0:0");
}
