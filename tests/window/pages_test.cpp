// The first two wizard pages on the shipped theme: the category mask, and
// the source page over real sources (the machine's drives, a loop device
// with a partition table, disk-image files).
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "bridge/bridge.h"
#include "common/image_util.h"
#include "common/language.h"
#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "domain/domain_option.h"
#include "support/corpus.h"
#include "support/system_tools.h"
#include "support/temp_folder.h"
#include "window/admin_restart.h"
#include "window/base/ux_check_button.h"
#include "window/base/ux_disk_radio_button.h"
#include "window/base/ux_word_button.h"
#include "window/ux_recovery_partition_window.h"
#include "window/ux_recovery_type_window.h"
#include "window_test_support.h"

namespace {

// The folder of test images that the source tests import.
const std::string corpus = NORVANE_CORPUS_DIR;

// Pages are made on a bare PageFrame panel, without a main frame, and are given the background a
// page would get.
class PageTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame_ = new PageFrame;
        wxBitmap background = ThemeBitmap("image/base/bg.png");
        ASSERT_TRUE(background.IsOk());
        // Cut like a page background: the full width, from row 106 to the bottom.
        page_background_ = CropBitmap(background, 0, 106, background.GetWidth(), background.GetHeight() - 106);
    }
    void TearDown() override
    {
        frame_->Destroy();
        Pump();
    }
    // Only the id chooses the page's handler. The event object is the page, so no button has to be
    // looked up.
    void Click(wxWindow* page, int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(page);
        page->GetEventHandler()->ProcessEvent(click);
    }

    PageFrame* frame_ = nullptr;
    wxBitmap page_background_;
};

class SourcePageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        page_ = new UxRecoveryPartitionWindow;
        ASSERT_TRUE(page_->Create(frame_->panel, &page_background_, wxPoint(0, 0)));
        // Starts hidden; the types message shows it, as the tests below check.
        page_->Hide();
        page_->Attach(&observer_);
        // observer_ records what the page sends onward. types_ sends to the page what the category
        // page would send.
        types_.Attach(page_);
        Pump();
    }
    // What the category page does on "Next"; returns once the drives are listed.
    void ChooseTypes(int mask)
    {
        types_.Send(MSG_TYPES_CHOSEN, &mask);
        // Returns only once the source list exists and the worker looking for drives has finished.
        ASSERT_TRUE(PumpUntil([&] { return page_->GetSourceList() != nullptr && !page_->IsLookingForSources(); }));
        Pump();
    }
    // The cards of the drive at `path`, in order.
    std::vector<UxDiskRadioButton*> CardsOf(const std::string& path) const
    {
        // Keeps the order of the radio group, which the tests rely on, for example for the
        // whole-disk card coming last.
        std::vector<UxDiskRadioButton*> cards;
        for (int i = 0; i < page_->GetSourceGroup()->count; ++i)
            if (Card(i)->GetPartition()->device_path == wxString(path))
                cards.push_back(Card(i));
        return cards;
    }
    // Imports `path` and waits for its block.
    void Import(const std::string& path)
    {
        // Import is done once the group has grown past its old count.
        int before = page_->GetSourceGroup()->count;
        page_->ImportImage(path);
        ASSERT_TRUE(PumpUntil([&] { return page_->GetSourceGroup()->count > before; }));
        Pump();
    }
    UxDiskRadioButton* Card(int index) const
    {
        // at() throws on a bad index, so a wrong index fails the test instead of reading past the
        // buttons.
        return static_cast<UxDiskRadioButton*>(page_->GetSourceGroup()->buttons.at(index));
    }
    // Gives -1 when the group is empty.
    int LastCard() const { return page_->GetSourceGroup()->count - 1; }

    UxRecoveryPartitionWindow* page_ = nullptr;
    TestSubject types_;
    RecordingObserver observer_;
};

}  // namespace

