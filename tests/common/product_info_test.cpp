/*
 * Checks the fixed identity texts, the folders derived from the running executable's place, the
 * size units, and how the documents and data folders follow HOME and the desktop's user-dirs file.
 * The folder tests set HOME and XDG_CONFIG_HOME to a temporary folder, so each lookup sees only
 * what the test wrote there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <wx/filename.h>

#include "common/product_info.h"
#include "support/temp_folder.h"

TEST(ProductInfo, IdentityTexts)
{
    EXPECT_EQ(GetProductKey(), "VALDRONIX_WIN");
    EXPECT_EQ(GetBrandName(), "Norvane");
    EXPECT_EQ(GetProductName(), "Norvane Photo Recovery");  // every "+" replaced
    EXPECT_EQ(GetVersion(), "1.0.20");
}

TEST(ProductInfo, FoldersComeFromTheRunningExecutable)
{
    // Test programs live in <build>/tests, so the application root is the build folder.
    EXPECT_EQ(GetExeFolder(), wxString::FromUTF8(NORVANE_APP_ROOT) + "/tests");
    EXPECT_EQ(GetAppRoot(), wxString::FromUTF8(NORVANE_APP_ROOT));
    EXPECT_EQ(GetOptionFilePath(), GetAppRoot() + "/option.cfg");
    EXPECT_EQ(GetThemeArchivePath(), GetAppRoot() + "/Themes/default.zip");
    EXPECT_EQ(GetFaceFilePath(), GetAppRoot() + "/Themes/face.xml");
    EXPECT_EQ(GetCatalogFolder(), GetAppRoot() + "/Language");
}

// The unit is chosen on the byte count before rounding: 1048575 bytes is 1023.999 KB and prints as
// 1024.0 KB. GB is the largest unit, so 5 TiB prints as 5120.0 GB.
TEST(ProductInfo, FormatSizeSteps)
{
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.0 B"},          {1023, "1023.0 B"},     {1024, "1.0 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},    {1073741824, "1.0 GB"},
        {5ULL << 40, "5120.0 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

TEST(ProductInfo, DocumentsFolderFromTheDesktopsUserDirs)
{
    TempFolder home;
    ScopedEnv home_env("HOME", home.path());
    ScopedEnv config_env("XDG_CONFIG_HOME", home / "config");

    // No user-dirs file: the home folder's Documents.
    EXPECT_EQ(GetDocumentsFolder(), wxString::FromUTF8(home / "Documents"));

    // "$HOME/..." form; the last assignment wins, other lines are ignored.
    home.write("config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                        "XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n"
                                        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(GetDocumentsFolder(), wxString::FromUTF8(home / "Dokumente"));

    // An absolute path is taken as it is; a relative one is not valid and is skipped.
    home.write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\nXDG_DOCUMENTS_DIR=\"papers\"\n");
    // The relative entry is skipped, so the earlier absolute one stays in force.
    EXPECT_EQ(GetDocumentsFolder(), "/srv/papers");
}

TEST(ProductInfo, UserDataFolderIsCreatedWithItsParents)
{
    TempFolder home;
    ScopedEnv home_env("HOME", home.path());
    ScopedEnv config_env("XDG_CONFIG_HOME", home / "config");

    wxString expected = wxString::FromUTF8(home / "Documents/Norvane files/Norvane Photo Recovery");
    // Documents did not exist in the fresh home, so this call must have created the whole chain.
    EXPECT_EQ(GetUserDataFolder(), expected);
    EXPECT_TRUE(wxFileName::DirExists(expected));
    EXPECT_EQ(GetLanguageFilePath(), expected + "/language.txt");
}
