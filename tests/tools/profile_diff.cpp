// Reads settings files twice, through the system's own profile API
// (GetPrivateProfileStringW) and through our IniDocument, and fails on any
// value that differs, unless the difference is one listed below with its
// reason. Run under Wine, whose profile code is an independent
// implementation of the same API; where Wine and Windows differ, the list
// says which one we follow and on what evidence.
//
// The files are awkward ones made by hand, fixed changes to a normal file,
// and with --generated N, N files generated from the seeds (the hand-made
// ones and the files of --corpus, the settings fuzzer's corpus): changed a
// few times over (characters, quotes, blanks and line ends, keys and sections
// repeated, lines of other files, long values) and saved as bytes, 8-bit
// text, UTF-8 with a byte-order mark or UTF-16 of either order. Each file is
// asked for the settings' own keys and every section and key it names. One
// process reads them all, as Wine is slow to start; a long run goes in
// ranges (--from) side by side.
//
//   profile_diff [--verbose] [--corpus FOLDER --generated N [--from I] [--seed S]] [--keep FOLDER]
//
// --keep copies each file with an unexplained difference there.
#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cctype>
#include <cstdint>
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

std::string Repeated(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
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
      {"key-without-equals-first", "[RULER]\r\nLeft\r\nLeft=1\r\n"},
      // Long values.
      {"long-2046", "[RULER]\r\nLeft=" + std::string(2046, '7') + "\r\n"},
      {"long-2047", "[RULER]\r\nLeft=" + std::string(2047, '7') + "\r\n"},
      {"long-2048", "[RULER]\r\nLeft=" + std::string(2048, '7') + "\r\n"},
      {"long-5000", "[RULER]\r\nLeft=" + std::string(5000, '7') + "\r\nTop=2\r\n"},
      {"long-key", "[RULER]\r\n" + std::string(3000, 'k') + "=1\r\nLeft=2\r\n"},
      {"long-quoted-2047",
       "[RULER]\r\nLeft=\"" + std::string(2047, '7') + "\"\r\nTop='" + std::string(2046, '7') + "'\r\n"},
      {"long-utf16", Utf16("[RULER]\r\nLeft=" + Repeated("\xd0\x9b", 2046) + "12\r\nTop=" + std::string(2046, '7') +
                           "\xf0\x9f\x93\x8f\r\n", false)},
      {"long-utf8-bom", "\xEF\xBB\xBF[RULER]\r\nLeft=" + Repeated("\xe2\x82\xac", 2050) + "\r\n"},
      {"utf8-bom-broken", "\xEF\xBB\xBF[RULER]\r\nLeft=\xed\xa0\x80\r\nT\xf0p=1\r\n"},
      {"long-utf8-bom-broken",
       "\xEF\xBB\xBF[RULER]\r\nLeft=" + std::string(2040, '7') + "\xed\xa0\x80" + std::string(9, '7')},
      // NULs.
      {"nul-line", std::string("[RULER]\r\n\0\r\nLeft=1\r\n", 18)},
      {"nul-after-value", std::string("[RULER]\r\nTop=1\r\nLeft=5\0" "6\r\n", 24)},
      {"nul-in-names", std::string("[RULER]\r\nLeft\0x=5\r\nTop \0=6\r\n[oth\0er]\r\nextra=7\r\n", 47)},
      // Encodings.
      {"ansi", "[RULER]\r\nLeft=\xe9\r\n[\xc4rger]\r\nx=1\r\n[other]\r\nextra=\xfc\xfc\r\n"},
      {"utf8-no-bom", "[RULER]\r\nLeft=\xc3\xa9\r\n[other]\r\nextra=\xd0\x9b\r\n"},
      {"utf8-bom", "\xEF\xBB\xBF[RULER]\r\nLeft=1\r\nTop=2\r\n[other]\r\nextra=3\r\n"},
      {"utf8-bom-later-section", "\xEF\xBB\xBF[other]\r\nextra=3\r\n[RULER]\r\nLeft=1\r\n"},
      {"utf16le-bom", Utf16("[RULER]\r\nLeft=1\r\nTop=\xd0\x9b\r\n[other]\r\nextra=\xf0\x9f\x93\x8f\r\n", false)},
      {"utf16le-bom-lf", Utf16("[RULER]\nLeft=1\nTop=2\n", false)},
      {"utf16be-bom", Utf16("[RULER]\r\nLeft=1\r\nTop=2\r\n", true)},
      {"utf16le-no-bom", Utf16("[RULER]\r\nLeft=1\r\n", false).substr(2)},
      {"utf16le-odd-length", Utf16("[RULER]\r\nLeft=1\r\nTop=2", false) + "\x07"},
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

// Generated files: a seed text (the fuzzer's corpus, the cases above) changed
// a few times over in the ways hand edits and other programs change a file,
// then saved in one of the encodings a file may come in. File `index` of a
// run with `seed` is always the same file, so that a range of a long run can
// be run again alone.
class Generator {
 public:
  Generator(std::vector<std::string> seeds, unsigned seed) : seeds_(std::move(seeds)), seed_(seed) {}

  Case Make(long index) {
    rng_.seed(seed_ * 1000003u + static_cast<unsigned>(index));
    std::string t = seeds_[Pick(seeds_.size())];
    const int edits = 1 + static_cast<int>(Pick(6));
    for (int e = 0; e < edits; ++e) Edit(t);
    std::string bytes;
    switch (Pick(10)) {
      case 4: bytes = ruler::EncodeText(t, TextEncoding::Utf8Bom); break;
      case 5:
      case 6: bytes = ruler::EncodeText(t, TextEncoding::Utf16Le); break;
      case 7: bytes = ruler::EncodeText(t, TextEncoding::Utf16Be); break;
      case 8: bytes = ruler::EncodeText(t, TextEncoding::Utf16Le).substr(2); break;  // no byte-order mark
      case 9:  // an old program's 8-bit text
        for (char c : t) bytes += (c & 0x80) ? static_cast<char>(0x80 | Pick(128)) : c;
        break;
      default: bytes = t;
    }
    if (Pick(8) == 0 && !bytes.empty()) {  // a byte broken in the saved file (a UTF-16 unit cut, a lone half)
      const size_t at = Pick(bytes.size());
      switch (Pick(3)) {
        case 0: bytes.erase(at, 1); break;
        case 1: bytes[at] = static_cast<char>(Pick(256)); break;
        default: bytes.insert(at, 1, static_cast<char>(Pick(256)));
      }
    }
    return {"generated-" + std::to_string(index), bytes};
  }

 private:
  size_t Pick(size_t n) { return n ? rng_() % n : 0; }

  // A position on a character's first byte.
  size_t At(const std::string& t) {
    size_t at = Pick(t.size() + 1);
    while (at > 0 && at < t.size() && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) --at;
    return at;
  }
  static bool IsEnd(char c) { return c == '\r' || c == '\n'; }
  // The line holding `at`: [begin, end), end past its line end.
  static std::pair<size_t, size_t> LineOf(const std::string& t, size_t at) {
    size_t b = std::min(at, t.size());
    while (b > 0 && !IsEnd(t[b - 1])) --b;
    size_t e = b;
    while (e < t.size() && !IsEnd(t[e])) ++e;
    if (e < t.size()) e += t.compare(e, 2, "\r\n") == 0 ? 2 : 1;
    return {b, e};
  }
  // The start of a line: a position just after a line end, or 0.
  size_t LineStart(const std::string& t) { return LineOf(t, Pick(t.size() + 1)).first; }
  std::string Eol() {
    static const char* ends[] = {"\r\n", "\r\n", "\n", "\r", "\n\r", "\r\r\n"};
    return ends[Pick(6)];
  }
  std::string Piece() {
    static const std::vector<std::string> pieces = {
        " ", "\t", "\x0b", "\f", "\x1a", "\r", "\n", "\r\n", "=", "\"", "'", ";", "[", "]", "$", "x", "0", "1", "7",
        "9", "-", "a", "Left", "Top", "RULER", "\xc3\xa9", "\xd0\x9b", "\xe2\x82\xac", "\xf0\x9f\x93\x8f",
        "\xef\xbb\xbf", "\x01", std::string(1, '\0'), "#", "\\", " = ", "\xed\xa0\x80"};
    return pieces[Pick(pieces.size())];
  }

  void Edit(std::string& t) {
    static const char* names[] = {"Left", "LEFT", "left", "Top", "width", "orient", "horizon", "blend",
                                  "bgcolor", "extra", "loupe", "unit", ";Left", "k", ""};
    static const char* values[] = {"1", "-5", "$FF", "0x10", "\"7\"", "", " 3 ", "'x'", "a=b", "\xd0\x9b"};
    static const char* sections[] = {"RULER", "ruler", "other", "CALIBRATION", "", " RULER ", "RULER]x",
                                     "[RULER", "RU]LER", "\xc3\x84rger", "Ruler\t"};
    switch (Pick(14)) {
      case 0: t.insert(At(t), Piece()); break;
      case 1: {
        const size_t at = At(t);
        if (at < t.size()) {
          size_t n = 1;
          while (at + n < t.size() && (static_cast<unsigned char>(t[at + n]) & 0xC0) == 0x80) ++n;
          t.replace(at, n, Piece());
        }
        break;
      }
      case 2: {
        const size_t at = At(t);
        size_t n = 1 + Pick(3);
        while (at + n < t.size() && (static_cast<unsigned char>(t[at + n]) & 0xC0) == 0x80) ++n;
        if (at < t.size()) t.erase(at, n);
        break;
      }
      case 3: {  // a key (or any line) repeated, next to it or further down
        auto [b, e] = LineOf(t, Pick(t.size() + 1));
        std::string line = t.substr(b, e - b);
        if (line.empty() || !IsEnd(line.back())) line += Eol();
        t.insert(Pick(2) ? e : LineOf(t, e + Pick(t.size() - e + 1)).first, line);
        break;
      }
      case 4: {  // a section repeated further down, maybe in another case
        const size_t open = t.find('[', Pick(t.size() + 1));
        if (open == std::string::npos) break;
        const size_t b = LineOf(t, open).first;
        size_t e = LineOf(t, open).second;
        while (e < t.size() && t[e] != '[') e = LineOf(t, e).second;
        std::string block = t.substr(b, e - b);
        if (Pick(2))
          for (char& c : block)
            if (!(c & 0x80)) c = static_cast<char>(std::toupper(c));
        if (!t.empty() && !IsEnd(t.back())) t += Eol();
        t += block;
        break;
      }
      case 5: {  // every line end made one kind, or each its own
        const bool each = Pick(3) == 0;
        const std::string one = Eol();
        std::string out;
        for (size_t i = 0; i < t.size(); ++i) {
          if (!IsEnd(t[i])) {
            out += t[i];
            continue;
          }
          if (t.compare(i, 2, "\r\n") == 0) ++i;
          out += each ? Eol() : one;
        }
        t = out;
        break;
      }
      case 6: {  // a value put in quotes, matching or not
        auto [b, e] = LineOf(t, Pick(t.size() + 1));
        const size_t eq = t.find('=', b);
        if (eq == std::string::npos || eq >= e) break;
        size_t ve = e;
        while (ve > eq + 1 && IsEnd(t[ve - 1])) --ve;
        const std::string v = t.substr(eq + 1, ve - eq - 1);
        static const char* forms[][2] = {{"\"", "\""}, {"'", "'"}, {"\"", "'"}, {"\"", ""}, {"", "\""},
                                         {"\" ", " \""}, {"\"\"", "\"\""}, {" '", "' "}, {"\"", "\" x"}};
        const auto& f = forms[Pick(9)];
        t.replace(eq + 1, ve - eq - 1, std::string(f[0]) + v + f[1]);
        break;
      }
      case 7: {  // blanks around a name, a value or the line
        static const char* blanks[] = {" ", "\t", "\x0b", "\f", "\x1a", "  \t"};
        auto [b, e] = LineOf(t, Pick(t.size() + 1));
        const size_t eq = t.find('=', b);
        const std::string blank = blanks[Pick(6)];
        if (eq != std::string::npos && eq < e && Pick(2)) t.insert(eq + Pick(2), blank);
        else t.insert(Pick(2) ? b : b + (e - b) - (e > b && IsEnd(t[e - 1]) ? 1 : 0), blank);
        break;
      }
      case 8: {  // a line of another file
        const std::string& other = seeds_[Pick(seeds_.size())];
        auto [b, e] = LineOf(other, Pick(other.size() + 1));
        std::string line = other.substr(b, e - b);
        if (line.empty() || !IsEnd(line.back())) line += Eol();
        t.insert(LineStart(t), line);
        break;
      }
      case 9: {  // a line in upper or lower case
        auto [b, e] = LineOf(t, Pick(t.size() + 1));
        const bool up = Pick(2);
        for (size_t i = b; i < e; ++i)
          if (!(t[i] & 0x80)) t[i] = static_cast<char>(up ? std::toupper(t[i]) : std::tolower(t[i]));
        break;
      }
      case 10: {  // a value about as long as the longest one read
        auto [b, e] = LineOf(t, Pick(t.size() + 1));
        const size_t eq = t.find('=', b);
        if (eq == std::string::npos || eq >= e) break;
        size_t ve = e;
        while (ve > eq + 1 && IsEnd(t[ve - 1])) --ve;
        t.replace(eq + 1, ve - eq - 1, std::string(2040 + Pick(16), static_cast<char>('0' + Pick(10))));
        break;
      }
      case 11: {
        auto [b, e] = LineOf(t, Pick(t.size() + 1));
        t.erase(b, e - b);
        break;
      }
      case 12: t.insert(LineStart(t), std::string("[") + sections[Pick(11)] + (Pick(6) ? "]" : "") + Eol()); break;
      default:
        t.insert(LineStart(t), std::string(names[Pick(15)]) + (Pick(8) ? "=" : "") + values[Pick(10)] + Eol());
    }
  }

  std::vector<std::string> seeds_;
  unsigned seed_;
  std::mt19937 rng_;
};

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
// Wine does not. Each says how Wine reads the file instead, as a change to
// its lines after which our reader gives Wine's answer; a difference is put
// down to it only when that change gives exactly the value Wine gave.
// UTF-8 as the system's decoder reads it: broken sequences become U+FFFD.
std::string AsWineDecodes(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  const int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), n, out.data(), m, nullptr, nullptr);
  return out;
}

