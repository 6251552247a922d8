// UxBitmapButton: a picture-only push button (the title bar's and the themed
// dialogs' settings, minimize and close buttons) with a picture per state,
// drawn over a pre-cut copy of the background under it. Sends wxEVT_BUTTON
// with its id exactly when a native button would.
#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/control.h>

#include "window/base/push_button.h"

class UxBitmapButton : public wxControl {
public:
    UxBitmapButton();
    // Creates the window at once; owners give it the size of the normal picture.
    UxBitmapButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, const wxValidator& validator = wxDefaultValidator);
    ~UxBitmapButton() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, const wxValidator& validator = wxDefaultValidator);

    // Takes ownership of the pictures; any may be null. Without a current
    // picture the hovered button shows a red outline.
    void SetImages(wxBitmap* normal, wxBitmap* current, wxBitmap* pressed, wxBitmap* disabled = nullptr);
    // The piece of the owner's background under the button.
    void SetBackground(const wxBitmap& bitmap);

    bool Enable(bool enable = true) override;
    bool SetBackgroundColour(const wxColour& colour) override;

    int GetState() const { return state_; }

protected:
    wxSize DoGetBestSize() const override;

    virtual void OnMouseEnter(wxMouseEvent& event);
    virtual void OnMouseLeave(wxMouseEvent& event);
    virtual void OnLeftDown(wxMouseEvent& event);
    virtual void OnLeftDClick(wxMouseEvent& event);
    virtual void OnLeftUp(wxMouseEvent& event);

    void OnPaint(wxPaintEvent& event);

    wxBitmap background_;
    bool has_background_ = false;
    std::unique_ptr<wxBitmap> normal_;
    std::unique_ptr<wxBitmap> pressed_;
    std::unique_ptr<wxBitmap> current_;
    std::unique_ptr<wxBitmap> disabled_;
    int state_ = StateNormal;

private:
    wxDECLARE_DYNAMIC_CLASS(UxBitmapButton);
    wxDECLARE_EVENT_TABLE();
};
