// The main frame on the shipped theme: its layout cut from the background
// picture, its shape, the answers to the update check and a language change.
#include <gtest/gtest.h>

#include <memory>

#include <wx/filefn.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "common/language.h"
#include "common/product_info.h"
#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "window/base/control_events.h"
#include "domain/domain_option.h"
#include "window/base/title_window.h"
#include "window/base/ux_bottom_word_button.h"
#include "window/base/ux_check_button.h"
#include "window/base/ux_disk_radio_button.h"
#include "window/base/ux_hyperlink_ctrl.h"
#include "window/base/ux_toolbar.h"
#include "window/main_frame.h"
#include "window/results_browser.h"
#include "window/ux_recovery_file_window.h"
#include "window/ux_recovery_partition_window.h"
#include "window/ux_recovery_type_window.h"
#include "support_gui/screen_capture.h"
#include "support/system_tools.h"
#include "window_test_support.h"

namespace {

// Converts the whole bitmap to an image on every call, so it suits a handful of sample points; x
// and y must lie inside the bitmap.
wxColour PixelOf(const wxBitmap& bitmap, int x, int y)
{
    wxImage image = bitmap.ConvertToImage();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Reads a point from an image that is already captured, so one screen grab can serve many sample
// points.
wxColour ImagePixel(const wxImage& image, const wxPoint& point)
{
    return wxColour(image.GetRed(point.x, point.y), image.GetGreen(point.x, point.y), image.GetBlue(point.x, point.y));
}

// Each test gets a new main frame, shown on the screen, together with the theme background the
// frame should cut its layout from.
class FrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        background_ = ThemeBitmap("image/base/bg.png");
        ASSERT_TRUE(background_.IsOk());
        frame_ = new MainFrameDIVUVUVADODE;
        // The title given here is not the one the frame shows: the first test expects the product
        // name as its title.
        ASSERT_TRUE(frame_->Create(MainFrameDIVUVUVADODE::ID_FRAME, "ignored"));
        frame_->Show();
        // Lets the frame map and lay itself out before any test measures it.
        Pump(200);
    }
    void TearDown() override
    {
        // Destroy only schedules the deletion; the Pump after it lets the deletion happen before
        // the next test builds another frame.
        if (frame_)
            frame_->Destroy();
        Pump();
    }

    wxBitmap background_;
    MainFrameDIVUVUVADODE* frame_ = nullptr;
};

}  // namespace

TEST_F(FrameTest, LayoutComesFromTheBackgroundPicture)
{
    // The frame takes exactly the background picture's size, since it has no border of its own.
    const wxSize size = background_.GetSize();
    EXPECT_EQ(frame_->GetSize(), size);
    EXPECT_EQ(frame_->GetTitle(), GetProductName());
    EXPECT_EQ(frame_->GetId(), 2000);

    wxRect title = FaceRect("/face/titlewindow");
    int toolbar_height = FaceHeight("/face/toolwindow");
    ASSERT_GT(title.height, 0);
    ASSERT_GT(toolbar_height, 0);
    // The first row under the title and toolbar strips. For example, a title strip at y 2 with
    // height 40 and a 50-row toolbar give top = 2 + 40 + 50 = 92.
    int top = title.y + title.height + toolbar_height;
    EXPECT_EQ(frame_->GetTitleBar()->GetPosition(), title.GetPosition());
    // The toolbar spans the full width, directly under the title strip.
    EXPECT_EQ(frame_->GetToolbar()->GetRect(), wxRect(0, title.y + title.height, size.x, toolbar_height));

    // The pages share the part of the picture below the two strips.
    const wxBitmap* page = frame_->GetPageBackground();
    ASSERT_TRUE(page && page->IsOk());
    EXPECT_EQ(page->GetSize(), wxSize(size.x, size.y - top));
    // Samples the page bitmap's top left pixel, one pixel in the middle of row 40 and its bottom
    // right pixel. Each must equal the background pixel that lies top rows lower, so the page
    // bitmap is the picture with the strips cut off.
    for (wxPoint point : {wxPoint(0, 0), wxPoint(size.x / 2, 40), wxPoint(size.x - 1, size.y - top - 1)})
        EXPECT_EQ(PixelOf(*page, point.x, point.y), PixelOf(background_, point.x, point.y + top)) << point.x;

    // Both pages cover the same area under the strips; they take turns being shown.
    EXPECT_EQ(frame_->GetTypePage()->GetRect(), wxRect(0, top, size.x, size.y - top));
    EXPECT_EQ(frame_->GetPartitionPage()->GetRect(), wxRect(0, top, size.x, size.y - top));
    EXPECT_TRUE(frame_->GetTypePage()->IsShown());
    EXPECT_FALSE(frame_->GetPartitionPage()->IsShown());
}

