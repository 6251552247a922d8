// The disk-image dialog over a real source: its progress while paused, its
// end, a stop, a close while it runs, and what the source page's "Save a
// disk image..." refuses before the dialog opens. With NORVANE_SCREENSHOTS
// set to a folder, the paused dialog and its end are saved there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "bridge/bridge.h"
#include "bridge/disk_imager.h"
#include "support/system_tools.h"
#include "support_gui/screen_capture.h"
#include "common/image_util.h"
#include "common/theme_store.h"
#include "domain/domain_events.h"
#include "window/base/ux_disk_radio_button.h"
#include "window/base/ux_hyperlink_ctrl.h"
#include "window/disk_image_dialog.h"
#include "window/ux_recovery_partition_window.h"
#include "window_test_support.h"

namespace {

const uint64_t mib = 1024 * 1024;

void MakeSource(const std::string& path, uint64_t size)
{
    std::mt19937 random(5);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << bytes;
}

void Screenshot(wxWindow* window, const std::string& name)
{
    const char* folder = std::getenv("NORVANE_SCREENSHOTS");
    if (!folder)
        return;
    std::filesystem::create_directories(folder);
    window->Raise();
    Pump(300);
    EXPECT_TRUE(CaptureScreen(window->GetScreenRect(), std::string(folder) + "/" + name));
}

class DiskImageDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame_ = new PageFrame;
        source_ = folder_ / "card.img";
        MakeSource(source_, 48 * mib);
        root_ = device_node_new(nullptr, "root");
        node_ = open_image(root_, source_.c_str())->first_child;
    }
    void TearDown() override
    {
        free_device_tree(root_);
        frame_->Destroy();
        Pump();
    }
    // A dialog imaging the source into `image`, asked to pause at its first read.
    DiskImageDialog* OpenPaused(const std::string& image)
    {
        auto* dialog = new DiskImageDialog(frame_, scan_node_new(node_), wxString::FromUTF8(image));
        dialog->SetPaused(true);
        dialog->Show();
        EXPECT_TRUE(PumpUntil([&] { return !dialog->GetNumbersText()->GetLabel().empty(); }));
        return dialog;
    }
    void Click(wxWindow* dialog, int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(click);
    }

    temp_folder folder_;
    std::string source_;
    wxBitmap page_background_;
    PageFrame* frame_ = nullptr;
    device_node* root_ = nullptr;
    device_node* node_ = nullptr;
};

TEST_F(DiskImageDialogTest, ShowsProgressWhilePausedAndTheEndWithTheImageToScan)
{
    const std::string image = folder_ / "card-copy.img";
    DiskImageDialog* dialog = OpenPaused(image);
    ASSERT_TRUE(dialog->IsRunning());
    // Paused after its first read: some of the source, not all.
    EXPECT_TRUE(dialog->GetPassText()->GetLabel().StartsWith("Pass 1 of 3"));
    EXPECT_TRUE(dialog->GetPassText()->GetLabel().EndsWith("(paused)")) << dialog->GetPassText()->GetLabel();
    const wxString numbers = dialog->GetNumbersText()->GetLabel();
    EXPECT_TRUE(numbers.StartsWith("Read: 1.0 MB of 48.0 MB")) << numbers;
    EXPECT_NE(numbers.Find("Unreadable: 0.0 B"), wxNOT_FOUND) << numbers;
    EXPECT_GT(dialog->GetGauge()->GetValue(), 0);
    EXPECT_LT(dialog->GetGauge()->GetValue(), 100);
    EXPECT_EQ(dialog->GetPauseButton()->GetLabel(), "Resume");
    EXPECT_TRUE(dialog->GetStopButton()->IsShown());
    EXPECT_FALSE(dialog->GetScanButton()->IsShown());
    Screenshot(dialog, "disk-image-dialog-paused.png");
    // A pause is a safe place to quit: its map is there.
    image_map map;
    std::string error;
    EXPECT_TRUE(image_map::parse(ReadFile(image_map_path(image)), &map, &error)) << error;
    EXPECT_EQ(map.bytes(image_state::read), 1 * mib);

    Click(dialog, DiskImageDialog::ID_PAUSE);
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsFinished(); }, 30000));
    Pump(100);
    EXPECT_EQ(dialog->Result().end, imaging_end::complete) << dialog->Result().reason;
    EXPECT_EQ(dialog->GetEndText()->GetLabel(), "The image is complete: every sector was read.");
    EXPECT_TRUE(dialog->GetNumbersText()->GetLabel().StartsWith("Read: 48.0 MB of 48.0 MB"));
    EXPECT_EQ(dialog->GetGauge()->GetValue(), 1000);
    EXPECT_TRUE(dialog->GetScanButton()->IsShown());
    EXPECT_TRUE(dialog->GetCloseButton()->IsShown());
    EXPECT_FALSE(dialog->GetPauseButton()->IsShown());
    EXPECT_FALSE(dialog->GetStopButton()->IsShown());
    Screenshot(dialog, "disk-image-dialog-at-end.png");
    EXPECT_TRUE(ReadFile(image) == ReadFile(source_));
    dialog->Destroy();
}

