// norvane-carve --session, --from-session and --resume as a user runs them:
// a saved scan recovers the same files as the scan did, without scanning; a
// scan stopped half-way goes on to the end a whole scan reaches; a source
// that changed or went is refused before anything is copied.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bridge/scan_session.h"
#include "support/camera_card.h"
#include "support/corpus.h"
#include "support/fault_injection.h"
#include "support/report_tsv.h"
#include "support/sha256.h"
#include "support/system_tools.h"

namespace {

const std::string program = std::string(NORVANE_BIN_DIR) + "/norvane-carve";

program_result carve(const std::vector<std::string>& words)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), words.begin(), words.end());
    return run_program(argv);
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file below `folder` but the reports, by its path there, with its checksum.
std::map<std::string, std::string> copies_in(const std::string& folder)
{
    std::map<std::string, std::string> copies;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_regular_file() && name != "report.tsv" && name != "unreadable.tsv")
            copies[name] = sha256_file_hex(entry.path().string());
    }
    return copies;
}

TEST(SessionCommand, ASavedScanRecoversTheSameFilesWithoutScanning)
{
    REQUIRE_CORPUS();
    temp_folder folder;
    const std::string image = folder / "card.img";
    ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image)).status, 0);
    const std::string session = folder / "card.session";

    // The source named as the scan's folder sees it.
    program_result scanned = run_program({"/bin/sh", "-c", "cd " + shell_quote(folder.path()) + " && " +
                                                               shell_quote(program) + " --session card.session card.img scanned"});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_NE(scanned.out.find("Scan saved: card.session"), std::string::npos) << scanned.out;
    // From another folder than the scan's: the session names its source wholly.
    program_result saved = run_program({"/bin/sh", "-c", "cd / && " + shell_quote(program) + " --from-session " +
                                                             shell_quote(session) + " " + shell_quote(folder / "from-session")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out.find("Found"), std::string::npos) << "it scanned again: " << saved.out;
    const std::map<std::string, std::string> expected = copies_in(folder / "scanned");
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(copies_in(folder / "from-session"), expected);
    EXPECT_EQ(ReadFileText(folder / "from-session/report.tsv"), ReadFileText(folder / "scanned/report.tsv"));
}

// A camera card whose larger photos the camera wrote in pieces: the scan
// joins them again, and its session keeps the pieces, so that a recovery
// from it writes every photo of the card whole, as the scan's did; the
// rebuilding turned off then changes nothing, as the saved scan did it.
TEST(SessionCommand, PhotosRebuiltFromTheirPiecesAreSavedWhole)
{
    temp_folder folder;
    const std::string card = folder / "card.img";
    const std::string not_made = make_camera_card(card, folder / "truth.tsv");
    if (!not_made.empty())
        GTEST_SKIP() << not_made;
    // The sha256 of every photo on the card, and how many lie in pieces.
    std::set<std::string> photos;
    size_t in_pieces = 0;
    for (const card_photo& photo : read_card_truth(folder / "truth.tsv")) {
        photos.insert(photo.sha256);
        in_pieces += photo.piece_count() > 1;
    }
    ASSERT_GE(in_pieces, 3u) << "the card should hold photos cut in pieces";

    const std::string session = folder / "card.session";
    const program_result scanned =
        carve({"--category", "photo", "--sector-names", "--session", session, card, folder / "scanned"});
    ASSERT_EQ(scanned.status, 0) << scanned.out << scanned.err;
    scan_session saved;
    std::string error;
    ASSERT_TRUE(read_session(session, &saved, &error)) << error;
    size_t saved_in_pieces = 0;
    for (const session_find& find : saved.finds)
        saved_in_pieces += !find.pieces.empty() && !find.cut;
    EXPECT_EQ(saved_in_pieces, in_pieces);

    const std::map<std::string, std::string> expected = copies_in(folder / "scanned");
    for (bool rebuild : {true, false}) {
        SCOPED_TRACE(rebuild ? "rebuilding" : "--no-rebuild");
        const std::string out = folder / (rebuild ? "from-session" : "from-session-as-found");
        std::vector<std::string> words = {"--from-session", session, "--sector-names"};
        if (!rebuild)
            words.push_back("--no-rebuild");
        words.push_back(out);
        const program_result run = carve(words);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("Found"), std::string::npos) << "it scanned again: " << run.out;
        const std::map<std::string, std::string> copies = copies_in(out);
        EXPECT_EQ(copies, expected);
        EXPECT_EQ(ReadFileText(out + "/report.tsv"), ReadFileText(folder / "scanned/report.tsv"));
        std::set<std::string> whole;
        for (const auto& [name, sum] : copies)
            whole.insert(sum);
        for (const std::string& photo : photos)
            EXPECT_TRUE(whole.count(photo)) << "a photo of the card is not among the copies: " << photo;
    }
}

