// Who the program is and where it keeps things: the identity texts, the
// folders derived from the executable's location and the user's desktop
// folders, and the size text shown next to drives and files.
#pragma once

#include <cstdint>

#include <wx/string.h>

wxString GetProductKey();    // "VALDRONIX_WIN"
wxString GetBrandName();     // "Norvane"
wxString GetProductName();   // "Norvane Photo Recovery": titles, captions, the update lookup key
wxString GetVersion();       // "1.0.20"

// The folder holding the running executable, taken from the system rather
// than from the command line, so a program started by a bare name on the
// PATH still finds its files.
wxString GetExeFolder();
// The parent of GetExeFolder(): themes, catalogues and the option file hang below it.
wxString GetAppRoot();

// The user's documents folder as the desktop reports it (XDG user dirs),
// falling back to the home folder's "Documents".
wxString GetDocumentsFolder();
// Documents/"Norvane files"/"Norvane Photo Recovery", created when missing.
wxString GetUserDataFolder();

// Where every scan keeps its session (its source, settings, how far it got
// and its finds): $XDG_DATA_HOME (else ~/.local/share) +
// "/norvane-photo-recovery/sessions", the person's own also when the program
// runs as root for them; created when missing.
wxString GetSessionFolder();

wxString GetLanguageFilePath();   // user data folder + "/language.txt"
wxString GetOptionFilePath();     // app root + "/option.cfg"
wxString GetThemeArchivePath();   // app root + "/Themes/default.zip"
wxString GetFaceFilePath();       // app root + "/Themes/face.xml"
wxString GetCatalogFolder();      // app root + "/Language"

// "1023.0 B", "1.0 KB", "1024.0 KB", "1.0 MB", ... "5120.0 GB": steps of 1024, no unit above GB.
wxString FormatSize(uint64_t bytes);