constexpr const char* kBrokenUtf8 = "broken UTF-8 in a UTF-8 file";

// A difference no change to the lines can show is told by the file and the
// two values instead.
struct Known {
  const char* name;
  const char* reason;
  std::function<void(std::vector<std::string>& lines)> asWineReads;
  std::function<bool(const std::string& bytes, const std::vector<std::string>& lines, const std::string& key,
                     const std::optional<std::wstring>& system, const std::optional<std::wstring>& ours)>
      explains;
};

bool SameAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const std::vector<Known>& KnownDifferences() {
  static const std::vector<Known> known = {
      {"header without ']'",
       "A '[' line without ']' opens a section on Windows (Wine's conformance tests in "
       "dlls/kernel32/tests/profile.c, the \"[section1\" case, marked todo_wine); Wine ignores the line, so "
       "the keys after it stay in the section before.",
       [](auto& lines) {
         for (auto& l : lines)
           if (IsHeader(l) && l.find(']') == std::string::npos) l.clear();
       },
       nullptr},
      {"section name ends at the first ']'",
       "A section name ends at the first ']' on Windows (Wine's conformance tests, marked todo_wine); Wine "
       "reads up to the last one.",
       [](auto& lines) {
         for (auto& l : lines) {
           if (!IsHeader(l) || l.find(']') == l.rfind(']')) continue;
           std::string name = l.substr(1, l.rfind(']') - 1);
           for (char& c : name)
             if (c == ']') c = '\x02';  // what a query for "...]..." asks for here
           l = "[" + name + "]";
         }
       },
       nullptr},
      {"';' lines are comments",
       "A line starting with ';' is a comment on Windows and never a key (Wine's conformance tests, marked "
       "todo_wine); Wine returns it as a key whose name starts with ';'.",
       [](auto& lines) {
         for (auto& l : lines)
           if (!l.empty() && l[0] == ';') l[0] = '\x03';  // what a query for ";..." asks for here
       },
       nullptr},
      {"no section \"\" before the first header",
       "Keys before the first section belong to no section on Windows (Wine's conformance tests, marked "
       "todo_wine); Wine keeps them in a section named \"\", which also hides a later \"[]\" section.",
       [](auto& lines) { lines.insert(lines.begin(), "[]"); },
       nullptr},
      {"half a UTF-16 unit at the end",
       "A UTF-16 file of an odd number of bytes ends in half a character, which we drop; Wine reads a whole "
       "unit there (its buffer is the file's size, and the last unit ends past it), so the file's last value "
       "gains one character of no meaning.",
       nullptr,
       [](const std::string& bytes, const auto&, const auto&, const auto& system, const auto& ours) {
         return ruler::EncodingOf(bytes) != TextEncoding::Bytes && ruler::EncodingOf(bytes) != TextEncoding::Utf8Bom &&
                bytes.size() % 2 == 1 && system && ours && system->size() == ours->size() + 1 &&
                system->compare(0, ours->size(), *ours) == 0;
       }},
      {"a quoted value that just overfills the buffer",
       "A value in quotes whose text without the first quote is exactly as long as the buffer: Wine copies "
       "what fits and then drops the last character as if it were the closing quote, which was never copied, "
       "so it gives one character less than the buffer holds; we give what fits of the unquoted value.",
       nullptr,
       [](const std::string&, const auto&, const auto&, const auto& system, const auto& ours) {
         return system && ours && ours->size() == ruler::kMaxValueLength && system->size() + 1 == ours->size() &&
                ours->compare(0, system->size(), *system) == 0;
       }},
      {kBrokenUtf8,
       "A UTF-8 file (one with a byte-order mark, which Windows does not read as UTF-8 at all) holding a broken "
       "UTF-8 sequence: we keep its bytes and count them as one character; Wine's decoder makes them one or "
       "more U+FFFD, so names and values holding one, and where a long value is cut, differ.",
       nullptr,  // the whole file decoded as Wine decodes it: see Compare
       nullptr},
      {"a line without '=' is no key",
       "On Windows a line without '=' is no key (Wine's conformance tests list the keys of a section with "
       "such a line, name3, without it, on Windows and on Wine); Wine keeps it as a key without a value, "
       "which hides a later key of the same name.",
       nullptr,
       [](const std::string&, const auto& lines, const auto& key, const auto& system, const auto& ours) {
         if (system || !ours) return false;
         for (const auto& l : lines)
           if (!IsHeader(l) && l.find('=') == std::string::npos && SameAscii(l.substr(0, l.find('\0')), key))
             return true;
         return false;
       }},
  };
  return known;
}

