// The theme store: geometry, colours and text sizes of every window, read
// once at start-up from Themes/face.xml and looked up by element path.
//
// Each element with attributes gives one entry keyed by its path from the
// root ("/face/toolwindow/home-button/textcolour"). Attribute x sets x, y
// sets y, width sets width, any other name sets height; values read like
// atoi (blanks, sign, digits up to the first other character, 0 without
// digits); missing ones stay 0. A later element with the same path replaces
// the earlier one.
#pragma once

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

struct FaceValue {
    int x = 0, y = 0, width = 0, height = 0;
};

// Reads the face file into the store. Returns 0 after reading (also after a
// parse error, which is written to standard error and keeps what was stored
// before it) and -1 when the file cannot be opened.
int LoadFace(const wxString& path);

// The store's slot for `key`: holds its value, or null when the key is absent
// (an empty slot is then added for it).
FaceValue*& FaceLookup(const wxString& key);

// Readers of the value forms. An absent key reads as zeros (no size, black),
// so a window with a missing key draws nothing rather than crash.
wxRect FaceRect(const wxString& key);          // x, y, width, height
wxPoint FacePosition(const wxString& key);     // x, y
int FaceHeight(const wxString& key);           // height
wxColour FaceColour(const wxString& key);      // red x, green y, blue width (low 8 bits), opaque
wxColour FaceColourAlpha(const wxString& key); // the same with alpha = low 8 bits of height
int FaceTextSize(const wxString& key);         // height: a point size; 0 when absent
