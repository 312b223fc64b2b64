// Reads a corpus of awkward settings files twice, through the system's own
// profile API (GetPrivateProfileStringW) and through our IniDocument, and
// fails on any value that differs, unless the difference is one listed below
// with its reason. Run under Wine, whose profile code is an independent
// implementation of the same API; where Wine and Windows differ, the list
// says which one we follow and on what evidence.
//
//   profile_diff [--verbose]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"

namespace {

using ruler::IniDocument;
using ruler::TextEncoding;

struct Case {
  std::string name;
  std::string bytes;
};

// The bytes of a UTF-16 file holding `text` (given as UTF-8).
std::string Utf16(const std::string& utf8, bool bigEndian) {
  return ruler::EncodeText(utf8, bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le);
}

std::vector<Case> HandMadeCases() {
  const std::string normal =
      "[RULER]\r\nLeft=12\r\nTop=-34\r\nwidth=500\r\norient=0\r\nhorizon=1\r\nblend=0\r\nbgcolor=3983595\r\n"
      "[other]\r\nLeft=7\r\nextra=x\r\n";
  std::vector<Case> c = {
      {"normal", normal},
      // Line ends.
      {"lf", "[RULER]\nLeft=1\nTop=2\n[other]\nextra=3\n"},
      {"cr", "[RULER]\rLeft=1\rTop=2\r[other]\rextra=3\r"},
      {"lf-cr", "[RULER]\n\rLeft=1\n\rTop=2\n\r[other]\n\rextra=3\n\r"},
      {"mixed", "[RULER]\r\nLeft=1\nTop=2\rwidth=3\n\r\r\norient=0\r\r\n[other]\rextra=4"},
      {"no-last-end", "[RULER]\r\nLeft=1"},
      // Blanks and control characters around names and values.
      {"blanks", "  [ RULER ]  \r\n  Left  =  1  \r\n\tTop\t=\t2\t\r\n"},
      {"vtab", "[RULER]\r\nLeft=5\x0b\r\n\x0bTop\x0b=\x0b" "6\r\n"},
      {"formfeed", "[RULER]\r\nLeft=5\f\r\n\fTop=6\r\n"},
      {"ctrl-z", "[RULER]\r\nLeft=5\x1a\r\nTop=6\r\n\x1a"},
      {"other-controls", "[RULER]\r\nLeft=5\x01\r\n\x02Top=6\r\nwidth=\x7f" "7\r\n"},
      {"header-blanks", "\x0b[RULER]\x0b\r\nLeft=1\r\n"},
      // Quotes.
      {"quotes", "[RULER]\r\nLeft=\"1\"\r\nTop='2'\r\nwidth=\"3'\r\norient=\"\r\nhorizon=''\r\nblend= \" 4 \" \r\n"},
      {"quote-inside", "[RULER]\r\nLeft=1\"2\"\r\nTop=\"\"5\"\"\r\n"},
      // Comments.
      {"comments", "; top\r\n[RULER]\r\n;Left=1\r\n  ;Top=2\r\n#width=3\r\nwidth=4 ; not a comment\r\n"},
      // Sections.
      {"duplicate-section", "[RULER]\r\nLeft=1\r\n[other]\r\nextra=2\r\n[RULER]\r\nLeft=3\r\nTop=4\r\n"},
      {"duplicate-key", "[RULER]\r\nLeft=1\r\nLEFT=2\r\n left = 3\r\n"},
      {"case", "[ruler]\r\nLEFT=1\r\n[OTHER]\r\nEXTRA=2\r\n"},
      {"header-no-close", "[RULER\r\nLeft=1\r\n"},
      {"header-trailing", "[RULER]x\r\nLeft=1\r\n[other] ; c\r\nextra=2\r\n"},
      {"header-double-close", "[RULER]]\r\nLeft=1\r\n"},
      {"header-double-open", "[[RULER]\r\nLeft=1\r\n"},
      {"header-inner-close", "[RU]LER]\r\nLeft=1\r\n[RULER]\r\nTop=2\r\n"},
      {"keys-before-section", "Left=1\r\nTop=2\r\n[RULER]\r\nwidth=3\r\n"},
      {"empty-section-name", "[]\r\nLeft=1\r\n[RULER]\r\nTop=2\r\n"},
      {"empty", ""},
      {"only-header", "[RULER]"},
      {"equals-in-value", "[RULER]\r\nLeft==1\r\nTop=2=3\r\n=4\r\n"},
      {"key-without-equals", "[RULER]\r\nwidth\r\nLeft=1\r\n"},
      // Long values.
      {"long-2046", "[RULER]\r\nLeft=" + std::string(2046, '7') + "\r\n"},
      {"long-2047", "[RULER]\r\nLeft=" + std::string(2047, '7') + "\r\n"},
      {"long-2048", "[RULER]\r\nLeft=" + std::string(2048, '7') + "\r\n"},
      {"long-5000", "[RULER]\r\nLeft=" + std::string(5000, '7') + "\r\nTop=2\r\n"},
      {"long-key", "[RULER]\r\n" + std::string(3000, 'k') + "=1\r\nLeft=2\r\n"},
      // NULs.
      {"nul-line", std::string("[RULER]\r\n\0\r\nLeft=1\r\n", 18)},
      {"nul-after-value", std::string("[RULER]\r\nTop=1\r\nLeft=5\0" "6\r\n", 24)},
      // Encodings.
      {"ansi", "[RULER]\r\nLeft=\xe9\r\n[\xc4rger]\r\nx=1\r\n[other]\r\nextra=\xfc\xfc\r\n"},
      {"utf8-no-bom", "[RULER]\r\nLeft=\xc3\xa9\r\n[other]\r\nextra=\xd0\x9b\r\n"},
      {"utf8-bom", "\xEF\xBB\xBF[RULER]\r\nLeft=1\r\nTop=2\r\n[other]\r\nextra=3\r\n"},
      {"utf8-bom-later-section", "\xEF\xBB\xBF[other]\r\nextra=3\r\n[RULER]\r\nLeft=1\r\n"},
      {"utf16le-bom", Utf16("[RULER]\r\nLeft=1\r\nTop=\xd0\x9b\r\n[other]\r\nextra=\xf0\x9f\x93\x8f\r\n", false)},
      {"utf16le-bom-lf", Utf16("[RULER]\nLeft=1\nTop=2\n", false)},
      {"utf16be-bom", Utf16("[RULER]\r\nLeft=1\r\nTop=2\r\n", true)},
      {"utf16le-no-bom", Utf16("[RULER]\r\nLeft=1\r\n", false).substr(2)},
  };
  return c;
}

// Changes to a normal file made with a fixed seed, so the run is the same
// every time: characters inserted, replaced or removed, lines repeated.
std::vector<Case> Mutations(int count) {
  const std::string base =
      "[RULER]\r\nLeft=12\r\nTop=-34\r\nwidth=500\r\norient=0\r\nhorizon=1\r\nblend=0\r\nbgcolor=$3CC8EB\r\n"
      "[other]\r\nLeft=7\r\nextra=x\r\n";
  const std::string alphabet = " \t\x0b\f\x1a\r\n=\"';[]$x0179-aLeftTop";
  std::mt19937 rng(20261215);
  std::vector<Case> out;
  for (int i = 0; i < count; ++i) {
    std::string s = base;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const size_t at = rng() % s.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 4) {
        case 0: s.insert(at, 1, c); break;
        case 1: s[at] = c; break;
        case 2: s.erase(at, 1); break;
        case 3: {
          const size_t begin = s.rfind('\n', at) == std::string::npos ? 0 : s.rfind('\n', at) + 1;
          const size_t end = s.find('\n', at) == std::string::npos ? s.size() : s.find('\n', at) + 1;
          s.insert(end, s.substr(begin, end - begin));
          break;
        }
      }
    }
    out.push_back({"mutation-" + std::to_string(i), s});
  }
  return out;
}

