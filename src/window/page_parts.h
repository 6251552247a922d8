// What the wizard pages share when they set up their themed parts: the
// fonts they derive from the system's GUI font, and the big word button
// ("Next", "Back", "Scan") with its theme pictures and colours.
#pragma once

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/string.h>

class wxWindow;

class UxWordButton;

// The system's default GUI font at `points` (kept as it is when the theme
// gives no size).
wxFont GuiFont(int points);
// The same, bold.
wxFont BoldGuiFont(int points);
// Gives a created big button its three faces ("image/base/big-*.png", cut by
// "/face/base-button/big-button-crop"), the page's picture under it, the
// caption colour and the caption's y. `normal` is the big-normal picture.
void SetUpBigButton(UxWordButton* button, const wxBitmap& normal, const wxBitmap* page_background);
// `text` with line breaks so that no line is wider than `width` in the
// window's font. Lines break at the last space that fits, or between any two
// characters where there is none (Chinese and Japanese have no spaces).
wxString WrapText(const wxWindow& window, const wxString& text, int width);
