// Starting the program again with administrator rights, the Linux way: through
// pkexec, which asks for an administrator's password with the desktop's own
// agent and, by the program's polkit action, keeps the display. The language
// needs nothing: the new instance reads the person's language file.
//
// The instance without rights ends only once the new one has shown its
// window: it hands the new one a pipe in a private folder
// ("--announce-to <path>"), on which the new one writes once it is up. When
// pkexec is missing, the password is refused or cancelled, or the new
// instance ends before it is up, nothing ends and the outcome says why.
#pragma once

#include <functional>

#include <wx/event.h>
#include <wx/string.h>

class AdminRestart;

enum class RestartOutcome {
    up,          // the new instance is up; `quit` has been called
    no_pkexec,   // pkexec is not installed
    cancelled,   // the person cancelled or gave no administrator's password
    failed,      // pkexec or the new instance failed
};

// Where the new instance announces itself: the argument and, in the new
// instance, the call that writes on it (a no-op without the argument).
inline constexpr char announce_option[] = "--announce-to";
void AnnounceStarted(int argc, wxChar** argv);

// Starts `program` (this program when empty) through pkexec. `quit` runs on
// the user-interface thread once the new instance is up; `done` runs with
// any other outcome. At most one restart runs at a time: false when one is
// under way already.
bool RestartWithRights(std::function<void()> quit, std::function<void(RestartOutcome)> done,
                       const wxString& program = wxString());

// The exit status of the last restart that failed, -1 before any.
int LastRestartStatus();
// What to tell the person about an outcome other than `up`: why, and what
// to do instead; `status` is the failed restart's exit status.
wxString RestartOutcomeText(RestartOutcome outcome, int status = -1);
