// The interface language: the numbers offered in the title bar's language
// menu, the saved choice in language.txt, and switching the toolkit's locale.
//
// The stored numbers are the program's own (46, 47, 58, 80, 89, 110, 112;
// 0 = the system's language). They are not wxWidgets 3.2 language ids, so
// they are mapped explicitly before they reach the toolkit.
#pragma once

#include <vector>

class wxLocale;

struct LanguageChoice {
    int number;
    const char* label;  // UTF-8, as shown in the menu
};

inline constexpr int default_language = 58;  // English

// The languages in menu order.
const std::vector<LanguageChoice>& LanguageChoices();

// The saved number; creates the file holding 58 when there is none. A file
// without a leading number gives 0.
int ReadLanguage();
// Saves `number` (as "%d", nothing else). A file that cannot be written is ignored.
void WriteLanguage(int number);

// The toolkit's language id for a stored number; wxLANGUAGE_DEFAULT for 0
// and for numbers the program does not know.
int ToolkitLanguage(int number);
// The stored number for a toolkit language id; 0 when it is none of ours.
int LanguageNumber(int toolkit_language);

// Deletes `locale` and replaces it with a new one for `number`, with the
// toolkit's own catalogue and the "language" catalogue from
// GetCatalogFolder(). Failures (no such system locale, no catalogue) leave
// the texts in English and are not reported.
void ApplyLanguage(wxLocale*& locale, int number);
