/*
 * Drives the found-files page in tests by pumping the wx event loop, so plain test code can wait
 * on scans, layout and the mouse. PageFixture builds the page in a shown frame and wires it both
 * ways to a SourceStandIn, which starts scans with MSG_SOURCE_CHOSEN and counts
 * MSG_BACK_TO_SOURCES. ImageTask supplies a source opened from a disk-image file, while
 * SyntheticSource supplies a hand-built tree. DialogAnswers hooks modal dialogs and the folder
 * chooser so tests answer them from queues. RowPoint and ClickRow turn a list row into a simulated
 * mouse click, and InkIn counts drawn pixels in a screenshot.
 */
#include "results_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "common/image_util.h"
#include "support_gui/screen_capture.h"
#include "domain/domain_events.h"
#include "window/ux_recovery_file_dialog.h"

// The check follows the body, so even a zero or negative ms yields once.
void Pump(int ms)
{
    wxStopWatch watch;
    do {
        wxTheApp->Yield(true);
        wxMilliSleep(2);
    } while (watch.Time() < ms);
}

// A condition that already holds returns true without pumping; the last call catches one met
// during the final yield.
bool PumpUntil(const std::function<bool()>& done, int seconds)
{
    wxStopWatch watch;
    while (!done() && watch.Time() < seconds * 1000L) {
        wxTheApp->Yield(true);
        wxMilliSleep(2);
    }
    return done();
}

bool FinishesWithin(const std::function<void()>& work, int seconds)
{
    auto result = std::async(std::launch::async, work);
    // std::launch::async forces a real thread. A future from std::async blocks in its destructor
    // until the work returns, so on timeout it is moved to the heap and never destroyed.
    if (result.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready)
        return true;
    // Leave the hung call behind: waiting for it would hang the test run.
    new std::future<void>(std::move(result));
    return false;
}

void SourceStandIn::Choose(RecoveryTask* task)
{
    // The code is set before Notify because observers read it through GetMessageCode.
    SetMessageCode(MSG_SOURCE_CHOSEN);
    Notify(task);
}

void SourceStandIn::OnNotify(LumSubject* subject, void*)
{
    if (subject->GetMessageCode() == MSG_BACK_TO_SOURCES)
        ++backs;
}

ImageTask::ImageTask(const std::string& path) : source_window_(new wxFrame(nullptr, wxID_ANY, "sources"))
{
    task.source_window = source_window_;
    RecoveryController* dr = RecoveryController::Instance();
    dr->OpenImageFile(&task, wxString::FromUTF8(path));
    // The image is the last top-level node; if opening leaves no tree or child, chosen_source and
    // scan_source stay null.
    ShownFolder* image = task.source_tree ? task.source_tree->LastChild() : nullptr;
    // An image source is an outer node with one inner node that plays the partition.
    task.chosen_source = image ? image->FirstChild() : nullptr;
    task.scan_source = task.chosen_source ? task.chosen_source->record : nullptr;
}

ImageTask::~ImageTask()
{
    // Sources are freed before their window is destroyed.
    RecoveryController::Instance()->FreeSources(&task);
    source_window_->Destroy();
}

PageFixture::PageFixture()
{
    frame = new wxFrame(nullptr, wxID_ANY, "found-files page", wxPoint(40, 40), wxDefaultSize, wxBORDER_NONE);
    wxBitmap bg = ThemeBitmap("image/base/bg.png");
    // The main frame gives the pages what lies below its title and tool strips.
    int top = bg.GetHeight() > 106 ? 106 : 0;
    background = CropBitmap(bg, 0, top, bg.GetWidth(), bg.GetHeight() - top);
    page = new UxRecoveryFileWindow;
    page->Create(frame, &background, wxPoint(0, 0));
    page->Hide();
    browser = page->GetBrowser();
    // The page hears MSG_SOURCE_CHOSEN from source, and source hears the page's
    // MSG_BACK_TO_SOURCES.
    page->Attach(&source);
    source.Attach(page);
    frame->SetClientSize(background.GetSize());
    frame->Show();
    // Tests look at the page only after the frame is on screen and a short pump has let it paint.
    PumpUntil([this] { return frame->IsShownOnScreen(); }, 5);
    Pump(50);
}

PageFixture::~PageFixture()
{
    // The test's finds are gone by now: the list must not draw them again
    // while the frame waits to be deleted, as the page's Back clears it
    // before the results are freed.
    browser->Clear();
    // Destroy only schedules deletion; the pump carries it out before the next test builds its
    // frame.
    frame->Destroy();
    Pump(10);
}

bool PageFixture::ScanEnded() const
{
    return RecoveryController::Instance()->ScanState() == scan_state_finished;
}

void PageFixture::ScanToEnd(RecoveryTask& task)
{
    source.Choose(&task);
    // ASSERT_TRUE leaves only this function on failure, not the calling test.
    ASSERT_TRUE(PumpUntil([this] { return ScanEnded(); }, 120)) << "the scan did not end";
    Pump(20);
}

void PageFixture::Press(wxWindow* button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    // The event is handled synchronously and propagates from the button to the page, as a real
    // click does.
    button->GetEventHandler()->ProcessEvent(click);
}

