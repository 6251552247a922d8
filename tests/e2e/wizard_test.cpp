// The whole road through the real program, as a person takes it: choose the
// categories, import a disk image, scan it, tick the finds, preview one,
// recover into a folder and check every recovered file against the corpus
// manifest; pause, resume and stop a longer scan; go back from each page; and
// be refused an output folder on the drive being scanned.
//
// Run under a display (xvfb-run -a). With NORVANE_SCREENSHOTS set to a
// folder, the found-files page during a scan, after a scan with a picture
// previewed, and the recovery dialog at its end are saved there.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app_driver.h"
#include "support/corpus.h"
#include "support/fault_injection.h"
#include "support/sha256.h"
#include "support/system_tools.h"

namespace fs = std::filesystem;

namespace {

const std::set<std::string> photo_formats = {"jpg", "png", "gif", "bmp"};

// What a recovery of every photo of raw.img leaves, as folder/name -> sha256:
// the camera's photos named by their dates taken, the others by their sectors.
std::map<std::string, std::string> RecoveredPhotos()
{
    const std::map<std::string, std::string> dated = {
        {"DCIM/DSC_0007.JPG", "2020-01-22 10.48.53.jpg"},
        {"DCIM/DSC_0008.JPG", "2020-02-22 01.17.43.jpg"},
    };
    std::map<std::string, std::string> photos;
    for (const corpus_file& file : corpus_manifest("raw.img")) {
        if (!photo_formats.count(file.format))
            continue;
        auto date = dated.find(file.name);
        const std::string name =
            date != dated.end() ? date->second : std::to_string(file.offset / 512) + "." + file.format;
        photos[file.format + "/" + name] = file.sha256;
    }
    return photos;
}

// A message as one line: the dialog wraps long ones at spaces, and the
// window list writes a line break as "\n".
std::string OneLine(std::string text)
{
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at))
        text.replace(at, 2, " ");
    return text;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

const ShownLine* WindowWith(const Shown& shown, const std::string& class_name, const std::string& label_part)
{
    for (const ShownLine& line : shown.lines)
        if (line.kind == "window" && line.class_name == class_name && Contains(line.Get("label"), label_part))
            return &line;
    return nullptr;
}

int GaugeValue(const Shown& shown)
{
    const ShownLine* gauge = shown.Window("wxGauge");
    return gauge ? gauge->Number("value") : -1;
}

const ShownLine* PauseButton(const Shown& shown)
{
    const ShownLine* pause = shown.Window("wxButton", {{"id", "5"}});
    return pause && shown.Window("UxRecoveryFileWindow") ? pause : nullptr;
}

std::string PercentText(const Shown& shown)
{
    for (const ShownLine& line : shown.lines)
        if (line.class_name == "UxStaticText" && Contains(line.Get("label"), "%"))
            return line.Get("label");
    return std::string();
}

// The finished scan: both scan buttons disabled on the found-files page.
bool ScanEnded(const Shown& shown)
{
    return shown.Window("UxRecoveryFileWindow") && shown.Window("wxButton", {{"label", "Stop"}, {"enabled", "0"}}) &&
           shown.Window("wxButton", {{"label", "Pause"}, {"enabled", "0"}});
}

// Recovered files by path below `folder` ("jpg/3640.jpg") with their sha256.
std::map<std::string, std::string> FilesBelow(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = sha256_file_hex(entry.path().string());
    return files;
}

class WizardTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(AppDriver::ProgramPath()))
            GTEST_SKIP() << "the program is not built at " << AppDriver::ProgramPath();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display: run under xvfb-run -a";
        REQUIRE_CORPUS();
    }

    void Start(const std::map<std::string, std::string>& environment = {})
    {
        app_ = std::make_unique<AppDriver>(environment);
        ASSERT_TRUE(app_->ok()) << app_->error();
        ASSERT_TRUE(Wait([](const Shown& s) { return WindowWith(s, "UxCheckButton", "Photo"); }, "the category page"));
    }

    bool Wait(const std::function<bool(const Shown&)>& done, const std::string& what, double seconds = 30)
    {
        bool reached = app_->WaitFor(done, seconds, what);
        EXPECT_TRUE(reached) << app_->error();
        return reached;
    }

    // Ticks exactly `wanted` of the category cards (none: All, as the page starts), then "Next".
    void ChooseCategories(const std::set<std::string>& wanted)
    {
        for (const char* category : {"All", "Photo", "Media", "Document"}) {
            bool want = wanted.count(category) || (wanted.empty() && std::string(category) == "All");
            Shown shown = app_->Windows();
            const ShownLine* card = WindowWith(shown, "UxCheckButton", category);
            ASSERT_NE(card, nullptr) << category;
            if (card->Has("checked", want ? "1" : "0"))
                continue;
            ASSERT_TRUE(app_->Click({"class=UxCheckButton", std::string("label=") + category})) << app_->error();
            ASSERT_TRUE(Wait(
                [&](const Shown& s) {
                    const ShownLine* now = WindowWith(s, "UxCheckButton", category);
                    return now && now->Has("checked", want ? "1" : "0");
                },
                std::string("the card ") + category + " to change"));
        }
        ASSERT_TRUE(app_->Click({"class=UxWordButton", "label=Next"})) << app_->error();
        ASSERT_TRUE(Wait([](const Shown& s) { return s.Window("UxRecoveryPartitionWindow"); }, "the source page"));
    }

    // On the source page: the card whose label holds `label_part`, selected.
    void SelectSource(const std::string& label_part)
    {
        ASSERT_TRUE(Wait([&](const Shown& s) { return WindowWith(s, "UxDiskRadioButton", label_part); },
                         "a card for " + label_part));
        ASSERT_TRUE(app_->Click({"class=UxDiskRadioButton", "contains=" + label_part})) << app_->error();
        ASSERT_TRUE(Wait(
            [&](const Shown& s) {
                const ShownLine* card = WindowWith(s, "UxDiskRadioButton", label_part);
                return card && card->Has("checked", "1");
            },
            "the card " + label_part + " selected"));
    }

    // On the source page: imports the image through the page's link and selects it.
    void ImportImage(const std::string& path)
    {
        ASSERT_TRUE(app_->Answer(path)) << app_->error();
        ASSERT_TRUE(app_->Click({"class=UxHyperLinkCtrl"})) << app_->error();
        SelectSource(fs::path(path).filename().string());
    }

    void Scan()
    {
        ASSERT_TRUE(app_->Click({"class=UxWordButton", "label=Scan"})) << app_->error();
        ASSERT_TRUE(Wait([](const Shown& s) { return s.Window("UxRecoveryFileWindow"); }, "the found-files page"));
    }

    void Back(const std::string& page)
    {
        ASSERT_TRUE(app_->Click({"class=UxWordButton", "label=Back"})) << app_->error();
        ASSERT_TRUE(Wait([&](const Shown& s) { return s.Window(page) != nullptr; }, page));
    }

    // Runs the recovery command into `answers` (the first accepted one is
    // used) and closes the dialog; returns its closing message.
    std::string Recover(const std::vector<std::string>& answers, const std::string& screenshot = "")
    {
        for (const std::string& answer : answers)
            EXPECT_TRUE(app_->Answer(answer)) << app_->error();
        EXPECT_TRUE(app_->Click({"class=UxWordButton", "label=Recover"})) << app_->error();
        if (!Wait([](const Shown& s) { return s.Window("UxRecoveryFileDialog") && s.Window("wxButton", {{"label", "Close"}}); },
                  "the recovery to end", 60))
            return std::string();
        Shown shown = app_->Windows();
        const ShownLine* message = shown.WindowAfter("UxRecoveryFileDialog", "wxStaticText");
        std::string text = message ? message->Get("label") : std::string();
        Screenshot(screenshot);
        EXPECT_TRUE(app_->Click({"class=wxButton", "label=Close"})) << app_->error();
        Wait([](const Shown& s) { return !s.Window("UxRecoveryFileDialog"); }, "the dialog to close");
        return text;
    }

    void TickSource()
    {
        Shown shown = app_->Windows();
        std::vector<const ShownLine*> items = shown.Items();
        ASSERT_FALSE(items.empty());
        std::string source = items[0]->Get("text");
        ASSERT_TRUE(app_->TreeTick(source)) << app_->error();
        ASSERT_TRUE(Wait(
            [](const Shown& s) {
                for (const ShownLine* item : s.Items())
                    if (!item->Has("state", "1"))
                        return false;
                return !s.Items().empty();
            },
            "every tree item ticked"));
    }

    void Screenshot(const std::string& name)
    {
        const char* folder = std::getenv("NORVANE_SCREENSHOTS");
        if (!folder || name.empty())
            return;
        fs::create_directories(folder);
        std::string path = std::string(folder) + "/" + name;
        EXPECT_TRUE(app_->Screenshot(path));
        // The program's window alone, without the empty screen around it.
        EXPECT_EQ(run_program({"/usr/bin/convert", path, "-trim", "+repage", path}).status, 0);
    }

    void CloseProgram()
    {
        // Closing the connection closes the main window, as its close box does.
        EXPECT_EQ(app_->Close(), 0) << app_->Output();
    }

    // On the source page: the card labelled `label` in the block of the drive
    // titled `drive`, selected. (Other drives may have cards with the same label.)
    void SelectCardOfDrive(const std::string& drive, const std::string& label)
    {
        int index = -1;
        ASSERT_TRUE(Wait(
            [&](const Shown& s) {
                bool in_block = false;
                int same_label = 0;
                for (const ShownLine& line : s.lines) {
                    if (line.kind != "window")
                        continue;
                    if (line.class_name == "wxStaticText" && line.Get("label") == drive)
                        in_block = true;
                    if (line.class_name != "UxDiskRadioButton" || line.Get("label") != label)
                        continue;
                    if (in_block) {
                        index = same_label;
                        return true;
                    }
                    ++same_label;
                }
                return false;
            },
            "the card " + label + " of " + drive));
        ASSERT_TRUE(app_->Click({"class=UxDiskRadioButton", "label=" + label, "index=" + std::to_string(index)}))
            << app_->error();
        ASSERT_TRUE(Wait(
            [&](const Shown& s) {
                const ShownLine* card = s.Window("UxDiskRadioButton", {{"label", label}});
                for (const ShownLine& line : s.lines)
                    if (line.class_name == "UxDiskRadioButton" && line.Get("label") == label && line.Has("checked", "1"))
                        card = &line;
                return card && card->Has("checked", "1");
            },
            "the card " + label + " selected"));
    }

    // Clicks and returns how long the window took to show `done`; a large
    // number when it never did.
    double SecondsUntil(std::initializer_list<std::string> selector, const std::function<bool(const Shown&)>& done,
                        const std::string& what)
    {
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(app_->Click(selector)) << app_->error();
        if (!Wait(done, what, 20))
            return 1e9;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::unique_ptr<AppDriver> app_;
    temp_folder folder_;
};

