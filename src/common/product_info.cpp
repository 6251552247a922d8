#include "common/product_info.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include "platform/file_owner.h"

namespace {

const char product_key[] = "VALDRONIX_WIN";
const char brand_name[] = "Norvane";
const char product_name[] = "Norvane+Photo+Recovery";
const char version[] = "1.0.20";

// Cuts `path` before its last "/"; empty when there is none.
wxString CutAtLastSlash(const wxString& path)
{
    int slash = path.Find('/', true);
    return slash == wxNOT_FOUND ? wxString() : path.Left(slash);
}

// Makes `path` and the folders above it that are missing, each the
// person's also when running as root for them.
void MakeFolders(const wxString& path)
{
    std::vector<wxString> missing;
    for (wxString folder = path; !folder.empty() && !wxFileName::DirExists(folder); folder = CutAtLastSlash(folder))
        missing.push_back(folder);
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        std::string made = folder->utf8_string();
        if (::mkdir(made.c_str(), 0777) == 0)
            give_to_invoking_user(made);
    }
}

// The person's home, also when the program runs as root for them: pkexec
// hands over root's HOME, and their documents are not there.
wxString HomeFolder()
{
    wxString home;
    invoking_user user;
    if (find_invoking_user(&user) && !user.home.empty())
        home = wxString::FromUTF8(user.home);
    else if (!wxGetEnv("HOME", &home) || home.empty())
        home = wxGetHomeDir();
    while (home.length() > 1 && home.EndsWith("/"))
        home.RemoveLast();
    return home;
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: a quoted absolute path or
// "$HOME/..." (the only two forms the format allows). Empty when absent.
wxString DocumentsFromUserDirs(const wxString& home)
{
    // Running for someone else, this environment's settings are not theirs.
    invoking_user user;
    wxString config;
    if (find_invoking_user(&user) || !wxGetEnv("XDG_CONFIG_HOME", &config) || config.empty() ||
        !config.StartsWith("/"))
        config = home + "/.config";
    wxLogNull quiet;  // most systems without a desktop have no such file
    wxFFile file(config + "/user-dirs.dirs", "r");
    wxString text;
    if (!file.IsOpened() || !file.ReadAll(&text, wxConvUTF8))
        return wxString();

    wxString found;
    wxStringTokenizer lines(text, "\n");
    while (lines.HasMoreTokens()) {
        wxString line = lines.GetNextToken().Trim(false).Trim(true);
        if (!line.StartsWith("XDG_DOCUMENTS_DIR="))
            continue;
        wxString value = line.Mid(strlen("XDG_DOCUMENTS_DIR="));
        if (value.length() < 2 || !value.StartsWith("\"") || !value.EndsWith("\""))
            continue;
        value = value.Mid(1, value.length() - 2);
        if (value.StartsWith("$HOME"))
            value = home + value.Mid(5);
        else if (!value.StartsWith("/"))
            continue;
        found = value;  // the last assignment wins, as when the shell sources the file
    }
    while (found.length() > 1 && found.EndsWith("/"))
        found.RemoveLast();
    return found;
}

}  // namespace

wxString GetProductKey()
{
    return wxString(product_key);
}

wxString GetBrandName()
{
    return wxString(brand_name);
}

wxString GetProductName()
{
    wxString name(product_name);
    name.Replace("+", " ");
    return name;
}

wxString GetVersion()
{
    return wxString(version);
}

wxString GetExeFolder()
{
    wxString exe;
    char buffer[4096];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) {
        buffer[length] = '\0';
        exe = wxString::FromUTF8(buffer);
    }
    return CutAtLastSlash(exe);
}

wxString GetAppRoot()
{
    return CutAtLastSlash(GetExeFolder());
}

wxString GetDocumentsFolder()
{
    wxString home = HomeFolder();
    wxString documents = DocumentsFromUserDirs(home);
    return documents.empty() ? home + "/Documents" : documents;
}

wxString GetUserDataFolder()
{
    wxString documents = GetDocumentsFolder();
    wxString product = documents + "/" + GetBrandName() + " files/" + GetProductName();
    // The documents folder itself may be missing (a fresh account, root):
    // make the whole chain, or the language could never be saved. Each
    // folder made belongs to the person, also when running as root for them.
    MakeFolders(product);
    return product;
}

wxString GetSessionFolder()
{
    // Running for someone else, this environment's settings are not theirs.
    wxString data;
    invoking_user user;
    if (find_invoking_user(&user) || !wxGetEnv("XDG_DATA_HOME", &data) || !data.StartsWith("/"))
        data = HomeFolder() + "/.local/share";
    const wxString folder = data + "/norvane-photo-recovery/sessions";
    MakeFolders(folder);
    return folder;
}

wxString GetLanguageFilePath()
{
    return GetUserDataFolder() + "/language.txt";
}

wxString GetOptionFilePath()
{
    return GetAppRoot() + "/option.cfg";
}

wxString GetThemeArchivePath()
{
    return GetAppRoot() + "/Themes/default.zip";
}

wxString GetFaceFilePath()
{
    return GetAppRoot() + "/Themes/face.xml";
}

wxString GetCatalogFolder()
{
    return GetAppRoot() + "/Language";
}

wxString FormatSize(uint64_t bytes)
{
    double s = static_cast<double>(bytes);
    if (s / 1024 < 1)
        return wxString::Format("%.1f B", s);
    if (s / (1024.0 * 1024) < 1)
        return wxString::Format("%.1f KB", s / 1024);
    if (s / (1024.0 * 1024 * 1024) < 1)
        return wxString::Format("%.1f MB", s / (1024.0 * 1024));
    return wxString::Format("%.1f GB", s / (1024.0 * 1024 * 1024));
}
