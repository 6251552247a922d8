// Files made while running as root for someone (pkexec, sudo) belong to that
// person: the language file and the folders made for it in their documents,
// and whatever the program hands over; a link changes hands itself, never
// what it points to.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/language.h"
#include "common/product_info.h"
#include "file_owner_child.h"
#include "platform/file_owner.h"
#include "support/system_tools.h"
#include "support/temp_folder.h"

// Runs in the child process that the test below starts through main with the owner-child flag. It
// writes the language setting, hands each path from the command line to give_to_invoking_user, and
// prints the documents folder it used, so the parent can check both ownership and which home was
// picked.
int RunOwnerChild(int count, char** paths)
{
    // Writing the language creates the data folders under Documents and language.txt; the parent
    // then checks their owners and that the file holds 80.
    WriteLanguage(80);
    for (int i = 0; i < count; ++i)
        give_to_invoking_user(paths[i]);
    std::printf("%s\n", GetDocumentsFolder().utf8_str().data());
    return 0;
}

namespace {

// Must match the uid and gid of the second account in the passwd file written below, so pkexec's
// expected owner is 4321:4322.
constexpr uid_t someone = 4321;  // in the account list the child is given
constexpr gid_t their_group = 4322;

struct Owner {
    uid_t uid;
    gid_t gid;
    bool operator==(const Owner& other) const { return uid == other.uid && gid == other.gid; }
};

std::ostream& operator<<(std::ostream& out, const Owner& owner)
{
    return out << owner.uid << ":" << owner.gid;
}

// lstat reports a link itself rather than its target, which the link checks rely on. A failed
// lstat gives -1:-1, which matches no expected owner.
Owner OwnerOf(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return {uid_t(-1), gid_t(-1)};
    return {info.st_uid, info.st_gid};
}

TEST(FileOwner, WhatIsMadeForTheInvokingUserBelongsToThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    // for_someone chooses which home's Documents is expected, and owner is what every made file
    // must carry. With sudo the group comes from SUDO_GID (77); with pkexec it comes from the
    // account (4322). Uid 0, a uid that is not a number, or SUDO_UID without SUDO_GID leave
    // everything to root.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        bool for_someone;  // documents in their home, files theirs
        Owner owner;
    } cases[] = {
        {"pkexec", {{"PKEXEC_UID", "4321"}}, true, {someone, their_group}},
        {"sudo", {{"SUDO_UID", "4321"}, {"SUDO_GID", "77"}}, true, {someone, 77}},
        {"pkexec before sudo", {{"PKEXEC_UID", "4321"}, {"SUDO_UID", "5"}, {"SUDO_GID", "5"}}, true,
         {someone, their_group}},
        {"root asked for itself", {{"PKEXEC_UID", "0"}}, false, {0, 0}},
        {"not a number", {{"PKEXEC_UID", "4321x"}}, false, {0, 0}},
        {"sudo without a group", {{"SUDO_UID", "4321"}}, false, {0, 0}},
        {"nobody asked", {}, false, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::string home = folder / "home";
        std::string roots_home = folder / "root";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(roots_home);
        std::string accounts = folder.write("passwd", "root:x:0:0:root:" + roots_home +
                                                          ":/bin/sh\nsomeone:x:4321:4322:Someone:" + home +
                                                          ":/bin/sh\n");
        std::string file = folder.write("recovered.jpg", "picture");
        std::string target = folder.write("target", "not theirs");
        std::string link = folder / "link";
        // The target is root's file, so after the hand-over only the link may have changed owner.
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

        // c is const, so the case's environment is copied before the shared entries are added.
        auto env = c.env;
        // pkexec hands over root's HOME; the person's home comes from the account.
        env.push_back({"HOME", roots_home});
        // nss_wrapper makes the child's account lookups read NSS_WRAPPER_PASSWD instead of the
        // system database.
        env.push_back({"LD_PRELOAD", "libnss_wrapper.so"});
        env.push_back({"NSS_WRAPPER_PASSWD", accounts});
        env.push_back({"NSS_WRAPPER_GROUP", "/etc/group"});
        env.push_back({"XDG_CONFIG_HOME", ""});
        // /proc/self/exe reruns this test binary; main sees the flag and passes file and link on
        // as the paths to hand over.
        program_result child = run_program({"/proc/self/exe", owner_child_flag, file, link}, env);
        ASSERT_EQ(child.status, 0) << child.err;
        ASSERT_EQ(child.err.find("nss_wrapper"), std::string::npos) << "package libnss-wrapper: " << child.err;

        // Cases that stay with root expect root's home, because HOME is set to roots_home.
        std::string documents = (c.for_someone ? home : roots_home) + "/Documents";
        EXPECT_EQ(child.out, documents + "\n");
        std::string data = documents + "/Norvane files/Norvane Photo Recovery";
        std::ifstream language(data + "/language.txt");
        std::string saved((std::istreambuf_iterator<char>(language)), std::istreambuf_iterator<char>());
        EXPECT_EQ(saved, "80");
        for (const std::string& made : {documents, documents + "/Norvane files", data, data + "/language.txt", file})
            EXPECT_EQ(OwnerOf(made), c.owner) << made;
        EXPECT_EQ(OwnerOf(link), c.owner);
        // A change of owner that followed the link would have changed the target here.
        EXPECT_EQ(OwnerOf(target), (Owner{0, 0})) << "the link was followed";
    }
}

TEST(FileOwner, ALinkInPlaceOfTheLanguageFileIsNotWrittenThrough)
{
    TempFolder folder;
    ScopedEnv home("HOME", folder / "home");
    ScopedEnv config("XDG_CONFIG_HOME", folder / "config");
    // GetUserDataFolder creates the data folder, so the link can be planted inside it before
    // WriteLanguage runs.
    std::string data = (GetUserDataFolder()).utf8_string();
    std::string target = folder.write("elsewhere", "keep");
    ASSERT_EQ(::symlink(target.c_str(), (data + "/language.txt").c_str()), 0);
    WriteLanguage(89);
    std::ifstream kept(target);
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep");
}

}  // namespace
