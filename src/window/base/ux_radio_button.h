// UxRadioButton: a picture toggle that belongs to a RadioGroup: pressing an
// unchecked member checks it, unchecks the previous one and sends
// uxEVT_RADIOBUTTON_SELECTED with its id. Pressing the checked one does nothing.
#pragma once

#include <vector>

#include "window/base/control_events.h"
#include "window/base/ux_toggle_control.h"

class RadioGroup;

class UxRadioButton : public UxToggleControl {
public:
    bool Create(wxWindow* parent, wxWindowID id, const wxBitmap& normal, const wxBitmap& checked,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                const wxValidator& validator = wxDefaultValidator);

    int GetIndex() const { return index_; }
    RadioGroup* GetGroup() const { return group_; }

protected:
    void OnSelect(wxMouseEvent& event);

    int index_ = -1;              // position in the group; -1 until added
    RadioGroup* group_ = nullptr; // not owned

private:
    friend class RadioGroup;

    wxDECLARE_DYNAMIC_CLASS(UxRadioButton);
    wxDECLARE_EVENT_TABLE();
};

// The members of one choice, owned by the page that holds the buttons (the
// buttons are not owned by the group). Set-up: Add every member, check the
// first (SetChecked), Select it, then Sync.
class RadioGroup {
public:
    // Appends the button; its index is the count before the call.
    void Add(UxRadioButton* button);
    // Makes the button the checked member and unchecks the previous one. Sends no event.
    void Select(UxRadioButton* button);
    // Takes the selection from the members' flags: the first checked one.
    void Sync();

    int selected = -1; // index of the checked member
    int previous = -1; // member to uncheck at the next selection
    std::vector<UxRadioButton*> buttons;
    int count = 0;
};