TEST_F(FrameTest, RoundedCornersShowWhatLiesBehind)
{
    // Xvfb's root window is black; the frame sits on it with no window manager.
    Pump(300);
    // Grabs the frame's own area of the screen, at the frame's screen position and size.
    wxImage screen = ScreenImage(wxRect(frame_->GetScreenPosition(), frame_->GetSize()));
    ASSERT_TRUE(screen.IsOk());
    const wxSize size = background_.GetSize();
    // The four outermost pixels fall outside the frame's shape, so the black root window shows
    // through them.
    for (wxPoint corner : {wxPoint(0, 0), wxPoint(size.x - 1, 0), wxPoint(0, size.y - 1), wxPoint(size.x - 1, size.y - 1)})
        EXPECT_EQ(ImagePixel(screen, corner), *wxBLACK) << corner.x << "," << corner.y;
    // Inside, the frame shows its own picture (title strip and page area;
    // the bottom right corner is the resize grip's).
    for (wxPoint inside : {wxPoint(6, 6), wxPoint(20, size.y / 2), wxPoint(size.x - 24, size.y - 6)})
        EXPECT_EQ(ImagePixel(screen, inside), PixelOf(background_, inside.x, inside.y)) << inside.x << "," << inside.y;
}

TEST_F(FrameTest, UpdateAnswers)
{
    const wxString product = GetProductName();
    // In each case, the version that arrives with the update event is matched with the start of
    // the expected message and with the buttons the box must offer.
    const struct {
        const char* published;
        const char* expected;  // the message, or a part of it
        long buttons;
    } cases[] = {
        {"", "Update failed!Please check if the network is available.", wxOK},
        {"1.0.19", "This version of Norvane Photo Recovery(1.0.20) is the latest version.", wxOK},
        {"1.0.20", "This version of Norvane Photo Recovery(1.0.20) is the latest version.", wxOK},
        {"1.0.21", "A new version of Norvane Photo Recovery(1.0.21) is available. Click Yes to open download page.",
         wxYES_NO},
        {"2.0", "A new version of Norvane Photo Recovery(2.0) is available.", wxYES_NO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.published);
        // Records message boxes instead of showing them and answers No to each, so no download
        // page is opened and the answer is the only box.
        MessageRecorder boxes(wxID_NO);
        // The result arrives as a queued event, with the published version as its text, so it is
        // handled only once the loop runs; hence the wait.
        QueueDomainEvent(frame_, EVT_UPDATE_RESULT, 0, c.published);
        ASSERT_TRUE(PumpUntil([&] { return !boxes.messages.empty(); }));
        // Gives any second box the time to appear before the count is checked.
        Pump();
        ASSERT_EQ(boxes.messages.size(), 1u);  // answering No opens nothing more
        EXPECT_TRUE(boxes.messages[0].text.StartsWith(c.expected)) << boxes.messages[0].text;
        EXPECT_EQ(boxes.messages[0].caption, product);
        // Only the button bits of the style are compared, so icon flags make no difference.
        EXPECT_EQ(boxes.messages[0].style & (wxOK | wxYES_NO), c.buttons);
    }
}

