// Saved scans in the window: every scan keeps its session; "Open results"
// lists it and shows its finds again without scanning, readable when the
// source is unchanged and read-only when it is not; a scan of a source whose
// last scan was stopped goes on from there to the finds of a whole scan.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <utime.h>

#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include "bridge/bridge.h"
#include "bridge/scan_session.h"
#include "common/product_info.h"
#include "domain/recovery_controller.h"
#include "results_harness.h"
#include "support/corpus.h"
#include "support/system_tools.h"
#include "support/temp_folder.h"
#include "window/base/ux_static_text.h"
#include "window/base/ux_word_button.h"
#include "window/message_box.h"
#include "window/saved_scans.h"

namespace {

using find_names = std::set<std::pair<std::string, std::string>>;

// The finds the page shows, by type folder and name.
find_names ShownFinds(const RecoveryTask& task)
{
    find_names names;
    for (ShownFolder* folder = task.chosen_source->FirstChild(); folder; folder = folder->Next())
        for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
            names.insert({folder->record->name, file->record->name});
    return names;
}

find_names SavedFinds(const scan_session& session)
{
    find_names names;
    for (const session_find& find : session.finds)
        names.insert({find.folder, find.name});
    return names;
}

const found_file* FirstRecordNamed(const RecoveryTask& task, const std::string& name)
{
    for (ShownFolder* folder = task.chosen_source->FirstChild(); folder; folder = folder->Next())
        for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
            if (file->record->name == name)
                return file->record;
    static const found_file none;
    ADD_FAILURE() << name << " is not shown";
    return &none;
}

scan_session ReadSaved(const std::string& path)
{
    scan_session session;
    std::string error;
    EXPECT_TRUE(read_session(path, &session, &error)) << error;
    return session;
}

// The bytes of `found` as the shown scan's source gives them, or empty when
// it cannot be read.
std::string BytesOf(const found_file& found)
{
    if (!found.parent)
        return "none";
    std::string bytes(found.length, '\0');
    const device_node* source = found.parent->parent;
    const copy_result read = read_find(found, reinterpret_cast<uint8_t*>(bytes.data()), source->copy_handle);
    return read.copied() ? bytes : std::string();
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int g_questions = 0;
wxString g_question;
int AnswerGoOn(const wxString& message, const wxString&, long)
{
    ++g_questions;
    g_question = message;
    return wxID_YES;
}

class SavedScansTest : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_CORPUS();
        image_ = folder_ / "card.img";
        ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image_)).status, 0);
    }
    void TearDown() override
    {
        SetMessageHook(nullptr);
        // Left before the page goes, as the source page leaves its scans
        // before the found-files page is destroyed: the details of its finds
        // still being read must not be told to a page that is gone.
        whole_scan_.reset();
    }

    // A whole scan of the card through the page: its session file.
    std::string ScanWhole()
    {
        // It lives with the test: the page keeps the task it was last shown.
        whole_scan_ = std::make_unique<ImageTask>(image_);
        fixture_.ScanToEnd(whole_scan_->task);
        whole_ = ShownFinds(whole_scan_->task);
        return whole_scan_->task.session_file;
    }

    TempFolder folder_;
    std::string image_;
    find_names whole_;
    std::unique_ptr<ImageTask> whole_scan_;
    PageFixture fixture_;
};

TEST_F(SavedScansTest, EveryScanIsSavedListedAndOpenedAgainWithItsFinds)
{
    const std::string saved = ScanWhole();
    ASSERT_GT(whole_.size(), 20u);
    ASSERT_EQ(saved.rfind(GetSessionFolder().utf8_string() + "/", 0), 0u) << saved;
    const scan_session session = ReadSaved(saved);
    EXPECT_TRUE(session.finished);
    EXPECT_EQ(SavedFinds(session), whole_);

    // Listed with its source, date, file count and state.
    auto* dialog = new SavedScansDialog(fixture_.frame);
    wxListCtrl* list = dialog->GetList();
    long row = -1;
    for (long i = 0; i < list->GetItemCount(); ++i)
        if (dialog->Scans()[size_t(i)].path == saved)
            row = i;
    ASSERT_GE(row, 0) << "the scan is not listed";
    EXPECT_EQ(list->GetItemText(row, 0), wxString::FromUTF8(session.source.path));
    EXPECT_EQ(list->GetItemText(row, 2), wxString::Format("%zu", whole_.size()));
    EXPECT_EQ(list->GetItemText(row, 3), "finished");
    EXPECT_FALSE(list->GetItemText(row, 1).empty());
    dialog->Destroy();

    // Opened: the same finds at once, readable as after the scan.
    ImageTask opened(image_);
    opened.task.resume_session = saved;
    opened.task.show_saved_only = true;
    fixture_.ScanToEnd(opened.task);
    EXPECT_EQ(ShownFinds(opened.task), whole_);
    EXPECT_FALSE(fixture_.page->GetFailureText()->IsShown()) << fixture_.page->GetFailureText()->GetLabel();
    EXPECT_TRUE(fixture_.page->GetRecoverButton()->IsEnabled());
    const std::string card = FileBytes(image_);
    for (const session_find& find : session.finds) {
        SCOPED_TRACE(find.name);
        EXPECT_EQ(BytesOf(*FirstRecordNamed(opened.task, find.name)), card.substr(find.offset, find.length));
    }
}