// The environment that makes reads of `path` touching `range` ("start+length")
// wait `seconds`, as a failing drive does.
std::map<std::string, std::string> StuckReads(const std::string& path, const std::string& range, int seconds)
{
    std::map<std::string, std::string> environment;
    for (const auto& [key, value] : fault_environment(path, {{"NORVANE_FAULT_BLOCK", range + ":" + std::to_string(seconds)}}))
        environment[key] = value;
    return environment;
}

TEST_F(WizardTest, PhotosOfAnImageAreFoundPreviewedAndRecoveredWhole)
{
    Start();
    Screenshot("categories.png");
    ChooseCategories({"Photo"});
    ImportImage(corpus_image_path("raw.img"));
    Screenshot("sources.png");
    Scan();
    ASSERT_TRUE(Wait(ScanEnded, "the scan to end", 60));
    Shown shown = app_->Windows();
    EXPECT_EQ(GaugeValue(shown), 100);
    EXPECT_NE(shown.Window("UxStaticText", {{"label", "100%"}}), nullptr);
    // The Photo category finds only pictures: one tree item per picture type.
    // Each says how many files it holds: "jpg (4)".
    std::set<std::string> folders;
    std::map<std::string, int> counts;
    for (const ShownLine* item : shown.Items()) {
        std::string text = item->Get("text");
        if (text == shown.Items()[0]->Get("text"))
            continue;
        std::string name = text.substr(0, text.find(" ("));
        folders.insert(name);
        counts[name] = std::atoi(text.substr(text.find(" (") + 2).c_str());
    }
    EXPECT_EQ(folders, photo_formats);
    for (const corpus_file& file : corpus_manifest("raw.img"))
        if (photo_formats.count(file.format))
            --counts[file.format];
    for (const auto& [name, left] : counts)
        EXPECT_EQ(left, 0) << "the count of " << name << " is off by " << left;

    TickSource();
    // A picture the person clicks shows in the preview pane.
    corpus_file picture = corpus_entry("Pictures/pic_480x360.jpg");
    std::string name = std::to_string(picture.offset / 512) + ".jpg";
    ASSERT_TRUE(app_->TreeSelect("jpg")) << app_->error();
    int row = -1;
    ASSERT_TRUE(Wait(
        [&](const Shown& s) {
            for (const ShownLine* line : s.Rows())
                if (line->columns.size() > 1 && line->columns[1] == name)
                    row = line->number;
            return row >= 0;
        },
        "the row of " + name));
    ASSERT_TRUE(app_->RowClick(row, 150)) << app_->error();
    ASSERT_TRUE(Wait([](const Shown& s) { return s.Window("ResultsBrowser", {{"preview", "480x360"}}); },
                     "the preview of " + name));
    Screenshot("found-files-after-scan-with-preview.png");
    // The same page as thumbnails, decoded in the background.
    ASSERT_TRUE(app_->Click({"class=wxToggleButton", "label=Thumbnails"})) << app_->error();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Screenshot("found-files-thumbnails.png");
    ASSERT_TRUE(app_->Click({"class=wxToggleButton", "label=Thumbnails"})) << app_->error();

    std::string output = folder_ / "recovered";
    fs::create_directories(output);
    std::string message = OneLine(Recover({output}, "recovery-dialog-at-end.png"));

    std::map<std::string, std::string> expected = RecoveredPhotos();
    EXPECT_EQ(FilesBelow(output), expected);
    EXPECT_EQ(message, std::to_string(expected.size()) + " files recovered to " + output);

    Back("UxRecoveryPartitionWindow");
    EXPECT_FALSE(app_->Windows().Window("UxRecoveryFileWindow"));
    Back("UxRecoveryTypeWindow");
    CloseProgram();
}

