// Real system tools for tests: temporary folders, programs, loop devices and
// mounts. Every object undoes what it set up when it goes, also when the
// test fails half-way.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A fresh folder under /tmp, removed with everything in it.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct program_result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] a path) without a shell and collects its output.
program_result run_program(const std::vector<std::string>& argv);
// The same, with these variables added to the child's environment.
program_result run_program(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& env);
// Runs a shell command line; the status is its exit status.
program_result run_shell(const std::string& command);

// Why loop devices cannot be used here, or empty when they can.
std::string loop_devices_unavailable();

// Skips the current test with the reason when loop devices cannot be used.
#define REQUIRE_LOOP_DEVICES()                                                  \
    do {                                                                        \
        std::string why = loop_devices_unavailable();                           \
        if (!why.empty())                                                       \
            GTEST_SKIP() << why;                                                \
    } while (0)

// A loop device over an image file. With `partitions`, the kernel is asked to
// show the partitions of its table as devices of their own.
class loop_device {
public:
    loop_device(const std::string& image, bool partitions);
    ~loop_device();
    loop_device(const loop_device&) = delete;
    loop_device& operator=(const loop_device&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }  // "/dev/loop3"
    // "/dev/loop3p1", once the kernel shows it; empty when it does not.
    std::string partition(int number) const;

private:
    std::string path_;
    std::string error_;
};

// Why file systems cannot be mounted here, or empty when they can.
std::string mounts_unavailable();

// Skips the current test with the reason when nothing can be mounted.
#define REQUIRE_MOUNTS()                                                        \
    do {                                                                        \
        std::string why = mounts_unavailable();                                 \
        if (!why.empty())                                                       \
            GTEST_SKIP() << why;                                                \
    } while (0)

// A file system mounted on a folder, unmounted at the end. `words` go to
// mount before the device: "-t tmpfs -o size=4m", "--bind", "-o subvol=x".
class mounted_folder {
public:
    mounted_folder(const std::string& device, const std::string& folder, const std::string& words = "");
    ~mounted_folder();
    mounted_folder(const mounted_folder&) = delete;
    mounted_folder& operator=(const mounted_folder&) = delete;
    bool ok() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

// Shell quoting for a path or word.
std::string shell_quote(const std::string& word);
