// Files and folders: opening by UTF-8 path, private folders of the program's
// own, and removing a folder tree without following links.
#pragma once

#include <cstdio>

#include <wx/string.h>

// Opens `path` (UTF-8) with the C library's `mode`; null when it cannot.
FILE* OpenFileUtf8(const char* path, const char* mode);

// Makes a new folder inside `parent` named `prefix` + "-" + random letters,
// readable only by the running user (mode 0700), and checks that it is a real
// folder owned by that user. Returns its path, or empty on failure. A fresh
// name every time means nobody can have planted a link or a folder of their
// own under that name beforehand.
wxString CreatePrivateFolder(const wxString& parent, const wxString& prefix);

// Deletes `path` and everything below it without ever following a symbolic
// link: a link inside (or `path` itself, when it is one) is removed as a link,
// never what it points to. Returns true when nothing is left.
bool RemoveFolderTree(const wxString& path);
