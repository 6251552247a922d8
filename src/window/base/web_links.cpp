#include "window/base/web_links.h"

#include <wx/filename.h>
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

void OpenWebPage(const wxString& address)
{
    // Only web addresses: the option file must not make this start programs.
    if (IsWebAddress(address)) {
        wxLaunchDefaultBrowser(address);
        return;
    }
    // Or a page shipped in the application root, named by its bare file name
    // (the user guide, so Help works offline).
    wxFileName page(GetAppRoot(), address);
    if (!address.empty() && address.find('/') == wxString::npos && page.GetExt() == "html" && page.FileExists())
        wxLaunchDefaultBrowser(wxFileName::FileNameToURL(page));
}
