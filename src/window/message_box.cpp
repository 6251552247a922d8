#include "window/message_box.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "common/product_info.h"

namespace {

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

void SetMessageHook(MessageHook hook)
{
    message_hook = hook;
}