// Starts norvane-carve with `environment` added, its output thrown away.
pid_t start_carve(const std::vector<std::string>& words,
                  const std::vector<std::pair<std::string, std::string>>& environment)
{
    pid_t child = ::fork();
    if (child == 0) {
        int none = ::open("/dev/null", O_WRONLY);
        ::dup2(none, 1);
        ::dup2(none, 2);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

// A scan stopped half-way (by Ctrl-C, by kill -9 with no chance to write
// anything, by the card being pulled) leaves a session that holds exactly
// the finds before the point it reached; --resume goes on from there and
// ends with the finds, the report and the copies of a scan never stopped.
TEST(SessionCommand, AScanStoppedHalfWayGoesOnToTheSameEnd)
{
    REQUIRE_CORPUS();
    if (!std::filesystem::exists(fault_library_path()))
        GTEST_SKIP() << "the fault library is not built: " << fault_library_path();
    temp_folder folder;
    // The card six times over (33 MiB, nine chunks): finds on both sides of
    // every chunk boundary, and some across one.
    const std::string image = folder / "card.img";
    const std::string raw = shell_quote(corpus_image_path("raw.img"));
    ASSERT_EQ(run_shell("for i in 1 2 3 4 5 6; do cat " + raw + "; done > " + shell_quote(image)).status, 0);
    const std::string whole_session = folder / "whole.session";
    program_result whole = carve({"--session", whole_session, image, folder / "whole"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    scan_session expected;
    std::string error;
    ASSERT_TRUE(read_session(whole_session, &expected, &error)) << error;
    ASSERT_TRUE(expected.finished);
    ASSERT_GT(expected.finds.size(), 200u);

    const struct {
        const char* what;
        std::pair<std::string, std::string> fault;
        int signal_number;  // 0: it ends by itself
        int status;
    } cases[] = {
        // The chunk at 8 MiB is read slowly: the scan is caught on its way.
        {"Ctrl-C", {"NORVANE_FAULT_BLOCK", "8M+4K:3"}, SIGINT, 128 + SIGINT},
        {"kill -9", {"NORVANE_FAULT_BLOCK", "8M+4K:3"}, SIGKILL, -1},
        // Pulled in the last chunk, which is read only once the first four
        // were searched, and behind the samples that tell the card again.
        {"a pulled card", {"NORVANE_FAULT_PULL_AT", "33390K"}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string session = folder / (std::string(c.what) + ".session");
        const std::string stopped = folder / (std::string(c.what) + " stopped");
        pid_t child = start_carve({"--session", session, image, stopped}, fault_environment(image, {c.fault}));
        scan_session saved;
        if (c.signal_number != 0) {
            // Until the session holds some of the way.
            for (int wait = 0; wait < 200; ++wait) {
                if (read_session(session, &saved, &error) && saved.reached > 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_GT(saved.reached, 0u) << "no session was written on the way";
            ::kill(child, c.signal_number);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.status >= 0) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.status);
        }

        ASSERT_TRUE(read_session(session, &saved, &error)) << error;
        EXPECT_FALSE(saved.finished);
        ASSERT_GT(saved.reached, 0u);
        ASSERT_LT(saved.reached, expected.source.size) << "the run ended before it was stopped";
        std::vector<session_find> before_point;
        for (const session_find& find : expected.finds)
            if (find.offset < saved.reached)
                before_point.push_back(find);
        EXPECT_EQ(saved.finds, before_point) << "reached " << saved.reached;

        const std::string resumed = folder / (std::string(c.what) + " resumed");
        program_result again = carve({"--resume", session, resumed});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(ReadFileText(resumed + "/report.tsv"), ReadFileText(folder / "whole/report.tsv"));
        EXPECT_EQ(copies_in(resumed), copies_in(folder / "whole"));
        scan_session ended;
        ASSERT_TRUE(read_session(session, &ended, &error)) << error;
        EXPECT_TRUE(ended.finished);
        EXPECT_EQ(ended.finds, expected.finds);
    }
}

TEST(SessionCommand, AChangedOrMissingSourceIsRefused)
{
    REQUIRE_CORPUS();
    temp_folder folder;
    const std::string image = folder / "card.img";
    ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image)).status, 0);
    const std::string session = folder / "card.session";
    ASSERT_EQ(carve({"--session", session, "--no-recover", image, folder / "scanned"}).status, 0);
    const struct {
        const char* what;
        std::string change;
        const char* says;
    } cases[] = {
        {"written to since", "head -c 262144 /dev/zero | dd of=IMAGE bs=4096 seek=600 conv=notrunc status=none",
         "its contents changed since the scan"},
        {"grown", "truncate -s +4096 IMAGE", "its size is"},
        {"gone", "rm IMAGE", "is not there"},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"--from-session", "--resume"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode);
            ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image)).status,
                      0);
            std::string command = c.change;
            command.replace(command.find("IMAGE"), 5, shell_quote(image));
            ASSERT_EQ(run_shell(command).status, 0);
            const std::string out = folder / c.what;
            program_result run = carve({mode, session, out});
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            EXPECT_FALSE(std::filesystem::exists(out)) << "an output folder was made";
        }
    }
}

