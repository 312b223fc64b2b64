// The translations: which language the user's settings choose, the lookup,
// and that every catalogue is one the program can show.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/tr.h"
#include "face/glyphs.h"

namespace ruler {
namespace {

// Chooses a language for one test and goes back to English after it.
struct InLanguage {
  explicit InLanguage(std::vector<std::string> preferred) { ChooseLanguage(preferred); }
  ~InLanguage() { ChooseLanguage({}); }
};

TEST(Translations, TheVariablesChooseAsGettextDoes) {
  struct Case {
    const char *language, *lcAll, *lcMessages, *lang;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, {}},
      {nullptr, nullptr, nullptr, "ru_RU.UTF-8", {"ru_RU.UTF-8"}},
      {nullptr, nullptr, nullptr, "C", {}},
      {nullptr, nullptr, nullptr, "C.UTF-8", {}},
      {nullptr, nullptr, nullptr, "POSIX", {}},
      {"", "", "", "ru_RU.UTF-8", {"ru_RU.UTF-8"}},  // set but empty counts as not set
      // The first of LC_ALL, LC_MESSAGES, LANG wins.
      {nullptr, "de_DE.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", {"de_DE.UTF-8"}},
      {nullptr, nullptr, "ru_RU.UTF-8", "C", {"ru_RU.UTF-8"}},
      {nullptr, "C", nullptr, "ru_RU.UTF-8", {}},
      // LANGUAGE goes first, but only beside a locale other than C.
      {"ru:de", nullptr, nullptr, "en_US.UTF-8", {"ru", "de", "en_US.UTF-8"}},
      {"ru", nullptr, nullptr, "C", {}},
      {"ru", nullptr, nullptr, nullptr, {}},
      {"::ru:", nullptr, nullptr, "de_DE", {"ru", "de_DE"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LanguagesFromEnvironment(c.language, c.lcAll, c.lcMessages, c.lang), c.want)
        << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
        << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(Translations, TheFirstLanguageWithACatalogueOrEnglishIsChosen) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""},
      {{"ru_RU.UTF-8"}, "ru"},
      {{"ru_UA.KOI8-U@x"}, "ru"},
      {{"ru-RU"}, "ru"},  // as Windows names it
      {{"ru"}, "ru"},
      {{"xx_YY", "ru_RU"}, "ru"},
      {{"en_GB.UTF-8", "ru"}, ""},  // English asked for first: the texts as written
      {{"C", "ru"}, ""},
      {{"xx"}, ""},
  };
  for (const auto& [preferred, want] : cases) {
    InLanguage in(preferred);
    EXPECT_EQ(ChosenLanguage(), want) << (preferred.empty() ? "none" : preferred[0]);
  }
}

TEST(Translations, TextsComeFromTheChosenCatalogueOrStayEnglish) {
  const char* english = "CALIBRATION FORGOTTEN";
  EXPECT_EQ(Tr(english), english);
  {
    InLanguage ru({"ru_RU.UTF-8"});
    EXPECT_STREQ(Tr("CALIBRATION FORGOTTEN"), "КАЛИБРОВКА СБРОШЕНА");
    const char* unknown = "A text no catalogue has";
    EXPECT_EQ(Tr(unknown), unknown);
    // One English text, two translations told apart by their context.
    EXPECT_STREQ(TrIn("colour", "COPIED %s"), "ЦВЕТ СКОПИРОВАН: %s");
    EXPECT_STREQ(TrIn("spacing", "COPIED %s"), "СКОПИРОВАНО: %s");
    EXPECT_STREQ(TrIn("no such context", "COPIED %s"), "COPIED %s");
  }
  EXPECT_EQ(Tr(english), english);
  EXPECT_STREQ(TrIn("colour", "COPIED %s"), "COPIED %s");
}

TEST(Translations, FillPutsTheValuesInOrder) {
  EXPECT_EQ(Fill("COPIED %s", {"#123456"}), "COPIED #123456");
  EXPECT_EQ(Fill("%s x %s.", {"1", "22"}), "1 x 22.");
  EXPECT_EQ(Fill("%s and %s", {"one"}), "one and %s");  // a value short: the rest as written
  EXPECT_EQ(Fill("100%", {"x"}), "100%");
  EXPECT_EQ(Fill("", {}), "");
}

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

std::vector<char32_t> Characters(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) {
      out.push_back(c);
      continue;
    }
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t v = c & (0x3F >> more);
    while (more-- > 0 && i < s.size()) v = (v << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    out.push_back(v);
  }
  return out;
}

TEST(Translations, EveryCatalogueIsSortedWholeAndKeepsItsValues) {
  ASSERT_GE(kCatalogueCount, 1);
  for (int c = 0; c < kCatalogueCount; ++c) {
    const Catalogue& cat = kCatalogues[c];
    SCOPED_TRACE(cat.language);
    ASSERT_GT(cat.count, 0);
    for (int i = 0; i < cat.count; ++i) {
      const std::string english = cat.entries[i].english, text = cat.entries[i].text;
      if (i > 0) {
        EXPECT_LT(std::strcmp(cat.entries[i - 1].english, cat.entries[i].english), 0) << english;
      }
      EXPECT_FALSE(text.empty()) << english;
      EXPECT_EQ(Count(text, "%s"), Count(english, "%s")) << english;
      EXPECT_EQ(Count(text, "\n"), Count(english, "\n")) << english;
    }
  }
}