// A query's section and key as asked of a file changed by KnownDifferences.
std::string SectionAsAskedOfWinesReading(std::string section, TextEncoding encoding) {
  for (char& c : section)
    if (c == ']') c = '\x02';
  return encoding == TextEncoding::Utf8Bom ? AsWineDecodes(section) : section;
}
std::string KeyAsAskedOfWinesReading(const std::string& key, TextEncoding encoding) {
  const std::string k = !key.empty() && key[0] == ';' ? "\x03" + key.substr(1) : key;
  return encoding == TextEncoding::Utf8Bom ? AsWineDecodes(k) : k;
}

// UTF-8 as UTF-16, a surrogate written as three bytes (as the reader writes
// a lone one) becoming that unit again; any other broken byte becomes U+FFFD.
std::wstring FromUtf8(const std::string& s) {
  std::wstring w;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    size_t used = 1;
    for (; n && used < n && i + used < s.size() && (static_cast<unsigned char>(s[i + used]) & 0xC0) == 0x80; ++used)
      cp = cp << 6 | (static_cast<unsigned char>(s[i + used]) & 0x3F);
    if (!n || used != n) cp = 0xFFFD;
    i += used;
    if (cp >= 0x10000) {
      w += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
      w += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      w += static_cast<wchar_t>(cp);
    }
  }
  return w;
}

