// UxWordButton: a push button drawn from a theme picture cut into three
// vertical slices (left edge, middle, right edge), rebuilt so the middle is
// as wide as the caption. It has normal, current (mouse over), pressed and
// disabled faces, draws the piece of its parent's background under it first,
// and sends wxEVT_BUTTON with its id exactly when a native button would.
//
// Usual set-up: Create, SetBitmaps (the "-normal", "-current", "-pressed"
// pictures of one family), SetBackgroundBitmap, SetForegroundColour,
// SetTextY, then SetCaption. The size follows the caption; an owner that
// places things relative to the button binds its wxEVT_SIZE.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

#include "window/base/background_band.h"
#include "window/base/push_button.h"

class UxWordButton : public wxControl {
public:
    enum BackgroundMode {
        BgImage = 0, // the parent's whole background picture
        BgTiled = 1, // a pattern repeated over the parent
        BgColour = 2 // a plain colour (SetBackgroundColour)
    };

    UxWordButton();

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition);

    // `normal` is required; `left_width` and `middle_width` cut it into its
    // slices (the right slice is the rest). Invalid current or pressed
    // pictures mean "none": those states then show the normal face.
    virtual void SetBitmaps(const wxBitmap& normal, int left_width, int middle_width,
                            const wxBitmap& current = wxNullBitmap, const wxBitmap& pressed = wxNullBitmap);
    // The owner's whole background picture, the one it draws at its (0, 0).
    void SetBackgroundBitmap(const wxBitmap& bitmap);
    // A pattern repeated over the owner instead of a whole picture.
    void SetBackgroundPattern(const wxBitmap& pattern);
    void SetTextY(int y) { text_y_ = y; }

    // Sets the caption and its font, builds every face and resizes the button
    // to the face. Call after SetBitmaps, and again when the caption changes.
    void SetCaption(const wxString& label, const wxFont& font);
    const wxString& GetCaption() const { return label_; }

    bool Enable(bool enable = true) override;
    bool SetBackgroundColour(const wxColour& colour) override;

    int GetState() const { return state_; }
    wxPoint GetTextPosition() const { return wxPoint(text_x_, text_y_); }
    const BackgroundBand& GetBand() const { return band_; }

protected:
    wxSize DoGetBestSize() const override;

    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnMouseEnter(wxMouseEvent& event);
    virtual void OnMouseLeave(wxMouseEvent& event);
    virtual void OnLeftDown(wxMouseEvent& event);
    virtual void OnLeftDClick(wxMouseEvent& event);
    virtual void OnLeftUp(wxMouseEvent& event);
    virtual void DrawStateBitmap(wxDC& dc, const wxBitmap& bitmap, const wxBitmap& fallback);
    virtual void DrawBackground(wxDC& dc);
    // Writes the caption onto `bitmap` where the button would draw it.
    virtual void DrawCaptionOn(wxBitmap& bitmap);
    virtual wxBitmap ComposeBitmap(const wxBitmap& left, const wxBitmap& middle, const wxBitmap& right);
    virtual void UpdateTextX();
    virtual void UpdateTextY();

    wxBitmap normal_bitmap_[4];  // left, middle, right slice; composed face
    wxBitmap pressed_bitmap_[4]; // the same for the pressed picture, or empty
    wxBitmap current_bitmap_[4]; // the same for the current picture, or empty
    wxBitmap disabled_bitmap_;   // composed disabled face
    int state_ = StateNormal;
    wxBitmap background_;        // the owner's picture or pattern
    BackgroundBand band_;        // the piece of it under the button
    int bg_mode_ = BgColour;
    wxString label_;
    int text_x_ = 0;
    int text_y_ = 0;

private:
    void ComposeFaces();

    wxDECLARE_DYNAMIC_CLASS(UxWordButton);
    wxDECLARE_EVENT_TABLE();
};

// The picture's mask, if it has one and no alpha, as an alpha channel, so the
// slices of a face blend with what lies under them.
wxBitmap NormalisedFace(const wxBitmap& picture);
