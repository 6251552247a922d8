#include "window/base/web_links.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/uri.h>
#include <wx/utils.h>

#include "common/product_info.h"

bool IsWebAddress(const wxString& address)
{
    if (address.empty() || address.find_first_of(" \t\r\n") != wxString::npos)
        return false;
    wxURI uri;
    if (!uri.Create(address))
        return false;
    const wxString scheme = uri.GetScheme().Lower();
    return (scheme == "http" || scheme == "https") && !uri.GetServer().empty();
}

wxString OpenWebPage(const wxString& address)
{
    wxString target;
    // Only web addresses: the option file must not make this start programs.
    if (IsWebAddress(address)) {
        target = address;
    } else {
        // Or a page shipped in the application root, named by its bare file
        // name (the user guide, so Help works offline).
        wxFileName page(GetAppRoot(), address);
        if (!address.empty() && address.find('/') == wxString::npos && page.GetExt() == "html" && page.FileExists())
            target = wxFileName::FileNameToURL(page);
    }
    if (target.empty())
        return wxString();
    wxLogNull quiet;
    if (wxLaunchDefaultBrowser(target))
        return wxString();
    return wxString::Format(_("No web browser could be started to open %s. Please open the address in your browser."),
                            target);
}

void OpenWebPage(const wxString& address, const WebLinks& links)
{
    const wxString failure = OpenWebPage(address);
    if (!failure.empty() && links.tell_failure)
        links.tell_failure(failure);
}
