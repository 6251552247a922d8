/*
 * Finds the person a root process acts for, from the ids pkexec or sudo leave in the environment,
 * and hands files over to them. Both give_to_invoking_user forms look that person up again on each
 * call, then set owner and group in a single call.
 */
#include "platform/file_owner.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// A decimal id from the environment: digits only, no sign, no overflow.
bool id_from_environment(const char* name, unsigned long* id)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return false;
    // Checking every character first keeps out what strtoul itself would take, such as a leading
    // blank or sign, so " 5" and "-1" fail here.
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    errno = 0;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (errno == ERANGE || *end || value >= UINT_MAX)  // (uid_t)-1 means "no change" to chown
        return false;
    *id = value;
    return true;
}

// The account's entry: its group and home.
bool look_up_account(uid_t uid, gid_t* gid, std::string* home)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // Starts at the size the system suggests, or 16 KiB when it gives none, and doubles on ERANGE
    // until the buffer reaches 1 MiB; if that is still too small, found stays null and the lookup
    // fails.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return false;
    *gid = found->pw_gid;
    *home = found->pw_dir ? found->pw_dir : "";
    return true;
}

}  // namespace

bool find_invoking_user(invoking_user* user)
{
    if (::geteuid() != 0)
        return false;
    unsigned long uid = 0, gid = 0;
    gid_t account_gid = 0;
    std::string home;
    if (id_from_environment("PKEXEC_UID", &uid)) {
        // pkexec names only the user: their group is the account's.
        if (uid == 0 || !look_up_account(uid_t(uid), &account_gid, &home))
            return false;
        gid = account_gid;
    } else if (id_from_environment("SUDO_UID", &uid) && id_from_environment("SUDO_GID", &gid)) {
        if (uid == 0)
            return false;
        // sudo names the group itself, so a missing account entry only leaves home empty rather
        // than failing the whole lookup.
        look_up_account(uid_t(uid), &account_gid, &home);
    } else {
        return false;
    }
    user->uid = uid_t(uid);
    user->gid = gid_t(gid);
    user->home = home;
    return true;
}

bool give_to_invoking_user(const std::string& path)
{
    invoking_user user;
    if (!find_invoking_user(&user))
        return true;
    return ::lchown(path.c_str(), user.uid, user.gid) == 0;
}

bool give_to_invoking_user(int descriptor)
{
    invoking_user user;
    if (!find_invoking_user(&user))
        return true;
    return ::fchown(descriptor, user.uid, user.gid) == 0;
}
