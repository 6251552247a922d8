// A formatted camera card whose larger photos the camera wrote in pieces
// around others (tests/make_camera_card.sh): the page shows them rebuilt,
// previews them whole and recovers them byte-exact; with "Rebuild photos cut
// in pieces" off they stay as found, their first piece, marked damaged.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include "domain/domain_option.h"
#include "domain/recovery_controller.h"
#include "results_harness.h"
#include "support/camera_card.h"
#include "support/sha256.h"
#include "support/temp_folder.h"
#include "window/base/ux_static_text.h"
#include "window/base/ux_word_button.h"
#include "window/ux_recovery_file_dialog.h"
#include "window/ux_tree_ctrl.h"

namespace fs = std::filesystem;

namespace {

std::string BytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop this from being parsed as a function
    // declaration; a file that cannot be opened yields an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets a freshly built card image and its truth table, counts the photos stored in more
// than one piece, and arranges for the recovery dialog to be closed once it finishes.
class CameraCardTest : public testing::Test {
protected:
    void SetUp() override
    {
        card_ = folder_ / "card.img";
        // A non-empty return is the reason the card could not be made, so the test is skipped
        // rather than failed.
        const std::string not_made = make_camera_card(card_, folder_ / "truth.tsv");
        if (!not_made.empty())
            GTEST_SKIP() << not_made;
        truth_ = read_card_truth(folder_ / "truth.tsv");
        for (const card_photo& photo : truth_)
            fragmented_ += photo.piece_count() > 1;
        ASSERT_GE(fragmented_, 3u) << "the card should hold photos cut in pieces";
        // The close button appearing marks the end of recovery; pressing it lets the Recover press
        // return to the test.
        answers_.on_recovery_dialog = [this](wxDialog* dialog) {
            auto* recovery = static_cast<UxRecoveryFileDialog*>(dialog);
            EXPECT_TRUE(PumpUntil([&] { return recovery->GetCloseButton()->IsShown(); }, 60));
            fixture_.Press(recovery->GetCloseButton());
        };
    }
    // The loop's second pass leaves rebuilding off, so it is switched back on here for whatever
    // runs next.
    void TearDown() override { DomainOption::WriteRebuildPieces(true); }

    // The list's row of the find that starts where `photo` does.
    long RowOf(const card_photo& photo) const
    {
        wxListCtrl* list = fixture_.browser->GetList();
        // Every find begins where the photo's first piece begins, so that offset identifies the
        // row.
        for (long row = 0; row < list->GetItemCount(); ++row)
            if (fixture_.browser->FileOfRow(row)->record->offset == first_piece(photo).offset)
                return row;
        return wxNOT_FOUND;
    }

