/*
 * Reads the shipped option file into seven strings by position, checks for an update on a worker
 * thread over libcurl, and reads and writes three small per-user settings files. CheckForUpdate
 * hands a copied address and the top window to RunUpdateCheck. That worker fetches with FetchUrl,
 * parses the body as XML, picks the version with FindPublishedVersion and always queues
 * EVT_UPDATE_RESULT before freeing its request. Each settings reader falls back to a fixed default
 * when its file is missing or unreadable, and each writer goes through WriteSetting. Load must run
 * before the getters or CheckForUpdate see anything but empty strings.
 */
#include "domain/domain_option.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <curl/curl.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/window.h>

#include "common/product_info.h"
#include "common/task_thread.h"
#include "domain/domain_events.h"
#include "platform/file_owner.h"

DomainOption* g_domain_option = nullptr;

namespace {

// An update description is a few lines; anything far larger is not one.
constexpr size_t max_description_bytes = 1 << 20;
constexpr long connect_timeout_seconds = 5;
constexpr long total_timeout_seconds = 10;

// The element children of `node`: the values are elements, whatever else
// (comments, stray text) sits between them.
wxXmlNode* FirstElement(wxXmlNode* node)
{
    // Skips comment and text nodes along the sibling chain; null when no element remains, and for
    // a null start.
    while (node && node->GetType() != wxXML_ELEMENT_NODE)
        node = node->GetNext();
    return node;
}

wxXmlNode* NextElement(wxXmlNode* node)
{
    // Steps past the current node first, so it never returns the element it was given.
    return node ? FirstElement(node->GetNext()) : nullptr;
}

// Each dot-separated number as three zero-padded digits, three numbers at
// most: 9 bytes whose byte order is the version order.
std::string VersionKey(const wxString& version)
{
    // Example: "1.0.10" gives 001000010 and "1.0.9" gives 001000009, so the first sorts later; "2"
    // gives 002000000. Digits stop at the first non-digit, a part above 999 is capped at 999, and
    // a part with no digits counts 0.
    std::string text = version.utf8_string();
    std::string key;
    size_t start = 0;
    for (int part = 0; part < 3; ++part) {
        long number = 0;
        size_t i = start;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            number = std::min(999L, number * 10 + (text[i] - '0'));
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03ld", number);
        key += digits;
        // The search starts at the part's own beginning, so any text after its digits, up to the
        // next dot, is skipped.
        size_t dot = text.find('.', start);
        start = dot == std::string::npos ? text.size() : dot + 1;  // a missing part counts as 0
    }
    return key;
}

void InitCurlOnce()
{
    static std::once_flag once;
    // curl_global_init must not run alongside other curl calls, so every fetch passes this
    // once-only guard first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t CollectBody(char* data, size_t size, size_t count, void* context)
{
    auto* body = static_cast<std::string*>(context);
    // The chunk's byte count is checked against the running total before appending, so the body
    // never grows past max_description_bytes.
    size_t bytes = size * count;
    if (body->size() + bytes > max_description_bytes)
        return 0;  // ends the transfer with an error
    body->append(data, bytes);
    return bytes;
}

}  // namespace

DomainOption::DomainOption(const wxString& path) : path_(path) {}

DomainOption::~DomainOption() = default;

bool DomainOption::Load()
{
    // A missing file fails before parsing; wxLogNull below keeps a malformed one from raising the
    // toolkit's error log.
    if (!wxFileName::FileExists(path_))
        return false;
    wxLogNull quiet;
    if (!document_.Load(path_, "UTF-8") || !document_.GetRoot())
        return false;

    wxXmlNode* group = FirstElement(document_.GetRoot()->GetChildren());
    wxXmlNode* node = group ? FirstElement(group->GetChildren()) : nullptr;
    // Position in this array is the element's position under the first group: the seventh element
    // fills value7_, and any eighth or later one is ignored.
    wxString* values[] = {&help_page_, &value2_,    &support_page_, &value4_,
                          &update_address_, &home_page_, &value7_};
    for (wxString* value : values) {
        if (!node)
            return false;
        *value = node->GetNodeContent();
        // Compared by address, so only the fifth value gets the suffix: a base "x" becomes
        // "x-update.xml".
        if (value == &update_address_)
            *value += "-update.xml";
        node = NextElement(node);
    }
    return true;
}

bool DomainOption::IsUsableAddress(const wxString& url)
{
    if (url.empty())
        return false;
    CURLU* parsed = curl_url();
    bool usable = false;
    // curl's own parser decides well-formedness; a string it rejects leaves usable false.
    if (curl_url_set(parsed, CURLUPART_URL, url.utf8_string().c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK)
            usable = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
        curl_free(scheme);
    }
    curl_url_cleanup(parsed);
    return usable;
}

bool DomainOption::FetchUrl(const wxString& url, std::string* body, wxString* error)
{
    InitCurlOnce();
    // Cleared first so that a failed fetch never hands back an earlier call's leftovers.
    body->clear();
    CURL* curl = curl_easy_init();
    if (!curl) {
        *error = "cannot start a network request";
        return false;
    }
    // Zeroed so that message[0] later tells whether curl wrote a detailed error.
    char message[CURL_ERROR_SIZE] = {};
    std::string address = url.utf8_string();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // The first request and every redirect are limited to http and https, at most five hops.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, total_timeout_seconds);
    // Without this, curl's timeouts may rely on signals, which do not suit a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);

    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // Read before curl_easy_cleanup frees the handle; stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);

    if (result != CURLE_OK) {
        *error = wxString::FromUTF8(message[0] ? message : curl_easy_strerror(result));
        return false;
    }
    // A completed transfer answered with, for example, 404 or 500 still fails here, with the
    // status in the message.
    if (status < 200 || status > 299) {
        *error = wxString::Format("the server answered %ld", status);
        return false;
    }
    return true;
}

namespace {

// What the update worker needs; it owns this. Copies, not the option object:
// the check may outlive a change of options or the window's request.
struct UpdateCheck {
    wxString address;
    wxWindow* answer_to;
};

void RunUpdateCheck(void* argument)
{
    auto* check = static_cast<UpdateCheck*>(argument);
    wxString version;
    std::string body;
    wxString error;
    // Any fetch or parse failure leaves version empty, which the window reads as a failed check.
    if (DomainOption::FetchUrl(check->address, &body, &error)) {
        wxLogNull quiet;
        wxMemoryInputStream stream(body.data(), body.size());
        wxXmlDocument description;
        if (stream.IsOk() && description.Load(stream, "UTF-8"))
            version = DomainOption::FindPublishedVersion(description);
    }
    // Queued on every path, so the top window always gets an answer; check is freed only after its
    // last use.
    QueueDomainEvent(check->answer_to, EVT_UPDATE_RESULT, 0, version);
    delete check;
}

}  // namespace

bool DomainOption::CheckForUpdate()
{
    if (!IsUsableAddress(update_address_))
        return false;
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!top)
        return false;
    // Clone gives the thread a string of its own rather than one sharing the option object's
    // buffer.
    auto* check = new UpdateCheck{update_address_.Clone(), top};
    if (!TaskThread::Start(RunUpdateCheck, check)) {
        delete check;
        QueueDomainEvent(top, EVT_UPDATE_RESULT, 0, wxString());  // said as a failed check
    }
    // True even when the thread could not start, since an answer was queued either way.
    return true;
}