TEST_F(FrameTest, LanguageChangeRelabelsWithoutRestart)
{
    UxRecoveryTypeWindow* types = frame_->GetTypePage();
    UxRecoveryPartitionWindow* sources = frame_->GetPartitionPage();
    UxToolbar* toolbar = frame_->GetToolbar();

    // A source list while the drives are looked for, with a drive's whole surface.
    device_node* root = device_node_new(nullptr, "root");
    // A hand-built tree of a root, a drive and its whole-disk node. 64 << 20 is 67108864 bytes,
    // which the card is expected to show as 64.0 MB.
    device_node* drive = device_node_new(root, "Card reader");
    device_node* whole = device_node_new(drive, whole_disk_name);
    whole->whole_disk = 1;
    whole->size = drive->size = 64 << 20;
    whole->detail = format_size_text(whole->size);
    // The page builds its list from task->source_tree when EVT_SOURCES_READY reaches
    // source_window. With looking_for_sources set, the "Looking for drives" notice stays up, so
    // its text can be relabelled and checked too.
    RecoveryTask* task = sources->GetTask();
    task->source_window = sources;
    task->source_tree = RecoveryController::CopyFolder(root);
    task->looking_for_sources = true;
    sources->Show();
    QueueDomainEvent(sources, EVT_SOURCES_READY);
    // The wait ends once the ready event has produced the single card.
    ASSERT_TRUE(PumpUntil([&] { return sources->GetSourceGroup() && sources->GetSourceGroup()->count == 1; }));
    auto* card = static_cast<UxDiskRadioButton*>(sources->GetSourceGroup()->buttons[0]);
    ASSERT_NE(sources->GetLookingNotice(), nullptr);
    // Returns the label of the first static text inside the notice, or an empty string if there is
    // none.
    auto looking_text = [&] {
        for (wxWindow* child : sources->GetLookingNotice()->GetChildren())
            if (auto* text = wxDynamicCast(child, wxStaticText))
                return text->GetLabel();
        return wxString();
    };
    EXPECT_EQ(card->GetText(), "Whole disk [64.0 MB]");
    EXPECT_EQ(looking_text(), "Looking for drives...");

    // Posts the language choice to the frame with its id and the number in the int field, then
    // waits until the frame reports that number. A switch that never arrives fails the check but
    // lets the test go on.
    auto choose = [&](int number) {
        auto* event = new wxCommandEvent(EVT_LANGUAGE_CHOSEN, frame_->GetId());
        event->SetInt(number);
        wxQueueEvent(frame_->GetEventHandler(), event);
        EXPECT_TRUE(PumpUntil([&] { return frame_->GetLanguage() == number; }));
    };

    choose(89);
    // The choice is stored as bare digits in language.txt under the user data folder.
    EXPECT_EQ(ReadFile((GetUserDataFolder() + "/language.txt").ToStdString()), "89");
    EXPECT_EQ(toolbar->GetHomeButton()->GetCaption(), "Startseite");
    EXPECT_EQ(toolbar->GetHelpButton()->GetCaption(), "Hilfe");
    EXPECT_EQ(types->GetNextButton()->GetCaption(), "Weiter");
    EXPECT_EQ(types->GetAllButton()->GetText(), "Alle");
    EXPECT_EQ(types->GetPhotoButton()->GetText(), "Foto");
    EXPECT_EQ(types->GetMediaButton()->GetText(), "Medien");
    EXPECT_EQ(types->GetDocumentButton()->GetText(), "Dokument");
    EXPECT_EQ(sources->GetBackButton()->GetCaption(), wxString::FromUTF8("Zurück"));
    EXPECT_EQ(sources->GetScanButton()->GetCaption(), "Scannen");
    EXPECT_EQ(sources->GetImportLink()->GetLabel(), "Haben Sie eine Abbilddatei? Hier importieren >>");
    // The link keeps its right edge 10 pixels from the page's.
    EXPECT_EQ(sources->GetImportLink()->GetRect().GetRight() + 1, sources->GetSize().x - 10);
    EXPECT_EQ(frame_->GetTitleBar()->GetLanguage(), 89);
    // The disk card builds its text again in the new language, keeping the size part as it was.
    EXPECT_EQ(card->GetText(), "Ganzes Laufwerk [64.0 MB]");
    EXPECT_EQ(card->GetPartition()->display_name, card->GetText()) << "the results tree names it alike";
    EXPECT_EQ(looking_text(), "Laufwerke werden gesucht...");

    // Every catalogue the menu offers is found where the locale looks.
    const struct {
        int number;
        const char* next;
    } nexts[] = {
        {46, "下一步"}, {47, "下一步"}, {80, "Suivant"}, {110, "Avanti"}, {112, "次へ"}, {58, "Next"},
    };
    // Each number must switch the Next caption to the one listed beside it. The last one, 58,
    // leaves the frame in English for the checks that follow.
    for (const auto& n : nexts) {
        SCOPED_TRACE(n.number);
        choose(n.number);
        EXPECT_EQ(types->GetNextButton()->GetCaption(), wxString::FromUTF8(n.next));
    }
    EXPECT_EQ(toolbar->GetHomeButton()->GetCaption(), "Home");
    EXPECT_EQ(card->GetText(), "Whole disk [64.0 MB]");
    // The stored choice follows the last switch.
    EXPECT_EQ(ReadLanguage(), 58);
    // English has a catalogue of its own that mends the English of a few texts.
    EXPECT_EQ(sources->GetImportLink()->GetLabel(), "If you have a disk image, you can import it. >>");
    EXPECT_EQ(wxGetTranslation("Drivers/Partitions"), "Drives/Partitions");
}

