/*
 * Gives the window tests a hand-run event loop, a message-box hook that records each box and
 * answers it, an observer that logs notifications, a shown frame for pages, file reading, and a
 * saved scan of a disk image. Pump and PumpUntil drive the toolkit between test steps, because the
 * tests run outside the application's main loop. MessageRecorder points the file-level recorder
 * pointer at itself for its lifetime and installs RecordMessage as the hook, so boxes go to the
 * newest recorder. SaveScanOf scans through the bridge, copies the finds into a finished session
 * and writes it under the session folder.
 */
#include "window_test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/panel.h>
#include <wx/time.h>

#include "bridge/bridge.h"
#include "bridge/scan_session.h"
#include "common/product_info.h"
#include "window/message_box.h"

namespace {

// The recorder RecordMessage writes into: set by MessageRecorder's constructor and cleared by its
// destructor, together with the hook itself.
MessageRecorder* active_recorder = nullptr;

// Installed as the message hook: stores the box's text, caption and style, and returns the
// recorder's preset answer in place of a user's choice.
int RecordMessage(const wxString& text, const wxString& caption, long style)
{
    active_recorder->messages.push_back({text, caption, style});
    return active_recorder->answer;
}

}  // namespace

void Pump(int ms)
{
    // The tests run outside the application's main loop: a loop of our own
    // lets the system deliver mapping, painting and input.
    static wxGUIEventLoop loop;
    // The activator makes this loop the active one while pumping, so Pending and Dispatch act on
    // it; being static, the same loop is reused on every call.
    wxEventLoopActivator active(&loop);
    wxMilliClock_t end = wxGetLocalTimeMillis() + ms;
    // A do-while, so even ms of zero runs one full round of queued events, system events and idle
    // handlers.
    do {
        wxTheApp->ProcessPendingEvents();
        while (loop.Pending())
            loop.Dispatch();
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    } while (wxGetLocalTimeMillis() < end);
}

bool PumpUntil(const std::function<bool()>& done, int ms)
{
    wxMilliClock_t end = wxGetLocalTimeMillis() + ms;
    // done is checked before each 10 ms pump; the final done() reports the state at return, so a
    // condition met during the last pump still counts.
    while (!done() && wxGetLocalTimeMillis() < end)
        Pump(10);
    return done();
}

MessageRecorder::MessageRecorder(int answer) : answer(answer)
{
    active_recorder = this;
    SetMessageHook(RecordMessage);
}

MessageRecorder::~MessageRecorder()
{
    SetMessageHook(nullptr);
    active_recorder = nullptr;
}

void RecordingObserver::OnNotify(LumSubject* subject, void* argument)
{
    int code = subject->GetMessageCode();
    // The argument is read as an int only for MSG_TYPES_CHOSEN with a non-null argument; every
    // other notification records -1.
    int mask = code == MSG_TYPES_CHOSEN && argument ? *static_cast<int*>(argument) : -1;
    notes.push_back({code, argument, mask});
}

PageFrame::PageFrame()
    : wxFrame(nullptr, wxID_ANY, "page test", wxPoint(0, 0), wxSize(900, 520)), panel(new wxPanel(this))
{
    // Shown at once, so pages placed on its panel are mapped by the time a test pumps.
    Show();
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened yields an empty string.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

// Callback handed to scan_partition; it ignores every argument and returns 0 each time.
int32_t KeepGoing(uint32_t, uint32_t, uint32_t, uint32_t, found_file*, void*)
{
    return 0;
}

}  // namespace

std::string SaveScanOf(const std::string& image, size_t* finds)
{
    device_node* root = device_node_new(nullptr, "root");
    // The image is opened under a fresh root node, and its first child is what gets scanned.
    device_node* source = open_image(root, image.c_str())->first_child;
    EXPECT_EQ(scan_partition(source, 0, KeepGoing, nullptr), 0);
    scan_session session;
    session.source = fingerprint_of(source);
    session.types = types_for_categories(0);
    // The session claims the whole source as reached and finished.
    session.reached = source->size;
    session.finished = true;
    session.finds = finds_below(source);
    if (finds)
        *finds = session.finds.size();
    // The tree is freed only after its fingerprint, size and finds have been taken into the
    // session.
    free_device_tree(root);
    // A random number in the name keeps several saved scans in one session folder apart.
    const std::string path = GetSessionFolder().utf8_string() + "/card-" + std::to_string(std::rand()) + ".session";
    std::string error;
    EXPECT_TRUE(write_session(path, session, &error)) << error;
    return path;
}