// A 32 GiB image, sparse but for a copy of the corpus's raw image at its
// start and at its end: a scan of it cannot end before the test pauses it,
// however fast the machine reads.
TEST_F(WizardTest, LongerScanPausesResumesStopsAndGoesBack)
{
    std::string image = folder_ / "large.img";
    std::string raw = corpus_image_path("raw.img");
    ASSERT_EQ(run_shell("cp " + shell_quote(raw) + " " + shell_quote(image) + " && chmod u+w " + shell_quote(image) +
                        " && truncate -s 32G " + shell_quote(image) + " && cat " + shell_quote(raw) + " >> " +
                        shell_quote(image))
                  .status,
              0);
    Start();
    ChooseCategories({});
    ImportImage(image);
    Scan();
    ASSERT_TRUE(Wait([](const Shown& s) { return GaugeValue(s) >= 3 && s.Items().size() >= 4; },
                     "the scan to make headway"));
    if (std::getenv("NORVANE_SCREENSHOTS"))  // the picture shows the time left, once there is one
        app_->WaitFor(
            [](const Shown& s) {
                for (const ShownLine& line : s.lines)
                    if (line.class_name == "UxStaticText" && line.Get("label").rfind("Time left", 0) == 0)
                        return true;
                return false;
            },
            5, "the time left");
    Screenshot("found-files-during-scan.png");

    // Pause: the scan parks, the button offers to resume, the gauge stands still.
    ASSERT_TRUE(app_->Click({"class=wxButton", "id=5"})) << app_->error();
    ASSERT_TRUE(Wait([](const Shown& s) { return PauseButton(s) && PauseButton(s)->Has("label", "Resume"); },
                     "the scan to pause"));
    int paused_at = GaugeValue(app_->Windows());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Shown paused = app_->Windows();
    EXPECT_EQ(GaugeValue(paused), paused_at);
    EXPECT_LT(paused_at, 100);

    // Resume: it goes on from where it stood.
    ASSERT_TRUE(app_->Click({"class=wxButton", "label=Resume"})) << app_->error();
    ASSERT_TRUE(Wait([&](const Shown& s) { return PauseButton(s) && PauseButton(s)->Has("label", "Pause") && GaugeValue(s) > paused_at; },
                     "the scan to go on"));

    // Stop: both buttons go grey, the gauge keeps the percentage it had.
    ASSERT_TRUE(app_->Click({"class=wxButton", "label=Stop"})) << app_->error();
    ASSERT_TRUE(Wait(ScanEnded, "the scan to stop"));
    Shown stopped = app_->Windows();
    int stopped_at = GaugeValue(stopped);
    EXPECT_LT(stopped_at, 100);
    EXPECT_EQ(PercentText(stopped), std::to_string(stopped_at) + "%");

    // Back, and a new scan of the same source starts afresh; Back from it while it runs.
    Back("UxRecoveryPartitionWindow");
    Scan();
    ASSERT_TRUE(Wait([](const Shown& s) { return PauseButton(s) && PauseButton(s)->Has("enabled", "1"); },
                     "a new scan"));
    EXPECT_TRUE(PauseButton(app_->Windows())->Has("label", "Pause"));
    Back("UxRecoveryPartitionWindow");
    Back("UxRecoveryTypeWindow");
    CloseProgram();
}

