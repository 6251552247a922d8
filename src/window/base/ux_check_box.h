// UxCheckBox: a light check box drawn from two pictures and a caption. A
// complete click (press and release on it) flips it and queues
// uxEVT_CHECKBOX_TOGGLED with its id and the new state (1 checked, 0 not).
#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/control.h>

#include "window/base/control_events.h"

class UxCheckBox : public wxControl {
public:
    // Takes ownership of the two pictures; sized to picture + 6 + caption.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, wxBitmap* unchecked, wxBitmap* checked,
                const wxPoint& pos = wxDefaultPosition, const wxValidator& validator = wxDefaultValidator);

    // The piece of the owner's background under the control.
    void SetBackground(const wxBitmap& bitmap) { background_ = bitmap; }
    void SetChecked(bool checked) { checked_ = checked; }
    bool IsChecked() const { return checked_; }
    bool IsArmed() const { return armed_; }

protected:
    wxSize DoGetBestSize() const override;

    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnArm(wxMouseEvent& event);
    void OnToggle(wxMouseEvent& event);

    wxBitmap background_;
    std::unique_ptr<wxBitmap> unchecked_;
    std::unique_ptr<wxBitmap> checked_bitmap_;
    wxString label_;
    int label_height_ = 0;
    bool checked_ = false;
    bool armed_ = false;

private:
    wxDECLARE_DYNAMIC_CLASS(UxCheckBox);
    wxDECLARE_EVENT_TABLE();
};