    TempFolder folder_;
    std::string card_;
    std::vector<card_photo> truth_;
    size_t fragmented_ = 0;
    PageFixture fixture_;
    DialogAnswers answers_;
};

TEST_F(CameraCardTest, PhotosCutInPiecesAreShownRebuiltPreviewedWholeAndRecoveredExact)
{
    const std::string card_bytes = BytesOf(card_);
    // The same card is scanned twice, once with each setting, so the two outcomes can be compared.
    for (bool rebuild : {true, false}) {
        SCOPED_TRACE(rebuild ? "rebuilding on" : "rebuilding off");
        DomainOption::WriteRebuildPieces(rebuild);
        ImageTask image(card_);
        fixture_.ScanToEnd(image.task);
        // Row states and damage texts are read below, so they must be complete first.
        ASSERT_TRUE(PumpUntil([] { return !RecoveryController::Instance()->DetailsPending(); }, 60));
        Pump(200);
        // The end says what came of the photos cut in pieces.
        const wxString rebuilt_said = wxString::Format("Rebuilt %d of %d photos cut in pieces",
                                                       rebuild ? int(fragmented_) : 0, int(fragmented_));
        // The summary may be in the label or its tooltip. With 3 fragmented photos, "Rebuilt 3 of
        // 3 …" must appear when rebuilding, and "Rebuilt 0 of 3 …" must appear nowhere when not,
        // since the expected value is then false.
        EXPECT_EQ(fixture_.page->GetFindsText()->GetToolTipText().Find(rebuilt_said) != wxNOT_FOUND ||
                      fixture_.page->GetFindsText()->GetLabel().Find(rebuilt_said) != wxNOT_FOUND,
                  rebuild)
            << fixture_.page->GetFindsText()->GetLabel();

        ResultsBrowser* browser = fixture_.browser;
        wxTreeItemId jpg = browser->FindFolderItem("jpg");
        ASSERT_TRUE(jpg.IsOk());
        browser->GetTree()->SelectItem(jpg);
        Pump(50);
        wxListCtrl* list = browser->GetList();
        for (const card_photo& photo : truth_) {
            SCOPED_TRACE(photo.name);
            const long row = RowOf(photo);
            ASSERT_NE(row, wxNOT_FOUND);
            // A single-piece photo has no state; a 4-piece one reads "rebuilt from 4 pieces" when
            // rebuilding and "damaged" when not.
            const wxString state = photo.piece_count() == 1 ? wxString()
                                   : rebuild ? wxString::Format("rebuilt from %d pieces", int(photo.piece_count()))
                                             : wxString("damaged");
            EXPECT_EQ(list->GetItemText(row, ResultsBrowser::kColumnState), state);
            // As found, the first piece is cut, and its picture stops short too.
            if (photo.piece_count() > 1) {
                EXPECT_EQ(browser->RowDamage(row).StartsWith("cut where another file starts"), !rebuild)
                    << browser->RowDamage(row);
            }
        }

        // Every photo ticked and recovered, under the names the test looks for.
        fixture_.page->GetSectorNamesBox()->SetValue(true);
        // Clicking the folder's state image ticks every find under jpg, so one recovery covers all
        // photos.
        wxTreeEvent click(wxEVT_TREE_STATE_IMAGE_CLICK, browser->GetTree(), jpg);
        browser->GetTree()->GetEventHandler()->ProcessEvent(click);
        TempFolder output;
        // The recovery dialog takes this folder as its answer, so the copies land under it.
        answers_.folders = {wxString::FromUTF8(output.path())};
        fixture_.Press(fixture_.page->GetRecoverButton());
        std::map<uint64_t, std::string> copies;  // first sector -> copy path
        for (const auto& entry : fs::directory_iterator(output / "jpg"))
            copies[std::stoull(entry.path().stem().string())] = entry.path().string();
        for (const card_photo& photo : truth_) {
            SCOPED_TRACE(photo.name);
            // Sectors are 512 bytes, so a first piece at offset 1048576 is named 2048.
            auto copy = copies.find(first_piece(photo).offset / 512);
            ASSERT_NE(copy, copies.end());
            if (rebuild || photo.piece_count() == 1) {
                EXPECT_EQ(sha256_file_hex(copy->second), photo.sha256);
            } else {
                // Its first piece as the card holds it, and nothing of another file.
                const std::string bytes = BytesOf(copy->second);
                // Cut at the next file's start, the copy can be no longer than the first piece,
                // and must match the card byte for byte from that offset.
                EXPECT_LE(bytes.size(), first_piece(photo).length);
                EXPECT_EQ(bytes, card_bytes.substr(first_piece(photo).offset, bytes.size()));
            }
        }

        // The preview of a rebuilt photo is the whole photo: the pixels of its exact copy.
        if (rebuild) {
            for (const card_photo& photo : truth_) {
                if (photo.piece_count() == 1)
                    continue;
                SCOPED_TRACE(photo.name);
                // The exact recovered copy, decoded, is the reference the preview must equal.
                wxImage whole(wxString::FromUTF8(copies.at(first_piece(photo).offset / 512)), wxBITMAP_TYPE_JPEG);
                ASSERT_TRUE(whole.IsOk());
                const long row = RowOf(photo);
                list->EnsureVisible(row);
                Pump(50);
                // Clicks 150 pixels into the row to select it and show its preview.
                ClickRow(browser, RowPoint(browser, row, 150));
                auto shows_whole = [&] {
                    const wxImage* shown = browser->GetPreview();
                    return shown && shown->IsOk() && shown->GetSize() == whole.GetSize() &&
                           std::memcmp(shown->GetData(), whole.GetData(),
                                       size_t(whole.GetWidth()) * size_t(whole.GetHeight()) * 3) == 0;
                };
                EXPECT_TRUE(PumpUntil(shows_whole, 20));
            }
        }
        // Going back leaves the page ready for the next pass to scan again.
        fixture_.Press(fixture_.page->GetBackButton());
        Pump(100);
    }
}

}  // namespace