TEST_F(PageTest, CategoryMasks)
{
    auto* page = new UxRecoveryTypeWindow;
    ASSERT_TRUE(page->Create(frame_->panel, &page_background_, wxPoint(0, 0)));
    RecordingObserver observer;
    page->Attach(&observer);
    EXPECT_TRUE(page->GetAllButton()->IsChecked());  // the start

    // Any case with All ticked gives 0, and so does nothing ticked. Photo with Document gives 5
    // and Media alone gives 2, so the three cards together give 7.
    const struct {
        const char* name;
        bool all, photo, media, document;
        int mask;
    } cases[] = {
        {"All only", true, false, false, false, 0},
        {"All and Photo", true, true, false, false, 0},
        {"Photo and Document", false, true, false, true, 5},
        {"Media", false, false, true, false, 2},
        {"Photo, Media and Document", false, true, true, true, 7},
        {"nothing", false, false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->Show();
        // Each case sets all four cards, so no state carries over from the case before.
        page->GetAllButton()->SetChecked(c.all);
        page->GetPhotoButton()->SetChecked(c.photo);
        page->GetMediaButton()->SetChecked(c.media);
        page->GetDocumentButton()->SetChecked(c.document);
        // Cleared, so that each case counts only its own message.
        observer.notes.clear();
        // Next hides the page and sends exactly one note carrying the mask.
        Click(page, UxRecoveryTypeWindow::ID_NEXT);
        EXPECT_FALSE(page->IsShown());
        ASSERT_EQ(observer.notes.size(), 1u);
        EXPECT_EQ(observer.notes[0].code, MSG_TYPES_CHOSEN);
        EXPECT_EQ(observer.notes[0].mask, c.mask);
    }

    // Only the source page's "Back" brings the page back.
    TestSubject sources;
    sources.Attach(page);
    sources.Send(MSG_BACK_TO_SOURCES, nullptr);
    EXPECT_FALSE(page->IsShown());
    sources.Send(MSG_BACK_TO_TYPES, nullptr);
    EXPECT_TRUE(page->IsShown());
}

// "Rebuild photos cut in pieces" is on until the person unticks it, and a
// page made later (the next run) finds it as it was left.
TEST_F(PageTest, RebuildBoxStartsTickedAndIsRemembered)
{
    auto make_page = [&] {
        auto* page = new UxRecoveryTypeWindow;
        EXPECT_TRUE(page->Create(frame_->panel, &page_background_, wxPoint(0, 0)));
        return page;
    };
    // SetValue does not fire wxEVT_CHECKBOX, so the event a click would send is built by hand,
    // with the new value in its int field.
    auto toggle = [](wxCheckBox* box) {
        box->SetValue(!box->GetValue());
        wxCommandEvent toggled(wxEVT_CHECKBOX, box->GetId());
        toggled.SetEventObject(box);
        toggled.SetInt(box->GetValue());
        box->GetEventHandler()->ProcessEvent(toggled);
    };
    ::remove(DomainOption::RebuildPiecesFilePath().utf8_str());
    // With the stored option removed, the first page shows the default: ticked.
    UxRecoveryTypeWindow* first = make_page();
    ASSERT_TRUE(first->GetRebuildBox()->IsShown());
    EXPECT_TRUE(first->GetRebuildBox()->GetValue());
    // Under the cards and above "Next", inside the page.
    const wxRect box = first->GetRebuildBox()->GetRect();
    // The box lies below the All card's bottom and above the top of Next.
    EXPECT_GT(box.y, first->GetAllButton()->GetRect().GetBottom());
    EXPECT_LT(box.GetBottom(), first->GetNextButton()->GetPosition().y);
    EXPECT_TRUE(wxRect(wxPoint(0, 0), first->GetSize()).Contains(box));

    // Each toggle is stored at once: both the option file and a page made afterwards see it.
    toggle(first->GetRebuildBox());
    EXPECT_FALSE(DomainOption::ReadRebuildPieces());
    EXPECT_FALSE(make_page()->GetRebuildBox()->GetValue());
    toggle(first->GetRebuildBox());
    EXPECT_TRUE(DomainOption::ReadRebuildPieces());
    EXPECT_TRUE(make_page()->GetRebuildBox()->GetValue());
}

TEST_F(PageTest, CategoryButtonsSitOnThePageAndNextStaysInside)
{
    auto* page = new UxRecoveryTypeWindow;
    ASSERT_TRUE(page->Create(frame_->panel, &page_background_, wxPoint(0, 0)));
    wxRect page_rect(wxPoint(0, 0), page->GetSize());
    for (UxCheckButton* button : {page->GetAllButton(), page->GetPhotoButton(), page->GetMediaButton(),
                                  page->GetDocumentButton()})
        EXPECT_TRUE(page_rect.Contains(button->GetRect())) << button->GetText();
    EXPECT_LT(page->GetPhotoButton()->GetPosition().x, page->GetMediaButton()->GetPosition().x);
    EXPECT_LT(page->GetMediaButton()->GetPosition().x, page->GetDocumentButton()->GetPosition().x);

    // A caption far too wide: the button is moved left to meet the page's edge.
    UxWordButton* next = page->GetNextButton();
    // A caption of 120 W's, far wider than the page.
    next->SetCaption(wxString('W', 120), next->GetFont());
    Pump();
    // GetRight is inclusive, so right + 1 equal to the width means the button meets the page's
    // right edge.
    EXPECT_EQ(next->GetRect().GetRight() + 1, page->GetSize().x);
}

TEST_F(SourcePageTest, ListsTheDrivesSelectsTheFirstAndImportsAtTheEnd)
{
    REQUIRE_CORPUS();
    REQUIRE_LOOP_DEVICES();
    temp_folder folder;
    const std::string disk = folder / "sdcard.img";
    // A 64 MiB file with a DOS table holding two partitions: 16384 sectors from sector 2048 (type
    // c), then the rest from sector 18432 (type 83).
    ASSERT_EQ(run_shell("truncate -s 64M " + shell_quote(disk) + " && printf 'label: dos\\n2048,16384,c\\n18432,,83\\n'"
                        " | sfdisk -q " + shell_quote(disk)).status, 0);
    // Loop devices are missing on some machines, and then the test is skipped rather than failed.
    loop_device loop(disk, false);
    if (!loop.ok())
        GTEST_SKIP() << loop.error();
    // A wiped card: neither a partition table nor a file system.
    const std::string wiped = folder / "wiped.img";
    // The wiped card is a loop device over a copy of raw.img.
    ASSERT_EQ(run_shell("cp " + shell_quote(corpus + "/raw.img") + " " + shell_quote(wiped)).status, 0);
    loop_device wiped_loop(wiped, false);
    if (!wiped_loop.ok())
        GTEST_SKIP() << wiped_loop.error();

    // Mask 5 is what Photo and Document give in CategoryMasks, and it reaches the task unchanged.
    ASSERT_NO_FATAL_FAILURE(ChooseTypes(5));
    EXPECT_TRUE(page_->IsShown());
    RecoveryTask* task = page_->GetTask();
    EXPECT_EQ(task->category_mask, 5);
    RadioGroup* group = page_->GetSourceGroup();
    ASSERT_GT(group->count, 0);
    // The first card is selected as the list appears.
    EXPECT_EQ(group->selected, 0);
    EXPECT_TRUE(Card(0)->IsChecked());

    // The loop device is listed with one card per partition and one for its
    // whole surface; the wiped card has only that one.
    std::vector<UxDiskRadioButton*> loop_cards = CardsOf(loop.path());
    // The two partition cards come first and the whole-surface card last, with the record's size
    // at 64 << 20 bytes.
    ASSERT_EQ(loop_cards.size(), 3u);
    EXPECT_EQ(loop_cards[2]->GetText(), "Whole disk [64.0 MB]");
    EXPECT_EQ(loop_cards[2]->GetPartition()->record->size, 64u << 20);
    std::vector<UxDiskRadioButton*> wiped_cards = CardsOf(wiped_loop.path());
    ASSERT_EQ(wiped_cards.size(), 1u);
    EXPECT_EQ(wiped_cards[0]->GetText(), "Whole disk [5.5 MB]");
    // A whole surface is read from offset 0.
    EXPECT_EQ(wiped_cards[0]->GetPartition()->record->start_offset, 0u);

    // An image adds its block at the end, selected: it was imported to be scanned.
    int drives_cards = group->count;
    // The lowest card bottom, in unscrolled coordinates, so scrolling cannot change the comparison
    // made after the import.
    int lowest = 0;
    wxScrolled<wxWindow>* sources = page_->GetSourceList();
    for (int i = 0; i < group->count; ++i)
        lowest = std::max(lowest, sources->CalcUnscrolledPosition(Card(i)->GetRect().GetBottomLeft()).y);
    // Each import adds one sizer item, its block, below the drives.
    size_t blocks_before = page_->GetSourceList()->GetSizer()->GetItemCount();
    ASSERT_NO_FATAL_FAILURE(Import(corpus + "/fat32.img"));
    EXPECT_EQ(group->count, drives_cards + 1);
    EXPECT_EQ(group->selected, LastCard());
    EXPECT_TRUE(Card(LastCard())->IsChecked());
    EXPECT_FALSE(Card(0)->IsChecked());
    // The new card begins below every card listed before it.
    EXPECT_GT(sources->CalcUnscrolledPosition(Card(LastCard())->GetPosition()).y, lowest);
    EXPECT_EQ(page_->GetSourceList()->GetSizer()->GetItemCount(), blocks_before + 1);
    // The same file again is listed again.
    ASSERT_NO_FATAL_FAILURE(Import(corpus + "/fat32.img"));
    EXPECT_EQ(group->count, drives_cards + 2);
    EXPECT_NE(Card(LastCard())->GetPartition(), Card(LastCard() - 1)->GetPartition());

    // The list scrolls far enough to show the last card whole.
    wxScrolled<wxWindow>* list = page_->GetSourceList();
    // A scroll far past the end is clamped to the last position.
    list->Scroll(0, 100000);
    Pump();
    wxRect last = Card(LastCard())->GetRect();
    EXPECT_GE(last.GetTop(), 0);
    // The last card must fit within the list's visible height after that scroll.
    EXPECT_LE(last.GetBottom(), list->GetClientSize().y);

    // Scan sends the task with the chosen source.
    ShownFolder* image = Card(LastCard())->GetPartition();
    // Selects the last card explicitly, so that Scan is seen to take the current selection.
    group->Select(Card(LastCard()));
    Click(page_, UxRecoveryPartitionWindow::ID_SCAN);
    EXPECT_FALSE(page_->IsShown());
    ASSERT_EQ(observer_.notes.size(), 1u);
    EXPECT_EQ(observer_.notes[0].code, MSG_SOURCE_CHOSEN);
    EXPECT_EQ(observer_.notes[0].argument, task);
    EXPECT_EQ(task->chosen_source, image);
    // The source to scan is the record behind the chosen card.
    EXPECT_EQ(task->scan_source, image->record);

    // Back from the found-files page: the same list, the same selection.
    TestSubject found_files;
    // Stands in for the found-files page that sends the page back.
    found_files.Attach(page_);
    found_files.Send(MSG_BACK_TO_SOURCES, nullptr);
    EXPECT_TRUE(page_->IsShown());
    EXPECT_EQ(page_->GetSourceGroup(), group);
    EXPECT_EQ(group->selected, LastCard());

    // Back frees the tree and empties the page.
    Click(page_, UxRecoveryPartitionWindow::ID_BACK);
    // Back also empties the page: the group, the list and the task's tree are gone.
    EXPECT_FALSE(page_->IsShown());
    EXPECT_EQ(page_->GetSourceGroup(), nullptr);
    EXPECT_EQ(page_->GetSourceList(), nullptr);
    EXPECT_EQ(task->source_tree, nullptr);
    ASSERT_EQ(observer_.notes.size(), 2u);
    EXPECT_EQ(observer_.notes[1].code, MSG_BACK_TO_TYPES);
    // The note to go back carries no argument.
    EXPECT_EQ(observer_.notes[1].argument, nullptr);
}

// The drives are looked for on a worker: the page says so at once, an image
// can be imported and chosen meanwhile, and it stays chosen, after the
// drives, once they come.
TEST_F(SourcePageTest, SaysItIsLookingAndImagesCanBeImportedMeanwhile)
{
    REQUIRE_CORPUS();
    // The mask is sent, but no wait follows: the checks below run while the worker is still
    // looking for drives.
    int mask = 0;
    types_.Send(MSG_TYPES_CHOSEN, &mask);
    EXPECT_TRUE(page_->IsShown());
    EXPECT_TRUE(page_->IsLookingForSources());
    ASSERT_NE(page_->GetLookingNotice(), nullptr);
    EXPECT_TRUE(page_->GetLookingNotice()->IsShown());
    // No cards yet: the drives have not arrived.
    EXPECT_EQ(page_->GetSourceGroup()->count, 0);

    // Imports while the drives are still being looked for; the image's card arrives on its own.
    page_->ImportImage(corpus + "/raw.img");
    ASSERT_TRUE(PumpUntil([&] { return page_->GetSourceGroup()->count > 0; }));
    ShownFolder* image = nullptr;
    // Finds the card by the end of its device path.
    for (int i = 0; i < page_->GetSourceGroup()->count; ++i)
        if (Card(i)->GetPartition()->device_path.EndsWith("raw.img"))
            image = Card(i)->GetPartition();
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < page_->GetSourceGroup()->count; ++i)
        if (Card(i)->GetPartition() == image)
            page_->GetSourceGroup()->Select(Card(i));

    // Waits until the drive list arrives and the page is rebuilt with the drives in it.
    ASSERT_TRUE(PumpUntil([&] { return !page_->IsLookingForSources(); }));
    Pump();
    // The notice is removed, not just hidden.
    EXPECT_EQ(page_->GetLookingNotice(), nullptr);
    RadioGroup* group = page_->GetSourceGroup();
    int image_cards = 0;
    // Counts the cards that show this same image, which must be exactly one after the rebuild.
    for (int i = 0; i < group->count; ++i)
        image_cards += Card(i)->GetPartition() == image;
    EXPECT_EQ(image_cards, 1) << "the image is listed once";
    EXPECT_EQ(Card(LastCard())->GetPartition(), image);
    EXPECT_EQ(group->selected, LastCard());
    EXPECT_TRUE(Card(LastCard())->IsChecked());
    // The image's node ends up as the last child of the tree, after the drives.
    EXPECT_EQ(page_->GetTask()->source_tree->LastChild(), image->parent);
}