// The output folder is a small tmpfs that cannot hold every ticked picture:
// before copying, the program says so and offers the pictures that fit; the
// answer takes them, in list order, and only whole pictures are written.
TEST_F(WizardTest, TooLittleRoomOnTheOutputDriveIsToldBeforeCopying)
{
    REQUIRE_MOUNTS();
    std::string output = folder_ / "small";
    mounted_folder small("tmpfs", output, "-t tmpfs -o size=512k");
    ASSERT_TRUE(small.ok()) << small.error();
    Start();
    ChooseCategories({"Photo"});
    ImportImage(corpus_image_path("raw.img"));
    Scan();
    ASSERT_TRUE(Wait(ScanEnded, "the scan to end", 60));
    TickSource();
    std::string message = OneLine(Recover({output}));

    std::vector<std::string> messages = app_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(Contains(messages[0], "The ticked files need ")) << messages[0];
    EXPECT_TRUE(Contains(messages[0], "taken in list order and passing over those that would not")) << messages[0];
    std::set<std::string> whole;
    size_t pictures = 0;
    for (const corpus_file& file : corpus_manifest("raw.img"))
        if (photo_formats.count(file.format)) {
            whole.insert(file.sha256);
            ++pictures;
        }
    // The 1 MiB camera picture does not fit; smaller ones after it still do.
    std::map<std::string, std::string> copies = FilesBelow(output);
    EXPECT_GE(copies.size(), 2u);
    EXPECT_LT(copies.size(), pictures);
    for (const auto& [path, sha] : copies)
        EXPECT_TRUE(whole.count(sha)) << path << " is not a whole picture";
    EXPECT_EQ(message, std::to_string(copies.size()) + " files recovered to " + output);

    Back("UxRecoveryPartitionWindow");
    Back("UxRecoveryTypeWindow");
    CloseProgram();
}

// The drive being scanned is a loop device with a file system on it, mounted.
TEST_F(WizardTest, OutputFolderOnTheScannedDriveIsRefused)
{
    REQUIRE_LOOP_DEVICES();
    // A small file system holding one picture of the corpus.
    corpus_file picture = corpus_entry("Pictures/pic_480x360.jpg");
    fs::create_directories(folder_ / "content");
    std::vector<uint8_t> bytes = corpus_bytes(picture);
    std::ofstream(folder_ / "content/holiday.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string disk = folder_ / "disk.img";
    ASSERT_EQ(run_shell("truncate -s 32M " + shell_quote(disk) + " && mkfs.ext4 -q -F -d " +
                        shell_quote(folder_ / "content") + " " + shell_quote(disk))
                  .status,
              0);
    loop_device loop(disk, false);
    ASSERT_TRUE(loop.ok()) << loop.error();
    std::string mount = folder_ / "mnt";
    mounted_folder mounted(loop.path(), mount);
    ASSERT_TRUE(mounted.ok()) << mounted.error();
    fs::create_directories(mount + "/recovered");
    std::string elsewhere = folder_ / "elsewhere";
    fs::create_directories(elsewhere);

    Start();
    ChooseCategories({"Photo"});
    SelectSource("(" + mount + ")");
    Scan();
    ASSERT_TRUE(Wait(ScanEnded, "the scan of the drive to end", 60));
    TickSource();
    // First a folder on the scanned drive, then one elsewhere.
    std::string message = OneLine(Recover({mount + "/recovered", elsewhere}));
    EXPECT_TRUE(Contains(message, " recovered to " + elsewhere)) << message;
    std::vector<std::string> messages = app_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(Contains(messages[0], "disk that is being recovered")) << messages[0];
    EXPECT_TRUE(fs::is_empty(mount + "/recovered"));
    std::set<std::string> recovered;
    for (const auto& [path, sha] : FilesBelow(elsewhere))
        recovered.insert(sha);
    EXPECT_TRUE(recovered.count(picture.sha256)) << "the picture on the drive was not recovered whole";

    Back("UxRecoveryPartitionWindow");
    Back("UxRecoveryTypeWindow");
    CloseProgram();
}

// A wiped card (no partition table, no file system) has its whole surface as
// a source, and scanning it finds the corpus's pictures byte for byte.
TEST_F(WizardTest, AWipedCardIsScannedAsAWholeDisk)
{
    REQUIRE_LOOP_DEVICES();
    const std::string name = fs::path(folder_.path()).filename().string() + "-card.img";
    std::string image = folder_ / name;
    ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image)).status, 0);
    loop_device loop(image, false);
    ASSERT_TRUE(loop.ok()) << loop.error();

    Start();
    ChooseCategories({"Photo"});
    SelectCardOfDrive(name, "Whole disk [5.5 MB]");
    Screenshot("source-page-whole-disk.png");
    Scan();
    ASSERT_TRUE(Wait(ScanEnded, "the scan of the card to end", 60));
    EXPECT_EQ(GaugeValue(app_->Windows()), 100);
    TickSource();
    std::string output = folder_ / "recovered";
    fs::create_directories(output);
    std::string message = OneLine(Recover({output}));

    std::map<std::string, std::string> expected = RecoveredPhotos();
    EXPECT_EQ(FilesBelow(output), expected);
    EXPECT_EQ(message, std::to_string(expected.size()) + " files recovered to " + output);
    CloseProgram();
}

