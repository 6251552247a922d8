// Telling a failing source again: reads of its samples that fail, hang or
// find the card pulled neither hold up the scan that waits for them nor make
// the same source look changed, while a change where it still reads is told.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/scan_session.h"
#include "support/fault_injection.h"
#include "support/system_tools.h"

namespace {

struct opened_source {
    device_node* root = device_node_new(nullptr, "root");
    device_node* node = nullptr;
    explicit opened_source(const std::string& path) { node = open_image(root, path.c_str())->first_child; }
    ~opened_source() { free_device_tree(root); }
    opened_source(const opened_source&) = delete;
    opened_source& operator=(const opened_source&) = delete;
};

source_fingerprint fingerprint_of_file(const std::string& path)
{
    opened_source source(path);
    return fingerprint_of(source.node);
}

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        const size_t space = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    return words;
}

std::string range(uint64_t start, uint64_t length)
{
    return std::to_string(start) + "+" + std::to_string(length);
}

TEST(FailingFingerprint, FailingSamplesAreLeftOutAndAChangeIsStillTold)
{
    REQUIRE_FAULT_LIBRARY();
    temp_folder folder;
    const std::string card = folder / "card.img";
    const uint64_t size = 8 * 1024 * 1024;
    {
        std::string bytes(size, '\0');
        for (uint64_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 2654435761u >> 13);
        std::ofstream(card, std::ios::binary) << bytes;
    }
    const std::vector<uint64_t> places = fingerprint_places(size);
    ASSERT_GT(places.size(), 60u);
    const source_fingerprint healthy = fingerprint_of_file(card);
    const std::vector<std::string> healthy_words = words_of(healthy.sample_hash);
    ASSERT_EQ(healthy_words.size(), places.size());
    ASSERT_EQ(std::set<std::string>(healthy_words.begin(), healthy_words.end()).count("-"), 0u);

    const size_t spread = places.size() - 20;  // a sample far from the start
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fault;
        std::string change;        // a shell command on the copy (FILE)
        std::set<size_t> unread;   // the samples the fault leaves out
        size_t unread_from;        // and all from this one on
        const char* difference;    // empty: the same source
    } cases[] = {
        {"a bad sector in its first bytes", {{"NORVANE_FAULT_EIO", range(places[1] + 512, 512)}}, "", {1}, SIZE_MAX,
         ""},
        {"bad sectors far apart",
         {{"NORVANE_FAULT_EIO", range(places[3], 4096) + "," + range(places[spread], 512)}}, "", {3, spread}, SIZE_MAX,
         ""},
        {"written where it reads, failing elsewhere", {{"NORVANE_FAULT_EIO", range(places[3], 4096)}},
         "head -c 4096 /dev/zero | dd of=FILE bs=4096 seek=" + std::to_string(places[spread] / 4096) +
             " conv=notrunc status=none",
         {3}, SIZE_MAX, "contents changed"},
        {"written only where it fails", {{"NORVANE_FAULT_EIO", range(places[spread], 4096)}},
         "head -c 4096 /dev/zero | dd of=FILE bs=4096 seek=" + std::to_string(places[spread] / 4096) +
             " conv=notrunc status=none",
         {spread}, SIZE_MAX, ""},
        {"pulled half-way", {{"NORVANE_FAULT_PULL_AT", std::to_string(places[spread])}}, "", {}, spread, ""},
        {"nothing readable", {{"NORVANE_FAULT_EIO", range(0, size)}}, "", {}, 0, "cannot be read"},
        // Last: the read that hangs keeps its thread for the rest of the run.
        {"a read that hangs for an hour", {{"NORVANE_FAULT_BLOCK", range(places[spread], 512) + ":3600"}}, "", {},
         spread, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = folder / (std::string(c.what) + ".img");
        ASSERT_EQ(run_shell("cp " + shell_quote(card) + " " + shell_quote(copy)).status, 0);
        if (!c.change.empty()) {
            std::string command = c.change;
            command.replace(command.find("FILE"), 4, shell_quote(copy));
            ASSERT_EQ(run_shell(command).status, 0) << command;
        }
        source_fingerprint failing;
        {
            scoped_fault fault(copy, c.fault);
            failing = fingerprint_of_file(copy);
        }
        if (c.unread_from == 0) {
            EXPECT_EQ(failing.sample_hash, "");
        } else {
            const std::vector<std::string> words = words_of(failing.sample_hash);
            ASSERT_EQ(words.size(), places.size());
            for (size_t i = 0; i < words.size(); ++i) {
                const bool unread = c.unread.count(i) || i >= c.unread_from;
                EXPECT_EQ(words[i] == "-", unread) << "sample " << i << " at " << places[i];
            }
        }
        // Either way round: the scan saved while the source failed, or the
        // source failing when the saved scan is opened.
        for (const auto& [saved, now] : {std::pair{healthy, failing}, std::pair{failing, healthy}}) {
            if (saved.sample_hash.empty() || now.sample_hash.empty())
                continue;
            const std::string difference = source_difference(saved, now);
            if (*c.difference)
                EXPECT_NE(difference.find(c.difference), std::string::npos) << difference;
            else
                EXPECT_EQ(difference, "");
        }
        if (failing.sample_hash.empty()) {
            EXPECT_NE(source_difference(healthy, failing).find(c.difference), std::string::npos);
        }
    }
}

} // namespace
