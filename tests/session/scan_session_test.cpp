// A saved scan read back as it was written, its finds hung below a source
// again copying the same bytes as after the scan, and a changed source told.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/scan_session.h"
#include "support/corpus.h"
#include "support/system_tools.h"

namespace {

// Ignores every argument and returns 0 on each call; it is handed to scan_partition as its
// callback, with a null user pointer.
int32_t keep_going(uint32_t, uint32_t, uint32_t, uint32_t, found_file*, void*)
{
    return 0;
}

// Owns a device tree whose root is a fresh node named "root". The image opened below that root
// gives `node`, the node that the tests scan, fingerprint and restore finds below. The destructor
// frees the whole tree, so `node` must not be used once the object is gone. Copying is deleted so
// that the tree is freed only once.
struct opened_source {
    device_node* root = device_node_new(nullptr, "root");
    device_node* node = nullptr;
    explicit opened_source(const std::string& path) { node = open_image(root, path.c_str())->first_child; }
    ~opened_source() { free_device_tree(root); }
    opened_source(const opened_source&) = delete;
    opened_source& operator=(const opened_source&) = delete;
};

TEST(ScanSession, IsReadBackAsItWasWritten)
{
    temp_folder folder;
    scan_session session;
    // The fields, in the order checked below, are path, start, size, model, serial and sample
    // hash. The tab in the model and the backslash in the serial make the writer escape them.
    session.source = {"/dev/sdz", 1048576, 8000000000, "Card\tReader", "SN\\42", "0123456789abcdef"};
    session.types = "jpg,png";
    session.reached = 4000000000;
    session.finished = false;
    // Each find gives type, name, offset, length, the cut flag and a time, and may add pieces. The
    // third find puts a tab and a newline in its text and uses the largest uint64 length. The
    // joined one keeps the piece rule that the reader enforces: its first piece starts at its
    // offset, 9000*512 = 4608000, and 4096 + 8192 + 100 = 12388 = 3*4096 + 100 is its length.
    session.finds = {
        {"jpg", "2048.jpg", 1048576, 123456, false, "2021-05-06 10:11:12"},
        {"png", "4096.png", 2097152, 1, true, ""},
        {"odd\tfolder", "name\nwith\\breaks", 0, 18446744073709551615ull, false, "\r"},
        // A photo joined again from three pieces of the source.
        {"jpg", "9000.jpg", 9000 * 512, 3 * 4096 + 100, false, "", {{9000 * 512, 4096}, {512, 8192}, {1 << 30, 100}}},
    };
    session.unreadable = {{512, 4096}, {8388608, 1048576}};
    const std::string path = folder / "scan.session";
    std::string error;
    ASSERT_TRUE(write_session(path, session, &error)) << error;
    scan_session back;
    ASSERT_TRUE(read_session(path, &back, &error)) << error;
    EXPECT_EQ(back.source.path, session.source.path);
    EXPECT_EQ(back.source.start, session.source.start);
    EXPECT_EQ(back.source.size, session.source.size);
    EXPECT_EQ(back.source.model, session.source.model);
    EXPECT_EQ(back.source.serial, session.source.serial);
    EXPECT_EQ(back.source.sample_hash, session.source.sample_hash);
    EXPECT_EQ(back.types, session.types);
    EXPECT_EQ(back.reached, session.reached);
    EXPECT_EQ(back.finished, session.finished);
    EXPECT_EQ(back.finds, session.finds);
    EXPECT_EQ(back.unreadable, session.unreadable);
    // After a successful write, no file named as the path plus ".new" is left beside the session.
    EXPECT_NE(::access((path + ".new").c_str(), F_OK), 0);

    // Hung below a source, the joined photo keeps its pieces, and saved again they come back.
    const std::string image = folder / "card.img";
    // The image holds 4096 bytes of 'x' and only gives the finds a source to hang below. Nothing
    // here reads the pieces, so the one at 1<<30 may lie past its end.
    std::ofstream(image, std::ios::binary) << std::string(4096, 'x');
    opened_source source(image);
    restore_finds(source.node, back.finds);
    // Looks for the joined find only in the first type node's list of files.
    const found_file* joined = source.node->first_child->first_file;
    for (; joined && joined->name != "9000.jpg"; joined = joined->next) {}
    ASSERT_NE(joined, nullptr);
    ASSERT_TRUE(joined->pieces);
    EXPECT_EQ(joined->pieces->size(), 3u);
    // Compares only the find named 9000.jpg, pieces included, so how finds_below orders the other
    // finds does not matter here.
    const auto joined_one = [](const std::vector<session_find>& finds) {
        return *std::find_if(finds.begin(), finds.end(), [](const session_find& find) { return find.name == "9000.jpg"; });
    };
    EXPECT_EQ(joined_one(finds_below(source.node)), joined_one(session.finds));
}

// A file written before finds could be in pieces (version 1, a find line
// of seven fields) still opens; a session without pieces is still written
// so, for a program that knows only those.
TEST(ScanSession, AnOlderFileStillOpens)
{
    temp_folder folder;
    const std::string path = folder / "old.session";
    // This is version 1 with its find line of seven fields. The fifth field, "1", must come back
    // as the cut flag set to true.
    std::ofstream(path, std::ios::binary) << "session\t1\nsource\t/dev/sdb\nsize\t1000000\nfinds\t1\n"
                                             "find\tjpg\t2048.jpg\t1048576\t123456\t1\t2021-05-06 10:11:12\n";
    scan_session back;
    std::string error;
    ASSERT_TRUE(read_session(path, &back, &error)) << error;
    ASSERT_EQ(back.finds.size(), 1u);
    EXPECT_EQ(back.finds[0], (session_find{"jpg", "2048.jpg", 1048576, 123456, true, "2021-05-06 10:11:12"}));

    // With no find in pieces, the text starts with its comment line and then says version 1.
    EXPECT_EQ(session_text(back).rfind("# Norvane Photo Recovery: a scan's source, settings and finds\nsession\t1\n", 0), 0u);
    // These pieces start at the find's offset, and 100000 + 23456 = 123456 is its length, so they
    // are valid. Clearing the cut flag then makes the writer say version 2.
    back.finds[0].pieces = {{1048576, 100000}, {4096, 23456}};
    back.finds[0].cut = false;
    EXPECT_NE(session_text(back).find("\nsession\t2\n"), std::string::npos);
}

TEST(ScanSession, RefusesWhatIsNotASavedScan)
{
    temp_folder folder;
    // Worked cases for the piece rules: 4+5 = 9 is not the length 10; a first piece at 8 is not
    // the offset 0; a single piece is refused. The largest uint64 plus 11 wraps to 10 and would
    // match the length, so the reader must catch the overflow rather than sum blindly.
    const struct {
        const char* what;
        const char* text;
        const char* error;
    } cases[] = {
        {"empty", "", "is not a saved scan"},
        {"no version", "source\t/dev/sdb\n", "is not a saved scan"},
        {"a later version", "session\t3\n", "newer than this program"},
        {"a find too short", "session\t1\nfind\tjpg\t1.jpg\t0\t10\t0\n", "line 2 cannot be read"},
        {"a length not a number", "session\t1\nfind\tjpg\t1.jpg\t0\tten\t0\t\n", "line 2 cannot be read"},
        {"a bad escape", "session\t1\nfind\tjpg\t1\\x.jpg\t0\t10\t0\t\n", "line 2 cannot be read"},
        {"a find without a name", "session\t1\nfind\tjpg\t\t0\t10\t0\t\n", "line 2 cannot be read"},
        {"a size not a number", "session\t1\nsize\t-5\n", "line 2 cannot be read"},
        // A find's pieces must make it up: the first at its offset, their sum its length.
        {"pieces not summing to the length", "session\t2\nfind\tjpg\t1.jpg\t0\t10\t0\t\t0+4,100+5\n",
         "line 2 cannot be read"},
        {"a first piece elsewhere", "session\t2\nfind\tjpg\t1.jpg\t0\t10\t0\t\t8+4,100+6\n", "line 2 cannot be read"},
        {"one piece", "session\t2\nfind\tjpg\t1.jpg\t0\t10\t0\t\t0+10\n", "line 2 cannot be read"},
        {"an empty piece", "session\t2\nfind\tjpg\t1.jpg\t0\t10\t0\t\t0+10,50+0\n", "line 2 cannot be read"},
        {"a piece without its length", "session\t2\nfind\tjpg\t1.jpg\t0\t10\t0\t\t0+4,100\n", "line 2 cannot be read"},
        {"a trailing comma", "session\t2\nfind\tjpg\t1.jpg\t0\t10\t0\t\t0+4,100+6,\n", "line 2 cannot be read"},
        {"pieces overflowing", "session\t2\nfind\tjpg\t1.jpg\t0\t10\t0\t\t0+18446744073709551615,1+11\n",
         "line 2 cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "bad.session";
        // Each case writes over the same file, since ofstream truncates by default.
        std::ofstream(path, std::ios::binary) << c.text;
        scan_session session;
        std::string error;
        EXPECT_FALSE(read_session(path, &session, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The corpus image scanned, saved, read back and hung below a fresh source:
// the same finds, and every copy of them the same bytes.
TEST(ScanSession, ASavedScanGivesBackTheSameFindsAndCopies)
{
    REQUIRE_CORPUS();
    temp_folder folder;
    const std::string image = corpus_image_path("raw.img");
    std::vector<session_find> scanned;
    std::vector<std::string> copies;
    const std::string path = folder / "raw.session";
    {
        opened_source source(image);
        // The scan's printing is captured and thrown away to keep the test output clean.
        testing::internal::CaptureStdout();
        scan_partition(source.node, 0, keep_going, nullptr);
        testing::internal::GetCapturedStdout();
        scanned = finds_below(source.node);
        ASSERT_GT(scanned.size(), 20u);
        for (device_node* type = source.node->first_child; type; type = type->next) {
            for (found_file* found = type->first_file; found; found = found->next) {
                // Copies are kept in the order the tree is walked, type by type and file by file;
                // the later check pairs them by position in that same order.
                std::vector<uint8_t> bytes(found->length);
                ASSERT_TRUE(read_find(*found, bytes.data(), source.node->copy_handle).copied());
                copies.emplace_back(bytes.begin(), bytes.end());
            }
        }
        scan_session session;
        session.source = fingerprint_of(source.node);
        session.types = types_for_categories(0);
        // The whole source counts as reached, and the session is marked finished.
        session.reached = source.node->size;
        session.finished = true;
        session.finds = scanned;
        std::string error;
        ASSERT_TRUE(write_session(path, session, &error)) << error;
    }
    scan_session saved;
    std::string error;
    ASSERT_TRUE(read_session(path, &saved, &error)) << error;
    EXPECT_TRUE(saved.finished);
    // The source is opened through the path stored in the session, which also checks that the path
    // comes back.
    opened_source again(saved.source.path);
    // An empty string means the fingerprints show no difference.
    EXPECT_EQ(source_difference(saved.source, fingerprint_of(again.node)), "");
    restore_finds(again.node, saved.finds);
    EXPECT_EQ(finds_below(again.node), scanned);
    size_t index = 0;
    for (device_node* type = again.node->first_child; type; type = type->next) {
        for (found_file* found = type->first_file; found; found = found->next, ++index) {
            std::vector<uint8_t> bytes(found->length);
            ASSERT_TRUE(read_find(*found, bytes.data(), again.node->copy_handle).copied());
            // Compared by position, so the restored tree must list its types and files in the same
            // order as the scanned one.
            EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == copies.at(index)) << found->name;
        }
    }
    // Ensures the restored tree holds exactly as many files as were copied, no fewer.
    EXPECT_EQ(index, copies.size());
}

TEST(ScanSession, AChangedSourceIsTold)
{
    temp_folder folder;
    const std::string path = folder / "card.img";
    const uint64_t size = 8 * 1024 * 1024;
    {
        std::string bytes(size, '\0');
        for (uint64_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 2654435761u >> 13);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    source_fingerprint before;
    {
        opened_source source(path);
        before = fingerprint_of(source.node);
    }
    // Without a sample hash, the contents cases below could not be told apart from an unchanged
    // source.
    ASSERT_FALSE(before.sample_hash.empty());
    const struct {
        const char* what;
        std::string change;  // a shell command on the file
        const char* difference;
    } cases[] = {
        {"unchanged", "true", ""},
        {"its first sector written", "printf x | dd of=FILE bs=1 seek=100 conv=notrunc status=none", "contents changed"},
        // A sixty-fourth of it, anywhere: the samples lie closer together than that.
        {"a part half-way written", "head -c 131072 /dev/zero | dd of=FILE bs=4096 seek=1000 conv=notrunc status=none",
         "contents changed"},
        {"grown", "truncate -s +512 FILE", "its size is"},
        {"shrunk", "truncate -s 4096 FILE", "its size is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = folder / "copy.img";
        // Every case changes a fresh copy, so changes do not pile up and `before` still describes
        // what each copy started as.
        ASSERT_EQ(run_shell("cp " + shell_quote(path) + " " + shell_quote(copy)).status, 0);
        std::string command = c.change;
        // Every "FILE" in the command is replaced with the quoted path of the copy.
        for (size_t at; (at = command.find("FILE")) != std::string::npos;)
            command.replace(at, 4, shell_quote(copy));
        ASSERT_EQ(run_shell(command).status, 0) << command;
        opened_source source(copy);
        const std::string difference = source_difference(before, fingerprint_of(source.node));
        if (*c.difference)
            EXPECT_NE(difference.find(c.difference), std::string::npos) << difference;
        else
            EXPECT_EQ(difference, "");
    }
}

} // namespace

// The list of saved scans reads only the lines before the finds: what it
// shows comes out right however the rest of the file is, and a file cut
// short is told by the full reading rather than taken for a smaller scan.
TEST(ScanSession, TheHeaderIsReadWithoutTheFinds)
{
    temp_folder folder;
    scan_session session;
    session.source = {"/dev/sdz", 512, 4000000000, "Card", "SN1", "00ff"};
    session.types = "jpg";
    session.reached = 1000000000;
    // With 5000 finds, the finds make up most of the text, so half-way falls among find lines.
    for (uint64_t i = 0; i < 5000; ++i)
        session.finds.push_back({"jpg", std::to_string(i) + ".jpg", i * 4096, 4096, false, ""});
    session.unreadable = {{4096, 512}};
    const std::string whole = session_text(session);
    // The +1 skips the newline, giving the start of the first find line itself.
    const size_t first_find = whole.find("\nfind\t") + 1;
    // Gives the start of the first find line that begins after the middle of the text.
    const size_t half_way = whole.find("\nfind\t", whole.size() / 2) + 1;
    std::string without_count = whole;
    const size_t count_line = without_count.find("\nfinds\t") + 1;
    // Removes the whole "finds" count line, newline included, as a file written before the count
    // was kept.
    without_count.erase(count_line, without_count.find('\n', count_line) + 1 - count_line);
    const struct {
        const char* what;
        std::string text;
        bool reads_whole;        // read_session takes it
        const char* whole_error;  // else why not
        bool reads_header;
        uint64_t finds;  // the count the header reading gives
    } cases[] = {
        {"as written", whole, true, "", true, 5000},
        {"cut short half-way", whole.substr(0, half_way), false, "is cut short", true, 5000},
        {"cut in a line", whole.substr(0, half_way + 9), false, "cannot be read", true, 5000},
        {"its finds unreadable", whole.substr(0, first_find) + "find\tnot a find\n", false, "cannot be read", true,
         5000},
        // Written before the count was kept: read whole to count.
        {"without the count", without_count, true, "", true, 5000},
        {"without the count, a bad find", without_count + "find\tx\n", false, "cannot be read", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "scan.session";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        scan_session back;
        std::string error;
        EXPECT_EQ(read_session(path, &back, &error), c.reads_whole) << error;
        if (c.reads_whole)
            EXPECT_EQ(back.finds, session.finds);
        else
            EXPECT_NE(error.find(c.whole_error), std::string::npos) << error;
        scan_session header;
        uint64_t finds = 0;
        error.clear();
        // The header reading gets the count from the "finds" line. Without that line it reads
        // every find to count them, so in the last case a bad find makes it fail too.
        ASSERT_EQ(read_session_header(path, &header, &finds, &error), c.reads_header) << error;
        if (!c.reads_header)
            continue;
        EXPECT_EQ(finds, c.finds);
        EXPECT_EQ(header.source.path, session.source.path);
        EXPECT_EQ(header.source.size, session.source.size);
        EXPECT_EQ(header.source.serial, session.source.serial);
        EXPECT_EQ(header.types, session.types);
        EXPECT_EQ(header.reached, session.reached);
        EXPECT_FALSE(header.finished);
        // The header reading leaves the finds out, whatever the file holds.
        EXPECT_TRUE(header.finds.empty());
    }
}
