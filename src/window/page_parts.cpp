#include "window/page_parts.h"

#include <wx/settings.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "window/base/ux_word_button.h"

wxFont GuiFont(int points)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // Without a face file the sizes read 0; the toolkit rejects that size.
    if (points > 0)
        font.SetPointSize(points);
    return font;
}

wxFont BoldGuiFont(int points)
{
    return GuiFont(points).Bold();
}

void SetUpBigButton(UxWordButton* button, const wxBitmap& normal, const wxBitmap* page_background)
{
    wxRect crop = FaceRect("/face/base-button/big-button-crop");
    // A missing theme leaves the button without faces rather than stop the page.
    if (normal.IsOk())
        button->SetBitmaps(normal, crop.x, crop.width, ThemeBitmap("image/base/big-current.png"),
                           ThemeBitmap("image/base/big-pressed.png"));
    if (page_background && page_background->IsOk())
        button->SetBackgroundBitmap(*page_background);
    button->SetForegroundColour(FaceColour("/face/base-button/big-button-crop/textcolour"));
    button->SetTextY(crop.y);
}

wxString WrapText(const wxWindow& window, const wxString& text, int width)
{
    wxString wrapped;
    wxString line;
    for (wxUniChar c : text) {
        if (window.GetTextExtent(line + c).x <= width || line.empty()) {
            line += c;
            continue;
        }
        // Carry the unfinished word over to the next line when there is a space to break at.
        size_t space = line.rfind(' ');
        if (space != wxString::npos && c != ' ') {
            wrapped += line.Left(space) + "\n";
            line = line.Mid(space + 1) + c;
        } else {
            wrapped += line + "\n";
            line = c == ' ' ? wxString() : wxString(c);
        }
    }
    return wrapped + line;
}
