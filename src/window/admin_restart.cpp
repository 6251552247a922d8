/*
 * Restarts the program with administrator rights through pkexec and learns over a named pipe
 * whether the new instance came up. RestartWithRights creates a Restart. Its Start makes a private
 * folder and a FIFO, opens the read end without blocking, and runs pkexec asynchronously. A timer
 * then polls the pipe, and the first byte read calls `quit`. If pkexec ends before any byte
 * arrives, OnTerminate reports the outcome through `done`. In the new instance, AnnounceStarted
 * writes that byte.
 */
#include "window/admin_restart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/process.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "common/file_util.h"

namespace {

// pkexec's own exit statuses: no administrator's password was given; the
// authorisation could not be had at all (refused, or no password agent).
constexpr int kNotAuthorised = 126;
constexpr int kNoAuthorisation = 127;
// Only OnTerminate sets this, and only on the path where the restart failed or was cancelled.
int last_status = -1;
constexpr int kPollMilliseconds = 100;

wxString ThisProgram()
{
    char buffer[4096];
    // One byte is kept back because readlink does not add a terminator. On failure the path is
    // empty.
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return wxString();
    buffer[length] = '\0';
    return wxString::FromUTF8(buffer);
}

// One restart under way: the pkexec process, the pipe the new instance
// writes on, and the timer that looks at it.
class Restart : public wxProcess {
public:
    Restart(std::function<void()> quit, std::function<void(RestartOutcome)> done)
        : quit_(std::move(quit)), done_(std::move(done))
    {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
    }
    // This runs both after a failed Start and after termination, closing the read end and removing
    // the folder together with its FIFO.
    ~Restart() override
    {
        if (pipe_ >= 0)
            ::close(pipe_);
        if (!folder_.empty())
            RemoveFolderTree(folder_);
    }

    bool Start(const wxString& pkexec, const wxString& program)
    {
        folder_ = CreatePrivateFolder(wxFileName::GetTempDir(), "norvane-restart");
        if (folder_.empty())
            return false;
        wxString pipe_path = folder_ + "/announce";
        // Mode 0600 leaves the FIFO to its owner alone.
        if (::mkfifo(pipe_path.utf8_str(), 0600) != 0)
            return false;
        // Not blocking: nobody writes yet, and may never.
        pipe_ = ::open(pipe_path.utf8_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (pipe_ < 0)
            return false;
        // `arguments` owns the strings that argv points into, so it must live until wxExecute
        // returns. Passing `this` makes OnTerminate run when pkexec ends.
        const wxString arguments[] = {pkexec, program, announce_option, pipe_path};
        const wxChar* argv[] = {arguments[0].wc_str(), arguments[1].wc_str(), arguments[2].wc_str(),
                                arguments[3].wc_str(), nullptr};
        if (wxExecute(argv, wxEXEC_ASYNC, this) <= 0)
            return false;
        timer_.Start(kPollMilliseconds);
        return true;
    }

    static Restart* running;

private:
    void Poll()
    {
        char byte;
        // Until the new instance writes, the non-blocking read returns 0 or -1. One byte is all
        // the announcement there is.
        if (finished_ || ::read(pipe_, &byte, 1) != 1)
            return;
        finished_ = true;
        timer_.Stop();
        quit_();
    }

    void OnTerminate(int, int status) override
    {
        timer_.Stop();
        if (!finished_) {
            Poll();  // up and gone at once still counts as up
        }
        if (!finished_) {
            finished_ = true;
            last_status = status;
            // Status 126 means cancelled. Every other status counts as a failure.
            done_(status == kNotAuthorised ? RestartOutcome::cancelled : RestartOutcome::failed);
        }
        running = nullptr;
        // wxProcess deletes itself after OnTerminate only when detached; we own it.
        CallAfter([this] { delete this; });
    }

    std::function<void()> quit_;
    std::function<void(RestartOutcome)> done_;
    wxString folder_;
    int pipe_ = -1;
    bool finished_ = false;
    wxTimer timer_;
};

Restart* Restart::running = nullptr;

}  // namespace

bool RestartWithRights(std::function<void()> quit, std::function<void(RestartOutcome)> done, const wxString& program)
{
    // Refuses without calling `done` while another restart is under way.
    if (Restart::running)
        return false;
    wxString pkexec;
    wxString path;
    if (!wxGetEnv("PATH", &path) || !wxFindFileInPath(&pkexec, path, "pkexec")) {
        done(RestartOutcome::no_pkexec);
        // True here means the outcome has already been handed to `done`.
        return true;
    }
    auto* restart = new Restart(std::move(quit), std::move(done));
    Restart::running = restart;
    if (!restart->Start(pkexec, program.empty() ? ThisProgram() : program)) {
        // When Start fails, `done` is never called. The destructor closes whatever Start opened
        // and removes its folder.
        Restart::running = nullptr;
        delete restart;
        return false;
    }
    return true;
}

void AnnounceStarted(int argc, wxChar** argv)
{
    // The option only counts when a value follows it, so i+1 must stay below argc.
    for (int i = 1; i + 1 < argc; ++i) {
        if (wxString(argv[i]) != announce_option)
            continue;
        // Possibly as root, into a path another user named: only ever a pipe,
        // never through a link, never created.
        int pipe = ::open(wxString(argv[i + 1]).utf8_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (pipe < 0)
            return;
        struct stat info;
        // The byte is written only after fstat confirms the open file really is a FIFO.
        if (::fstat(pipe, &info) == 0 && S_ISFIFO(info.st_mode)) {
            ssize_t written = ::write(pipe, "1", 1);
            (void)written;  // the other instance then stays; nothing else to do
        }
        ::close(pipe);
        return;
    }
}

int LastRestartStatus()
{
    return last_status;
}

wxString RestartOutcomeText(RestartOutcome outcome, int status)
{
    switch (outcome) {
    case RestartOutcome::no_pkexec:
        return _("The program cannot ask for administrator rights here: pkexec is not installed. Start it as "
                 "administrator, for example with sudo.");
    case RestartOutcome::cancelled:
        return _("The program was not restarted: no administrator's password was given.");
    case RestartOutcome::failed:
        // Status 127 is the case where authorisation could not be had at all.
        if (status == kNoAuthorisation)
            return _("The program could not be started with administrator rights: pkexec was refused, or no "
                     "password prompt of the desktop is running. Start the program from a terminal with "
                     "\"sudo\", or ask the computer's administrator.");
        // Any other real status is shown in the message. The default of -1 falls through to the
        // general text.
        if (status >= 0)
            return wxString::Format(_("The program could not be started with administrator rights: it ended at once "
                                      "(status %d). Start it from a terminal with \"sudo\" to see why."),
                                    status);
        return _("The program could not be started with administrator rights. Start it from a terminal with "
                 "\"sudo\" to see why.");
    case RestartOutcome::up:
        break;
    }
    // `up` needs no explanation and gets an empty text.
    return wxString();
}