// An image is imported to be scanned: it is selected at once, so "Scan"
// scans it, and it stays listed (and chosen) across Back and Next.
TEST_F(SourcePageTest, AnImportIsSelectedAtOnceAndStaysAcrossBackAndNext)
{
    REQUIRE_CORPUS();
    ChooseTypes(0);
    // Gives an empty string when there is no group or no valid selection, so a step that loses the
    // selection fails its check without a crash.
    auto selected_path = [&]() -> wxString {
        RadioGroup* group = page_->GetSourceGroup();
        if (!group || group->selected < 0 || group->selected >= group->count)
            return wxString();
        return Card(group->selected)->GetPartition()->device_path;
    };
    auto listed = [&](const std::string& path) { return CardsOf(path).size(); };
    const std::string raw = corpus + "/raw.img", fat = corpus + "/fat32.img";

    struct Step {
        const char* what;
        std::function<void()> act;
        std::string selected;
        size_t raw_cards, fat_cards;
    };
    // The steps run in order and build on each other. After each one, the selected file and the
    // card counts of both images are checked.
    const Step steps[] = {
        {"an import", [&] { Import(raw); }, raw, 1, 0},
        {"back and next", [&] { Click(page_, UxRecoveryPartitionWindow::ID_BACK); ChooseTypes(0); }, raw, 1, 0},
        {"a second import", [&] { Import(fat); }, fat, 1, 1},
        {"the first chosen again by a click, then back and next",
         [&] {
             // A real mouse click, so that the card's own click handling chooses it.
             wxUIActionSimulator mouse;
             UxDiskRadioButton* card = CardsOf(raw).at(0);
             // Scrolling to the top first brings the first card into view under the pointer.
             page_->GetSourceList()->Scroll(0, 0);
             Pump(50);
             wxPoint screen = card->GetScreenPosition() + card->GetSize() / 2;
             mouse.MouseMove(screen);
             // Waits until the X server has the pointer on the card before clicking.
             PumpUntil([&] { return wxGetMousePosition() == screen; }, 2);
             mouse.MouseClick();
             Pump(100);
             // An ASSERT inside the lambda ends only the lambda, so this step's last checks in the
             // loop report the state anyway.
             ASSERT_EQ(selected_path(), wxString::FromUTF8(raw));
             Click(page_, UxRecoveryPartitionWindow::ID_BACK);
             ChooseTypes(0);
         },
         raw, 1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(selected_path(), wxString::FromUTF8(step.selected));
        EXPECT_EQ(listed(raw), step.raw_cards);
        EXPECT_EQ(listed(fat), step.fat_cards);
    }
    // "Scan" takes what is selected.
    Click(page_, UxRecoveryPartitionWindow::ID_SCAN);
    ASSERT_FALSE(observer_.notes.empty());
    EXPECT_EQ(observer_.notes.back().code, MSG_SOURCE_CHOSEN);
    EXPECT_EQ(wxString::FromUTF8(page_->GetTask()->scan_source->device_path), wxString::FromUTF8(raw));
}

// Only a drive refused for lack of rights is said to need them: one the
// kernel refuses to root as well (EPERM) would send the person asking for
// rights that do not help.
TEST_F(SourcePageTest, OnlyARefusalForLackOfRightsAsksForRights)
{
    // EACCES is the refusal that rights would lift. EPERM is refused to root too, so its message
    // says that rights will not help, and it gives the system's error text.
    const struct {
        int error;
        bool needs_rights;
        const char* says;
    } cases[] = {
        {EACCES, true, "Reading drives needs administrator rights."},
        {EPERM, false,
         "Cannot read /dev/sdz: the system does not allow reading it, not even with administrator rights (Operation "
         "not permitted)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Each case builds its own tree: a drive and one partition, both refused with the case's
        // error.
        device_node* root = device_node_new(nullptr, "root");
        device_node* drive = device_node_new(root, "USB disk");
        drive->device_path = "/dev/sdz";
        drive->open_error = c.error;
        device_node* partition = device_node_new(drive, "PARTITION-0");
        partition->device_path = "/dev/sdz";
        partition->open_error = c.error;
        // 1 << 20 gives the partition a size of 1 MiB.
        partition->size = 1 << 20;
        RecoveryTask* task = page_->GetTask();
        task->source_window = page_;
        task->source_tree = RecoveryController::CopyFolder(root);
        page_->Show();
        QueueDomainEvent(page_, EVT_SOURCES_READY);
        ASSERT_TRUE(PumpUntil([&] { return page_->GetSourceGroup() && page_->GetSourceGroup()->count == 1; }));
        Pump();
        // The rights notice appears only for the error that rights would lift.
        EXPECT_EQ(page_->GetRightsNotice() != nullptr, c.needs_rights);
        EXPECT_EQ(NeedsAdministratorRights(Card(0)->GetPartition()), c.needs_rights);
        {
            // The recorder catches only the boxes opened inside this block.
            MessageRecorder boxes;
            Click(page_, UxRecoveryPartitionWindow::ID_SCAN);
            ASSERT_EQ(boxes.messages.size(), 1u);
            EXPECT_EQ(boxes.messages[0].text, c.says);
        }
        // Back frees the tree before the next case builds another.
        Click(page_, UxRecoveryPartitionWindow::ID_BACK);
    }
}

TEST_F(SourcePageTest, UnreadableSourcesSayWhyInsteadOfScanning)
{
    // A machine whose only drive cannot be opened without rights: the tree
    // the bridge gives a user who is not root.
    device_node* root = device_node_new(nullptr, "root");
    // The drive and its partition both carry EACCES, as the comment above describes.
    device_node* drive = device_node_new(root, "USB disk");
    drive->device_path = "/dev/sdz";
    drive->open_error = EACCES;
    device_node* partition = device_node_new(drive, "PARTITION-0");
    partition->device_path = "/dev/sdz";
    partition->open_error = EACCES;
    partition->size = 1 << 20;
    RecoveryTask* task = page_->GetTask();
    task->source_window = page_;
    task->source_tree = RecoveryController::CopyFolder(root);
    page_->Show();
    QueueDomainEvent(page_, EVT_SOURCES_READY);
    // This wait needs only the group to exist, since the notice is made with the list.
    ASSERT_TRUE(PumpUntil([&] { return page_->GetSourceGroup() != nullptr; }));
    Pump();

    // Said on the page before anything is pressed.
    ASSERT_NE(page_->GetRightsNotice(), nullptr);
    EXPECT_TRUE(page_->GetRightsNotice()->IsShown());
    ASSERT_EQ(page_->GetSourceGroup()->count, 1);
    // The single card is the refused partition, which needs rights.
    EXPECT_TRUE(NeedsAdministratorRights(Card(0)->GetPartition()));

    {
        MessageRecorder boxes;
        Click(page_, UxRecoveryPartitionWindow::ID_SCAN);
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0].text, "Reading drives needs administrator rights.");
    }
    // A refused Scan leaves the page shown and sends no note.
    EXPECT_TRUE(page_->IsShown());
    EXPECT_TRUE(observer_.notes.empty());

    // An image file that cannot be read is listed, and Scan says why.
    temp_folder folder;
    // The path is inside an empty temporary folder, so the file does not exist, yet it is still
    // listed.
    ASSERT_NO_FATAL_FAILURE(Import(folder / "missing.img"));
    // An unreadable image is not put down to missing rights.
    EXPECT_FALSE(NeedsAdministratorRights(Card(LastCard())->GetPartition()));
    page_->GetSourceGroup()->Select(Card(LastCard()));
    {
        MessageRecorder boxes;
        Click(page_, UxRecoveryPartitionWindow::ID_SCAN);
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_TRUE(boxes.messages[0].text.StartsWith("Cannot read")) << boxes.messages[0].text;
        // The message names the file that could not be read.
        EXPECT_TRUE(boxes.messages[0].text.Contains("missing.img"));
    }
    EXPECT_TRUE(observer_.notes.empty());
    // The page frees the tree built here like any other, records and all.
    Click(page_, UxRecoveryPartitionWindow::ID_BACK);
    EXPECT_EQ(task->source_tree, nullptr);
}

