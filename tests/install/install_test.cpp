// The installed layout as the desktop, polkit and software centres read it:
// a desktop entry that starts the program through pkexec, a polkit action,
// under polkit's own folder whatever the prefix, that names that very program
// and lets it keep the display, icons drawn at the sizes their folders
// claim, AppStream data that validates and names the entry and the release
// built, and both programs on the PATH with manual pages.
#include <sys/stat.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "install/installed_files.h"
#include "support/system_tools.h"

namespace {

const char action_file[] = "/usr/share/polkit-1/actions/com.norvane.photo-recovery.policy";
const char polkit_schema[] = "/usr/share/polkit-1/policyconfig-1.dtd";

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// One installation per prefix, shared by the tests, which only read it.
const temp_folder& InstalledUnder(const std::string& prefix)
{
    static std::map<std::string, std::unique_ptr<temp_folder>> roots;
    std::unique_ptr<temp_folder>& root = roots[prefix];
    if (!root) {
        root = std::make_unique<temp_folder>();
        program_result installed = run_program(
            {"/usr/bin/env", "DESTDIR=" + root->path(), "cmake", "--install", NORVANE_BUILD_DIR, "--prefix", prefix});
        EXPECT_EQ(installed.status, 0) << installed.out << installed.err;
    }
    return *root;
}

class InstallTest : public testing::TestWithParam<std::string> {
protected:
    std::string Prefix() const { return GetParam(); }
    // A path as installed, inside the scratch root.
    std::string Installed(const std::string& path) const { return root_.path() + path; }
    std::string UnderPrefix(const std::string& path) const { return Installed(Prefix() + path); }
    std::string Program() const { return Prefix() + "/lib/norvane-photo-recovery/bin/norvane-photo-recovery"; }

    const temp_folder& root_ = InstalledUnder(GetParam());
};

TEST_P(InstallTest, PolkitActionValidatesAndNamesTheInstalledProgramWithItsDisplay)
{
    std::string action = Installed(action_file);
    ASSERT_TRUE(IsExecutableFile(Installed(Program()))) << "the program the action names is not installed";
    program_result valid = run_program({"/usr/bin/xmllint", "--noout", "--dtdvalid", polkit_schema, action});
    EXPECT_EQ(valid.status, 0) << "polkit's schema (package polkitd) rejects the action:\n" << valid.err;

    EXPECT_EQ(XPath(action, "//action/@id"), "com.norvane.photo-recovery");
    EXPECT_EQ(XPath(action, "//annotate[@key='org.freedesktop.policykit.exec.path']"), Program());
    EXPECT_EQ(XPath(action, "//annotate[@key='org.freedesktop.policykit.exec.allow_gui']"), "true");
    // Every user, also one at a remote or locked session, gives an administrator's password.
    for (const char* who : {"allow_any", "allow_inactive", "allow_active"})
        EXPECT_EQ(XPath(action, std::string("//defaults/") + who), "auth_admin") << who;
    // The password dialog shows the program's own icon.
    EXPECT_EQ(XPath(action, "//icon_name"), icon_name);
}

TEST_P(InstallTest, DesktopEntryValidatesAndStartsTheProgramThroughPkexec)
{
    std::string entry = UnderPrefix(desktop_entry);
    EXPECT_EQ(ValidateDesktopEntry(entry), "");
    // Quoted: a prefix may hold a space.
    EXPECT_EQ(DesktopKey(entry, "Exec"), "pkexec \"" + Program() + "\"");
    EXPECT_EQ(DesktopKey(entry, "Icon"), icon_name);
}

TEST_P(InstallTest, IconsAreDrawnAtTheSizesTheirFoldersName)
{
    for (int size : icon_sizes) {
        SCOPED_TRACE(size);
        std::string icon = UnderPrefix(IconPath(size));
        int width = 0, height = 0;
        ASSERT_TRUE(PngSize(icon, &width, &height)) << icon << " is missing or not a PNG picture";
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
    }
}

TEST_P(InstallTest, AppStreamDataValidatesAndNamesTheEntryIconProgramsAndTheReleaseBuilt)
{
    std::string metainfo = UnderPrefix(metainfo_file);
    EXPECT_EQ(ValidateMetainfo(metainfo), "");

    // Software centres find the desktop entry by the component's id.
    EXPECT_EQ(XPath(metainfo, "/component/id") + ".desktop", desktop_entry.substr(desktop_entry.rfind('/') + 1));
    EXPECT_EQ(XPath(metainfo, "/component/launchable[@type='desktop-id']"),
              desktop_entry.substr(desktop_entry.rfind('/') + 1));
    EXPECT_EQ(XPath(metainfo, "/component/icon[@type='stock']"), icon_name);
    for (const char* program : {"norvane-photo-recovery", "norvane-carve"})
        EXPECT_EQ(XPath(metainfo, std::string("count(/component/provides/binary[.='") + program + "'])"), "1")
            << program;
    // Releases are listed newest first; the newest is the one built, and the
    // package's changelog says the same.
    EXPECT_EQ(XPath(metainfo, "/component/releases/release[1]/@version"), NORVANE_VERSION);
    program_result changelog = run_program({"/usr/bin/gzip", "-dc", UnderPrefix(changelog_file)});
    ASSERT_EQ(changelog.status, 0) << changelog.err;
    EXPECT_EQ(changelog.out.substr(0, changelog.out.find('\n')).find(std::string("(") + NORVANE_VERSION + ")"),
              std::string("norvane-photo-recovery ").size())
        << changelog.out.substr(0, changelog.out.find('\n'));
    EXPECT_TRUE(IsRegularFile(UnderPrefix(copyright_file)));
}

TEST_P(InstallTest, BothProgramsAreLinkedOntoThePathWithManualPages)
{
    for (const std::string program : {"norvane-photo-recovery", "norvane-carve"}) {
        SCOPED_TRACE(program);
        std::string link = UnderPrefix("/bin/" + program);
        char target[4096];
        ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        ASSERT_GT(length, 0) << link << " is not a link";
        // Relative, so the installation may be moved or staged under DESTDIR.
        EXPECT_EQ(std::string(target, length), "../lib/norvane-photo-recovery/bin/" + program);
        EXPECT_TRUE(IsExecutableFile(link));
        program_result page = run_program({"/usr/bin/gzip", "-t", UnderPrefix(ManualPage(program))});
        EXPECT_EQ(page.status, 0) << page.err;
    }
}

// The manual page is written by hand; every option the program's own help
// names must be in it.
TEST_P(InstallTest, CarveManualPageDescribesEveryOptionOfItsHelp)
{
    program_result help = run_program({UnderPrefix("/bin/norvane-carve"), "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    program_result page = run_program({"/usr/bin/gzip", "-dc", UnderPrefix(ManualPage("norvane-carve"))});
    ASSERT_EQ(page.status, 0) << page.err;
    std::string text = std::regex_replace(page.out, std::regex(R"(\\-)"), "-");

    std::set<std::string> options;
    std::regex option(R"((^|[\s\[,])(--?[a-z][a-z-]*))");
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
        options.insert((*it)[2]);
    EXPECT_TRUE(options.count("--category")) << "the help's options were not read:\n" << help.out;
    for (const std::string& name : options)
        EXPECT_TRUE(std::regex_search(text, std::regex("(^|[^a-z-])" + name + "([^a-z-]|$)")))
            << name << " is in the help but not in the manual page";
}

// polkit's folder is the same for a system install and a local one.
INSTANTIATE_TEST_SUITE_P(Prefixes, InstallTest, testing::Values("/usr", "/opt/norvane test"));

}  // namespace