// The texts the panel and the notes draw in the pixel font are written in
// capitals; each of their translations must be drawable in it, and fit the
// loupe's panel (26 characters) with the longest value it is given; a few
// that say more, shown whole in the note under the ruler when they do not
// fit the panel, may run to 40.
TEST(Translations, EveryTextInThePixelFontHasItsGlyphsAndFitsThePanel) {
  const std::map<std::string, std::string> longest = {
      {"TOO SHORT FOR %s", "100 MM"}, {"TOO LONG FOR %s", "100 MM"}, {"CALIBRATED: %s", "100 MM"},
      {"ZOOM %sX", "32"},             {"UNCALIBRATED: %s DPI", "2000"}, {"TOLERANCE %s", "765"},
      {"TOLERANCE %s PER CHANNEL", "765"}, {"%s DPI CALIBRATED", "2000.0"}, {"%s DPI FROM THE SYSTEM", "2000.0"},
      {"colour\4COPIED %s", "#123456"}, {"COPIED %s COLOURS", "8"}, {"FORMAT %s", "OKLCH"},
      {"1 %s WILL BE %s LONGER: CTRL+U AGAIN", "IN"}, {"1 %s WILL BE %s SHORTER: CTRL+U AGAIN", "IN"}};
  const std::string kSecond = "100 %";  // the percent of the calibration's question
  constexpr int kPanelCharacters = 26;
  const std::map<std::string, int> noteOnly = {{"KEYS AFTER A CLICK ON IT. F1 HELP", 40},
                                              {"1 %s WILL BE %s LONGER: CTRL+U AGAIN", 40},
                                              {"1 %s WILL BE %s SHORTER: CTRL+U AGAIN", 40}};
  int checked = 0;
  for (int c = 0; c < kCatalogueCount; ++c) {
    const Catalogue& cat = kCatalogues[c];
    for (int i = 0; i < cat.count; ++i) {
      const std::string key = cat.entries[i].english;
      const size_t ctx = key.find('\4');
      const std::string english = ctx == std::string::npos ? key : key.substr(ctx + 1);
      bool capitals = true;
      for (char ch : Fill(english, {"", ""})) capitals = capitals && !(ch >= 'a' && ch <= 'z');
      if (!capitals) continue;  // a line of the F1 box or of standard output, in the system's fonts
      ++checked;
      const auto value = longest.find(key);
      const std::string v = value != longest.end() ? value->second : "1320 x 480";  // the spacing's
      for (const std::string& text : {Fill(english, {v, kSecond}), Fill(cat.entries[i].text, {v, kSecond})}) {
        const std::vector<char32_t> chars = Characters(text);
        for (char32_t ch : chars)
          EXPECT_TRUE(ch == U' ' || LoupeGlyph(ch)) << cat.language << ": " << text << ": U+" << std::hex
                                                   << static_cast<unsigned>(ch);
        const auto note = noteOnly.find(key);
        EXPECT_LE(static_cast<int>(chars.size()), note != noteOnly.end() ? note->second : kPanelCharacters)
            << cat.language << ": " << text;
      }
    }
  }
  EXPECT_GE(checked, 15);  // the panel's lines and the notes were among them
}

TEST(Translations, TheCyrillicLettersDrawAsTheirCapitals) {
  for (char32_t small = U'\u0430'; small <= U'\u044F'; ++small) {
    ASSERT_NE(LoupeGlyph(small), nullptr) << static_cast<unsigned>(small);
    EXPECT_EQ(LoupeGlyph(small), LoupeGlyph(small - 0x20));
  }
  EXPECT_EQ(LoupeGlyph(U'\u0451'), LoupeGlyph(U'\u0401'));
  ASSERT_NE(LoupeGlyph(U'\u0401'), nullptr);
  // Each capital its own picture, but for those drawn as the Latin letter they look like.
  std::set<std::vector<std::uint32_t>> seen;
  const std::u32string same = U"АВЕКМНОРСТХ";
  for (char32_t ch = U'\u0410'; ch <= U'\u042F'; ++ch) {
    const Glyph& g = *LoupeGlyph(ch);
    EXPECT_EQ(g.width, 5);
    EXPECT_EQ(g.height, kLoupeGlyphHeight);
    if (same.find(ch) != std::u32string::npos) continue;
    std::vector<std::uint32_t> rows(g.rows.begin(), g.rows.begin() + g.height);
    EXPECT_TRUE(seen.insert(rows).second) << static_cast<unsigned>(ch);
    for (char32_t latin = U'0'; latin <= U'Z'; ++latin)
      if (const Glyph* l = LoupeGlyph(latin)) {
        EXPECT_NE(std::vector<std::uint32_t>(l->rows.begin(), l->rows.begin() + l->height), rows)
            << static_cast<unsigned>(ch) << " looks like " << static_cast<char>(latin);
      }
  }
}

}  // namespace
}  // namespace ruler