TEST_F(SavedScansTest, AChangedSourceIsSaidAndItsResultsAreShownReadOnly)
{
    const std::string saved = ScanWhole();
    ASSERT_EQ(run_shell("head -c 262144 /dev/zero | dd of=" + shell_quote(image_) +
                        " bs=4096 seek=600 conv=notrunc status=none")
                  .status,
              0);
    ImageTask opened(image_);
    opened.task.resume_session = saved;
    opened.task.show_saved_only = true;
    fixture_.ScanToEnd(opened.task);
    EXPECT_EQ(ShownFinds(opened.task), whole_);
    EXPECT_TRUE(fixture_.page->GetFailureText()->IsShown());
    const wxString said = fixture_.page->GetFailureText()->GetToolTipText();  // the label may be shortened
    EXPECT_TRUE(said.StartsWith("Shown read-only: ")) << said;
    EXPECT_NE(said.Find("is not the source these results were saved of (its contents changed"), wxNOT_FOUND) << said;
    // Nothing to recover from, and the button says why.
    EXPECT_FALSE(fixture_.page->GetRecoverButton()->IsEnabled());
    EXPECT_TRUE(fixture_.page->GetRecoverButton()->GetToolTipText().Contains("read-only"));
    // Nothing is read from the changed bytes.
    ShownFolder* folder = opened.task.chosen_source->FirstChild();
    ASSERT_TRUE(folder && folder->FirstFile());
    EXPECT_EQ(BytesOf(*folder->FirstFile()->record), "");

    // The next scan on the page, of a source that is there, can be recovered again.
    fixture_.Press(fixture_.page->GetBackButton());
    ImageTask scanned(image_);
    fixture_.ScanToEnd(scanned.task);
    EXPECT_TRUE(fixture_.page->GetRecoverButton()->IsEnabled());
    EXPECT_EQ(fixture_.page->GetRecoverButton()->GetToolTipText(), "");
}

// A scan an earlier run left half-way (its session says so; the
// command-line tests stop real ones) is offered to go on with, and ends
// with a whole scan's finds.
TEST_F(SavedScansTest, AScanOfASourceStoppedHalfWayGoesOnToTheWholeFinds)
{
    const std::string saved = ScanWhole();
    // The same card under a name this run has not scanned.
    const std::string card = folder_ / "card-again.img";
    ASSERT_EQ(run_shell("cp " + shell_quote(image_) + " " + shell_quote(card)).status, 0);
    scan_session stopped = ReadSaved(saved);
    char* absolute = ::realpath(card.c_str(), nullptr);
    ASSERT_TRUE(absolute);
    stopped.source.path = absolute;
    std::free(absolute);
    stopped.finished = false;
    stopped.reached = 4 * 1024 * 1024;
    std::erase_if(stopped.finds, [&](const session_find& find) { return find.offset >= stopped.reached; });
    ASSERT_LT(stopped.finds.size(), whole_.size());
    ASSERT_GT(stopped.finds.size(), 0u);
    const std::string half = GetSessionFolder().utf8_string() + "/zz-stopped.session";
    std::string error;
    ASSERT_TRUE(write_session(half, stopped, &error)) << error;
    // Left by an earlier run: one this run stopped is not offered.
    const utimbuf earlier{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
    ASSERT_EQ(::utime(half.c_str(), &earlier), 0);

    g_questions = 0;
    SetMessageHook(AnswerGoOn);
    ImageTask again(card);
    fixture_.ScanToEnd(again.task);
    EXPECT_EQ(g_questions, 1);
    EXPECT_NE(g_question.Find(wxString::Format("with %zu files found", stopped.finds.size())), wxNOT_FOUND)
        << g_question;
    EXPECT_EQ(again.task.session_file, half);
    EXPECT_EQ(ShownFinds(again.task), whole_);
    const scan_session ended = ReadSaved(half);
    EXPECT_TRUE(ended.finished);
    EXPECT_EQ(SavedFinds(ended), whole_);
}

}  // namespace
