// The preview worker: copies into a scratch folder, decodes, reuses copies.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "domain/domain_dr.h"
#include "domain/domain_events.h"
#include "domain_harness.h"
#include "support/corpus.h"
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
        folder_ = DomainDr::CopyFolder(source_->partition);
    }

    void TearDown() override
    {
        if (folder_) {
            // Every test has had the answer to its last preview: none is in flight.
            dr_->CancelPreviews();
            DomainDr::FreeFolder(folder_);
        }
        if (window_)
            window_->Destroy();
    }

    DrFile* File(const wxString& type)
    {
        for (DrFolder* folder = folder_->FirstChild(); folder; folder = folder->Next())
            if (folder->display_name == type)
                return folder->FirstFile();
        return nullptr;
    }

    std::string ScratchPath(DrFile* file) const { return scratch_ / file->Name().utf8_string(); }

    // Asks for one preview and waits for its event; the image, or null.
    std::unique_ptr<PreviewImage> Preview(DrFile* file)
    {
        window_->records.clear();
        dr_->RequestPreview(file, wxString::FromUTF8(ScratchPath(file)), window_);
        EXPECT_TRUE(window_->PumpUntil([this] { return !window_->Of(EVT_PREVIEW_READY).empty(); }));
        std::vector<EventRecord> events = window_->Of(EVT_PREVIEW_READY);
        return std::unique_ptr<PreviewImage>(events.empty() ? nullptr : static_cast<PreviewImage*>(events[0].data));
    }

    DomainDr* dr_ = DomainDr::Instance();
    EventWindow* window_ = nullptr;
    std::unique_ptr<ImageSource> source_;
    DrFolder* folder_ = nullptr;
    TempFolder scratch_;
};

}  // namespace

TEST_F(PreviewTest, CopiesOnceAndCopiesAgainWhenTheSizeIsWrong)
{
    DrFile* jpg = File("jpg");
    ReadGate counter(source_->drive->copy_handle);

    std::unique_ptr<PreviewImage> image = Preview(jpg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 480);
    EXPECT_EQ(image->height, 360);
    EXPECT_EQ(fs::file_size(ScratchPath(jpg)), jpg->Size());
    uint64_t reads = counter.Reads();
    EXPECT_GT(reads, 0u);

    // The scratch copy exists with the right size: no second copy.
    image = Preview(jpg);
    ASSERT_TRUE(image);
    EXPECT_EQ(counter.Reads(), reads);

    // A copy cut short is made again.
    fs::resize_file(ScratchPath(jpg), 1000);
    image = Preview(jpg);
    ASSERT_TRUE(image);
    EXPECT_GT(counter.Reads(), reads);
    EXPECT_EQ(fs::file_size(ScratchPath(jpg)), jpg->Size());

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
    DrFile* jpg = File("jpg");
    const std::string jpg_path = ScratchPath(jpg), png_path = ScratchPath(File("png"));
    const uint64_t jpg_size = jpg->Size();
    ReadGate gate(source_->drive->copy_handle);
    gate.Close();
    dr_->RequestPreview(jpg, wxString::FromUTF8(jpg_path), window_);
    ASSERT_TRUE(gate.WaitUntilHeld());
    for (const char* type : {"png", "bmp", "wav"})
        dr_->RequestPreview(File(type), wxString::FromUTF8(ScratchPath(File(type))), window_);

    auto started = std::chrono::steady_clock::now();
    dr_->CancelPreviews();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // The page frees its display copies at once; the request holds what it reads.
    DomainDr::FreeFolder(folder_);
    folder_ = nullptr;

    gate.Open();
    ASSERT_TRUE(window_->PumpUntil([this] { return !window_->Of(EVT_PREVIEW_READY).empty(); }));
    window_->Pump();
    // Only the request that was being served answers; the cut copy does not decode.
    std::vector<EventRecord> events = window_->Of(EVT_PREVIEW_READY);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, nullptr);
    EXPECT_TRUE(!fs::exists(jpg_path) || fs::file_size(jpg_path) < jpg_size);
    EXPECT_FALSE(fs::exists(png_path));
    EXPECT_EQ(dr_->CancelFlag(), 0) << "a recovery's flag is not the previews'";

    // Previews asked after the cancel are served again.
    folder_ = DomainDr::CopyFolder(source_->partition);
    std::unique_ptr<PreviewImage> image = Preview(File("png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 320);
}
