// What UxCheckButton and UxRadioButton share: two pictures (unchecked,
// checked), a caption beside or centred below the picture, and the piece of
// the owner's background under the control.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

class UxToggleControl : public wxControl {
public:
    // Creates the window (no border) with the given size and keeps copies of
    // the two pictures; unchecked afterwards.
    bool Create(wxWindow* parent, wxWindowID id, const wxBitmap& normal, const wxBitmap& checked,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                const wxValidator& validator = wxDefaultValidator);

    void SetBackground(const wxBitmap& bitmap) { background_ = bitmap; }
    void SetText(const wxString& label) { label_ = label; }
    const wxString& GetText() const { return label_; }
    // Caption centred below the picture (at SetTextY) instead of beside it.
    void SetTextBelow(bool below) { text_below_ = below; }
    void SetGap(int gap) { gap_ = gap; }
    void SetTextY(int y) { text_y_ = y; }
    // Changes the flag only: no repaint, no event.
    void SetChecked(bool checked) { checked_ = checked; }
    bool IsChecked() const { return checked_; }

    // The picture for the current state.
    virtual const wxBitmap& GetStateBitmap() const;
    // Sizes the control to picture + gap + caption, caption beside the picture.
    virtual void FitToLabel();

protected:
    virtual void OnPaint(wxPaintEvent& event);

    wxBitmap normal_;
    wxBitmap checked_bitmap_;
    wxBitmap background_;
    wxString label_;
    bool checked_ = false;
    bool text_below_ = false;
    int gap_ = 6;
    int text_y_ = 0;

private:
    wxDECLARE_EVENT_TABLE();
};