int DomainOption::CompareVersions(const wxString& a, const wxString& b)
{
    // Both keys are exactly 9 bytes, so strncmp compares them whole.
    int order = std::strncmp(VersionKey(a).c_str(), VersionKey(b).c_str(), 9);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

wxString DomainOption::FindPublishedVersion(const wxXmlDocument& document)
{
    wxString result;
    const wxString key = GetProductName();
    wxXmlNode* root = document.GetRoot();
    for (wxXmlNode* child = root ? FirstElement(root->GetChildren()) : nullptr; child;
         child = NextElement(child)) {
        // The loop stops one before the last attribute, so a product name in the last attribute
        // has no value after it and never matches.
        for (wxXmlAttribute* attribute = child->GetAttributes(); attribute && attribute->GetNext();
             attribute = attribute->GetNext()) {
            if (attribute->GetValue() == key) {
                result = attribute->GetNext()->GetValue();
                // This ends only the attribute loop; later children are still searched and can
                // overwrite result.
                break;
            }
        }
    }
    return result;
}

wxString DomainOption::WindowSizeFilePath()
{
    return GetUserDataFolder() + "/window.txt";
}

wxSize DomainOption::ReadWindowSize(const wxSize& minimum)
{
    FILE* file = std::fopen(WindowSizeFilePath().utf8_str(), "rb");
    if (!file)
        return minimum;
    int width = 0, height = 0;
    // The spaces in the format match any run of whitespace, including none, so the "800x600" form
    // that WriteWindowSize stores is read too.
    bool read = std::fscanf(file, "%d x %d", &width, &height) == 2;
    std::fclose(file);
    if (!read)
        return minimum;
    // A screen smaller than the saved size still gets the whole window on it
    // through the frame; here only nonsense is refused.
    constexpr int largest = 16384;
    // std::max keeps each upper bound at least the minimum, as std::clamp requires; with a minimum
    // of 900 wide, a saved 20000 gives 16384 and a saved 500 gives 900.
    return wxSize(std::clamp(width, minimum.x, std::max(minimum.x, largest)),
                  std::clamp(height, minimum.y, std::max(minimum.y, largest)));
}

namespace {

// Replaces a settings file of the person's with `text`.
bool WriteSetting(const wxString& file, const std::string& text)
{
    std::string path = file.utf8_string();
    // In the person's folder: run as root, a link planted in its place must
    // not lead the write (or the change of owner) elsewhere.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return false;
    give_to_invoking_user(descriptor);
    // A short write counts as a failure, with no retry.
    bool written = ::write(descriptor, text.data(), text.size()) == ssize_t(text.size());
    ::close(descriptor);
    return written;
}

}  // namespace

bool DomainOption::WriteWindowSize(const wxSize& size)
{
    char text[40];
    // 40 bytes hold two ints of any value with the "x" and the newline.
    std::snprintf(text, sizeof text, "%dx%d\n", size.x, size.y);
    return WriteSetting(WindowSizeFilePath(), text);
}

wxString DomainOption::SectorNamesFilePath()
{
    return GetUserDataFolder() + "/names.txt";
}

bool DomainOption::ReadSectorNames()
{
    FILE* file = std::fopen(SectorNamesFilePath().utf8_str(), "rb");
    if (!file)
        return false;
    char word[16] = {};
    // %15s leaves room for the terminator in the 16-byte buffer; a longer first word is cut to 15
    // characters and so cannot equal "sector".
    bool read = std::fscanf(file, "%15s", word) == 1;
    std::fclose(file);
    // Any other word, or an empty file, means dated names.
    return read && std::string(word) == "sector";
}

bool DomainOption::WriteSectorNames(bool keep)
{
    return WriteSetting(SectorNamesFilePath(), keep ? "sector\n" : "date\n");
}

wxString DomainOption::RebuildPiecesFilePath()
{
    return GetUserDataFolder() + "/rebuild.txt";
}

bool DomainOption::ReadRebuildPieces()
{
    FILE* file = std::fopen(RebuildPiecesFilePath().utf8_str(), "rb");
    // No file means the choice was never made, and that reads as on.
    if (!file)
        return true;
    char word[16] = {};
    bool read = std::fscanf(file, "%15s", word) == 1;
    std::fclose(file);
    // Only "off" turns it off: a damaged file, or one of a later version, leaves it on.
    return !read || std::string(word) != "off";
}

bool DomainOption::WriteRebuildPieces(bool rebuild)
{
    return WriteSetting(RebuildPiecesFilePath(), rebuild ? "on\n" : "off\n");
}
