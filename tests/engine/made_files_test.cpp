// Files made here by ImageMagick and by small writers of our own, in the
// shapes today's cameras, screenshots and programs write, laid into an
// image and scanned as the program scans: each is found whole.
#include "media_fixtures.h"

#include <fstream>
#include <iterator>

#include "support/system_tools.h"

namespace {

bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs ImageMagick's convert with `arguments` and returns the file it made.
bytes convert(const temp_folder& folder, const std::string& arguments, const std::string& name)
{
    program_result made = run_shell("convert " + arguments + " " + folder / name);
    EXPECT_EQ(made.status, 0) << made.err;
    return read_file(folder / name);
}

// The JPEG without its application segments, as metadata strippers leave it.
bytes without_app_segments(const bytes& jpeg)
{
    bytes out(jpeg.begin(), jpeg.begin() + 2);
    size_t q = 2;
    while (q + 4 <= jpeg.size() && jpeg[q] == 0xFF && jpeg[q + 1] != 0xDA) {
        size_t length = static_cast<size_t>(jpeg[q + 2]) << 8 | jpeg[q + 3];
        if (jpeg[q + 1] < 0xE0 || jpeg[q + 1] > 0xEF)
            out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(q),
                       jpeg.begin() + static_cast<std::ptrdiff_t>(q + 2 + length));
        q += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(q), jpeg.end());
    return out;
}

// The bottom-up 24-bit BMP with its rows top-down and its height negated.
bytes top_down(const bytes& bmp)
{
    bytes out(bmp);
    const uint32_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<uint32_t>(bmp[13]) << 24;
    const int32_t width = static_cast<int32_t>(bmp[18] | bmp[19] << 8 | bmp[20] << 16 | bmp[21] << 24);
    const int32_t height = static_cast<int32_t>(bmp[22] | bmp[23] << 8 | bmp[24] << 16 | bmp[25] << 24);
    const size_t row = (static_cast<size_t>(width) * 24 + 31) / 32 * 4;
    for (int32_t r = 0; r < height; ++r)
        std::copy_n(bmp.begin() + static_cast<std::ptrdiff_t>(offset + row * static_cast<size_t>(r)), row,
                    out.begin() + static_cast<std::ptrdiff_t>(offset + row * static_cast<size_t>(height - 1 - r)));
    set_le32(out, 22, static_cast<uint32_t>(-height));
    return out;
}

bool holds(const bytes& data, const bytes& pattern, size_t before)
{
    auto at = std::search(data.begin(), data.end(), pattern.begin(), pattern.end());
    return at != data.end() && static_cast<size_t>(at - data.begin()) < before;
}

struct made_file {
    const char* what;
    bytes data;
    const char* folder;
};

} // namespace

TEST(MadeFiles, TodaysShapesAreFoundWhole)
{
    temp_folder folder;
    const bytes screenshot = convert(folder, "-size 3840x2160 gradient:navy-orange", "screen.png");
    const bytes picture = convert(folder, "-size 1024x768 gradient:red-blue -type TrueColor", "bmp3:large.bmp");
    const bytes animation =
        convert(folder, "-size 320x320 xc: -seed 3 +noise Random -colors 256 -delay 10 -duplicate 11 -loop 0",
                "animation.gif");
    const bytes photo = without_app_segments(convert(folder, "-size 320x240 gradient:green-yellow", "photo.jpg"));
    std::string page = "<!DOCTYPE html>\r\n<html>\r\n<head><title>Notes</title></head>\r\n<body>\r\n";
    for (int i = 0; i < 40; ++i)
        page += "<p>Line " + std::to_string(i) + " of a page saved on Windows.</p>\r\n";
    page += "</body>\r\n</html>\r\n";

    // Each fixture shows what the old rules stumbled on.
    ASSERT_GT(screenshot.size(), 24u);
    EXPECT_GT(screenshot[18] << 8 | screenshot[19], 3000);  // width above the old 3000-pixel cap
    EXPECT_GT(picture.size(), 2u * 1048576);                // above the old 2 MiB maximum
    EXPECT_GT(animation.size(), 1048576u);                  // above the old 1 MiB maximum...
    EXPECT_TRUE(holds(animation, {0x00, 0x3B}, animation.size() - 1));  // ...with 00 3B inside its data
    EXPECT_EQ(bytes(photo.begin(), photo.begin() + 4), (bytes{0xFF, 0xD8, 0xFF, 0xDB}));

    const std::vector<made_file> files = {
        {"a 3840 x 2160 PNG", screenshot, "png"},
        {"a 1024 x 768 BMP of 24 bits", picture, "bmp"},
        {"a top-down BMP", top_down(picture), "bmp"},
        {"an animated GIF over 1 MiB", animation, "gif"},
        {"a JPEG without APP segments", photo, "jpg"},
        {"a page with CR LF line ends", bytes(page.begin(), page.end()), "htm"},
    };
    bytes image = random_bytes(4096, 9);
    std::vector<uint64_t> offsets;
    for (const made_file& file : files) {
        offsets.push_back(image.size());
        place(image, image.size(), file.data);
        place(image, image.size(), random_bytes(512 * 3 - image.size() % 512, static_cast<uint32_t>(image.size())));
    }
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-t", "jpg,png,gif,bmp,htm"}, recorder);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].what);
        const found_file* found = find_at(recorder, files[i].folder, offsets[i]);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->length, files[i].data.size());
    }
    EXPECT_EQ(recorder.finds().size(), files.size()) << testing::PrintToString(describe_finds(recorder));
}
