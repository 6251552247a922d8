/*
 * Both boxes take the product name as caption and, when a hook is set, pass the message, caption
 * and style to it instead of showing a dialog, taking its return value as the button pressed.
 * ShowQuestion turns a plain OK into wxID_YES, so callers test one value whether the answer came
 * from a hook, a single-choice box or a three-button box.
 */
#include "window/message_box.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "common/product_info.h"

namespace {

// One pointer for the whole process: it stays set until SetMessageHook is called again, and null
// means the real dialog.
MessageHook message_hook = nullptr;

}  // namespace

int ShowMessage(const wxString& message, long style, wxWindow* parent)
{
    const wxString caption = GetProductName();
    if (message_hook)
        return message_hook(message, caption, style);
    wxMessageDialog dialog(parent, message, caption, style | wxCENTRE);
    dialog.SetTitle(caption);
    // The buttons speak the program's language, not the system's.
    if (style & wxYES_NO)
        dialog.SetYesNoLabels(_("Yes"), _("No"));
    else
        dialog.SetOKLabel(_("OK"));
    return dialog.ShowModal();
}

int ShowQuestion(const wxString& message, const wxString& yes, const wxString& no, wxWindow* parent)
{
    const long style = (no.empty() ? wxOK : wxYES_NO) | wxCANCEL | wxICON_WARNING;
    const wxString caption = GetProductName();
    if (message_hook) {
        int answer = message_hook(message, caption, style);
        // A hook answers in terms of the style it was given; with `no` empty that style is wxOK,
        // so its OK stands for the `yes` button.
        return answer == wxID_OK ? wxID_YES : answer;
    }
    wxMessageDialog dialog(parent, message, caption, style | wxCENTRE);
    if (no.empty()) {
        dialog.SetOKCancelLabels(yes, _("Cancel"));
        // With no `no` button, Cancel or closing the box gives wxID_CANCEL.
        return dialog.ShowModal() == wxID_OK ? wxID_YES : wxID_CANCEL;
    }
    dialog.SetYesNoCancelLabels(yes, no, _("Cancel"));
    // A plain OK (a modal hook that answers every box so) takes the first choice.
    int answer = dialog.ShowModal();
    return answer == wxID_OK ? wxID_YES : answer;
}

void SetMessageHook(MessageHook hook)
{
    message_hook = hook;
}
