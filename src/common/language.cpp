#include "common/language.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <wx/intl.h>
#include <wx/log.h>

#include "common/file_util.h"
#include "common/product_info.h"
#include "platform/file_owner.h"

namespace {

struct LanguageMapping {
    int number;
    int toolkit;
};

const LanguageMapping mappings[] = {
    {46, wxLANGUAGE_CHINESE_SIMPLIFIED}, {47, wxLANGUAGE_CHINESE_TRADITIONAL}, {58, wxLANGUAGE_ENGLISH},
    {80, wxLANGUAGE_FRENCH},             {89, wxLANGUAGE_GERMAN},              {110, wxLANGUAGE_ITALIAN},
    {112, wxLANGUAGE_JAPANESE},
};

}  // namespace

const std::vector<LanguageChoice>& LanguageChoices()
{
    static const std::vector<LanguageChoice> choices = {
        {46, "中文简体"}, {47, "中文繁体"}, {89, "Deutsch"},  {58, "English"},
        {80, "Français"}, {110, "Italiano"}, {112, "日本語"},
    };
    return choices;
}

int ReadLanguage()
{
    std::string path = GetLanguageFilePath().utf8_string();
    FILE* file = OpenFileUtf8(path.c_str(), "rb");
    if (!file) {
        WriteLanguage(default_language);
        return default_language;
    }
    char text[8 + 1] = {};
    size_t got = std::fread(text, 1, 8, file);
    std::fclose(file);
    text[got] = '\0';
    long number = std::strtol(text, nullptr, 10);
    if (number > INT_MAX || number < INT_MIN)
        return 0;
    return static_cast<int>(number);
}

void WriteLanguage(int number)
{
    std::string path = GetLanguageFilePath().utf8_string();
    // The file lies in the person's folder: run as root, a link planted in
    // its place must not lead the write (or the change of owner) elsewhere.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return;
    give_to_invoking_user(descriptor);
    char text[16];
    int length = std::snprintf(text, sizeof text, "%d", number);
    bool written = ::write(descriptor, text, size_t(length)) == length;
    (void)written;  // a language that cannot be saved still applies to this run
    ::close(descriptor);
}

int ToolkitLanguage(int number)
{
    for (const LanguageMapping& mapping : mappings)
        if (mapping.number == number)
            return mapping.toolkit;
    return wxLANGUAGE_DEFAULT;
}

int LanguageNumber(int toolkit_language)
{
    for (const LanguageMapping& mapping : mappings)
        if (mapping.toolkit == toolkit_language)
            return mapping.number;
    return 0;
}

void ApplyLanguage(wxLocale*& locale, int number)
{
    // A language the system has no locale for still gets its catalogue; the
    // toolkit's complaint about the missing locale would only alarm the user.
    wxLogNull quiet;
    delete locale;
    locale = new wxLocale;
    locale->Init(ToolkitLanguage(number), wxLOCALE_LOAD_DEFAULT);
    wxLocale::AddCatalogLookupPathPrefix(GetCatalogFolder());
    locale->AddCatalog("language");
}
