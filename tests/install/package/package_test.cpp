// The Debian package as a user meets it: made from this build tree, installed
// with apt-get (which fetches what it depends on), started from the PATH, its
// desktop entry checked, then removed, leaving nothing of its own behind (the
// user's files live in their home folder, which the package never touches).
// It changes the machine, so it runs only as root, one run at a time on the
// machine, and not where the program is installed already.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/installed_files.h"
#include "support/system_tools.h"

namespace {

const char package_name[] = "norvane-photo-recovery";
const char app_root[] = "/usr/lib/norvane-photo-recovery";
const char system_path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string PackageStatus()
{
    program_result status = run_program({"/usr/bin/dpkg-query", "-W", "-f=${db:Status-Abbrev}", package_name});
    return status.status == 0 ? TrimmedEnd(status.out) : "";
}

// Files every installation must hold, as absolute paths.
std::vector<std::string> ExpectedFiles()
{
    std::vector<std::string> files = {
        "/usr/bin/norvane-photo-recovery",
        "/usr/bin/norvane-carve",
        std::string(app_root) + "/bin/norvane-photo-recovery",
        std::string(app_root) + "/bin/norvane-carve",
        std::string(app_root) + "/Themes/default.zip",
        std::string(app_root) + "/Themes/face.xml",
        std::string(app_root) + "/option.cfg",
        std::string(app_root) + "/help.html",
        "/usr" + desktop_entry,
        "/usr" + metainfo_file,
        "/usr" + copyright_file,
        "/usr" + changelog_file,
        "/usr" + ManualPage("norvane-carve"),
        "/usr" + ManualPage("norvane-photo-recovery"),
        "/usr/share/polkit-1/actions/com.norvane.photo-recovery.policy",
    };
    for (int size : icon_sizes)
        files.push_back("/usr" + IconPath(size));
    // A catalogue for every translation in the sources.
    for (const auto& entry : std::filesystem::directory_iterator(NORVANE_SOURCE_DIR "/po"))
        if (entry.path().extension() == ".po")
            files.push_back(std::string(app_root) + "/Language/" + entry.path().stem().string() + "/language.mo");
    return files;
}

// Why the package cannot be tried here, or empty.
std::string WhyNotHere()
{
    if (::geteuid() != 0)
        return "installing a package needs root";
    for (const char* tool : {"/usr/bin/apt-get", "/usr/bin/dpkg", "/usr/bin/dpkg-deb", "/usr/bin/dpkg-query"})
        if (::access(tool, X_OK) != 0)
            return std::string("not a Debian system: ") + tool + " is missing";
    if (!PackageStatus().empty() && PackageStatus() != "un")
        return std::string("the package is installed here already (") + PackageStatus() +
               "); this test would remove it";
    if (Exists(app_root))
        return std::string(app_root) + " exists outside the package (cmake --install?); this test would remove it";
    return "";
}

// The package, made once from the build tree for all tests of the run.
struct BuiltPackage {
    temp_folder folder;
    std::string deb;
    std::string error;
};

const BuiltPackage& Package()
{
    static std::unique_ptr<BuiltPackage> built;
    if (!built) {
        built = std::make_unique<BuiltPackage>();
        program_result made = run_program(
            {NORVANE_CPACK, "--config", NORVANE_BUILD_DIR "/CPackConfig.cmake", "-B", built->folder.path()});
        for (const auto& entry : std::filesystem::directory_iterator(built->folder.path()))
            if (entry.path().extension() == ".deb")
                built->deb = entry.path();
        if (made.status != 0 || built->deb.empty())
            built->error = "cpack failed:\n" + made.out + made.err;
    }
    return *built;
}

class PackageTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why = WhyNotHere();
        if (!why.empty())
            GTEST_SKIP() << why;
        // Another build tree's run on this machine would install and remove
        // the same package: wait for it.
        for (const char* folder : {"/run/lock", "/tmp"}) {
            lock_ = ::open((std::string(folder) + "/norvane-package-test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                           0644);
            if (lock_ >= 0)
                break;
        }
        ASSERT_GE(lock_, 0);
        ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
        why = WhyNotHere();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_EQ(Package().error, "");
    }
    void TearDown() override
    {
        // A test that stopped half-way still takes its package off the machine.
        if (installing_ && !PackageStatus().empty() && PackageStatus() != "un")
            Apt({"purge", package_name});
        if (lock_ >= 0)
            ::close(lock_);
    }

    static program_result Apt(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {"/usr/bin/env", "DEBIAN_FRONTEND=noninteractive", "/usr/bin/apt-get", "-y",
                                         "--no-install-recommends", "-o", "DPkg::Lock::Timeout=600"};
        argv.insert(argv.end(), words.begin(), words.end());
        return run_program(argv);
    }

    int lock_ = -1;
    bool installing_ = false;  // set before this test's own apt-get install
};

// The package names of a Depends field: "libc6 (>= 2.34), a | b" gives libc6, a, b.
std::set<std::string> PackageNames(const std::string& field)
{
    std::set<std::string> names;
    std::string name;
    bool in_version = false;
    for (char c : field + ",") {
        if (c == '(')
            in_version = true;
        else if (c == ')')
            in_version = false;
        else if (!in_version && (c == ',' || c == '|')) {
            if (!name.empty())
                names.insert(name);
            name.clear();
        } else if (!in_version && c != ' ') {
            name += c;
        }
    }
    return names;
}

// What dpkg-deb lists of the package: path (without the leading "."), mode
// text and owner, and link target.
struct ListedEntry {
    std::string mode, owner, target;
};

std::map<std::string, ListedEntry> Listing(const std::string& deb)
{
    std::map<std::string, ListedEntry> entries;
    for (const std::string& line : Lines(run_program({"/usr/bin/dpkg-deb", "-c", deb}).out)) {
        // drwxr-xr-x root/root         0 2026-12-16 00:00 ./usr/bin/
        std::istringstream words(line);
        ListedEntry entry;
        std::string size, date, time, path, arrow;
        words >> entry.mode >> entry.owner >> size >> date >> time >> path >> arrow >> entry.target;
        if (path.size() > 2 && path.back() == '/')
            path.pop_back();
        entries[path.substr(1)] = entry;
    }
    return entries;
}

TEST_F(PackageTest, HoldsTheLayoutOwnedByRootAndDependsOnThePackagesOfTheLibrariesItLinks)
{
    const std::string& deb = Package().deb;
    std::map<std::string, ListedEntry> listing = Listing(deb);
    for (const std::string& file : ExpectedFiles())
        EXPECT_TRUE(listing.count(file)) << file << " is not in the package";
    for (const char* program : {"norvane-photo-recovery", "norvane-carve"})
        EXPECT_EQ(listing["/usr/bin/" + std::string(program)].target,
                  "../lib/norvane-photo-recovery/bin/" + std::string(program));
    for (const auto& [path, entry] : listing) {
        EXPECT_EQ(entry.owner, "root/root") << path;
        if (entry.mode[0] != 'l') {
            EXPECT_TRUE(entry.mode[5] != 'w' && entry.mode[8] != 'w') << path << " " << entry.mode;
        }
        EXPECT_TRUE(path == "" || path == "/usr" || path.rfind("/usr/", 0) == 0) << path << " lies outside /usr";
    }

    temp_folder contents;
    ASSERT_EQ(run_program({"/usr/bin/dpkg-deb", "-x", deb, contents.path()}).status, 0);
    std::string depends = TrimmedEnd(run_program({"/usr/bin/dpkg-deb", "-f", deb, "Depends"}).out);
    EXPECT_NE(depends.find("pkexec"), std::string::npos) << "the desktop entry starts the program through pkexec";
    for (const char* program : {"norvane-photo-recovery", "norvane-carve"}) {
        SCOPED_TRACE(program);
        std::string binary = contents.path() + app_root + "/bin/" + program;
        program_result sections = run_program({"/usr/bin/objdump", "-h", binary});
        ASSERT_EQ(sections.status, 0) << sections.err;
        EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << "not stripped";

        // Each library the program names must come from a package the
        // package depends on.
        std::map<std::string, std::string> found;  // soname -> path, as the loader finds it
        for (const std::string& line : Lines(run_program({"/usr/bin/ldd", binary}).out)) {
            std::istringstream words(line);
            std::string soname, arrow, path;
            if (words >> soname >> arrow >> path && arrow == "=>")
                found[soname] = path;
        }
        for (const std::string& line : Lines(run_program({"/usr/bin/objdump", "-p", binary}).out)) {
            std::istringstream words(line);
            std::string key, soname;
            if (!(words >> key >> soname) || key != "NEEDED")
                continue;
            ASSERT_TRUE(found.count(soname)) << soname << " is not found by the loader";
            std::string path = found[soname];
            program_result owner = run_program({"/usr/bin/dpkg", "-S", path});
            // With /lib a link to /usr/lib, dpkg knows a library by only one of its two paths.
            if (owner.status != 0)
                owner = run_program(
                    {"/usr/bin/dpkg", "-S", path.rfind("/usr/", 0) == 0 ? path.substr(4) : "/usr" + path});
            ASSERT_EQ(owner.status, 0) << soname << " at " << path << " belongs to no package";
            std::string owning = owner.out.substr(0, owner.out.find_first_of(":,"));
            EXPECT_TRUE(PackageNames(depends).count(owning))
                << soname << " comes from " << owning << ", which is not among the dependencies: " << depends;
        }
    }
}

TEST_F(PackageTest, InstallsWithAptStartsFromThePathAndIsRemovedWithoutATrace)
{
    installing_ = true;
    program_result installed = Apt({"install", Package().deb});
    if (installed.status != 0) {
        // Package lists may be missing or old on a fresh machine.
        Apt({"update"});
        installed = Apt({"install", Package().deb});
    }
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    ASSERT_EQ(PackageStatus(), "ii");

    program_result which = run_program({"/usr/bin/env", system_path, "/bin/sh", "-c", "command -v norvane-carve"});
    EXPECT_EQ(TrimmedEnd(which.out), "/usr/bin/norvane-carve");
    program_result help = run_program({"/usr/bin/env", system_path, "norvane-carve", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: norvane-carve", 0), 0u) << help.out;

    std::string entry = "/usr" + desktop_entry;
    EXPECT_EQ(ValidateDesktopEntry(entry), "");
    EXPECT_EQ(DesktopKey(entry, "Exec"), std::string("pkexec \"") + app_root + "/bin/norvane-photo-recovery\"");
    program_result pkexec = run_program({"/usr/bin/env", system_path, "/bin/sh", "-c", "command -v pkexec"});
    EXPECT_EQ(pkexec.status, 0) << "pkexec, which the desktop entry runs, was not installed with the package";
    EXPECT_EQ(ValidateMetainfo("/usr" + metainfo_file), "");
    for (const char* program : {"norvane-photo-recovery", "norvane-carve"}) {
        program_result libraries = run_program({"/usr/bin/ldd", std::string(app_root) + "/bin/" + program});
        EXPECT_EQ(libraries.out.find("not found"), std::string::npos) << program << ":\n" << libraries.out;
    }

    std::set<std::string> owned;
    for (const std::string& path : Lines(run_program({"/usr/bin/dpkg", "-L", package_name}).out))
        owned.insert(path);
    for (const std::string& file : ExpectedFiles()) {
        EXPECT_TRUE(owned.count(file)) << file << " does not belong to the package";
        EXPECT_TRUE(Exists(file)) << file;
    }

    program_result removed = Apt({"remove", package_name});
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    // Removed, not left with configuration files ("rc").
    EXPECT_TRUE(PackageStatus().empty() || PackageStatus() == "un") << PackageStatus();
    for (const std::string& path : owned) {
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            ADD_FAILURE() << path << " is left after removing the package";
    }
    for (const std::string& folder : {std::string(app_root), std::string("/usr/share/doc/norvane-photo-recovery")})
        EXPECT_FALSE(Exists(folder)) << folder << " is left after removing the package";
}

}  // namespace