// Not a code page: our UTF-8 of a UTF-16 file, read back losslessly.
constexpr UINT kOurUtf16 = 0xFFFFFFFF;

std::wstring Wide(const std::string& s, UINT codePage) {
  if (s.empty()) return {};
  if (codePage == kOurUtf16) return FromUtf8(s);
  // A value the buffer cut inside a pair ends in its first half, written as the reader writes a lone one.
  const size_t end = s.size();
  if (codePage == CP_UTF8 && end >= 3 && static_cast<unsigned char>(s[end - 3]) == 0xED &&
      (static_cast<unsigned char>(s[end - 2]) & 0xF0) == 0xA0)
    return Wide(s.substr(0, end - 3), codePage) + FromUtf8(s.substr(end - 3));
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

std::string Escaped(const std::string& s) {
  std::string out;
  for (char ch : s.substr(0, 400)) {
    char buf[8];
    if (ch >= 0x20 && ch < 0x7f) out += ch;
    else std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(ch)), out += buf;
  }
  return out;
}

// What is asked of a file: the settings' own sections and keys, and the ones
// the file names (as our reader and as Wine split them), one in another case.
void Queries(const std::vector<std::string>& lines, std::vector<std::string>& sections,
             std::vector<std::string>& keys) {
  sections = {"RULER", "other", "", "CALIBRATION"};
  keys = {"Left", "Top", "width", "orient", "horizon", "blend", "bgcolor", "extra", "missing", ";Left"};
  auto add = [](std::vector<std::string>& to, std::string name, size_t most) {
    if (to.size() >= most || name.find('\0') != std::string::npos) return;
    for (const auto& n : to)
      if (n == name) return;
    to.push_back(std::move(name));
  };
  auto trimmed = [](std::string s) {
    const char* blanks = " \t\x0b\f\x1a";
    s.erase(0, s.find_first_not_of(blanks));
    s.erase(s.find_last_not_of(blanks) + 1);
    return s;
  };
  for (const auto& l : lines) {
    if (IsHeader(l)) {
      add(sections, trimmed(l.substr(1, l.find(']') == std::string::npos ? std::string::npos : l.find(']') - 1)), 9);
      if (l.rfind(']') != l.find(']')) add(sections, trimmed(l.substr(1, l.rfind(']') - 1)), 9);
    } else if (l.find('=') != std::string::npos) {
      add(keys, trimmed(l.substr(0, l.find('='))), 22);
    }
  }
  auto flip = [](std::string s) {
    for (char& c : s)
      if (std::isalpha(static_cast<unsigned char>(c)) && !(c & 0x80)) c ^= 0x20;
    return s;
  };
  if (sections.size() > 4) add(sections, flip(sections[4]), 10);
  if (keys.size() > 10) add(keys, flip(keys[10]), 23);
}

