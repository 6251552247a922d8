// norvane-carve --session and --from-session as a user runs them: a saved
// scan recovers the same files as the scan did, without scanning; a source
// that changed or went is refused before anything is copied.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/corpus.h"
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
        SCOPED_TRACE(c.what);
        ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image)).status, 0);
        std::string command = c.change;
        command.replace(command.find("IMAGE"), 5, shell_quote(image));
        ASSERT_EQ(run_shell(command).status, 0);
        const std::string out = folder / c.what;
        program_result run = carve({"--from-session", session, out});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << "an output folder was made";
    }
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
