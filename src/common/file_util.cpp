#include "common/file_util.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/debug.h>

FILE* OpenFileUtf8(const char* path, const char* mode)
{
    // Paths are bytes on this system: UTF-8 text needs no conversion.
    wxASSERT(path);
    wxASSERT(mode);
    if (!path || !mode)
        return nullptr;
    return std::fopen(path, mode);
}

wxString CreatePrivateFolder(const wxString& parent, const wxString& prefix)
{
    std::string path = (parent + "/" + prefix + "-XXXXXX").utf8_string();
    // mkdtemp creates the folder itself, with mode 0700, under a name nobody
    // could have known in advance; it fails rather than reuse anything.
    if (!::mkdtemp(path.data()))
        return wxString();

    struct stat info;
    bool private_folder = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                          info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
    if (!private_folder) {
        ::rmdir(path.c_str());
        return wxString();
    }
    return wxString::FromUTF8(path);
}

namespace {

// Empties the folder open at `folder` (which this call closes). Every entry
// is looked at through the folder's descriptor and never followed.
bool EmptyFolder(int folder)
{
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info;
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            int child = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !EmptyFolder(child) || ::unlinkat(folder, name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(folder, name, 0) != 0) {
            ok = false;
        }
    }
    ::closedir(listing);
    return ok;
}

}  // namespace

bool RemoveFolderTree(const wxString& path)
{
    if (path.empty())
        return false;
    std::string bytes = path.utf8_string();
    struct stat info;
    if (::lstat(bytes.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(bytes.c_str()) == 0;  // a link or a file put in its place: only that goes

    int folder = ::open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    bool emptied = EmptyFolder(folder);
    return ::rmdir(bytes.c_str()) == 0 && emptied;
}

