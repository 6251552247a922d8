/*
 * Tests the picture helpers on images made in the test. Quarters paints four known colours, so one
 * pixel read tells which part of the source a loaded, cropped or decoded picture came from. Each
 * helper is also fed bad input: a missing entry, a non-picture entry, a missing archive, a
 * zero-size crop, or truncated bytes. In each of these it must give a null or invalid result.
 */
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "common/image_util.h"
#include "common/product_info.h"
#include "support/temp_folder.h"

namespace {

// A small picture with a different colour in each quarter.
wxImage Quarters(int width, int height)
{
    wxImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A right-half x adds 1 and a bottom-half y adds 2; in a 40x20 picture, pixel (39,19)
            // gives 1+2=3, which is yellow.
            int quarter = (x >= width / 2) + 2 * (y >= height / 2);
            static const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
            image.SetRGB(x, y, colours[quarter][0], colours[quarter][1], colours[quarter][2]);
        }
    return image;
}

wxColour PixelOf(const wxBitmap& bitmap, int x, int y)
{
    // The bitmap is converted back to an image, because pixel values are read from an image.
    wxImage image = bitmap.ConvertToImage();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

}  // namespace

TEST(ImageUtil, ArchiveBitmapsComeFromTheZipEntry)
{
    EnsureImageSupport();
    TempFolder folder;
    std::string archive = folder / "default.zip";
    {
        // The streams close at the end of this block, so the archive is complete on disk before it
        // is loaded.
        wxFFileOutputStream file(archive);
        wxZipOutputStream zip(file);
        zip.PutNextEntry("image/base/bg.png");
        Quarters(40, 20).SaveFile(zip, wxBITMAP_TYPE_PNG);
        zip.PutNextEntry("image/base/not-a-picture.png");
        // Five bytes that are no picture, to show that a failed decode gives null rather than a
        // broken bitmap.
        zip.Write("hello", 5);
        zip.Close();
    }
    std::unique_ptr<wxBitmap> bitmap(LoadArchiveBitmap(archive, "image/base/bg.png"));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetSize(), wxSize(40, 20));
    // A yellow bottom-right pixel shows that the picture itself came through the entry, and not
    // only its size.
    EXPECT_EQ(PixelOf(*bitmap, 39, 19), wxColour(255, 255, 0));

    EXPECT_FALSE(LoadArchiveBitmap(archive, "image/base/missing.png"));
    EXPECT_FALSE(LoadArchiveBitmap(archive, "image/base/not-a-picture.png"));
    EXPECT_FALSE(LoadArchiveBitmap(folder / "none.zip", "image/base/bg.png"));
    // The program's own theme path: absent in a bare build tree, so a null bitmap, not a crash.
    if (!wxFileExists(GetThemeArchivePath())) {
        EXPECT_FALSE(ThemeBitmap("image/base/bg.png").IsOk());
    }
}

TEST(ImageUtil, CropCopiesTheRectangle)
{
    wxBitmap source(Quarters(40, 20));
    // x 15..24 and y 5..14 cross the middle lines x=20 and y=10, so corner (0,0) is source (15,5),
    // which is red, and (9,9) is source (24,14), which is yellow.
    wxBitmap inside = CropBitmap(source, 15, 5, 10, 10);  // straddles all four quarters
    ASSERT_TRUE(inside.IsOk());
    EXPECT_EQ(inside.GetSize(), wxSize(10, 10));
    EXPECT_EQ(PixelOf(inside, 0, 0), wxColour(255, 0, 0));
    EXPECT_EQ(PixelOf(inside, 9, 0), wxColour(0, 255, 0));
    EXPECT_EQ(PixelOf(inside, 0, 9), wxColour(0, 0, 255));
    EXPECT_EQ(PixelOf(inside, 9, 9), wxColour(255, 255, 0));

    // Partly outside: the part beyond the source stays black.
    std::unique_ptr<wxBitmap> over(CropBitmapNew(source, 35, 15, 10, 10));
    ASSERT_TRUE(over->IsOk());
    EXPECT_EQ(over->GetSize(), wxSize(10, 10));
    EXPECT_EQ(PixelOf(*over, 0, 0), wxColour(255, 255, 0));
    // The rectangle 35..44 by 15..24 overlaps the source only up to (39,19), so (9,9) lies beyond
    // it.
    EXPECT_EQ(PixelOf(*over, 9, 9), wxColour(0, 0, 0));

    EXPECT_FALSE(CropBitmap(source, 0, 0, 0, 5).IsOk());
}

TEST(ImageUtil, MaskColourBecomesTransparent)
{
    wxImage all_mask(4, 3);
    // Every pixel has the mask colour, so all 4x3=12 alpha values must become 0.
    all_mask.SetRGB(wxRect(0, 0, 4, 3), 1, 2, 3);
    all_mask.SetMaskColour(1, 2, 3);
    MaskToAlpha(all_mask);
    EXPECT_FALSE(all_mask.HasMask());
    ASSERT_TRUE(all_mask.HasAlpha());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(all_mask.GetAlpha()[i], 0);

    wxImage mixed = Quarters(4, 4);
    mixed.SetMaskColour(255, 0, 0);  // the top-left quarter
    MaskToAlpha(mixed);
    // In this 4x4 picture the red quarter is x,y < 2, so (0,0) turns transparent while (3,0) green
    // and (3,3) yellow stay opaque.
    EXPECT_EQ(mixed.GetAlpha(0, 0), 0);
    EXPECT_EQ(mixed.GetAlpha(3, 0), 255);
    EXPECT_EQ(mixed.GetAlpha(3, 3), 255);
}

TEST(ImageUtil, DecodeImageRgbDecodesAnyKnownPictureInMemory)
{
    EnsureImageSupport();
    TempFolder folder;
    wxImage picture = Quarters(6, 4);
    ASSERT_TRUE(picture.SaveFile(folder / "picture.bmp", wxBITMAP_TYPE_BMP));
    std::ifstream in(folder / "picture.bmp", std::ios::binary);
    std::string bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    int width = 0, height = 0;
    // The result holds packed RGB rows and the caller frees it with free; it is compared byte for
    // byte with the source's 6*4*3=72 bytes.
    unsigned char* rgb = DecodeImageRgb(bmp.data(), bmp.size(), &width, &height);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(0, std::memcmp(rgb, picture.GetData(), 6 * 4 * 3));
    std::free(rgb);

    const std::string broken = "\xFF\xD8\xFF\xE0 not really";
    EXPECT_EQ(DecodeImageRgb(broken.data(), broken.size(), &width, &height), nullptr);
    // Half the file, unreadable bytes and zero length all give null.
    EXPECT_EQ(DecodeImageRgb(bmp.data(), bmp.size() / 2, &width, &height), nullptr) << "a picture cut short";
    EXPECT_EQ(DecodeImageRgb(bmp.data(), 0, &width, &height), nullptr);
}
