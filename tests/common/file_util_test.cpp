/*
 * Checks the file helpers against a temporary folder. OpenFileUtf8 must open paths given in UTF-8
 * and return null for a missing file. Each CreatePrivateFolder call must make a new folder with
 * the product-key prefix, mode 0700 and the caller as owner. RemoveFolderTree must delete a tree,
 * or a link standing in its place, without reaching what its links point at.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_util.h"
#include "common/product_info.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

TEST(FileUtil, OpenFileUtf8TakesUtf8Names)
{
    TempFolder folder;
    std::string path = folder / "Fotos \xC3\xA9t\xC3\xA9 \xE6\x97\xA5.txt";  // "Fotos été 日.txt"
    FILE* file = OpenFileUtf8(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("ok", file);
    std::fclose(file);
    EXPECT_TRUE(fs::exists(fs::u8path(path)));
    EXPECT_EQ(OpenFileUtf8((folder / "missing").c_str(), "r"), nullptr);
}

TEST(FileUtil, PrivateFolderIsFreshOwnedAndClosedToOthers)
{
    TempFolder parent;
    wxString first = CreatePrivateFolder(wxString::FromUTF8(parent.path()), GetProductKey());
    wxString second = CreatePrivateFolder(wxString::FromUTF8(parent.path()), GetProductKey());
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // Two calls with the same parent and key must give different folders, so the name holds more
    // than the key.
    EXPECT_NE(first, second);
    for (const wxString& folder : {first, second}) {
        EXPECT_TRUE(folder.StartsWith(wxString::FromUTF8(parent / "VALDRONIX_WIN-"))) << folder;
        struct stat info;
        ASSERT_EQ(::lstat(folder.utf8_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // Masking with 07777 also takes in the setuid, setgid and sticky bits, so those must be
        // clear too.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    // A parent that does not exist gives an empty string; no parents are created.
    EXPECT_TRUE(CreatePrivateFolder(wxString::FromUTF8(parent / "missing"), "x").empty());
}

TEST(FileUtil, RemoveFolderTreeNeverFollowsLinks)
{
    TempFolder root;
    // Someone else's things that links inside the tree point at.
    std::string outside_file = root.write("outside/keep.txt", "precious");
    fs::create_directories(root / "outside/folder");
    root.write("outside/folder/also.txt", "precious");

    root.write("tree/a.jpg", "x");
    root.write("tree/sub/deeper/b.jpg", "y");
    fs::create_symlink(root / "outside/folder", root / "tree/folder-link");
    fs::create_symlink(outside_file, root / "tree/sub/file-link");

    // The links inside the tree go as links; the outside file and folder they point at must
    // survive.
    EXPECT_TRUE(RemoveFolderTree(wxString::FromUTF8(root / "tree")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "tree")));
    EXPECT_TRUE(fs::exists(outside_file));
    EXPECT_TRUE(fs::exists(root / "outside/folder/also.txt"));

    // The path itself replaced by a link: only the link goes.
    fs::create_symlink(root / "outside", root / "swapped");
    EXPECT_TRUE(RemoveFolderTree(wxString::FromUTF8(root / "swapped")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "swapped")));
    EXPECT_TRUE(fs::exists(root / "outside/keep.txt"));

    // Removing a path that never existed still reports success.
    EXPECT_TRUE(RemoveFolderTree(wxString::FromUTF8(root / "never-there")));
}
