// A GoogleTest main for tests that need the toolkit: a minimal wxApp with a
// display (run under `xvfb-run -a`). Use as
//     int main(int argc, char** argv) { return RunWxTests(argc, argv); }
// A failed toolkit assertion fails the running test instead of opening a
// dialog, and log messages go to standard error.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

class WxTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

inline void FailOnWxAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                           const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion in " << function.utf8_str() << ": "
                                           << condition.utf8_str() << " " << message.utf8_str();
}

inline int RunWxTests(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Run through sudo, the files the tests make would go to that person and
    // their home would stand in for HOME: a test that plays someone says so.
    for (const char* name : {"PKEXEC_UID", "SUDO_UID", "SUDO_GID"})
        ::unsetenv(name);
    // Every scan keeps its session in the data folder: the run's own, not
    // the person's. Left for the next clean /tmp, as the run leaves by _Exit.
    char data_home[] = "/tmp/norvane-data-XXXXXX";
    if (::mkdtemp(data_home))
        ::setenv("XDG_DATA_HOME", data_home, 1);
    wxApp::SetInstance(new WxTestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (no display?): run under xvfb-run -a\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(FailOnWxAssert);
    // Log messages go to the terminal: a message box would wait for a click.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int result = RUN_ALL_TESTS();
    // Leave without the toolkit's clean-up and static destructors: detached
    // workers (the preview worker never ends) cannot be joined, and tearing
    // down the toolkit's per-thread bookkeeping under them is a race of its
    // own that ThreadSanitizer rightly reports.
    wxTheApp->OnExit();
    std::fflush(nullptr);
    std::_Exit(result);
}

#if defined(__SANITIZE_THREAD__)
// Leaving by _Exit skips ThreadSanitizer's own exit status, so a race ends the
// run at once instead.
extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1";
}
#endif
