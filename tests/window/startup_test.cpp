// Starting the program: the real application object in a child process
// whose application root holds only some of the files the program reads,
// and the real program failing on purpose to write its crash report.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "common/image_util.h"
#include "support/system_tools.h"
#include "support/temp_folder.h"
#include "window_test_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string app_root = NORVANE_APP_ROOT;

std::map<std::string, std::string> ParseLines(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

std::string UserDataFolder(const std::string& home)
{
    return home + "/Documents/Norvane files/Norvane Photo Recovery";
}

}  // namespace

TEST(Startup, WithAndWithoutOptionFaceAndThemeFiles)
{
    wxBitmap background = ThemeBitmap("image/base/bg.png");
    ASSERT_TRUE(background.IsOk()) << "the build's theme is missing";
    const std::string themed_size =
        std::to_string(background.GetWidth()) + "x" + std::to_string(background.GetHeight());

    const struct {
        const char* name;
        bool option, face, theme;
    } cases[] = {
        {"everything", true, true, true},
        {"nothing", false, false, false},
        {"no option file", false, true, true},
        {"no face file", true, false, true},
        {"no theme archive", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder root;
        fs::create_directories(root / "bin");
        fs::create_directories(root / "Themes");
        fs::create_directories(root / "home");
        fs::create_directories(root / "tmp");
        // The child is this test program, copied: its application root is
        // where its executable lies, so it reads only what is put there.
        const std::string program = root / "bin/window_tests";
        fs::copy_file(fs::read_symlink("/proc/self/exe"), program);
        if (c.option)
            fs::copy_file(app_root + "/option.cfg", root / "option.cfg");
        if (c.face)
            fs::copy_file(app_root + "/Themes/face.xml", root / "Themes/face.xml");
        if (c.theme)
            fs::copy_file(app_root + "/Themes/default.zip", root / "Themes/default.zip");

        program_result run = run_shell("HOME=" + shell_quote(root / "home") + " TMPDIR=" +
                                       shell_quote(root / "tmp") + " NORVANE_STARTUP_CHILD=1 " +
                                       shell_quote(program));
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<std::string, std::string> found = ParseLines(run.out);
        // Without the theme's pictures or geometry the controls report each
        // one they miss (on standard error); start-up goes on all the same.
        if (c.theme && c.face) {
            EXPECT_EQ(found["assertions"], "0") << run.err;
        }
        EXPECT_EQ(found["frame"], "1");
        EXPECT_EQ(found["shown"], "1");
        if (c.theme) {
            EXPECT_EQ(found["size"], themed_size);
        }
        EXPECT_EQ(found["next"], "Next");
        EXPECT_EQ(found["help"], c.option ? "help.html" : "");
        EXPECT_EQ(found["home"], c.option ? "https://www.example.com/norvane-photo-recovery/" : "");
        // Nothing was put in the temporary folder, while running or after.
        EXPECT_EQ(found["temporary"], "");
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
        // First start: the language file is made, holding English.
        EXPECT_EQ(ReadFile(UserDataFolder(root / "home") + "/language.txt"), "58");
    }
}

// The automation the end-to-end test drives the program through is built
// into the test's own copy of the program only: the product holds none of it.
TEST(ProductProgram, HoldsNoTestAutomation)
{
    const struct {
        const char* program;
        bool automated;
    } cases[] = {
        {"norvane-photo-recovery", false},
        {"norvane-photo-recovery-automated", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string bytes = ReadFile(std::string(NORVANE_BIN_DIR) + "/" + c.program);
        ASSERT_FALSE(bytes.empty());
        // The variable that wakes the hook, and the hook's own symbol.
        for (const char* mark : {"NORVANE_AUTOMATION", "StartAutomationHook"})
            EXPECT_EQ(bytes.find(mark) != std::string::npos, c.automated) << mark;
    }
}

TEST(CrashReport, FatalSignalLeavesACompressedReport)
{
    temp_folder root;
    const std::string home = root / "home";
    fs::create_directories(home);
    fs::create_directories(root / "tmp");
    const std::string program = std::string(NORVANE_BIN_DIR) + "/norvane-photo-recovery";
    const std::string home_variable = "HOME=" + home;
    const std::string tmp_variable = "TMPDIR=" + (root / "tmp");

    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "HOME=", 5) != 0 && std::strncmp(*variable, "TMPDIR=", 7) != 0)
            environment.push_back(*variable);
    environment.push_back(const_cast<char*>(home_variable.c_str()));
    environment.push_back(const_cast<char*>(tmp_variable.c_str()));
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()), 0);

    // The language file is read while the frame is built; give the main loop a moment after.
    const std::string folder = UserDataFolder(home);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(folder + "/language.txt") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(::kill(child, SIGSEGV), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a crash must not look like a clean end";

    std::vector<fs::path> reports;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".zip")
            reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u) << "no compressed report in " << folder;

    wxFFileInputStream file(reports[0].string());
    wxZipInputStream zip(file);
    std::map<std::string, std::string> entries;
    while (wxZipEntry* entry = zip.GetNextEntry()) {
        std::string content;
        char buffer[4096];
        while (zip.Read(buffer, sizeof buffer).LastRead() > 0)
            content.append(buffer, zip.LastRead());
        entries[entry->GetName().ToStdString()] = content;
        delete entry;
    }
    ASSERT_TRUE(entries.count("timestamp.my")) << "entries: " << entries.size();
    EXPECT_TRUE(std::regex_match(entries["timestamp.my"], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << entries["timestamp.my"];
    // What the toolkit gathers about the failure comes along.
    EXPECT_GT(entries.size(), 1u);
}
