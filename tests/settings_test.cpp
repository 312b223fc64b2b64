// The settings file: where it lives, how its values read, and that saving it
// never loses what it held.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#else
#include <windows.h>

#include <chrono>
#include <thread>
#endif

#include "core/saved_settings.h"
#include "core/settings.h"
#include "platform/files/settings_file.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "ui/form.h"

namespace ruler {
namespace {

using testing::FakePlatform;
using testing::TempDir;

// Text with the line ends a new file gets on this system.
std::string Native(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += kNativeEol;
    else out += c;
  }
  return out;
}

// The bytes of a UTF-16 file holding `text`, little-endian unless asked.
std::string Utf16(std::u16string_view text, bool bigEndian = false) {
  std::string out;
  for (char16_t u : text) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

TEST(IniPathFor, ReplacesTheExtensionOfTheFileName) {
  struct Case { const char* exe; const char* separators; const char* ini; };
  const Case cases[] = {
      {"/opt/ruler/ruler", "/", "/opt/ruler/ruler.ini"},
      {"/opt/v1.2/ruler", "/", "/opt/v1.2/ruler.ini"},
      {"/opt/ruler.bin", "/", "/opt/ruler.ini"},
      {"/opt/r.tar.gz", "/", "/opt/r.tar.ini"},
      {"ruler", "/", "ruler.ini"},
      {"C:\\Tools\\ruler.exe", "\\/:", "C:\\Tools\\ruler.ini"},
      {"C:\\Tools.x\\ruler", "\\/:", "C:\\Tools.x\\ruler.ini"},
      {"C:ruler.exe", "\\/:", "C:ruler.ini"},
      {"D:/a.b/ruler", "\\/:", "D:/a.b/ruler.ini"},
      {"C:\\Линейка\\ruler.exe", "\\/:", "C:\\Линейка\\ruler.ini"},
  };
  for (const Case& c : cases) EXPECT_EQ(files::IniPathFor(c.exe, c.separators), c.ini) << c.exe;
}

TEST(SettingsFile, BesideTheProgramUnlessOnlyTheUsersFolderCanBeWritten) {
  struct Case { bool folderWritable; const char* userFile; files::SettingsFile chosen; };
  const std::string beside = "/opt/ruler/ruler.ini", mine = "/home/u/.config/ruler/ruler.ini";
  const Case cases[] = {
      {true, mine.c_str(), {beside, false, ""}},    // a portable copy
      {false, mine.c_str(), {mine, true, beside}},  // installed: the user's own, started from what is beside
      {false, "", {beside, false, ""}},  // no home to be found: the error box will name the file beside
      {true, "", {beside, false, ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(files::ChooseSettingsFile({beside, c.folderWritable, c.userFile}), c.chosen)
        << c.folderWritable << " '" << c.userFile << "'";
  // In a prefix's bin folder the user can write (cmake --install --prefix ~/.local): an installed copy,
  // unless a settings file already lies beside it.
  const std::string inBin = "/home/u/.local/bin/ruler.ini";
  struct BinCase { bool writable, besideExists; const char* userFile; files::SettingsFile chosen; };
  const BinCase binCases[] = {
      {true, false, mine.c_str(), {mine, true, inBin}},   // installed: the user's own folder
      {true, true, mine.c_str(), {inBin, false, ""}},     // a portable copy living in a bin folder
      {false, true, mine.c_str(), {mine, true, inBin}},   // not writable: as any installed copy
      {true, false, "", {inBin, false, ""}},              // no home: beside it, as before
  };
  for (const BinCase& c : binCases)
    EXPECT_EQ(files::ChooseSettingsFile({inBin, c.writable, c.userFile, true, c.besideExists}), c.chosen)
        << c.writable << c.besideExists << " '" << c.userFile << "'";
  // Outside a bin folder a writable one is portable, with or without a file beside it.
  EXPECT_EQ(files::ChooseSettingsFile({beside, true, mine, false, false}), (files::SettingsFile{beside, false, ""}));
}

#ifndef _WIN32
TEST(SettingsFile, TheUsersFolderFollowsTheXdgRules) {
  // The environment is the test's to change, and is put back as it was.
  struct Saved {
    std::string name;
    std::optional<std::string> value;
    explicit Saved(std::string n) : name(std::move(n)) {
      if (const char* v = std::getenv(name.c_str())) value = v;
    }
    ~Saved() { value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str()); }
  } xdgWas("XDG_CONFIG_HOME"), homeWas("HOME");
  const std::string passwdHome = getpwuid(getuid())->pw_dir;
  struct Case { const char* xdg; const char* home; std::string file; };
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config/ruler/ruler.ini"},
      {"relative/config", "/home/u", "/home/u/.config/ruler/ruler.ini"},  // not absolute: ignored
      {"", "/home/u", "/home/u/.config/ruler/ruler.ini"},
      {nullptr, "/home/u", "/home/u/.config/ruler/ruler.ini"},
      {nullptr, nullptr, passwdHome + "/.config/ruler/ruler.ini"},  // no HOME: the password database's
      {nullptr, "", passwdHome + "/.config/ruler/ruler.ini"},  // an empty HOME is no HOME
  };
  for (const Case& c : cases) {
    c.xdg ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(files::UserSettingsFile(), c.file) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}
#endif

#ifdef _WIN32
TEST(SettingsFile, TheUsersFolderOnWindowsIsRulerInTheRoamingApplicationData) {
  // The system says where that folder is through the environment too (the product asks the shell).
  const char* appData = std::getenv("APPDATA");
  ASSERT_NE(appData, nullptr);
  EXPECT_EQ(files::UserSettingsFile(), std::string(appData) + "\\Ruler\\ruler.ini");
}
#endif

TEST(ParseInt, AcceptsExactlyTheIntegerSyntax) {
  struct Case { std::string text; std::optional<std::int32_t> value; };
  const Case cases[] = {
      {"320", 320},          {"007", 7},           {"+5", 5},            {"-5", -5},
      {"  42", 42},          {"0", 0},             {"-0", 0},
      {"2147483647", 2147483647},  {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},  {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0x1F4", 500},        {"0X1f4", 500},       {"$1F4", 500},        {"x1F4", 500},  {"X1f4", 500},
      {"$FFFFFFFF", -1},     {"$80000000", -2147483647 - 1},  {"$7FFFFFFF", 2147483647},
      {"$000000001", 1},     {"$100000000", std::nullopt},
      {" 0x10", 16},         // the prefix after blanks is still a prefix
      {"-$10", std::nullopt},  {"+$10", std::nullopt},  {"$-10", std::nullopt},
      {"0x", std::nullopt},  {"$", std::nullopt},  {"x", std::nullopt},  {"+", std::nullopt},  {"-", std::nullopt},
      {"", std::nullopt},    {"   ", std::nullopt},  {"abc", std::nullopt},  {"12 abc", std::nullopt},
      {"12 ", std::nullopt}, {"\t12", std::nullopt},  {"1e3", std::nullopt},  {"$1G", std::nullopt},
      {"yes", std::nullopt}, {"1.0", std::nullopt},  {std::string("1\0", 2), std::nullopt},
      {std::string(1000000, '1'), std::nullopt},  {std::string(1000000, '0') + "7", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << "'" << c.text.substr(0, 40) << "'";
}

TEST(IniDocument, ReadsAsTheProfileServicesDo) {
  const IniDocument ini(
      "; a comment\r\n"
      "[other]\r\n"
      "width=111\r\n"
      "  [ Ruler ]  \r\n"
      ";width=222\r\n"
      "  WIDTH  =  \"333\"  \r\n"
      "width=444\r\n"
      "Orient='0'\r\n"
      "blend=\"1'\r\n"
      "empty=\r\n"
      "[RULER]\r\n"
      "top=555\r\n");
  EXPECT_EQ(ini.Get("RULER", "width"), "333");
  EXPECT_EQ(ini.GetInt("RULER", "width", 320), 333);
  EXPECT_EQ(ini.Get("ruler", "orient"), "0");
  EXPECT_EQ(ini.Get("RULER", "blend"), "\"1'");  // unmatched quotes stay
  EXPECT_EQ(ini.Get("RULER", "empty"), "");
  EXPECT_EQ(ini.GetInt("RULER", "empty", 9), 9);
  EXPECT_EQ(ini.Get("RULER", "top"), std::nullopt);  // only the first RULER section counts
  EXPECT_EQ(ini.Get("other", "width"), "111");
  EXPECT_EQ(ini.Get("missing", "width"), std::nullopt);
  EXPECT_TRUE(ini.GetBool("RULER", "missing", true));
}

TEST(IniDocument, ReadsLineEndsBlanksAndEncodingsAsWindowsDoes) {
  struct Case { std::string file; std::optional<std::string> left; };
  const Case cases[] = {
      // A CR alone ends a line, and so do LF CR pairs.
      {"[RULER]\rLeft=5\r", "5"},
      {"[RULER]\n\rLeft=5\n\rTop=6", "5"},
      {"[RULER]\r\r\nLeft=5\r\r\n", "5"},
      {"Left=4\r[RULER]\rLeft=5", "5"},
      // Vertical tab, form feed and Ctrl+Z are stripped like blanks.
      {"[RULER]\r\nLeft=5\x0b\r\n", "5"},
      {"[RULER]\r\n\x0bLeft\f=\f5\x1a", "5"},
      {"\x0b[RULER]\x0b\r\nLeft=5", "5"},
      {"[RULER]\r\nLeft=5\x01", "5\x01"},  // other control characters stay
      {std::string("[RULER]\r\nLeft=\"5\0\"", 17), "\"5"},  // a value ends at a NUL
      // So does a name, once trimmed.
      {std::string("[RULER]\r\nLeft\0x=5", 17), "5"},
      {std::string("[RULER]\r\nLeft \0=5", 17), std::nullopt},
      {std::string("[RULER\0 old]\r\nLeft=6", 20), "6"},
      // UTF-16 with a byte-order mark, either order; a UTF-8 byte-order mark.
      {Utf16(u"\uFEFF[RULER]\r\nLeft=5\r\n"), "5"},
      {Utf16(u"\uFEFF[\u041B]\r\nLeft=4\r\n[RULER]\nLeft=\u00E9\U0001F4CF"), "\u00E9\U0001F4CF"},
      {Utf16(u"\uFEFF[RULER]\r\nLeft=5\r\n", true), "5"},
      {Utf16(u"\uFEFF[RULER]\r\nLeft=5") + "\x07", "5"},  // half a unit at the end
      {"\xEF\xBB\xBF[RULER]\r\nLeft=5\r\n", "5"},
      // Without a byte-order mark UTF-16 is bytes, and its NULs hide the section.
      {Utf16(u"[RULER]\r\nLeft=5\r\n"), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniDocument(c.file).Get("RULER", "Left"), c.left) << ::testing::PrintToString(c.file);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, c.file.size()}) {
      IniSectionCollector collector("RULER");
      for (size_t at = 0; at < c.file.size(); at += piece)
        if (!collector.Feed(std::string_view(c.file).substr(at, piece))) break;
      EXPECT_EQ(IniDocument(collector.Finish()).Get("RULER", "Left"), c.left)
          << ::testing::PrintToString(c.file) << " in pieces of " << piece;
    }
  }
}

TEST(IniDocument, CutsLongValuesAsTheReadBufferDoes) {
  const IniDocument ini("[RULER]\nwidth=" + std::string(5000, '7') + "\nbgcolor=" + std::string(2046, '0') + "12\n");
  EXPECT_EQ(ini.Get("RULER", "width")->size(), 2047u);
  EXPECT_EQ(ini.GetInt("RULER", "width", 320), 320);
  // 2046 zeros and "12" are cut to 2046 zeros and "1".
  EXPECT_EQ(ini.GetInt("RULER", "bgcolor", -7), 1);

  // The buffer counts the file's characters: bytes in an 8-bit file, UTF-16 units in a Unicode one, where a
  // pair that does not fit whole leaves its first half.
  std::u16string el(2046, u'\u041B'), sevens(2046, u'7');
  std::string utf8El;
  for (int i = 0; i < 2046; ++i) utf8El += "\u041B";
  struct Case { std::string file; std::string left; };
  const Case cases[] = {
      {Utf16(u"\uFEFF[RULER]\r\nLeft=" + el + u"12\r\n"), utf8El + "1"},
      {Utf16(u"\uFEFF[RULER]\r\nLeft=" + el + u"12\r\n", true), utf8El + "1"},
      {"\xEF\xBB\xBF[RULER]\r\nLeft=" + utf8El + "12\r\n", utf8El + "1"},
      {Utf16(u"\uFEFF[RULER]\r\nLeft=" + sevens + u"\U0001F4CF\r\n"), std::string(2046, '7') + "\xED\xA0\xBD"},
      {"[RULER]\r\nLeft=" + utf8El + "\r\n", utf8El.substr(0, 2047)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniDocument(c.file).Get("RULER", "Left"), c.left) << ::testing::PrintToString(c.file.substr(0, 8));
    IniSectionCollector collector("RULER");
    collector.Feed(c.file);
    EXPECT_EQ(IniDocument(collector.Finish()).Get("RULER", "Left"), c.left)
        << ::testing::PrintToString(c.file.substr(0, 8)) << " read as a section";
  }
}

TEST(IniDocument, RewritesOneSectionAndKeepsEverythingElse) {
  const std::vector<std::pair<std::string, std::string>> keys = {{"Left", "1"}, {"width", "2"}};
  struct Case { std::string before; std::string after; };
  const Case cases[] = {
      {"", Native("[RULER]\nLeft=1\nwidth=2\n")},
      {"[a]\nx=1", "[a]\nx=1\n[RULER]\nLeft=1\nwidth=2\n"},
      {"; top\n[ruler]\nWIDTH = 9\n; mine\nextra=5\nleft=3\n\n[b]\ny=2\n",
       "; top\n[ruler]\nLeft=1\nwidth=2\n; mine\nextra=5\n\n[b]\ny=2\n"},
      {"[RULER]\r\nwidth=9\r\n[b]\r\n", "[RULER]\r\nLeft=1\r\nwidth=2\r\n[b]\r\n"},
      // Kept lines go back byte for byte, odd line ends included.
      {"[a]\r\nx=1\r\r\ny=\r\n[RULER]", "[a]\r\nx=1\r\r\ny=\r\n[RULER]\r\nLeft=1\r\nwidth=2\r\n"},
      // A CR alone ends a line, and the first line end found is the file's.
      {"[x]\nz=\r", "[x]\nz=\r[RULER]\nLeft=1\nwidth=2\n"},
      {"[RULER]\rwidth=9\r[b]", "[RULER]\rLeft=1\rwidth=2\r[b]\r"},
      // A CR before an empty line's LF would join them into one line end.
      {"[RULER]\rLeft=5\n\n", "[RULER]\rLeft=1\rwidth=2\r\r\n"},
      // The byte-order mark and the encoding stay.
      {"\xEF\xBB\xBF[RULER]\r\nwidth=9\r\n", "\xEF\xBB\xBF[RULER]\r\nLeft=1\r\nwidth=2\r\n"},
      {Utf16(u"\uFEFF[RULER]\r\nwidth=9\r\n;\u041B\U0001F4CF\r\n"),
       Utf16(u"\uFEFF[RULER]\r\nLeft=1\r\nwidth=2\r\n;\u041B\U0001F4CF\r\n")},
      {Utf16(u"\uFEFF[a]\r\nx=\xD800\r\n"), Utf16(u"\uFEFF[a]\r\nx=\xD800\r\n[RULER]\r\nLeft=1\r\nwidth=2\r\n")},
      // A lone high surrogate as the file's very last unit, with no line end after it.
      {Utf16(u"\uFEFF[a]\r\nx=\xD800"), Utf16(u"\uFEFF[a]\r\nx=\xD800\r\n[RULER]\r\nLeft=1\r\nwidth=2\r\n")},
      {Utf16(u"\uFEFF[a]\r\n", true), Utf16(u"\uFEFF[a]\r\n[RULER]\r\nLeft=1\r\nwidth=2\r\n", true)},
  };
  for (const Case& c : cases) EXPECT_EQ(IniDocument(c.before).WithSection("RULER", keys), c.after) << c.before;
}

TEST(IniSectionCollector, ReadsTheSameValuesAsTheWholeFileInPiecesOfAnySize) {
  const std::string file =
      "; top\r\n[other]\r\nwidth=1\r\n[ ruler ]\r\nWIDTH = '333'\r\nblend=1\r\n[RULER]\r\ntop=5\r\n[x]\nleft=\r";
  const IniDocument whole(file);
  for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{64}, file.size()}) {
    IniSectionCollector c("RULER");
    for (size_t at = 0; at < file.size(); at += piece)
      if (!c.Feed(std::string_view(file).substr(at, piece))) break;
    const IniDocument section(c.Finish());
    for (const char* key : {"width", "blend", "top", "left", "missing"})
      EXPECT_EQ(section.Get("RULER", key), whole.Get("RULER", key)) << key << " in pieces of " << piece;
  }
  // It stops reading once the section has ended.
  IniSectionCollector c("RULER");
  EXPECT_TRUE(c.Feed("[RULER]\nwidth=5\n"));
  EXPECT_FALSE(c.Feed("[next]\nmore"));
  EXPECT_EQ(IniDocument(c.Finish()).GetInt("RULER", "width", 0), 5);
}

TEST(IniSectionCollector, KeepsOnlyTheStartOfAnEnormousLine) {
  IniSectionCollector c("RULER");
  const std::string junk(3 * IniSectionCollector::kMaxLineKept, 'x');
  c.Feed("[RULER]\nnote=");
  for (int i = 0; i < 3; ++i) c.Feed(junk);
  c.Feed("\nwidth=7\n");
  const std::string section = c.Finish();
  EXPECT_LT(section.size(), IniSectionCollector::kMaxLineKept + 64);
  EXPECT_EQ(IniDocument(section).GetInt("RULER", "width", 0), 7);
}

// ---------------------------------------------------------------------------
// ReadSetup and WriteSetup on real files in a fresh folder, through the
// store that keeps the settings in a file.

class SetupTest : public ::testing::Test {
 protected:
  SetupTest() { platform.screen = {1366, 768}; }
  std::string IniText() const { return dir.Read("ruler.ini"); }

  TempDir dir;
  FakePlatform platform;
  files::FileSettingsStore store{dir.Path("ruler.ini")};
};

TEST_F(SetupTest, NoFileGivesTheCentredDefaultRuler) {
  TFMain form(platform, store);
  form.ReadSetup();
  EXPECT_EQ(form.Left(), 1366 / 2 - 160);
  EXPECT_EQ(form.Top(), 768 / 2 - 40);
  EXPECT_EQ(form.state.RulerLength, 320);
  EXPECT_TRUE(form.state.Horizon);
  EXPECT_TRUE(form.state.Orient);
  EXPECT_FALSE(form.AlphaBlend());
  EXPECT_TRUE(platform.translucent.empty());  // unchanged, so not applied
  EXPECT_EQ(form.state.BgColor, 3983595);
  EXPECT_EQ(dir.Listing(), "");  // reading creates nothing
}

TEST_F(SetupTest, OddScreenHalvesTruncate) {
  platform.screen = {1023, 601};
  TFMain form(platform, store);
  form.ReadSetup();
  EXPECT_EQ(form.Left(), 511 - 160);
  EXPECT_EQ(form.Top(), 300 - 40);
}

TEST_F(SetupTest, ValuesReadAsWrittenByHand) {
  struct Case { std::string line; std::int32_t width; bool orient; bool blend; TColor bg; };
  const Case cases[] = {
      {"width=0x1F4", 500, true, false, 3983595},   {"width=$1F4", 500, true, false, 3983595},
      {"width=abc", 320, true, false, 3983595},     {"width=", 320, true, false, 3983595},
      {"width=12 more", 320, true, false, 3983595}, {"width=-$10", 320, true, false, 3983595},
      {"width=2147483648", 320, true, false, 3983595},  {"width=$100000000", 320, true, false, 3983595},
      {"width=007", 7, true, false, 3983595},       {"width=-2147483648", -2147483647 - 1, true, false, 3983595},
      {"bgcolor=$FFFFFFFF", 320, true, false, -1},  {"orient=2", 320, true, false, 3983595},
      {"orient=yes", 320, true, false, 3983595},    {"orient=0", 320, false, false, 3983595},
      {"blend=yes", 320, true, false, 3983595},     {"blend=-1", 320, true, true, 3983595},
      // A colour as people write it, #RRGGBB: red 0xFF, green 0x88, blue 0x00 is 0x000088FF.
      {"bgcolor=#FF8800", 320, true, false, 0x0088FF}, {"bgcolor=#ff8800", 320, true, false, 0x0088FF},
      {"bgcolor=  #123456", 320, true, false, 0x563412}, {"bgcolor=#000000", 320, true, false, 0},
      {"bgcolor=#FF880", 320, true, false, 3983595},  {"bgcolor=#FF88001", 320, true, false, 3983595},
      {"bgcolor=#GG8800", 320, true, false, 3983595}, {"bgcolor=#", 320, true, false, 3983595},
      {"bgcolor=FF8800", 320, true, false, 3983595},  {"bgcolor=$FF8800", 320, true, false, 0xFF8800},
      {"width=#000140", 320, true, false, 3983595},
  };
  for (const Case& c : cases) {
    dir.Write("ruler.ini", "[RULER]\n" + c.line + "\n");
    FakePlatform p;
    TFMain form(p, store);
    form.ReadSetup();
    EXPECT_EQ(form.state.RulerLength, c.width) << c.line;
    EXPECT_EQ(form.state.Orient, c.orient) << c.line;
    EXPECT_EQ(form.AlphaBlend(), c.blend) << c.line;
    EXPECT_EQ(form.state.BgColor, c.bg) << c.line;
  }
}

TEST_F(SetupTest, TooSmallAndTooLargeLengthsAreLoadedAndClampedAtTheFirstPaint) {
  for (auto [width, shown] : {std::pair{-2147483647 - 1, 20}, {7, 20}, {5000, 1366}}) {
    dir.Write("ruler.ini", "[RULER]\nwidth=" + std::to_string(width) + "\n");
    TFMain form(platform, store);
    form.ReadSetup();
    EXPECT_EQ(form.state.RulerLength, width);
    form.FormPaint();
    EXPECT_EQ(form.state.RulerLength, shown);
    form.WriteSetup();
    EXPECT_NE(IniText().find("width=" + std::to_string(shown) + "\n"), std::string::npos) << IniText();
  }
}

TEST_F(SetupTest, WrittenInOrderAndReadBackTheSame) {
  {
    TFMain form(platform, store);
    form.SetLeft(-1500);
    form.SetTop(-3);
    form.state.RulerLength = 777;
    form.state.Orient = false;
    form.state.Horizon = false;
    form.SetAlphaBlend(true);
    form.state.BgColor = -1;
    form.WriteSetup();
  }
  EXPECT_EQ(IniText(), Native("[RULER]\nLeft=-1500\nTop=-3\nwidth=777\norient=0\nhorizon=0\nblend=1\nbgcolor=-1\n"));
  FakePlatform p;
  // Where it was saved, a second monitor shows it.
  p.monitors.resize(2);
  p.monitors[0].Bounds = {0, 0, 1024, 768};
  p.monitors[1].Bounds = {-1920, -100, 0, 980};
  TFMain form(p, store);
  form.ReadSetup();
  EXPECT_EQ(form.Left(), -1500);
  EXPECT_EQ(form.Top(), -3);
  EXPECT_EQ(form.state.RulerLength, 777);
  EXPECT_FALSE(form.state.Orient);
  EXPECT_FALSE(form.state.Horizon);
  EXPECT_TRUE(form.AlphaBlend());
  EXPECT_EQ(p.translucent, std::vector<bool>{true});
  EXPECT_EQ(form.state.BgColor, -1);
}

TEST_F(SetupTest, SavingKeepsWhatAHandEditedFileHeld) {
  const std::string handMade =
      "; my ruler\r\n[Display]\r\nscale=2\r\n[ ruler ]\r\n  BLEND = \"1\"\r\n; keep me\r\nnote=hi\r\n"
      "width=500\r\n[Last]\r\nz=1\r\n";
  dir.Write("ruler.ini", handMade);
  TFMain form(platform, store);
  form.ReadSetup();
  EXPECT_TRUE(form.AlphaBlend());
  EXPECT_EQ(form.state.RulerLength, 500);
  form.WriteSetup();
  EXPECT_EQ(IniText(),
            "; my ruler\r\n[Display]\r\nscale=2\r\n[ ruler ]\r\nLeft=523\r\nTop=344\r\nwidth=500\r\norient=1\r\n"
            "horizon=1\r\nblend=1\r\nbgcolor=3983595\r\n; keep me\r\nnote=hi\r\n[Last]\r\nz=1\r\n");
}

TEST_F(SetupTest, TheLoupesKeysFollowTheSevenOnceItHasBeenUsed) {
  struct Case {
    std::string file;
    bool on;     // as read
    int zoom;
    std::string saved;  // the RULER section after a save, unchanged
  };
  const std::string seven = "Left=523\nTop=344\nwidth=320\norient=1\nhorizon=1\nblend=0\nbgcolor=3983595\n";
  const Case cases[] = {
      {"", false, 8, seven},  // never used: the file the ruler always wrote
      {"loupe=1\nloupezoom=16\n", true, 16, seven + "loupe=1\nloupezoom=16\n"},
      {"loupe=0\n", false, 8, seven + "loupe=0\nloupezoom=8\n"},  // named already: kept
      {"loupezoom=8\n", false, 8, seven + "loupe=0\nloupezoom=8\n"},  // the zoom alone, at its default, too
      {"loupezoom=1\n", false, 2, seven + "loupe=0\nloupezoom=2\n"},     // out of range: the nearest end
      {"loupezoom=99\n", false, 32, seven + "loupe=0\nloupezoom=32\n"},
      {"loupezoom=-5\n", false, 2, seven + "loupe=0\nloupezoom=2\n"},
      {"loupezoom=big\nloupe=yes\n", false, 8, seven + "loupe=0\nloupezoom=8\n"},  // garbage: the defaults
      {"loupezoom=5\nloupe=-1\n", true, 5, seven + "loupe=1\nloupezoom=5\n"},     // between steps: kept
  };
  for (const Case& c : cases) {
    dir.Write("ruler.ini", Native("[RULER]\n" + c.file));
    FakePlatform p;
    p.screen = platform.screen;
    {
      TFMain form(p, store);
      form.ReadSetup();
      EXPECT_EQ(form.loupe.Visible, c.on) << c.file;
      EXPECT_EQ(form.loupe.Zoom, c.zoom) << c.file;
      form.WriteSetup();
    }
    EXPECT_EQ(IniText(), Native("[RULER]\n" + c.saved)) << c.file;
  }
  // Switched on and zoomed in a file that never had them: written after the seven.
  dir.Write("ruler.ini", Native("[RULER]\nnote=mine\n"));
  TFMain form(platform, store);
  form.ReadSetup();
  form.loupe.Visible = true;
  form.loupe.Zoom = 24;
  form.WriteSetup();
  EXPECT_EQ(IniText(), Native("[RULER]\n" + seven + "loupe=1\nloupezoom=24\nnote=mine\n"));
}

TEST_F(SetupTest, ARefusedSaveReportsThePathAndKeepsTheOldFile) {
  dir.Write("ruler.ini", "[RULER]\nwidth=500\n");
  // As root every folder is writable, so the refusals here are ones no one can write past.
  std::filesystem::create_directory(dir.Path("folder.ini"));
  for (const std::string& ini : {dir.Path("missing/ruler.ini"),
                                 dir.Path("folder.ini")}) {  // the settings path is a folder
    files::FileSettingsStore elsewhere(ini);
    TFMain form(platform, elsewhere);
    form.ReadSetup();
    form.RunHandler([&] { form.WriteSetup(); });
    ASSERT_FALSE(platform.errors.empty());
    // The path as it always was, then the system's reason on a line of its own.
    const std::string first = "Unable to write to " + ini + ".\n";
    EXPECT_EQ(platform.errors.back().substr(0, first.size()), first);
    EXPECT_GT(platform.errors.back().size(), first.size() + 2) << platform.errors.back();
    EXPECT_EQ(platform.errors.back().find('\n', first.size()), std::string::npos) << platform.errors.back();
    EXPECT_TRUE(form.SaveFailed());
  }
  EXPECT_EQ(dir.Read("ruler.ini"), "[RULER]\nwidth=500\n");
  EXPECT_EQ(dir.Listing(), "folder.ini;ruler.ini;");
}

TEST_F(SetupTest, AnInterruptedSaveLeavesTheOldFileWhole) {
  dir.Write("ruler.ini", "[RULER]\nwidth=500\n");
  std::string seen;
  files::FileSettingsStore interrupted(dir.Path("ruler.ini"), {nullptr, [&] {
    // The new file is written in full beside the old one, which is untouched.
    seen = dir.Read("ruler.ini");
    throw std::runtime_error("power cut");
  }});
  TFMain form(platform, interrupted);
  form.ReadSetup();
  form.state.RulerLength = 600;
  EXPECT_THROW(form.WriteSetup(), std::runtime_error);
  EXPECT_EQ(seen, "[RULER]\nwidth=500\n");
  EXPECT_EQ(dir.Read("ruler.ini"), "[RULER]\nwidth=500\n");
  EXPECT_EQ(dir.Listing(), "ruler.ini;");  // no temporary file left behind
  TFMain again(platform, store);
  again.ReadSetup();
  again.state.RulerLength = 600;
  again.WriteSetup();
  EXPECT_NE(dir.Read("ruler.ini").find("width=600"), std::string::npos);
}

TEST_F(SetupTest, HugeAndBinaryFilesGiveDefaultsAndSurviveASave) {
  std::string garbage;
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>(rng());
  const std::string huge = "[RULER]\nwidth=" + std::string(10 * 1024 * 1024, '9') + "\nnote=kept\n";
  for (const std::string& text : {garbage, huge}) {
    dir.Write("ruler.ini", text);
    TFMain form(platform, store);
    form.ReadSetup();
    EXPECT_EQ(form.state.RulerLength, 320);
    EXPECT_EQ(form.Left(), 1366 / 2 - 160);
    form.WriteSetup();
    TFMain again(platform, store);
    again.ReadSetup();
    EXPECT_EQ(again.state.RulerLength, 320);
    EXPECT_EQ(again.Left(), 1366 / 2 - 160);
  }
  // The huge file's other line is kept.
  EXPECT_NE(IniText().find("\nnote=kept\n"), std::string::npos);
}

#ifndef _WIN32
TEST_F(SetupTest, TheNewFileKeepsTheOldOnesPermissions) {
  dir.Write("ruler.ini", "[RULER]\n");
  std::filesystem::permissions(dir.Path("ruler.ini"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write |
                                                          std::filesystem::perms::group_read);
  TFMain form(platform, store);
  form.ReadSetup();
  form.WriteSetup();
  EXPECT_EQ(std::filesystem::status(dir.Path("ruler.ini")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}
#endif

#ifdef _WIN32
// A scanner (antivirus software looks at every file as it is written) holding
// the settings file open without sharing its deletion: the swap waits for it
// a moment rather than failing at once, and gives up after about a second
// with the old file whole.
TEST_F(SetupTest, ASaveWaitsAMomentForAScannerThatHasTheFileOpen) {
  dir.Write("ruler.ini", "[RULER]\nwidth=500\n");
  auto hold = [&] {
    const std::string path = dir.Path("ruler.ini");
    return CreateFileW(std::wstring(path.begin(), path.end()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE scanner = hold();
  ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
  std::thread done([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(scanner);
  });
  TFMain form(platform, store);
  form.ReadSetup();
  form.state.RulerLength = 600;
  form.RunHandler([&] { form.WriteSetup(); });
  done.join();
  EXPECT_TRUE(platform.errors.empty()) << platform.errors.front();
  EXPECT_NE(dir.Read("ruler.ini").find("width=600"), std::string::npos);

  scanner = hold();  // and never lets go
  ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
  const auto before = std::chrono::steady_clock::now();
  form.state.RulerLength = 700;
  form.RunHandler([&] { form.WriteSetup(); });
  const auto waited = std::chrono::steady_clock::now() - before;
  CloseHandle(scanner);
  ASSERT_EQ(platform.errors.size(), 1u);
  const std::string first = "Unable to write to " + dir.Path("ruler.ini") + ".\n";
  EXPECT_EQ(platform.errors[0].substr(0, first.size()), first);
  EXPECT_GT(platform.errors[0].size(), first.size() + 2) << platform.errors[0];
  EXPECT_NE(dir.Read("ruler.ini").find("width=600"), std::string::npos);
  EXPECT_EQ(dir.Listing(), "ruler.ini;");  // no temporary file left behind
  EXPECT_GE(waited, std::chrono::milliseconds(500));  // it did wait before giving up
}
#endif

TEST_F(SetupTest, AnInstalledCopyStartsFromTheFileBesideItAndSavesTheUsersOwn) {
  dir.Write("beside.ini", "; kept\n[RULER]\nwidth=500\n");
  files::FileSettingsStore users(files::SettingsFile{dir.Path("home/.config/ruler/ruler.ini"), true,
                                                      dir.Path("beside.ini")});
  TFMain form(platform, users);
  form.ReadSetup();
  EXPECT_EQ(form.state.RulerLength, 500);
  form.state.RulerLength = 600;
  form.WriteSetup();
  EXPECT_EQ(dir.Read("beside.ini"), "; kept\n[RULER]\nwidth=500\n");  // never written
  const std::string saved = dir.Read("home/.config/ruler/ruler.ini");
  EXPECT_EQ(saved.rfind("; kept\n[RULER]\n", 0), 0u) << saved;
  EXPECT_NE(saved.find("width=600"), std::string::npos) << saved;
  TFMain again(platform, users);
  again.ReadSetup();
  EXPECT_EQ(again.state.RulerLength, 600);
}

}  // namespace
}  // namespace ruler
