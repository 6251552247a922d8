// The preview worker: reads a find into memory and decodes it there; it
// writes nothing anywhere, so a preview can never land on the disk being
// rescued.
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "domain_harness.h"
#include "support/corpus.h"
#include "support/system_tools.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class PreviewTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!corpus_available())
            GTEST_SKIP() << "corpus not found at " << corpus_dir();
        window_ = new EventWindow;
        source_ = std::make_unique<ImageSource>(corpus_image_path("raw.img"));
        for (const char* name : {"Pictures/pic_480x360.jpg", "Pictures/pic_320x200.png",
                                 "Pictures/bitmap24_200x150.bmp", "Music/tone_22k_mono_2s.wav"}) {
            corpus_file file = corpus_entry(name);
            source_->AddFind(file.format, file.offset, file.length);
        }
        folder_ = RecoveryController::CopyFolder(source_->partition);
    }

    void TearDown() override
    {
        if (folder_) {
            // Every test has had the answer to its last preview: none is in flight.
            dr_->CancelPreviews();
            RecoveryController::FreeFolder(folder_);
        }
        if (window_)
            window_->Destroy();
    }

    ShownFile* File(const wxString& type)
    {
        for (ShownFolder* folder = folder_->FirstChild(); folder; folder = folder->Next())
            if (folder->display_name == type)
                return folder->FirstFile();
        return nullptr;
    }

    // Asks for one preview and waits for its event; the image, or null.
    std::unique_ptr<PreviewImage> Preview(ShownFile* file)
    {
        window_->records.clear();
        dr_->RequestPreview(file, window_);
        EXPECT_TRUE(window_->PumpUntil([this] { return !window_->Of(EVT_PREVIEW_READY).empty(); }));
        std::vector<EventRecord> events = window_->Of(EVT_PREVIEW_READY);
        return std::unique_ptr<PreviewImage>(events.empty() ? nullptr : static_cast<PreviewImage*>(events[0].data));
    }

    RecoveryController* dr_ = RecoveryController::Instance();
    EventWindow* window_ = nullptr;
    std::unique_ptr<ImageSource> source_;
    ShownFolder* folder_ = nullptr;
};

// Writes to anything in the watched folders: files made, changed, moved in,
// removed or given other attributes.
class FolderWatch {
public:
    FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FolderWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Watch(const std::string& folder)
    {
        const uint32_t writes = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB;
        return fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), writes) >= 0;
    }
    // The names written to since the watch began ("(the folder)" for the folder itself).
    std::vector<std::string> Written()
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                names.push_back(event->len ? std::string(event->name) : std::string("(the folder)"));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int fd_;
};

}  // namespace

TEST_F(PreviewTest, ReadsTheFindFromItsSourceAndDecodesIt)
{
    ShownFile* jpg = File("jpg");
    ReadGate counter(source_->drive->copy_handle);

    std::unique_ptr<PreviewImage> image = Preview(jpg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 480);
    EXPECT_EQ(image->height, 360);
    uint64_t reads = counter.Reads();
    EXPECT_GT(reads, 0u);

    // Nothing is kept between previews: each one reads the source again.
    image = Preview(jpg);
    ASSERT_TRUE(image);
    EXPECT_GT(counter.Reads(), reads);

    wxImage adopted = image->TakeImage();
    EXPECT_EQ(adopted.GetSize(), wxSize(480, 360));
    EXPECT_EQ(image->rgb, nullptr);
}

TEST_F(PreviewTest, EveryPictureTypeDecodesAndOthersGiveNoImage)
{
    struct Case {
        const char* type;
        int width, height;
    } cases[] = {{"png", 320, 200}, {"bmp", 200, 150}, {"wav", 0, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<PreviewImage> image = Preview(File(c.type));
        if (c.width == 0) {
            EXPECT_FALSE(image) << c.type;
            continue;
        }
        ASSERT_TRUE(image) << c.type;
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
    }
}

TEST_F(PreviewTest, CancelReturnsAtOnceDropsTheQueueAndCutsTheCopyInProgress)
{
    // A copy held inside a read, as on a drive that takes minutes to answer,
    // and three more queued behind it.
    ShownFile* jpg = File("jpg");
    ReadGate gate(source_->drive->copy_handle);
    gate.Close();
    dr_->RequestPreview(jpg, window_);
    ASSERT_TRUE(gate.WaitUntilHeld());
    for (const char* type : {"png", "bmp", "wav"})
        dr_->RequestPreview(File(type), window_);

    auto started = std::chrono::steady_clock::now();
    dr_->CancelPreviews();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // The page frees its display copies at once; the request holds what it reads.
    RecoveryController::FreeFolder(folder_);
    folder_ = nullptr;

    gate.Open();
    ASSERT_TRUE(window_->PumpUntil([this] { return !window_->Of(EVT_PREVIEW_READY).empty(); }));
    window_->Pump();
    // Only the request that was being served answers; the cut copy does not decode.
    std::vector<EventRecord> events = window_->Of(EVT_PREVIEW_READY);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, nullptr);
    EXPECT_EQ(dr_->CancelFlag(), 0) << "a recovery's flag is not the previews'";

    // Previews asked after the cancel are served again.
    folder_ = RecoveryController::CopyFolder(source_->partition);
    std::unique_ptr<PreviewImage> image = Preview(File("png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 320);
}

// The commonest case: the drive being scanned is the one the system runs
// from. Here it is a loop device whose backing file lies in a watched
// folder; the temporary folder is watched too. A preview writes to neither.
TEST(PreviewOfADrive, WritesNothingBesideTheSourceNorInTheTemporaryFolder)
{
    REQUIRE_LOOP_DEVICES();
    if (!corpus_available())
        GTEST_SKIP() << "corpus not found at " << corpus_dir();
    TempFolder backing;
    TempFolder temporary;
    ScopedEnv tmpdir("TMPDIR", temporary.path());
    const std::string image = backing / "disk.img";
    fs::copy_file(corpus_image_path("raw.img"), image);
    loop_device loop(image, false);
    ASSERT_TRUE(loop.ok()) << loop.error();
    ImageSource source(loop.path());
    corpus_file picture = corpus_entry("Pictures/pic_480x360.jpg");
    source.AddFind(picture.format, picture.offset, picture.length);
    ShownFolder* folder = RecoveryController::CopyFolder(source.partition);
    auto* window = new EventWindow;

    FolderWatch watch;
    ASSERT_TRUE(watch.Watch(backing.path()));
    ASSERT_TRUE(watch.Watch(temporary.path()));
    RecoveryController* dr = RecoveryController::Instance();
    dr->RequestPreview(folder->FirstChild()->FirstFile(), window);
    EXPECT_TRUE(window->PumpUntil([window] { return !window->Of(EVT_PREVIEW_READY).empty(); }));
    std::vector<EventRecord> events = window->Of(EVT_PREVIEW_READY);
    ASSERT_EQ(events.size(), 1u);
    std::unique_ptr<PreviewImage> shown(static_cast<PreviewImage*>(events[0].data));
    ASSERT_TRUE(shown) << "the preview did not decode";
    EXPECT_EQ(shown->width, 480);

    EXPECT_EQ(watch.Written(), std::vector<std::string>{});
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary.path()), fs::directory_iterator()), 0);

    dr->CancelPreviews();
    RecoveryController::FreeFolder(folder);
    window->Destroy();
}
