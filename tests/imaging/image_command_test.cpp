// norvane-carve --image as a user runs it: exit statuses, the map beside the
// image, and a run stopped by Ctrl-C or killed outright that the same
// command then finishes without reading again what the image has.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bridge/disk_imager.h"
#include "support/fault_injection.h"
#include "support/system_tools.h"

namespace {

const uint64_t mib = 1024 * 1024;
const std::string program = std::string(NORVANE_BIN_DIR) + "/norvane-carve";

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void make_random_file(const std::string& path, uint64_t size)
{
    std::mt19937 random(11);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() % 255 + 1);
    std::ofstream(path, std::ios::binary) << bytes;
}

bool parse_map(const std::string& image, image_map* map)
{
    std::string error;
    return image_map::parse(file_bytes(image_map_path(image)), map, &error);
}

TEST(ImageCommand, ExitsAsAScanDoesAndLeavesTheMapBesideTheImage)
{
    temp_folder folder;
    const std::string source = folder / "card.img";
    make_random_file(source, 6 * mib);
    const struct {
        const char* what;
        std::string bad;  // NORVANE_FAULT_EIO
        int status;
        const char* says;
        uint64_t unreadable;
    } cases[] = {
        {"every sector read", "", 0, "The image is complete\n", 0},
        {"some sectors unreadable", "1M+1000,4M+64K", 1, "The image is complete; scan it instead of the drive", 1024 + 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = folder / (std::string(c.what) + ".img");
        auto environment = fault_environment(source, {{"NORVANE_FAULT_EIO", c.bad}});
        program_result run = run_program({program, "--image", source, image}, environment);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Map: " + image_map_path(image)), std::string::npos) << run.out;
        image_map map;
        ASSERT_TRUE(parse_map(image, &map));
        EXPECT_EQ(map.bytes(image_state::unreadable), c.unreadable);
        EXPECT_EQ(map.bytes(image_state::read), 6 * mib - c.unreadable);
    }
}

TEST(ImageCommand, UsageErrorsAndRefusedImagesExitWithTwo)
{
    temp_folder folder;
    const std::string source = folder / "card.img";
    make_random_file(source, 1 * mib);
    const std::string taken = folder / "taken.img";
    std::ofstream(taken) << "a file of the user's";
    const struct {
        const char* what;
        std::vector<std::string> words;
        const char* says;
    } cases[] = {
        {"no image named", {"--image", source}, "SOURCE and IMAGEFILE are needed"},
        {"a scan option", {"--image", "--types", "jpg", source, folder / "x.img"}, "--image takes no"},
        {"no recovery to skip", {"--image", "--no-recover", source, folder / "x.img"}, "--image takes no"},
        {"an existing file", {"--image", source, taken}, "exists and has no map beside it"},
        {"the source itself", {"--image", source, source}, "is the source itself"},
        {"a folder that is not there", {"--image", source, folder / "none/x.img"}, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        program_result run = run_program(argv);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(file_bytes(taken), "a file of the user's");
    EXPECT_NE(::access((folder / "x.img").c_str(), F_OK), 0);
}

// Run through sudo, the image and every map written (each a new file) belong
// to the person, who could not move or delete them otherwise.
TEST(ImageCommand, RunThroughSudoTheImageAndItsMapBelongToThePerson)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    temp_folder folder;
    const std::string source = folder / "card.img", image = folder / "copy.img";
    make_random_file(source, 2 * mib);
    const std::vector<std::pair<std::string, std::string>> sudo = {{"SUDO_UID", "4321"}, {"SUDO_GID", "77"}};
    program_result first = run_program({program, "--image", source, image}, sudo);
    ASSERT_EQ(first.status, 0) << first.err;
    // Once more over the finished image: nothing is read, a new map is written.
    program_result again = run_program({program, "--image", source, image}, sudo);
    ASSERT_EQ(again.status, 0) << again.err;
    for (const std::string& made : {image, image_map_path(image)}) {
        struct stat st {};
        ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, 4321u) << made;
        EXPECT_EQ(st.st_gid, 77u) << made;
    }
}

// A run stopped with Ctrl-C, or killed with no chance to write anything,
// while it reads slowly: the map it left is true (what it calls read is in
// the image), and the same command finishes the image reading only what
// the map did not have.
TEST(ImageCommand, AStoppedOrKilledRunIsFinishedByTheSameCommand)
{
    REQUIRE_FAULT_LIBRARY();
    const uint64_t size = 32 * mib;
    const struct {
        const char* what;
        int signal_number;
        bool exits;  // stops by itself, with status 128 + signal
    } cases[] = {
        {"Ctrl-C", SIGINT, true},
        {"SIGTERM", SIGTERM, true},
        {"kill -9", SIGKILL, false},
    };
    temp_folder folder;
    const std::string source = folder / "card.img";
    make_random_file(source, size);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = folder / (std::string(c.what) + ".img");
        const std::string log = image + ".log";
        // Every read of the second quarter on waits a second: the run is slow
        // enough to be caught half-way.
        auto environment = fault_environment(source, {{"NORVANE_FAULT_BLOCK", "8M+24M:1"}});
        pid_t child = ::fork();
        if (child == 0) {
            int none = ::open("/dev/null", O_WRONLY);
            ::dup2(none, 1);
            ::dup2(none, 2);
            for (const auto& [name, value] : environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            ::execl(program.c_str(), program.c_str(), "--image", source.c_str(), image.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Until the map has some of the slow part as read.
        image_map map;
        for (int wait = 0; wait < 400; ++wait) {
            if (parse_map(image, &map) && map.bytes(image_state::read) > 9 * mib)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_GT(map.bytes(image_state::read), 9 * mib) << "the map never grew";
        ::kill(child, c.signal_number);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.exits) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal_number);
        }
        ASSERT_TRUE(parse_map(image, &map));
        EXPECT_GT(map.bytes(image_state::untried), 0u) << "the run ended before the signal";
        const std::string from = file_bytes(source), held = file_bytes(image);
        ASSERT_EQ(held.size(), from.size());
        for (const image_span& span : map.spans()) {
            if (span.state == image_state::read) {
                EXPECT_TRUE(from.compare(span.start, span.length, held, span.start, span.length) == 0)
                    << span.start << "+" << span.length;
            }
        }

        program_result again = run_program({program, "--image", source, image},
                                           fault_environment(source, {{"NORVANE_FAULT_LOG", log}}));
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.err.find("Going on with"), std::string::npos) << again.err;
        EXPECT_TRUE(file_bytes(image) == from);
        std::ifstream lines(log);
        uint64_t offset = 0, length = 0;
        long long result = 0;
        int twice = 0;
        while (lines >> offset >> length >> result) {
            for (const image_span& span : map.spans())
                twice += span.state == image_state::read && offset < span.start + span.length &&
                         span.start < offset + length;
        }
        EXPECT_EQ(twice, 0) << "reads of what the image had";
    }
}

} // namespace