struct Tally {
  long files = 0, queries = 0, explained = 0, unexplained = 0, filesDiffering = 0, filesUnexplained = 0;
  std::map<std::string, long> byKnown;
};

// Reads one file both ways; what differs is added up, and said when no known
// difference explains it (or always with `verbose`).
void Compare(const Case& c, const std::wstring& path, bool verbose, int& reportsLeft, Tally& tally,
             const std::wstring& keep) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (h == INVALID_HANDLE_VALUE ||
      !WriteFile(h, c.bytes.data(), static_cast<DWORD>(c.bytes.size()), &written, nullptr)) {
    std::fprintf(stderr, "cannot write %s\n", c.name.c_str());
    std::exit(2);
  }
  CloseHandle(h);

  const IniDocument ours(c.bytes);
  const std::vector<std::string> lines = Lines(c.bytes);
  // Our text as the system's: an 8-bit file in the system's code page, a UTF-8 one through its UTF-8
  // decoder, and a UTF-16 one back to the units it was read from.
  const UINT codePage = ours.Encoding() == TextEncoding::Bytes     ? CP_ACP
                        : ours.Encoding() == TextEncoding::Utf8Bom ? CP_UTF8
                                                                   : kOurUtf16;
  std::vector<std::string> sections, keys;
  Queries(lines, sections, keys);
  // The file as Wine reads it, after each known difference alone and after all of them.
  std::vector<std::optional<IniDocument>> views(KnownDifferences().size() + 1);
  auto view = [&](size_t k) -> const IniDocument& {
    if (!views[k]) {
      const bool all = k == KnownDifferences().size();
      std::vector<std::string> changed = lines;
      if ((all || KnownDifferences()[k].name == std::string(kBrokenUtf8)) && ours.Encoding() == TextEncoding::Utf8Bom)
        changed = Lines("\xEF\xBB\xBF" + AsWineDecodes(c.bytes.substr(3)));
      for (size_t i = 0; i < KnownDifferences().size(); ++i)
        if ((i == k || all) && KnownDifferences()[i].asWineReads)
          KnownDifferences()[i].asWineReads(changed);
      // Unicode as the file was (values are cut by its characters), and never a byte-order mark of its own.
      std::string text = ours.Encoding() == TextEncoding::Bytes ? "\r\n" : "\xEF\xBB\xBF\r\n";
      for (const auto& l : changed) text += l + "\r\n";
      views[k].emplace(text);
    }
    return *views[k];
  };
  const std::wstring none = L"\x01(none)";
  bool differs = false, unexplained = false;
  for (const auto& section : sections) {
    for (const auto& key : keys) {
      ++tally.queries;
      std::wstring buf(2048, L'\0');
      const DWORD n = GetPrivateProfileStringW(Wide(section, codePage).c_str(), Wide(key, codePage).c_str(),
                                               none.c_str(), buf.data(), 2048, path.c_str());
      buf.resize(n);
      const std::optional<std::wstring> system = buf == none ? std::nullopt : std::optional(buf);
      auto value = [&](const std::optional<std::string>& v) {
        return v ? std::optional(Wide(*v, codePage)) : std::nullopt;
      };
      const std::optional<std::wstring> ourValue = value(ours.Get(section, key));
      if (system == ourValue) continue;
      differs = true;
      std::string known;
      // One known difference alone, or all of them at once (the changes to the lines, then any other).
      for (size_t k = 0; k <= KnownDifferences().size() && known.empty(); ++k) {
        const Known* listed = k < KnownDifferences().size() ? &KnownDifferences()[k] : nullptr;
        if (listed && listed->explains) {
          if (listed->explains(c.bytes, lines, key, system, ourValue)) known = listed->name;
          continue;
        }
        const auto wines =
            value(view(k).Get(SectionAsAskedOfWinesReading(section, ours.Encoding()),
                              KeyAsAskedOfWinesReading(key, ours.Encoding())));
        bool same = wines == system;
        for (const Known& other : KnownDifferences())
          if (!listed && other.explains) same = same || other.explains(c.bytes, lines, key, system, wines);
        if (same) known = listed ? listed->name : "several of them at once";
      }
      if (!known.empty()) {
        ++tally.explained;
        ++tally.byKnown[known];
      } else {
        ++tally.unexplained;
        unexplained = true;
      }
      if ((known.empty() && reportsLeft > 0) || verbose)
        std::printf("%s %s [%s] %s: system %s, ours %s%s%s\n", known.empty() ? "DIFFERS" : "known", c.name.c_str(),
                    Escaped(section).c_str(), Escaped(key).c_str(), Shown(system).c_str(), Shown(ourValue).c_str(),
                    known.empty() ? "" : ": ", known.c_str());
    }
  }
  if ((unexplained && reportsLeft > 0) || (differs && verbose)) {
    std::printf("  file %s: %s\n", c.name.c_str(), Escaped(c.bytes).c_str());
    if (unexplained) --reportsLeft;
  }
  if (unexplained && !keep.empty())
    CopyFileW(path.c_str(), (keep + L"\\" + Wide(c.name, CP_UTF8) + L".ini").c_str(), FALSE);
  ++tally.files;
  tally.filesDiffering += differs;
  tally.filesUnexplained += unexplained;
  DeleteFileW(path.c_str());
}

