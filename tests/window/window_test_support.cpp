#include "window_test_support.h"

#include <fstream>
#include <sstream>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/panel.h>
#include <wx/time.h>

#include "window/message_box.h"

namespace {

MessageRecorder* active_recorder = nullptr;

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
    wxEventLoopActivator active(&loop);
    wxMilliClock_t end = wxGetLocalTimeMillis() + ms;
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
    int mask = code == MSG_TYPES_CHOSEN && argument ? *static_cast<int*>(argument) : -1;
    notes.push_back({code, argument, mask});
}

PageFrame::PageFrame()
    : wxFrame(nullptr, wxID_ANY, "page test", wxPoint(0, 0), wxSize(900, 520)), panel(new wxPanel(this))
{
    Show();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