TEST_F(SourcePageTest, ScanWithoutSourcesDoesNothing)
{
    // Scan before any list exists must do nothing and must not crash.
    Click(page_, UxRecoveryPartitionWindow::ID_SCAN);
    page_->Show();
    RecoveryTask* task = page_->GetTask();
    task->source_window = page_;
    // The root has no children, so the list is built with no cards.
    task->source_tree = RecoveryController::CopyFolder(device_node_new(nullptr, "root"));
    QueueDomainEvent(page_, EVT_SOURCES_READY);
    ASSERT_TRUE(PumpUntil([&] { return page_->GetSourceGroup() != nullptr; }));
    Click(page_, UxRecoveryPartitionWindow::ID_SCAN);
    EXPECT_TRUE(page_->IsShown());
    EXPECT_TRUE(observer_.notes.empty());
    // An empty tree gives no rights notice either.
    EXPECT_EQ(page_->GetRightsNotice(), nullptr);
}

TEST_F(SourcePageTest, RightsNoticeOffersARestartThroughPkexec)
{
    // A machine whose only drive this person may not read, and no pkexec.
    device_node* root = device_node_new(nullptr, "root");
    device_node* drive = device_node_new(root, "USB disk");
    drive->device_path = "/dev/sdz";
    drive->open_error = EACCES;
    device_node* partition = device_node_new(drive, "PARTITION-0");
    partition->device_path = "/dev/sdz";
    partition->open_error = EACCES;
    RecoveryTask* task = page_->GetTask();
    task->source_window = page_;
    task->source_tree = RecoveryController::CopyFolder(root);
    page_->Show();
    temp_folder empty;
    // PATH points at an empty folder, so pkexec cannot be found and the restart ends in the
    // no_pkexec outcome.
    ScopedEnv path("PATH", empty.path());
    auto list_for = [&](bool root_already) {
        // Replaces the page's check for root, then sends the ready event again so that the notice
        // is rebuilt for that answer.
        UxRecoveryPartitionWindow::SetRootCheck(root_already ? [] { return true; } : [] { return false; });
        QueueDomainEvent(page_, EVT_SOURCES_READY);
        PumpUntil([&] { return page_->GetRightsNotice() != nullptr; });
        Pump();
    };

    list_for(false);
    wxButton* restart = page_->GetRestartButton();
    ASSERT_NE(restart, nullptr);
    EXPECT_TRUE(restart->IsShownOnScreen());
    EXPECT_EQ(restart->GetLabel(), "Restart with administrator rights");
    {
        MessageRecorder boxes;
        wxCommandEvent press(wxEVT_BUTTON, restart->GetId());
        press.SetEventObject(restart);
        restart->GetEventHandler()->ProcessEvent(press);
        ASSERT_EQ(boxes.messages.size(), 1u);
        // The box shows the text of the no_pkexec outcome.
        EXPECT_EQ(boxes.messages[0].text, RestartOutcomeText(RestartOutcome::no_pkexec));
    }
    EXPECT_TRUE(page_->IsShown()) << "the program stays as it is";
    // A failed restart leaves the button usable for another try.
    EXPECT_TRUE(restart->IsEnabled());
    // A language switch relabels the button with the rest of the page.
    {
        wxLocale* locale = nullptr;
        // ApplyLanguage leaves a locale in the pointer. The test owns it and deletes it once both
        // switches are done.
        ApplyLanguage(locale, 89);
        // RefreshLabels is called by hand, since no frame is here to pass the language change on.
        page_->RefreshLabels();
        EXPECT_EQ(restart->GetLabel(), "Mit Administratorrechten neu starten");
        ApplyLanguage(locale, 58);
        page_->RefreshLabels();
        EXPECT_EQ(restart->GetLabel(), "Restart with administrator rights");
        delete locale;
    }

    // Already root (a sandbox refuses the drive): no restart to offer.
    list_for(true);
    ASSERT_NE(page_->GetRightsNotice(), nullptr);
    // When already root the notice stays, but no restart button is offered.
    EXPECT_EQ(page_->GetRestartButton(), nullptr);
    // The root check is set for the whole class, so it is reset for later tests.
    UxRecoveryPartitionWindow::SetRootCheck(nullptr);
}