// A scan of a drive (a loop device) is reopened through the device: the
// same source is told again by its samples and recovers what the scan did;
// other bytes on the same device (another card in the same reader) are told
// and refused; the first card back in, it is found again.
TEST(SessionCommand, ASavedScanOfADriveFindsTheSameDriveAgain)
{
    REQUIRE_CORPUS();
    REQUIRE_LOOP_DEVICES();
    temp_folder folder;
    const std::string image = folder / "card.img";
    ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image)).status, 0);
    const std::string card = ReadFileText(image);
    // Another card of the same size: the first's bytes shifted by a sector.
    const std::string other = folder / "other.img";
    std::ofstream(other, std::ios::binary) << std::string(512, 'x') << card.substr(0, card.size() - 512);
    // The first card's bytes kept aside: the device writes through to its image.
    const std::string first = folder / "first.img";
    std::ofstream(first, std::ios::binary) << card;
    loop_device loop(image, false);
    if (!loop.ok())
        GTEST_SKIP() << loop.error();
    const std::string session = folder / "card.session";
    program_result scanned = carve({"--session", session, loop.path(), folder / "scanned"});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    scan_session saved;
    std::string error;
    ASSERT_TRUE(read_session(session, &saved, &error)) << error;
    EXPECT_EQ(saved.source.path, loop.path());
    EXPECT_EQ(saved.source.size, card.size());
    EXPECT_NE(saved.source.sample_hash, "");
    EXPECT_EQ(saved.source.sample_hash.find('-'), std::string::npos)
        << "a sample was not read: " << saved.source.sample_hash;
    const std::map<std::string, std::string> expected = copies_in(folder / "scanned");
    ASSERT_GT(expected.size(), 20u);

    // Puts `bytes_of` on the device, through it, as a card put in the reader.
    auto put_in = [&](const std::string& bytes_of) {
        return run_shell("dd if=" + shell_quote(bytes_of) + " of=" + shell_quote(loop.path()) +
                         " bs=1M oflag=direct conv=fsync status=none")
            .status;
    };
    const struct {
        const char* what;
        std::string card;  // whose bytes are on the device
        bool same;
    } cases[] = {
        {"the same card", first, true},
        {"another card of the same size", other, false},
        {"the first card again", first, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(put_in(c.card), 0);
        const std::string out = folder / (std::string("from-session ") + c.what);
        program_result run = carve({"--from-session", session, out});
        if (c.same) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(copies_in(out), expected);
        } else {
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_NE(run.err.find("contents changed"), std::string::npos) << run.err;
            EXPECT_FALSE(std::filesystem::exists(out)) << "an output folder was made";
        }
    }
}

// A session that stops where no scan can go on from (written by hand, or by
// another chunk size) is refused rather than scanned from a place whose
// finds would not match a whole scan's.
TEST(SessionCommand, AResumeFromNoChunkBoundaryIsRefused)
{
    REQUIRE_CORPUS();
    temp_folder folder;
    const std::string image = folder / "card.img";
    ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image)).status, 0);
    const std::string session = folder / "card.session";
    ASSERT_EQ(carve({"--session", session, "--no-recover", image, folder / "scanned"}).status, 0);
    scan_session saved;
    std::string error;
    ASSERT_TRUE(read_session(session, &saved, &error)) << error;
    saved.finished = false;
    saved.reached = 1000 * 512;  // inside the card, not on a 4 MiB boundary
    ASSERT_TRUE(write_session(session, saved, &error)) << error;
    program_result run = carve({"--resume", session, folder / "resumed"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("cannot be gone on with"), std::string::npos) << run.err;
}

// Run through sudo, the session belongs to the person, also each time it is
// written anew while the scan runs or goes on.
TEST(SessionCommand, RunThroughSudoTheSessionBelongsToThePerson)
{
    REQUIRE_CORPUS();
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    temp_folder folder;
    const std::string session = folder / "card.session";
    const std::vector<std::pair<std::string, std::string>> sudo = {{"SUDO_UID", "4321"}, {"SUDO_GID", "77"}};
    program_result run =
        run_program({program, "--session", session, "--no-recover", corpus_image_path("raw.img"), folder / "out"}, sudo);
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st {};
    ASSERT_EQ(::lstat(session.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 77u);
}

TEST(SessionCommand, UsageErrorsExitWithTwo)
{
    temp_folder folder;
    const struct {
        const char* what;
        std::vector<std::string> words;
        const char* says;
    } cases[] = {
        {"no output folder", {"--from-session", "x.session"}, "OUTDIR is needed"},
        {"a source as well", {"--from-session", "x.session", "/dev/null", folder / "out"}, "OUTDIR only"},
        {"types of its own", {"--from-session", "x.session", "--types", "jpg", folder / "out"}, "the saved scan had them"},
        {"no session file named", {"--session"}, "--session needs a value"},
        {"resume with types of its own", {"--resume", "x.session", "--types", "jpg", folder / "out"},
         "the saved scan had them"},
        {"resume and from-session", {"--resume", "x.session", "--from-session", "y.session", folder / "out"},
         "cannot be used together"},
        {"resume with a source", {"--resume", "x.session", "/dev/null", folder / "out"}, "OUTDIR only"},
        {"not a saved scan", {"--from-session", "/dev/null", folder / "out"}, "is not a saved scan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program_result run = carve(c.words);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

} // namespace
