// "Open results..." through the whole window: the first page lists the
// saved scans, and opening one goes past the source page to the results of
// that scan, over the image it was made of or, with the image gone, shown
// read-only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/listctrl.h>

#include "bridge/bridge.h"
#include "bridge/scan_session.h"
#include "common/product_info.h"
#include "domain/recovery_controller.h"
#include "support/corpus.h"
#include "support/system_tools.h"
#include "support/temp_folder.h"
#include "support_gui/screen_capture.h"
#include "window/base/ux_hyperlink_ctrl.h"
#include "window/base/ux_static_text.h"
#include "window/base/ux_word_button.h"
#include "window/main_frame.h"
#include "window/message_box.h"
#include "window/saved_scans.h"
#include "window/ux_recovery_file_window.h"
#include "window/ux_recovery_partition_window.h"
#include "window/ux_recovery_type_window.h"
#include "window_test_support.h"

namespace {

uint64_t ShownFinds(const RecoveryTask* task)
{
    uint64_t count = 0;
    for (ShownFolder* folder = task->chosen_source->FirstChild(); folder; folder = folder->Next())
        count += folder->FileCount();
    return count;
}

class SavedScansFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_CORPUS();
        image_ = folder_ / "card.img";
        ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image_)).status, 0);
        frame_ = new MainFrameDIVUVUVADODE;
        ASSERT_TRUE(frame_->Create(MainFrameDIVUVUVADODE::ID_FRAME, "ignored"));
        frame_->Show();
        Pump(200);
    }
    void TearDown() override
    {
        if (frame_)
            frame_->Destroy();
        Pump();
    }

    // Opens the saved scan from the first page and waits for the results page's end.
    RecoveryTask* Open(const std::string& session)
    {
        frame_->GetTypePage()->OpenResults(session);
        UxRecoveryFileWindow* results = frame_->GetFilePage();
        EXPECT_TRUE(PumpUntil([&] { return results->IsShown() && results->GetTask() &&
                                           RecoveryController::Instance()->ScanState() == scan_state_finished; },
                              20000))
            << "the results page did not show the saved scan";
        Pump(100);
        return results->GetTask();
    }

    TempFolder folder_;
    std::string image_;
    MainFrameDIVUVUVADODE* frame_ = nullptr;
};

TEST_F(SavedScansFrameTest, TheFirstPageListsSavedScansAndOpensOneAtOnce)
{
    size_t finds = 0;
    const std::string session = SaveScanOf(image_, &finds);
    ASSERT_GT(finds, 20u);
    EXPECT_TRUE(frame_->GetTypePage()->GetOpenResultsLink()->IsShown());

    auto* dialog = new SavedScansDialog(frame_);
    dialog->Show();
    Pump(300);
    bool listed = false;
    for (long row = 0; row < dialog->GetList()->GetItemCount(); ++row)
        listed = listed || (dialog->Scans()[size_t(row)].path == session &&
                            dialog->GetList()->GetItemText(row, 2) == wxString::Format("%zu", finds));
    EXPECT_TRUE(listed);
    if (const char* shots = std::getenv("NORVANE_SCREENSHOTS"))
        run_shell(std::string("import -window root ") + shots + "/open-results.png");
    dialog->Destroy();

    RecoveryTask* task = Open(session);
    ASSERT_TRUE(task && task->chosen_source);
    EXPECT_FALSE(frame_->GetTypePage()->IsShown());
    EXPECT_FALSE(frame_->GetPartitionPage()->IsShown());
    EXPECT_EQ(ShownFinds(task), finds);
    EXPECT_EQ(task->scan_source->device_path, image_);
    EXPECT_FALSE(frame_->GetFilePage()->GetFailureText()->IsShown());
    EXPECT_TRUE(frame_->GetFilePage()->GetRecoverButton()->IsEnabled());
    if (const char* shots = std::getenv("NORVANE_SCREENSHOTS"))
        run_shell(std::string("import -window root ") + shots + "/reopened-results.png");
}

TEST_F(SavedScansFrameTest, ASavedScanWhoseImageIsGoneIsShownReadOnly)
{
    size_t finds = 0;
    const std::string session = SaveScanOf(image_, &finds);
    ASSERT_EQ(std::remove(image_.c_str()), 0);
    RecoveryTask* task = Open(session);
    ASSERT_TRUE(task && task->chosen_source);
    EXPECT_EQ(ShownFinds(task), finds);
    const wxString said = frame_->GetFilePage()->GetFailureText()->GetToolTipText();
    EXPECT_TRUE(said.StartsWith("Shown read-only: ")) << said;
    EXPECT_NE(said.Find("it is not there"), wxNOT_FOUND) << said;
    // Nothing can be copied from a source that is not there: Recover is off, and says why.
    UxWordButton* recover = frame_->GetFilePage()->GetRecoverButton();
    EXPECT_FALSE(recover->IsEnabled());
    EXPECT_TRUE(recover->GetToolTipText().Contains("read-only")) << recover->GetToolTipText();
    if (const char* shots = std::getenv("NORVANE_SCREENSHOTS"))
        run_shell(std::string("import -window root ") + shots + "/read-only-results.png");
}

// Closing the window while the page shows finds none of which was recovered
// asks first, with how many would be lost; the answer "Cancel" keeps the
// window and its finds. (An answer that quits ends the process at once, so
// only the keeping one is tried here.)
TEST_F(SavedScansFrameTest, ClosingWithFindsNotRecoveredAsksFirst)
{
    size_t finds = 0;
    const std::string session = SaveScanOf(image_, &finds);
    RecoveryTask* task = Open(session);
    ASSERT_TRUE(task && task->chosen_source);

    static std::vector<wxString> asked;
    asked.clear();
    SetMessageHook([](const wxString& message, const wxString&, long) {
        asked.push_back(message);
        return int(wxID_CANCEL);
    });
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, frame_->GetId());
    close.SetEventObject(frame_);
    close.SetCanVeto(true);
    frame_->GetEventHandler()->ProcessEvent(close);
    SetMessageHook(nullptr);

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], wxString::Format("%zu files were found and not recovered yet. Quit anyway? They would have "
                                         "to be found again.",
                                         finds));
    EXPECT_TRUE(close.GetVeto());
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_EQ(ShownFinds(frame_->GetFilePage()->GetTask()), finds);
}

}  // namespace
