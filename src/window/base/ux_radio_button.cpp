/*
 * Implements picture radio buttons and their group. A press on an unchecked button goes to its
 * group, which unchecks the previous member by index and checks the new one, and the button then
 * sends its event synchronously. The group keeps selected and previous as indexes into buttons.
 */
#include "window/base/ux_radio_button.h"

#include "window/base/control_events.h"

wxIMPLEMENT_DYNAMIC_CLASS(UxRadioButton, wxControl);

wxBEGIN_EVENT_TABLE(UxRadioButton, UxToggleControl)
    EVT_LEFT_DOWN(UxRadioButton::OnSelect)
wxEND_EVENT_TABLE()

bool UxRadioButton::Create(wxWindow* parent, wxWindowID id, const wxBitmap& normal, const wxBitmap& checked,
                           const wxPoint& pos, const wxSize& size, const wxValidator& validator)
{
    // Create resets the index, so it must run before RadioGroup::Add.
    index_ = -1;
    return UxToggleControl::Create(parent, id, normal, checked, pos, size, validator);
}

void UxRadioButton::OnSelect(wxMouseEvent&)
{
    if (checked_)
        return;
    if (group_) {
        group_->Select(this);
    } else {
        // Never added to a group: it behaves as a group of one.
        checked_ = true;
        Refresh(true);
    }
    wxCommandEvent selected(uxEVT_RADIOBUTTON_SELECTED, GetId());
    ProcessWindowEvent(selected);
}

void RadioGroup::Add(UxRadioButton* button)
{
    buttons.push_back(button);
    button->index_ = count;
    ++count;
    button->group_ = this;
}

void RadioGroup::Select(UxRadioButton* button)
{
    int index = button->GetIndex();
    // previous is -1 before the first selection, so nothing is unchecked then.
    if (previous >= 0 && previous < count) {
        buttons[previous]->SetChecked(false);
        buttons[previous]->Refresh(true);
    }
    previous = index;
    button->SetChecked(true);
    selected = index;
    button->Refresh(true);
}

void RadioGroup::Sync()
{
    // If no member is checked, selected and previous keep their values.
    for (int i = 0; i < count; ++i) {
        if (buttons[i]->IsChecked()) {
            selected = i;
            previous = i;
            return;
        }
    }
}
