// The settings that ship with the program (option.cfg: addresses of the help,
// support and home pages and of the update description) and the update check.
//
// option.cfg is an XML document whose root's first child holds the values as
// its child elements; only their order counts: 1 help page, 2 unused,
// 3 support page, 4 unused, 5 base address of the update description (the
// check fetches it followed by "-update.xml"), 6 home page, 7 unused.
#pragma once

#include <string>

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/xml/xml.h>

class DomainOption {
public:
    explicit DomainOption(const wxString& path);
    virtual ~DomainOption();

    // Reads the option file; true when all seven values were read. Values
    // before a missing one stay set, the rest stay empty.
    bool Load();

    const wxString& GetHelpPage() const { return help_page_; }
    const wxString& GetSupportPage() const { return support_page_; }
    const wxString& GetHomePage() const { return home_page_; }
    const wxString& GetUpdateAddress() const { return update_address_; }

    // Fetches the update description (http or https, certificates checked,
    // a few seconds at most) on a worker thread, so the window does not wait
    // on the network, and returns at once. The worker queues
    // EVT_UPDATE_RESULT to the application's top window (as it is now) with
    // the version published for this product, or an empty string when
    // nothing could be fetched or found. An empty or malformed address sends
    // nothing: false then, true when a check is under way.
    bool CheckForUpdate();

    // Negative when version a is older than b, 0 when equal, positive when newer
    // ("1.0.9" < "1.0.10" < "1.0.20").
    static int CompareVersions(const wxString& a, const wxString& b);

    // The version published for this product in an update description: the
    // value of the attribute right after one whose value is exactly the
    // product name; the last matching child wins; empty when none matches.
    static wxString FindPublishedVersion(const wxXmlDocument& document);

    // The body of a GET of `url` (http or https only, certificates checked);
    // false with `error` set on any failure or a status other than 2xx.
    static bool FetchUrl(const wxString& url, std::string* body, wxString* error);

    // True when `url` is a well-formed http or https address.
    static bool IsUsableAddress(const wxString& url);

    // The main window's size as the person left it (in their own settings
    // folder, beside the language), never below `minimum`; `minimum` when
    // none was saved or it cannot be read.
    static wxSize ReadWindowSize(const wxSize& minimum);
    // False when it could not be saved; the window keeps its size for this run.
    static bool WriteWindowSize(const wxSize& size);
    // "window.txt" in the person's settings folder.
    static wxString WindowSizeFilePath();

    // Whether the person keeps the sector names ("15282.jpg") for recovered
    // files rather than their dates taken; false when never said.
    static bool ReadSectorNames();
    // False when it could not be saved; the choice holds for this run.
    static bool WriteSectorNames(bool keep);
    // "names.txt" in the person's settings folder.
    static wxString SectorNamesFilePath();

    // Whether a scan ends by joining the photos a camera wrote in pieces
    // around other files; true when never said.
    static bool ReadRebuildPieces();
    // False when it could not be saved; the choice holds for this run.
    static bool WriteRebuildPieces(bool rebuild);
    // "rebuild.txt" in the person's settings folder.
    static wxString RebuildPiecesFilePath();

private:
    wxString path_;
    wxXmlDocument document_;
    wxString help_page_;
    wxString value2_;
    wxString support_page_;
    wxString value4_;
    wxString update_address_;
    wxString home_page_;
    wxString value7_;
};

// The process-wide option object; null until start-up creates it.
extern DomainOption* g_domain_option;