// "Stop", and closing the dialog while it runs, end the imaging with a map
// to go on from; neither leaves a worker behind.
TEST_F(DiskImageDialogTest, StopAndCloseEndTheImagingWithAMapToGoOnFrom)
{
    for (bool by_closing : {false, true}) {
        SCOPED_TRACE(by_closing ? "closed" : "stopped");
        const std::string image = folder_ / (by_closing ? "closed.img" : "stopped.img");
        DiskImageDialog* dialog = OpenPaused(image);
        if (by_closing)
            EXPECT_FALSE(dialog->Close()) << "closed while the imaging still runs";
        else
            Click(dialog, DiskImageDialog::ID_STOP);
        ASSERT_TRUE(PumpUntil([&] { return dialog->IsFinished(); }, 30000));
        EXPECT_EQ(dialog->Result().end, imaging_end::stopped);
        if (by_closing) {
            EXPECT_FALSE(dialog->IsShown());
        } else {
            EXPECT_TRUE(dialog->GetEndText()->GetLabel().StartsWith("The imaging was stopped."));
            EXPECT_TRUE(dialog->GetScanButton()->IsShown()) << "what it holds is worth a scan";
        }
        image_map map;
        std::string error;
        ASSERT_TRUE(image_map::parse(ReadFile(image_map_path(image)), &map, &error)) << error;
        EXPECT_GT(map.bytes(image_state::untried), 0u);
        dialog->Destroy();
        Pump();
    }
}

TEST_F(DiskImageDialogTest, SavingRefusesWhatCannotBeImagedBeforeTheDialogOpens)
{
    MessageRecorder boxes(wxID_OK);
    // An image file is a source already.
    EXPECT_TRUE(SaveDiskImageAs(frame_, node_, folder_ / "x.img").empty());
    // A drive that could not be opened.
    device_node unreadable;
    unreadable.device_path = "/dev/nonexistent";
    unreadable.size = 1 * mib;
    unreadable.open_error = EACCES;
    EXPECT_TRUE(SaveDiskImageAs(frame_, &unreadable, folder_ / "y.img").empty());
    ASSERT_EQ(boxes.messages.size(), 2u);
    EXPECT_EQ(boxes.messages[0].text, "Choose a drive, a partition or a whole disk to save as a disk image.");
    EXPECT_EQ(boxes.messages[1].text, "Reading drives needs administrator rights.");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "x.img"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "y.img"));
}