std::wstring WindowsPath(const std::string& path) {
  std::wstring w = Wide(path, CP_UTF8);
  if (!w.empty() && w[0] == L'/') w = L"Z:" + w;  // a Unix path, under Wine
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  return w;
}

std::vector<std::string> ReadCorpus(const std::string& folder) {
  std::vector<std::string> out;
  const std::wstring dir = WindowsPath(folder);
  WIN32_FIND_DATAW f;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &f);
  if (find == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot read the folder %s\n", folder.c_str());
    std::exit(2);
  }
  do {
    if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    HANDLE h = CreateFileW((dir + L"\\" + f.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    std::string bytes(f.nFileSizeLow, '\0');
    DWORD got = 0;
    if (ReadFile(h, bytes.data(), f.nFileSizeLow, &got, nullptr)) out.push_back(bytes.substr(0, got));
    CloseHandle(h);
  } while (FindNextFileW(find, &f));
  FindClose(find);
  return out;
}

// The text a file holds, as the generator changes it (UTF-8, or the file's bytes).
std::string TextOf(const std::string& bytes) {
  ruler::TextDecoder decoder;
  std::string text;
  decoder.Feed(bytes, text);
  decoder.Finish(text);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  std::string corpus, keep;
  long generated = 0, from = 0;
  unsigned seed = 20261219;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--verbose") verbose = true;
    else if (a == "--corpus" && more) corpus = argv[++i];
    else if (a == "--generated" && more) generated = std::atol(argv[++i]);
    else if (a == "--from" && more) from = std::atol(argv[++i]);
    else if (a == "--keep" && more) keep = argv[++i];
    else if (a == "--seed" && more) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else {
      std::fprintf(stderr, "usage: profile_diff [--verbose] [--corpus FOLDER --generated N [--from I] [--seed S]] "
                           "[--keep FOLDER]\n");
      return 2;
    }
  }
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring folder = std::wstring(tmp) + L"ruler-profile-diff-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);

  std::vector<Case> cases = HandMadeCases();
  std::vector<std::string> seeds;
  for (const Case& c : cases) seeds.push_back(TextOf(c.bytes));
  for (Case& m : Mutations(300)) cases.push_back(std::move(m));
  if (generated && corpus.empty()) {
    std::fprintf(stderr, "--generated needs --corpus\n");
    return 2;
  }
  if (!corpus.empty())
    for (const std::string& f : ReadCorpus(corpus)) seeds.push_back(TextOf(f));

  const std::wstring keepFolder = keep.empty() ? std::wstring() : WindowsPath(keep);
  Tally tally;
  int reportsLeft = verbose ? 1 << 30 : 40;
  long n = 0;
  auto next = [&] { return folder + L"\\" + std::to_wstring(n++) + L".ini"; };
  for (const Case& c : cases) Compare(c, next(), verbose, reportsLeft, tally, keepFolder);
  Generator generator(seeds, seed);
  for (long i = from; i < from + generated; ++i)
    Compare(generator.Make(i), next(), verbose, reportsLeft, tally, keepFolder);
  RemoveDirectoryW(folder.c_str());

  int stale = 0;
  for (const Known& k : KnownDifferences()) {
    if (tally.byKnown.count(k.name)) {
      std::printf("known difference: %s (%ld): %s\n", k.name, tally.byKnown[k.name], k.reason);
    } else {
      std::printf("LISTED BUT NOT SEEN: %s\n", k.name);
      ++stale;
    }
  }
  if (tally.byKnown.count("several of them at once"))
    std::printf("known differences, several at once: %ld\n", tally.byKnown["several of them at once"]);
  std::printf("%ld files (%ld generated from %zu seeds, seed %u, from %ld), %ld queries: %ld files differ, "
              "%ld differences explained, %ld unexplained (in %ld files), %d listed but not seen\n",
              tally.files, generated, seeds.size(), seed, from, tally.queries, tally.filesDiffering, tally.explained,
              tally.unexplained, tally.filesUnexplained, stale);
  return tally.unexplained || stale ? 1 : 0;
}
