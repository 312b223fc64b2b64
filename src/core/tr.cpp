/*
 * Looks texts up in one compiled-in catalogue, picked from a list of locale names. ChooseLanguage
 * sets the shared pointer that the lookups read, so a text fetched before it runs comes back in
 * English. A failed lookup returns the very pointer it was given, and TrIn depends on that.
 */
#include "core/tr.h"

#include <algorithm>
#include <cstring>

namespace ruler {

namespace {

// Null means English: texts are returned as written.
const Catalogue* chosen = nullptr;

const Catalogue* Find(std::string_view language) {
  for (int i = 0; i < kCatalogueCount; ++i)
    if (language == kCatalogues[i].language) return &kCatalogues[i];
  return nullptr;
}

bool IsEnglish(std::string_view name) { return name == "C" || name == "POSIX" || name == "en"; }

}  // namespace

const char* Tr(const char* english) {
  if (!chosen) return english;
  const CatalogueEntry* end = chosen->entries + chosen->count;
  const CatalogueEntry* at = std::lower_bound(
      chosen->entries, end, english, [](const CatalogueEntry& e, const char* key) { return std::strcmp(e.english, key) < 0; });
  // The search stops at the first entry not below the key, which may be a different text or the
  // end, so equality is checked too.
  return at != end && std::strcmp(at->english, english) == 0 ? at->text : english;
}

const char* TrIn(const char* context, const char* english) {
  if (!chosen) return english;
  const std::string key = std::string(context) + '\4' + english;
  const char* text = Tr(key.c_str());
  // An unchanged pointer means no translation. The key dies on return, so the caller's own text is
  // handed back instead.
  return text == key.c_str() ? english : text;
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Once the values run out, a further %s is copied as it stands: "%s of %s" with only "3" gives
    // "3 of %s".
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != values.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::vector<std::string> LanguagesFromEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                                                  const char* lang) {
  auto set = [](const char* v) { return v && *v; };
  const char* locale = set(lcAll) ? lcAll : set(lcMessages) ? lcMessages : set(lang) ? lang : nullptr;
  std::vector<std::string> out;
  if (!locale) return out;
  const std::string_view name(locale);
  const std::string_view base = name.substr(0, name.find_first_of(".@"));
  if (base == "C" || base == "POSIX") return out;  // LANGUAGE counts only beside a real locale
  if (set(language)) {
    std::string_view rest(language);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      // Zero means an empty entry, which is skipped: "ru::de" gives ru, then de. For the last
      // entry colon is npos, so it is still added.
      if (colon) out.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  out.emplace_back(name);
  return out;
}

void ChooseLanguage(const std::vector<std::string>& preferred) {
  chosen = nullptr;
  for (const std::string& name : preferred) {
    // language[_TERRITORY][.codeset][@modifier]: the whole, then the language alone.
    const std::string_view full = std::string_view(name).substr(0, name.find_first_of(".@"));
    const std::string_view alone = full.substr(0, full.find_first_of("_-"));
    // English ends the search even when a later name has a catalogue: en_GB before ru leaves the
    // texts in English.
    if (IsEnglish(full) || IsEnglish(alone)) return;
    std::string territory(full);
    std::replace(territory.begin(), territory.end(), '-', '_');  // Windows writes ru-RU
    if ((chosen = Find(territory)) || (chosen = Find(alone))) return;
  }
}

std::string_view ChosenLanguage() { return chosen ? chosen->language : ""; }

}  // namespace ruler
