// UxBottomWordButton: a UxWordButton whose face is one icon with the caption
// centred below it (the toolbar's Home and Help). The button is as wide as
// the wider of icon and caption.
#pragma once

#include "window/base/ux_word_button.h"

class UxBottomWordButton : public UxWordButton {
public:
    // The icons are used whole: the two widths are ignored.
    void SetBitmaps(const wxBitmap& icon, int left_width, int middle_width, const wxBitmap& current = wxNullBitmap,
                    const wxBitmap& pressed = wxNullBitmap) override;
    // Pixels between the bottom of the icon and the top of the caption.
    void SetTextGap(int gap) { text_gap_ = gap; }

protected:
    wxBitmap ComposeBitmap(const wxBitmap& icon, const wxBitmap& unused_middle,
                           const wxBitmap& unused_right) override;
    void UpdateTextX() override;
    void UpdateTextY() override;

    int text_gap_ = 0;
};
