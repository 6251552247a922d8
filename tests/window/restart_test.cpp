// Restarting with administrator rights through pkexec. The real pkexec needs
// a session's password agent, which a test machine lacks: a stand-in on the
// PATH records how it was called and with what environment, then cancels,
// fails, or runs what it was given as pkexec does after a password.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "window/admin_restart.h"
#include "window_test_support.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RestartWithRights, GoesThroughPkexecAndEndsOnlyOnceTheNewInstanceIsUp)
{
    const std::string program = std::string(NORVANE_BIN_DIR) + "/norvane-photo-recovery";
    struct Case {
        const char* what;
        const char* then;  // what the stand-in does after recording; null: no pkexec at all
        std::optional<RestartOutcome> outcome;  // none: `quit` is called
        const char* told;  // a part of what the person is told then
    } cases[] = {
        {"no pkexec", nullptr, RestartOutcome::no_pkexec, "pkexec is not installed"},
        {"password prompt cancelled", "exit 126", RestartOutcome::cancelled, "no administrator's password was given"},
        {"pkexec fails", "exit 127", RestartOutcome::failed,
         "pkexec was refused, or no password prompt of the desktop is running. Start the program from a terminal "
         "with \"sudo\""},
        {"the new instance ends before it is up", "exec /bin/false", RestartOutcome::failed,
         "it ended at once (status 1). Start it from a terminal with \"sudo\" to see why."},
        {"password given", "exec \"$@\"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::string record = folder / "record";
        if (c.then) {
            std::string stand_in = folder.write("bin/pkexec", "#!/bin/sh\n"
                                                              "{ echo \"pid=$$\"; for a in \"$@\"; do echo \"arg=$a\"; done;"
                                                              " /usr/bin/env | /bin/sed 's/^/env=/'; } > " +
                                                                  record + "\n" + c.then + "\n");
            ::chmod(stand_in.c_str(), 0755);
        }
        ScopedEnv path("PATH", folder / "bin");  // no other pkexec to be found (the stand-in names its tools)
        ScopedEnv home("HOME", folder.path());   // the new instance keeps its language file here
        ScopedEnv language("LANG", "de_DE.UTF-8");

        bool quit = false;
        std::optional<RestartOutcome> outcome;
        ASSERT_TRUE(RestartWithRights([&] { quit = true; }, [&](RestartOutcome o) { outcome = o; }, program));
        ASSERT_TRUE(PumpUntil([&] { return quit || outcome.has_value(); }, 30000)) << "no outcome";
        EXPECT_EQ(quit, !c.outcome.has_value());
        EXPECT_EQ(outcome, c.outcome);
        // Why, and what to do instead.
        if (outcome) {
            EXPECT_TRUE(RestartOutcomeText(*outcome, LastRestartStatus()).Contains(c.told))
                << RestartOutcomeText(*outcome, LastRestartStatus());
        }
        if (!c.then)
            continue;

        // pkexec was given this program and the pipe to announce itself on,
        // with the display and the language of this instance.
        std::string recorded = ReadFile(record);
        EXPECT_NE(recorded.find("arg=" + program + "\narg=" + announce_option + "\n"), std::string::npos) << recorded;
        EXPECT_NE(recorded.find(std::string("env=DISPLAY=") + std::getenv("DISPLAY") + "\n"), std::string::npos);
        EXPECT_NE(recorded.find("env=LANG=de_DE.UTF-8\n"), std::string::npos);
        if (quit) {
            // The new instance is a real one with a window of its own: end it.
            pid_t pid = std::atoi(recorded.substr(recorded.find("pid=") + 4).c_str());
            ASSERT_GT(pid, 1);
            EXPECT_EQ(::kill(pid, SIGKILL), 0) << "the new instance is not running";
        }
        // Another restart can be asked for once this one is over.
        Pump(300);
    }
}

TEST(RestartWithRights, EveryOutcomeButUpIsExplained)
{
    for (RestartOutcome outcome : {RestartOutcome::no_pkexec, RestartOutcome::cancelled, RestartOutcome::failed})
        EXPECT_GT(RestartOutcomeText(outcome).length(), 20u);
    EXPECT_TRUE(RestartOutcomeText(RestartOutcome::no_pkexec).Contains("pkexec"));
}

}  // namespace