// The file's lines as the profile services split them, blanks trimmed.
std::vector<std::string> Lines(const std::string& bytes) {
  ruler::TextDecoder decoder;
  std::string text;
  decoder.Feed(bytes, text);
  decoder.Finish(text);
  std::vector<std::string> lines;
  std::string line;
  auto trimmed = [](std::string s) {
    const char* blanks = " \t\x0b\f\x1a";
    s.erase(0, s.find_first_not_of(blanks));
    s.erase(s.find_last_not_of(blanks) + 1);
    return s;
  };
  for (char c : text + "\n") {
    if (c == '\r' || c == '\n') {
      lines.push_back(trimmed(line));
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

bool IsHeader(const std::string& line) { return !line.empty() && line[0] == '['; }

// A difference we keep on purpose: where Windows reads the file as we do and
// Wine does not. Each applies to the files and queries its test picks out.
struct Known {
  const char* name;
  const char* reason;
  std::function<bool(const std::vector<std::string>& lines, const std::string& section)> applies;
};

const std::vector<Known>& KnownDifferences() {
  static const std::vector<Known> known = {
      {"header without ']'",
       "A '[' line without ']' opens a section on Windows (Wine's conformance tests in "
       "dlls/kernel32/tests/profile.c, the \"[section1\" case, marked todo_wine); Wine ignores the line, so "
       "the keys after it stay in the section before.",
       [](const auto& lines, const std::string&) {
         for (const auto& l : lines)
           if (IsHeader(l) && l.find(']') == std::string::npos) return true;
         return false;
       }},
      {"section name ends at the first ']'",
       "A section name ends at the first ']' on Windows (Wine's conformance tests, marked todo_wine); Wine "
       "reads up to the last one.",
       [](const auto& lines, const std::string&) {
         for (const auto& l : lines)
           if (IsHeader(l) && l.find(']') != l.rfind(']')) return true;
         return false;
       }},
      {"';' lines are comments",
       "A line starting with ';' is a comment on Windows and never a key (Wine's conformance tests, marked "
       "todo_wine); Wine returns it as a key whose name starts with ';'.",
       [](const auto& lines, const std::string&) {
         for (const auto& l : lines)
           if (!l.empty() && l[0] == ';' && l.find('=') != std::string::npos) return true;
         return false;
       }},
      {"no section \"\" before the first header",
       "Keys before the first section belong to no section on Windows (Wine's conformance tests, marked "
       "todo_wine); Wine keeps them in a section named \"\", which also hides a later \"[]\" section.",
       [](const auto& lines, const std::string& section) {
         if (!section.empty()) return false;
         for (const auto& l : lines) {
           if (l == "[]") return true;
           if (IsHeader(l)) return false;
           if (!l.empty()) return true;
         }
         return false;
       }},
  };
  return known;
}

std::wstring Wide(const std::string& s, UINT codePage) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Shown(const std::optional<std::wstring>& v) {
  if (!v) return "(none)";
  std::string out = "\"";
  for (wchar_t c : v->substr(0, 40)) {
    char buf[16];
    if (c >= 0x20 && c < 0x7f && c != '"') out += static_cast<char>(c);
    else std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c)), out += buf;
  }
  if (v->size() > 40) out += "...(" + std::to_string(v->size()) + ")";
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  const bool verbose = argc > 1 && std::string(argv[1]) == "--verbose";
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring folder = std::wstring(tmp) + L"ruler-profile-diff-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);

  std::vector<Case> cases = HandMadeCases();
  for (Case& m : Mutations(300)) cases.push_back(std::move(m));
  const char* sections[] = {"RULER", "other", ""};
  const char* keys[] = {"Left", "Top", "width", "orient", "horizon", "blend", "bgcolor", "extra", "missing", ";Left"};
  const std::wstring none = L"\x01(none)";

  int unexplained = 0, explained = 0, queries = 0, filesDiffering = 0;
  std::set<std::string> knownSeen;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::wstring path = folder + L"\\" + std::to_wstring(i) + L".ini";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (h == INVALID_HANDLE_VALUE || !WriteFile(h, c.bytes.data(), static_cast<DWORD>(c.bytes.size()), &written, nullptr)) {
      std::fprintf(stderr, "cannot write %s\n", c.name.c_str());
      return 2;
    }
    CloseHandle(h);

    const IniDocument ours(c.bytes);
    const std::vector<std::string> lines = Lines(c.bytes);
    const UINT codePage = ours.Encoding() == TextEncoding::Bytes ? CP_ACP : CP_UTF8;
    bool differs = false;
    const int unexplainedBefore = unexplained;
    for (const char* section : sections) {
      for (const char* key : keys) {
        ++queries;
        std::wstring buf(2048, L'\0');
        const DWORD n = GetPrivateProfileStringW(Wide(section, CP_UTF8).c_str(), Wide(key, CP_UTF8).c_str(),
                                                 none.c_str(), buf.data(), 2048, path.c_str());
        buf.resize(n);
        const std::optional<std::wstring> system = buf == none ? std::nullopt : std::optional(buf);
        const auto mine = ours.Get(section, key);
        const std::optional<std::wstring> ourValue = mine ? std::optional(Wide(*mine, codePage)) : std::nullopt;
        if (system == ourValue) continue;
        differs = true;
        const Known* known = nullptr;
        for (const Known& k : KnownDifferences())
          if (!known && k.applies(lines, section)) known = &k;
        if (known) {
          ++explained;
          knownSeen.insert(known->name);
        } else {
          ++unexplained;
        }
        if (!known || verbose)
          std::printf("%s %s [%s] %s: system %s, ours %s%s%s\n", known ? "known" : "DIFFERS", c.name.c_str(), section,
                      key, Shown(system).c_str(), Shown(ourValue).c_str(), known ? ": " : "", known ? known->name : "");
      }
    }
    if (differs && (verbose || unexplained > unexplainedBefore)) {
      std::string bytes;
      for (char ch : c.bytes.substr(0, 400)) {
        char buf[8];
        if (ch >= 0x20 && ch < 0x7f) bytes += ch;
        else std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(ch)), bytes += buf;
      }
      std::printf("  file %s: %s\n", c.name.c_str(), bytes.c_str());
    }
    filesDiffering += differs;
  }
  int stale = 0;
  for (const Known& k : KnownDifferences()) {
    if (knownSeen.count(k.name)) {
      std::printf("known difference: %s: %s\n", k.name, k.reason);
    } else {
      std::printf("LISTED BUT NOT SEEN: %s\n", k.name);
      ++stale;
    }
  }
  std::printf("%zu files, %d queries: %d differences explained, %d unexplained, %d listed but not seen\n",
              cases.size(), queries, explained, unexplained, stale);
  // Leave nothing behind.
  for (size_t i = 0; i < cases.size(); ++i) DeleteFileW((folder + L"\\" + std::to_wstring(i) + L".ini").c_str());
  RemoveDirectoryW(folder.c_str());
  return unexplained || stale ? 1 : 0;
}