// A read that takes 30 s, as on a failing card: Pause, Stop and Back answer
// at once, and closing the program ends it at once.
TEST_F(WizardTest, AStuckReadNeverHoldsTheWindow)
{
    std::string image = folder_ / "failing.img";
    ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image)).status, 0);
    // Past the first kilobytes, which a file chooser may look at; the scan's first read covers it.
    Start(StuckReads(image, "1M+512", 30));
    ChooseCategories({});
    ImportImage(image);
    Scan();
    // Give the scan time to reach its first read and sit there.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(PauseButton(app_->Windows()) && PauseButton(app_->Windows())->Has("enabled", "1"));

    double pause = SecondsUntil({"class=wxButton", "id=5"},
                                [](const Shown& s) { return PauseButton(s) && PauseButton(s)->Has("label", "Resume"); },
                                "Pause to answer");
    EXPECT_LT(pause, 1.0);
    double stop = SecondsUntil({"class=wxButton", "label=Stop"},
                               [](const Shown& s) { return s.Window("wxButton", {{"label", "Stop"}, {"enabled", "0"}}); },
                               "Stop to answer");
    EXPECT_LT(stop, 1.0);
    EXPECT_LT(GaugeValue(app_->Windows()), 100) << "the stuck scan cannot have finished";
    double back = SecondsUntil({"class=UxWordButton", "label=Back"},
                               [](const Shown& s) { return s.Window("UxRecoveryPartitionWindow") != nullptr; },
                               "Back to answer");
    EXPECT_LT(back, 1.0);

    // A new scan of the same image sits in the same read; closing does not wait for either.
    Scan();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(app_->Close(10), 0) << app_->Output();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count(), 1.0);
}

// Probing a drive that takes 30 s to answer: the source page says that it
// is looking, an image can be imported and scanned meanwhile, and closing
// the program does not wait for the probe.
TEST_F(WizardTest, ListingTheDrivesNeverHoldsTheWindow)
{
    REQUIRE_LOOP_DEVICES();
    std::string disk = folder_ / "slow-card.img";
    ASSERT_EQ(run_shell("truncate -s 16M " + shell_quote(disk)).status, 0);
    loop_device loop(disk, false);
    ASSERT_TRUE(loop.ok()) << loop.error();
    Start(StuckReads(loop.path(), "0+1M", 30));
    ChooseCategories({"Photo"});
    ASSERT_TRUE(Wait([](const Shown& s) { return WindowWith(s, "wxStaticText", "Looking for drives"); },
                     "the page to say that it is looking", 5));
    Screenshot("source-page-looking.png");

    ImportImage(corpus_image_path("raw.img"));
    Scan();
    ASSERT_TRUE(Wait(ScanEnded, "the scan of the image to end", 60));
    EXPECT_EQ(GaugeValue(app_->Windows()), 100);
    Back("UxRecoveryPartitionWindow");
    EXPECT_TRUE(WindowWith(app_->Windows(), "wxStaticText", "Looking for drives")) << "the probe cannot have ended";

    auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(app_->Close(10), 0) << app_->Output();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count(), 1.0);
}

}  // namespace
