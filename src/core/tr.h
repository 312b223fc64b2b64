// The program's texts in the user's language. Each text is written in
// English where it is used, wrapped in Tr(); the translations come from the
// catalogues in po/ (one .po file a language), compiled into the program at
// build time, so that no file beside it is needed. A text a catalogue lacks
// stays English.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ruler {

// `english` in the chosen language; `english` itself where there is none.
const char* Tr(const char* english);
// Marks a text for the catalogue where it is kept in English and given to
// Tr() only where it is shown (a table's texts).
constexpr const char* TrNoop(const char* english) { return english; }
// The same where one English text needs two translations: `context` tells
// them apart (msgctxt in the catalogue).
const char* TrIn(const char* context, const char* english);

// `pattern` with each %s in turn replaced by the next of `values` (a
// translation may not move them, but may put words round them).
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// The languages a Linux user asks for, best first, from the variables as
// gettext reads them: none (English) when the locale LC_ALL, LC_MESSAGES or
// LANG names (the first one set) is empty, "C" or "POSIX"; otherwise the
// LANGUAGE list (colon-separated), then that locale. Each given as written
// ("ru_RU.UTF-8", "ru"). nullptr stands for a variable not set.
std::vector<std::string> LanguagesFromEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                                                  const char* lang);

// Takes the first of `preferred` with a catalogue ("ru_RU.UTF-8@x" tries
// ru_RU, then ru); English ("en", "C") or none found: the texts as written.
void ChooseLanguage(const std::vector<std::string>& preferred);

// The language chosen ("ru"), empty for English.
std::string_view ChosenLanguage();

// The languages the program has catalogues for, and their texts: english, translation pairs.
struct CatalogueEntry {
  const char* english;  // with a context: the context, '\4', the text
  const char* text;
};
struct Catalogue {
  const char* language;           // as the .po file is named: "ru", "pt_BR"
  const CatalogueEntry* entries;  // sorted by strcmp of `english`
  int count;
};
extern const Catalogue kCatalogues[];
extern const int kCatalogueCount;

}  // namespace ruler
