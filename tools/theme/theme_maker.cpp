// Draws the default theme and writes it where the program looks for it:
//   theme_maker <Themes folder> [<folder for loose copies of the pictures>]
// gives <Themes folder>/default.zip and <Themes folder>/face.xml;
//   theme_maker --icon <size> <file.png>
// draws the application picture alone at size x size pixels (the desktop icons).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "face_values.h"
#include "pictures.h"

namespace {

// Draws the theme pictures and writes them into the given folder as default.zip and face.xml, with
// optional loose PNG copies, or, with --icon, draws only the application picture at one size. Each
// output goes first to a name ending in ".part" and is then renamed over the target, so a failed
// write leaves any earlier target untouched. main checks the arguments before starting wxWidgets
// and registers the PNG handler that every save needs. It then writes in a fixed order and stops
// at the first failure with exit code 1; usage errors give 2.
bool WriteArchive(const std::vector<theme::Picture>& pictures, const wxString& path)
{
    wxString partial = path + ".part";
    {
        wxFFileOutputStream file(partial);
        if (!file.IsOk())
            return false;
        // 9 is the highest zip compression level.
        wxZipOutputStream zip(file, 9);
        // A fixed date keeps the archive identical from build to build.
        const wxDateTime stamp(1, wxDateTime::Jan, 2024);
        for (const theme::Picture& picture : pictures) {
            // Each picture is encoded to PNG in memory before its entry is opened, so a failed
            // encode stops before the archive gets an empty entry.
            wxMemoryOutputStream png;
            if (!picture.image.SaveFile(png, wxBITMAP_TYPE_PNG))
                return false;
            if (!zip.PutNextEntry(picture.name, stamp))
                return false;
            wxMemoryInputStream data(png);
            zip.Write(data);
            if (!zip.IsOk())
                return false;
        }
        // The zip is closed before the file beneath it, and both results are checked, so an
        // archive that failed to finish is never renamed into place.
        if (!zip.Close() || !file.Close())
            return false;
    }
    return wxRenameFile(partial, path, true);
}

bool WriteText(const std::string& text, const wxString& path)
{
    wxString partial = path + ".part";
    {
        // Binary mode writes the text's bytes as they are, with no line-ending translation.
        wxFFileOutputStream file(partial, "wb");
        if (!file.IsOk())
            return false;
        file.Write(text.data(), text.size());
        if (!file.Close())
            return false;
    }
    return wxRenameFile(partial, path, true);
}

bool WriteLooseCopies(const std::vector<theme::Picture>& pictures, const wxString& folder)
{
    for (const theme::Picture& picture : pictures) {
        // Picture names hold subfolders such as "image/base/"; Mkdir creates that directory path
        // with all its parents, and succeeds if it already exists.
        wxFileName name(folder + "/" + picture.name);
        if (!name.Mkdir(wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
            return false;
        if (!picture.image.SaveFile(name.GetFullPath(), wxBITMAP_TYPE_PNG))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool icon = argc == 4 && std::string(argv[1]) == "--icon";
    if (!icon && (argc < 2 || argc > 3)) {
        std::fprintf(stderr, "usage: %s <Themes folder> [<loose pictures folder>]\n"
                             "       %s --icon <size> <file.png>\n", argv[0], argv[0]);
        return 2;
    }
    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk()) {
        std::fprintf(stderr, "theme_maker: cannot initialise wxWidgets\n");
        return 1;
    }
    wxImage::AddHandler(new wxPNGHandler);

    if (icon) {
        // atoi gives 0 for text that is not a number, e.g. "big", which the range check then
        // rejects.
        const int size = std::atoi(argv[2]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "theme_maker: icon size %s is not between 16 and 1024\n", argv[2]);
            return 2;
        }
        wxString partial = wxString::FromUTF8(argv[3]) + ".part";
        if (!theme::DrawApplication(size).SaveFile(partial, wxBITMAP_TYPE_PNG)
            || !wxRenameFile(partial, wxString::FromUTF8(argv[3]), true)) {
            std::fprintf(stderr, "theme_maker: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }

    wxString folder = wxString::FromUTF8(argv[1]);
    if (!wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
        std::fprintf(stderr, "theme_maker: cannot create %s\n", argv[1]);
        return 1;
    }
    // The pictures are drawn once and shared by the archive and the loose copies.
    std::vector<theme::Picture> pictures = theme::DrawPictures();
    if (!WriteArchive(pictures, folder + "/default.zip")) {
        std::fprintf(stderr, "theme_maker: cannot write %s/default.zip\n", argv[1]);
        return 1;
    }
    if (!WriteText(theme::FaceXml(theme::FaceEntries()), folder + "/face.xml")) {
        std::fprintf(stderr, "theme_maker: cannot write %s/face.xml\n", argv[1]);
        return 1;
    }
    // Loose copies are written only when a second folder is given, after the archive and face.xml
    // are already in place.
    if (argc == 3 && !WriteLooseCopies(pictures, wxString::FromUTF8(argv[2]))) {
        std::fprintf(stderr, "theme_maker: cannot write the pictures to %s\n", argv[2]);
        return 1;
    }
    return 0;
}