DialogAnswers::DialogAnswers()
{
    Register();
    // Each question takes the front of folders; once empty, every further question gets an empty
    // string.
    ResultsBrowser::SetFolderChooser([this](const wxString&) {
        ++folder_questions;
        if (folders.empty())
            return wxString();
        wxString answer = folders.front();
        folders.erase(folders.begin());
        return answer;
    });
}

DialogAnswers::~DialogAnswers()
{
    ResultsBrowser::SetFolderChooser(nullptr);
}

int DialogAnswers::Enter(wxDialog* dialog)
{
    // Returning any id other than wxID_NONE makes wx skip showing the box and use that id as its
    // result.
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        messages.push_back(box->GetMessage());
        if (message_answers.empty())
            return wxID_OK;
        int answer = message_answers.front();
        message_answers.erase(message_answers.begin());
        return answer;
    }
    if (wxDynamicCast(dialog, UxRecoveryFileDialog) && on_recovery_dialog)
        wxTheApp->CallAfter([this, dialog] { on_recovery_dialog(dialog); });
    return wxID_NONE;
}

SyntheticSource::SyntheticSource() : source(new ShownFolder)
{
    // The display tree reads names and sizes from the bridge's records.
    source->record = device_node_new(nullptr, "disk.img");
    source->display_name = "disk.img [4.0 MB]";
}

SyntheticSource::~SyntheticSource()
{
    device_node* record = source->record;
    // The display tree holds pointers into the records, so it is freed first, then the child
    // records, then the root.
    RecoveryController::FreeFolder(source);
    free_children(record);
    delete record;
}

ShownFolder* SyntheticSource::AddFolder(ShownFolder* parent, const wxString& name, int files, const wxString& extension)
{
    auto* folder = new ShownFolder;
    folder->record = device_node_new(parent->record, name.utf8_string());
    folder->display_name = name;
    folder->first_date = "2026-01-02";
    for (int number = 0; number < files; ++number)
        AddFile(folder, number, extension);
    parent->AppendChild(folder);
    // Only top-level folders go into the source's name map.
    if (parent == source)
        source->folders_by_name[name] = folder;
    return folder;
}

ShownFile* SyntheticSource::AddFile(ShownFolder* folder, int number, const wxString& extension)
{
    auto* found = new found_file;
    // E.g. number 3 with "jpg" gives "3.jpg", 1027 bytes long at offset 12288.
    found->name = (wxString::Format("%d.", number) + extension).utf8_string();
    found->length = 1024 + number;
    found->offset = uint64_t(number) * 4096;
    found->block_size = 512;
    append_found_file(folder->record, found);
    auto* file = new ShownFile;
    file->record = found;
    folder->AppendFile(file);
    return file;
}

wxPoint RowPoint(ResultsBrowser* browser, long row, int x)
{
    wxListCtrl* list = browser->GetList();
    int height = browser->GetListClickWindow()->GetClientSize().y;
    // Finds the first pixel row that hits `row`, then walks to its last; a row spanning y 40 to 59
    // gives y 49.
    for (int y = 0; y < height; ++y) {
        int flags = 0;
        if (list->HitTest(wxPoint(x, y), flags) == row) {
            // The middle of the row: step on to its last line.
            int bottom = y;
            while (bottom + 1 < height && list->HitTest(wxPoint(x, bottom + 1), flags) == row)
                ++bottom;
            return wxPoint(x, (y + bottom) / 2);
        }
    }
    // The test goes on; y of -1 marks the miss.
    ADD_FAILURE() << "row " << row << " is not on show";
    return wxPoint(x, -1);
}

void ClickRow(ResultsBrowser* browser, const wxPoint& point)
{
    // Clicks further apart than a double click, as a person's separate clicks are.
    static wxStopWatch since_last;
    // The stopwatch is shared by all calls; e.g. 450 ms after the last click it pumps 150 ms more.
    if (since_last.Time() < 600)
        Pump(600 - since_last.Time());
    // The list lays out new rows when idle and ignores clicks before that,
    // as a person could not click a row that is not drawn yet.
    browser->GetList()->Update();
    Pump(20);
    wxPoint screen = browser->GetListClickWindow()->ClientToScreen(point);
    wxUIActionSimulator mouse;
    mouse.MouseMove(screen);
    // The pointer moves asynchronously, so clicking before it arrives would land elsewhere.
    PumpUntil([&] { return wxGetMousePosition() == screen; }, 2);
    mouse.MouseClick();
    since_last.Start();
    Pump(60);
}


int InkIn(const wxImage& shot, const wxRect& rect, const wxColour& paper)
{
    int ink = 0;
    // Rows and columns are clipped to the image, so a rect partly outside counts only the pixels
    // inside it.
    for (int y = std::max(rect.y, 0); y < std::min(rect.GetBottom() + 1, shot.GetHeight()); ++y)
        for (int x = std::max(rect.x, 0); x < std::min(rect.GetRight() + 1, shot.GetWidth()); ++x)
            ink += std::abs(shot.GetRed(x, y) - paper.Red()) + std::abs(shot.GetGreen(x, y) - paper.Green()) +
                       std::abs(shot.GetBlue(x, y) - paper.Blue()) >
                   200;
    return ink;
}