// The borderless window is resized by dragging its bottom right corner: the
// picture, the strips and the pages follow, the found-files page's browser
// takes what the page gains, and the size is kept for the next run.
TEST_F(FrameTest, DraggingTheCornerResizesTheWindowAndTheSizeIsKept)
{
    // The background size is also the window's lower bound, as the last check shows.
    const wxSize smallest = background_.GetSize();
    const wxString saved = DomainOption::WindowSizeFilePath();
    // Removes any saved size, so that the frame made later reads only what this drag writes.
    if (wxFileExists(saved))
        wxRemoveFile(saved);
    wxWindow* grip = frame_->GetResizeGrip();
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->GetRect().GetBottomRight(), wxPoint(smallest.x - 1, smallest.y - 1));

    // Taken before the drag, so that the preview's growth can be measured.
    const int preview_before = frame_->GetFilePage()->GetBrowser()->GetPreviewPanel()->GetSize().x;

    wxUIActionSimulator mouse;
    // The real pointer is driven at the grip's centre. The wait makes sure the X server has put
    // the pointer there before the button goes down.
    wxPoint from = grip->GetScreenPosition() + grip->GetSize() / 2;
    mouse.MouseMove(from);
    ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == from; }, 2));
    mouse.MouseDown();
    Pump(50);
    // Five moves of (40, 30) add up to (200, 150), made in steps so that the frame follows a drag
    // rather than a single jump.
    for (int step = 1; step <= 5; ++step) {
        mouse.MouseMove(from + wxPoint(40 * step, 30 * step));
        Pump(40);
    }
    mouse.MouseUp();
    // With the saved "1070x730" below, this puts the picture at 1070 - 200 by 730 - 150, that is
    // 870x580.
    const wxSize grown = smallest + wxSize(200, 150);
    ASSERT_TRUE(PumpUntil([&] { return frame_->GetSize() == grown; }, 5)) << frame_->GetSize().x << "x"
                                                                             << frame_->GetSize().y;
    Pump(200);

    int top = frame_->GetTypePage()->GetPosition().y;
    // The page background is cut again at the new size: full width, everything below the strips.
    EXPECT_EQ(frame_->GetPageBackground()->GetSize(), wxSize(grown.x, grown.y - top));
    for (wxWindow* page : {static_cast<wxWindow*>(frame_->GetTypePage()),
                           static_cast<wxWindow*>(frame_->GetPartitionPage()),
                           static_cast<wxWindow*>(frame_->GetFilePage())})
        EXPECT_EQ(page->GetSize(), wxSize(grown.x, grown.y - top));
    EXPECT_EQ(frame_->GetToolbar()->GetSize().x, grown.x);
    EXPECT_EQ(grip->GetRect().GetBottomRight(), wxPoint(grown.x - 1, grown.y - 1));
    // The list and the preview of the found-files page share the gain.
    ResultsBrowser* browser = frame_->GetFilePage()->GetBrowser();
    // The browser fills the page's width but for 4 pixels.
    EXPECT_EQ(browser->GetSize().x, grown.x - 4);
    EXPECT_GT(browser->GetPreviewPanel()->GetSize().x, preview_before);
    // "Next" keeps to the bottom of the larger page.
    EXPECT_EQ(frame_->GetTypePage()->GetNextButton()->GetRect().GetBottom(), grown.y - top - 11);

    // On the screen: rounded corners at the new size, the page colour inside them.
    wxImage screen = ScreenImage(wxRect(frame_->GetScreenPosition(), grown));
    ASSERT_TRUE(screen.IsOk());
    // The window's shape is made again at the new size, so the new corner still shows the black
    // root.
    EXPECT_EQ(ImagePixel(screen, wxPoint(grown.x - 1, grown.y - 1)), *wxBLACK);
    // The middle point 30 rows above the bottom must match the point at the same distance from the
    // smaller picture's bottom, so the page area keeps the picture's colour as it grows.
    EXPECT_EQ(ImagePixel(screen, wxPoint(grown.x / 2, grown.y - 30)),
              PixelOf(background_, smallest.x / 2, smallest.y - 30));

    // The size is written as width x height and a newline.
    EXPECT_EQ(ReadFile(saved.ToStdString()), "1070x730\n");
    {
        // A second frame reads the saved file on creation and opens at the dragged size.
        auto* again = new MainFrameDIVUVUVADODE;
        ASSERT_TRUE(again->Create(MainFrameDIVUVUVADODE::ID_FRAME, "ignored"));
        EXPECT_EQ(again->GetSize(), grown) << "the next run opens at the size left";
        again->Destroy();
        Pump();
    }
    // Never below the picture's own size.
    frame_->ResizeTo(wxSize(500, 300));
    // A smaller size asked through ResizeTo is raised to the picture's size.
    EXPECT_EQ(frame_->GetSize(), smallest);
    // The file is removed so that frames in later tests open at the picture's size.
    wxRemoveFile(saved);
}
