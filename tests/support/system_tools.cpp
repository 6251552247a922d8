/*
 * Runs real programs and system commands for tests and wraps what they set up in objects that undo
 * it when destroyed. run_program forks and execs with output captured in temporary files, and
 * run_shell passes a line to /bin/sh through it. shell_quote makes paths fit to splice into those
 * lines. temp_folder, loop_device and mounted_folder each build their shell commands this way. A
 * mount on a loop device is torn down before the device when it is declared after it in the same
 * scope.
 */
#include "support/system_tools.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trim(std::string text)
{
    // Drops only trailing newlines and spaces, as in the device path line that losetup prints.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

temp_folder::temp_folder()
{
    char pattern[] = "/tmp/norvane-test-XXXXXX";
    // If mkdtemp fails, path_ stays empty and the destructor removes nothing.
    if (::mkdtemp(pattern))
        path_ = pattern;
}

temp_folder::~temp_folder()
{
    if (!path_.empty())
        run_shell("rm -rf " + shell_quote(path_));
}

std::string shell_quote(const std::string& word)
{
    std::string quoted = "'";
    // Closes the quote around each single quote and escapes it: it's becomes 'it'\''s'.
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

program_result run_program(const std::vector<std::string>& argv)
{
    return run_program(argv, {});
}

program_result run_program(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& env)
{
    program_result result;
    char out_name[] = "/tmp/norvane-out-XXXXXX";
    char err_name[] = "/tmp/norvane-err-XXXXXX";
    // Output goes to temporary files that are read only after the child ends, so the parent need
    // not drain pipes while it waits.
    int out = ::mkstemp(out_name);
    int err = ::mkstemp(err_name);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Input is /dev/null, so a program that reads stdin sees end of file instead of waiting.
        int none = ::open("/dev/null", O_RDONLY);
        ::dup2(none, 0);
        // These variables are set after fork, so they change only the child's environment.
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> words;
        for (const std::string& word : argv)
            words.push_back(const_cast<char*>(word.c_str()));
        // execv does not search PATH, so argv[0] must be a path; if it returns, the child ends
        // with 127.
        words.push_back(nullptr);
        ::execv(words[0], words.data());
        ::_exit(127);
    }
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    // A child killed by signal 9 reports 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::close(out);
    ::close(err);
    result.out = read_file(out_name);
    result.err = read_file(err_name);
    ::unlink(out_name);
    ::unlink(err_name);
    return result;
}

program_result run_shell(const std::string& command)
{
    return run_program({"/bin/sh", "-c", command});
}

std::string loop_devices_unavailable()
{
    // Checks run in order, and the first failing one gives the reason.
    if (::geteuid() != 0)
        return "loop devices need root";
    if (::access("/dev/loop-control", F_OK) != 0)
        return "no /dev/loop-control on this machine";
    // command -v with several names fails when any one of them is missing.
    if (run_shell("command -v losetup sfdisk mkfs.ext4 partx").status != 0)
        return "losetup, sfdisk, mkfs.ext4 or partx is missing";
    return {};
}

loop_device::loop_device(const std::string& image, bool partitions)
{
    // -f takes the first free loop device and --show prints its path; -P asks the kernel to scan
    // the partition table.
    program_result made = run_shell(std::string("losetup -f --show ") + (partitions ? "-P " : "") +
                                    shell_quote(image));
    // On failure path_ stays empty, so ok() is false and the destructor detaches nothing.
    if (made.status != 0) {
        error_ = "losetup failed: " + made.err;
        return;
    }
    path_ = trim(made.out);
    if (!partitions)
        return;
    // The kernel's own scan can miss the table right after setup; partx adds
    // what it missed. The device nodes follow a moment later.
    run_shell("partx -a " + shell_quote(path_) + " 2>/dev/null");
    // Waits at most 40 × 50 ms, two seconds, for partition 1; a table without one simply waits it
    // out.
    for (int wait = 0; wait < 40 && ::access(partition(1).c_str(), F_OK) != 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

loop_device::~loop_device()
{
    if (!path_.empty())
        run_shell("losetup -d " + shell_quote(path_));
}

std::string loop_device::partition(int number) const
{
    std::string name = path_ + "p" + std::to_string(number);
    struct stat st {};
    // Only a block device counts, so a regular file of that name gives an empty string.
    return ::stat(name.c_str(), &st) == 0 && S_ISBLK(st.st_mode) ? name : std::string{};
}

std::string mounts_unavailable()
{
    if (::geteuid() != 0)
        return "mounting file systems needs root";
    return {};
}

mounted_folder::mounted_folder(const std::string& device, const std::string& folder, const std::string& words)
    : folder_(folder)
{
    ::mkdir(folder.c_str(), 0755);
    // The folder is made first; mkdir's result is not checked, so an existing folder is used as it
    // is.
    program_result mounted =
        run_shell("mount " + (words.empty() ? "" : words + " ") + shell_quote(device) + " " + shell_quote(folder));
    mounted_ = mounted.status == 0;
    if (!mounted_)
        error_ = "mount failed: " + mounted.err;
}

mounted_folder::~mounted_folder()
{
    if (!mounted_)
        return;
    // A scan may still hold the file system busy for a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (run_shell("umount " + shell_quote(folder_)).status == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // After 20 tries 100 ms apart, about two seconds, a lazy unmount detaches the folder now and
    // lets the kernel finish once it is no longer busy.
    run_shell("umount -l " + shell_quote(folder_));
}