// A drive (a loop device): a file on its own file system is refused; an
// unfinished image is offered to go on with, and a "No" leaves it alone.
TEST_F(DiskImageDialogTest, SavingADriveRefusesAFileOnItAndAsksBeforeGoingOn)
{
    REQUIRE_LOOP_DEVICES();
    REQUIRE_MOUNTS();
    const std::string disk = folder_ / "disk.img";
    ASSERT_EQ(run_shell("truncate -s 16M " + shell_quote(disk) + " && mkfs.ext4 -q -F " + shell_quote(disk)).status, 0);
    loop_device loop(disk, false);
    if (!loop.ok())
        GTEST_SKIP() << loop.error();
    mounted_folder mounted(loop.path(), folder_ / "mnt");
    if (!mounted.ok())
        GTEST_SKIP() << mounted.error();
    device_node* drives = enumerate_devices();
    ASSERT_NE(drives, nullptr);
    device_node* whole = nullptr;
    for (device_node* drive = drives->first_child; drive; drive = drive->next)
        if (drive->device_path == loop.path())
            whole = drive->last_child;
    ASSERT_NE(whole, nullptr);

    MessageRecorder boxes(wxID_NO);
    EXPECT_TRUE(SaveDiskImageAs(frame_, whole, folder_ / "mnt/on-itself.img").empty());
    const std::string unfinished = folder_ / "unfinished.img";
    std::ofstream(unfinished) << "";
    std::ofstream(image_map_path(unfinished)) << "0 " << whole->size << " ?\n";
    EXPECT_TRUE(SaveDiskImageAs(frame_, whole, unfinished).empty());
    free_device_tree(drives);
    ASSERT_EQ(boxes.messages.size(), 2u);
    EXPECT_EQ(boxes.messages[0].text, "The image must go on another disk: this folder lies on the drive being imaged.");
    EXPECT_EQ(boxes.messages[1].text, "An unfinished image of this source is in this file. Go on where it stopped?");
    EXPECT_EQ(boxes.messages[1].style & wxYES_NO, wxYES_NO);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "mnt/on-itself.img"));
    EXPECT_EQ(ReadFile(image_map_path(unfinished)), "0 " + std::to_string(16 * mib) + " ?\n");
}

// The source page's link: below the list, above the import link and clear
// of it, and wired to the saving (an image card is no source to image).
TEST_F(DiskImageDialogTest, TheSourcePageOffersToSaveADiskImage)
{
    wxBitmap background = ThemeBitmap("image/base/bg.png");
    ASSERT_TRUE(background.IsOk());
    // Kept by the fixture: the page paints it until the frame goes.
    page_background_ = CropBitmap(background, 0, 106, background.GetWidth(), background.GetHeight() - 106);
    auto* page = new UxRecoveryPartitionWindow;
    ASSERT_TRUE(page->Create(frame_->panel, &page_background_, wxPoint(0, 0)));
    TestSubject types;
    types.Attach(page);
    int mask = 0;
    types.Send(MSG_TYPES_CHOSEN, &mask);
    ASSERT_TRUE(PumpUntil([&] { return page->GetSourceList() != nullptr && !page->IsLookingForSources(); }));
    const int before = page->GetSourceGroup()->count;
    page->ImportImage(source_);
    ASSERT_TRUE(PumpUntil([&] { return page->GetSourceGroup()->count > before; }));
    Pump();

    wxWindow* link = page->GetSaveImageLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetLabel(), "Save a disk image...");
    const wxRect link_rect = link->GetRect(), import_rect = page->GetImportLink()->GetRect();
    EXPECT_FALSE(link_rect.Intersects(import_rect));
    EXPECT_LT(link_rect.GetBottom(), import_rect.GetTop());
    EXPECT_GT(link_rect.GetTop(), page->GetSourceList()->GetRect().GetBottom());
    EXPECT_LE(link_rect.GetRight(), page->GetClientSize().x);
    Screenshot(frame_, "sources-with-save-image.png");

    // The imported image's card is selected: it is a source already.
    RadioGroup* group = page->GetSourceGroup();
    UxRadioButton* image_card = group->buttons[group->count - 1];
    image_card->SetChecked(true);
    group->Select(image_card);
    MessageRecorder boxes(wxID_OK);
    wxHyperlinkEvent press(link, link->GetId(), wxString());
    link->GetEventHandler()->ProcessEvent(press);
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].text, "Choose a drive, a partition or a whole disk to save as a disk image.");
}

}  // namespace
