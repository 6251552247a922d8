// The installed layout as the desktop and polkit read it: a desktop entry
// that starts the program through pkexec, and a polkit action, under
// polkit's own folder whatever the prefix, that names that very program and
// lets it keep the display.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "support/system_tools.h"

namespace {

const char action_file[] = "/usr/share/polkit-1/actions/com.norvane.photo-recovery.policy";
const char desktop_file[] = "/share/applications/norvane-photo-recovery.desktop";
const char polkit_schema[] = "/usr/share/polkit-1/policyconfig-1.dtd";

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

class InstallTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        program_result installed = run_program({"/usr/bin/env", "DESTDIR=" + root_.path(), "cmake", "--install",
                                                NORVANE_BUILD_DIR, "--prefix", Prefix()});
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    }
    std::string Prefix() const { return GetParam(); }
    std::string Program() const { return Prefix() + "/lib/norvane-photo-recovery/bin/norvane-photo-recovery"; }
    std::string XPath(const std::string& path, const std::string& query) const
    {
        program_result result = run_program({"/usr/bin/xmllint", "--xpath", "string(" + query + ")", path});
        EXPECT_EQ(result.status, 0) << result.err;
        return Trimmed(result.out);
    }

    temp_folder root_;
};

TEST_P(InstallTest, PolkitActionValidatesAndNamesTheInstalledProgramWithItsDisplay)
{
    std::string action = root_ / action_file;
    ASSERT_TRUE(IsExecutableFile(root_.path() + Program())) << "the program the action names is not installed";
    program_result valid = run_program({"/usr/bin/xmllint", "--noout", "--dtdvalid", polkit_schema, action});
    EXPECT_EQ(valid.status, 0) << "polkit's schema (package polkitd) rejects the action:\n" << valid.err;

    EXPECT_EQ(XPath(action, "//action/@id"), "com.norvane.photo-recovery");
    EXPECT_EQ(XPath(action, "//annotate[@key='org.freedesktop.policykit.exec.path']"), Program());
    EXPECT_EQ(XPath(action, "//annotate[@key='org.freedesktop.policykit.exec.allow_gui']"), "true");
    // Every user, also one at a remote or locked session, gives an administrator's password.
    for (const char* who : {"allow_any", "allow_inactive", "allow_active"})
        EXPECT_EQ(XPath(action, std::string("//defaults/") + who), "auth_admin") << who;
}

TEST_P(InstallTest, DesktopEntryValidatesAndStartsTheProgramThroughPkexec)
{
    std::string entry = root_.path() + Prefix() + desktop_file;
    program_result valid = run_program({"/usr/bin/desktop-file-validate", entry});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "") << "warnings or hints";

    program_result exec = run_program({"/usr/bin/sed", "-n", "s/^Exec=//p", entry});
    // Quoted: a prefix may hold a space.
    EXPECT_EQ(Trimmed(exec.out), "pkexec \"" + Program() + "\"");
}

// polkit's folder is the same for a system install and a local one.
INSTANTIATE_TEST_SUITE_P(Prefixes, InstallTest, testing::Values("/usr", "/opt/norvane test"));

}  // namespace
