// Keys from any program: how they are written in the settings file, and what
// the form does when the back end says one was pressed or refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/global_keys.h"
#include "support/fake_platform.h"
#include "support/memory_settings.h"
#include "ui/form.h"

namespace ruler {
namespace {

using testing::FakePlatform;
using testing::MemorySettingsStore;

// Follows a key from text to effect: chords are parsed and written back, settings are built from
// ini text, and a form then runs on a fake platform that records what it asks for. The link
// between the last two is position: the form hands over its keys as one list, and the back end
// reports a press or a refusal by the index in that list, 0 for the copy key and 1 for the key
// that brings the ruler. A note about a refused or misread key appears only once the form has
// painted.
constexpr unsigned kCtrl = KeyChord::kCtrl, kAlt = KeyChord::kAlt, kShift = KeyChord::kShift,
                   kSuper = KeyChord::kSuper;

// Case and the spaces around a name don't matter, and Control and Win are read as Ctrl and Super.
// Writing uses one spelling and one order, with Shift after Ctrl and Alt, so
// "Alt+Control+Shift+F9" comes back as "Ctrl+Alt+Shift+F9".
TEST(KeyChord, ReadsThePlainFormAndWritesItBack) {
  struct Case {
    const char* text;
    unsigned modifiers;
    // A virtual key code: letters and digits are their own characters, and function keys count up
    // from F1 at 0x70, so F9 is 0x70 + 8 = 0x78 and F24 is 0x87.
    std::uint16_t key;
    const char* written;
  } cases[] = {
      {"Ctrl+Alt+C", kCtrl | kAlt, 'C', "Ctrl+Alt+C"},
      {" ctrl + ALT + c ", kCtrl | kAlt, 'C', "Ctrl+Alt+C"},
      {"Alt+Control+Shift+F9", kCtrl | kAlt | kShift, 0x78, "Ctrl+Alt+Shift+F9"},
      {"Win+Space", kSuper, 0x20, "Super+Space"},
      {"Super+pageup", kSuper, 0x21, "Super+PageUp"},
      {"Alt+F24", kAlt, 0x87, "Alt+F24"},
      {"Ctrl+Alt+0", kCtrl | kAlt, '0', "Ctrl+Alt+0"},
      {"Ctrl+F12", kCtrl, 0x7B, "Ctrl+F12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<KeyChord> k = ParseKeyChord(c.text);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->Modifiers, c.modifiers);
    EXPECT_EQ(k->Key, c.key);
    EXPECT_EQ(KeyChordText(*k), c.written);
    EXPECT_EQ(ParseKeyChord(KeyChordText(*k)), k);
  }
}

// Shift alone doesn't count as enough of a modifier, since Shift+C is ordinary typing. A repeat is
// found by meaning, not spelling: Control after Ctrl is the same modifier twice, and the message
// quotes the name as it was typed.
TEST(KeyChord, RefusesWhatIsNoKeyOrAKeyEveryProgramIsTypedWith) {
  struct Case {
    const char* text;
    const char* why;  // the start of what it says
  } cases[] = {
      {"", "a name is missing"},
      {"Ctrl+Alt+", "a name is missing"},
      {"Ctrl++C", "a name is missing"},
      {"Ctrl+Alt", "it ends with a modifier"},
      {"Ctrl+Ctrl+C", "'Ctrl' is named twice"},
      {"Ctrl+Control+C", "'Control' is named twice"},
      {"Ctrl+Alt+CC", "'CC' is not a key"},
      {"Ctrl+F25", "'F25' is not a key"},
      {"Ctrl+F0", "'F0' is not a key"},
      {"Ctrl+F01", "'F01' is not a key"},
      {"Ctrl+Ä", "'Ä' is not a key"},
      {"C+Ctrl", "only the last name may be a key"},
      {"C", "it needs Ctrl, Alt or Super"},
      {"Shift+C", "it needs Ctrl, Alt or Super"},
      {"F12", "it needs Ctrl, Alt or Super"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    EXPECT_FALSE(ParseKeyChord(c.text, &why));
    // Compares only as many characters as the case gives, so the rest of a message may change
    // freely. If the message is shorter or empty, substr returns what there is and the comparison
    // fails.
    EXPECT_EQ(why.substr(0, std::string(c.why).size()), c.why) << why;
  }
}

// Only the value 1 under [RULER] turns the keys on, but the chords are read and checked even when
// they are off. In the last case the file sets only copykey, yet it equals the default of the
// other key, so that one is dropped.
TEST(GlobalKeySettings, OffUntilTurnedOnAndAKeyThatCannotBeReadIsItsDefault) {
  struct Case {
    const char* ini;
    bool on;
    const char* copy;
    const char* here;  // "" when left out
    std::vector<std::string> problems;
  } cases[] = {
      {"", false, "Ctrl+Alt+C", "Ctrl+Alt+R", {}},
      {"[RULER]\nglobalkeys=0\n", false, "Ctrl+Alt+C", "Ctrl+Alt+R", {}},
      {"[RULER]\nglobalkeys=yes\n", false, "Ctrl+Alt+C", "Ctrl+Alt+R", {}},
      {"[RULER]\nGlobalKeys=1\n", true, "Ctrl+Alt+C", "Ctrl+Alt+R", {}},
      {"[other]\nglobalkeys=1\n", false, "Ctrl+Alt+C", "Ctrl+Alt+R", {}},
      {"[RULER]\nglobalkeys=1\ncopykey=Ctrl+Shift+F9\nherekey=Super+H\n", true, "Ctrl+Shift+F9", "Super+H", {}},
      {"[RULER]\ncopykey=Ctrl+Alt+\nherekey=Q\n", false, "Ctrl+Alt+C", "Ctrl+Alt+R",
       {"copykey=Ctrl+Alt+ is not a key (a name is missing between the '+'); Ctrl+Alt+C is used",
        "herekey=Q is not a key (it needs Ctrl, Alt or Super, so that no program loses a key it is typed into); "
        "Ctrl+Alt+R is used"}},
      {"[RULER]\ncopykey=Ctrl+Alt+R\n", false, "Ctrl+Alt+R", "",
       {"herekey is the copy key, Ctrl+Alt+R: the key that brings the ruler is left out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    const GlobalKeySettings g = GlobalKeySettings::FromIni(c.ini);
    EXPECT_EQ(g.On, c.on);
    EXPECT_EQ(KeyChordText(g.Copy), c.copy);
    EXPECT_EQ(g.Here ? KeyChordText(*g.Here) : "", c.here);
    // The whole text and the order count here: the copy key's problem comes before the other's.
    EXPECT_EQ(g.Problems, c.problems);
  }
}

// Records what the form asks of the global keys.
class KeysPlatform : public FakePlatform {
 public:
  // Keeps each call as its own list, so a test can tell one request for two keys from two
  // requests.
  void GrabGlobalKeys(const std::vector<KeyChord>& keys) override { grabbed.push_back(keys); }
  void TakeKeyboard() override { ++keyboardTaken; }
  void LogLine(const std::string& text) override { logged.push_back(text); }
  std::vector<std::vector<KeyChord>> grabbed;
  int keyboardTaken = 0;
  std::vector<std::string> logged;
};

TEST(FormGlobalKeys, AskedForOnlyWhenTurnedOnByTheFileOrTheCommandLine) {
  struct Case {
    const char* ini;
    bool commandLine;
    size_t asked;  // keys asked for; 0: not asked
  } cases[] = {
      {"[RULER]\nLeft=1\n", false, 0},
      {"[RULER]\nglobalkeys=0\n", false, 0},
      {"[RULER]\nglobalkeys=1\n", false, 2},
      {"[RULER]\nLeft=1\n", true, 2},
      {"[RULER]\nglobalkeys=1\ncopykey=Ctrl+Alt+R\n", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    KeysPlatform p;
    MemorySettingsStore st(c.ini);
    TFMain form(p, st);
    // Has to come before FormShow, after which the request is expected to have been made.
    if (c.commandLine) form.EnableGlobalKeys();
    form.FormShow();
    // Off means no call at all, not a call with an empty list.
    if (!c.asked) {
      EXPECT_TRUE(p.grabbed.empty());
      continue;
    }
    ASSERT_EQ(p.grabbed.size(), 1u);
    EXPECT_EQ(p.grabbed[0].size(), c.asked);
  }
}

TEST(FormGlobalKeys, TheCopyKeyCopiesAndTheOtherBringsTheRulerWithinThePointersMonitor) {
  KeysPlatform p;
  p.screen = {1024, 768};
  TMonitorInfo left, right;
  left.Bounds = {0, 0, 1024, 768};
  // This monitor starts 100 above the first, so negative tops are valid places and its bottom is
  // at 668, not 768.
  right.Bounds = {1024, -100, 2048, 668};
  p.monitors = {left, right};
  MemorySettingsStore st("[RULER]\nLeft=100\nTop=200\nglobalkeys=1\ncopykey=Ctrl+Shift+F9\n");
  TFMain form(p, st);
  form.FormShow();
  form.FormPaint();
  ASSERT_EQ(p.grabbed.size(), 1u);
  EXPECT_EQ(KeyChordText(p.grabbed[0][0]), "Ctrl+Shift+F9");
  EXPECT_EQ(KeyChordText(p.grabbed[0][1]), "Ctrl+Alt+R");
  p.cursor = {700, 300};
  form.GlobalKeyPressed(0);
  ASSERT_EQ(p.copied.size(), 1u);
  EXPECT_EQ(p.copied[0], "#123456");
  // The ruler's top left corner goes to the pointer unless the ruler, 320 by 80 here, would stick
  // out. At (700, 300) it ends at 1020, inside 1024, and stays; at (1020, 760) it is pulled back
  // to (704, 688).
  struct Case {
    TPoint pointer;
    int left, top;
  } cases[] = {
      {{700, 300}, 700, 300},
      {{1020, 760}, 1024 - 320, 768 - 80},  // near the far corner: whole on its monitor
      {{1030, -90}, 1030, -90},             // the other monitor, above the first
      {{2040, 660}, 2048 - 320, 668 - 80},
  };
  int taken = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer.X);
    p.cursor = c.pointer;
    form.GlobalKeyPressed(1);
    EXPECT_EQ(form.Left(), c.left);
    EXPECT_EQ(form.Top(), c.top);
    EXPECT_EQ(p.keyboardTaken, ++taken);
  }
  // The save keeps what was written by hand.
  form.RunHandler([&] { form.FormKeyUp(vk::Escape, 0); });
  ASSERT_TRUE(st.file);
  // The newline in the searched text pins the end of the value, so a longer one such as 10 would
  // not match.
  EXPECT_NE(st.file->find("globalkeys=1\n"), std::string::npos) << *st.file;
  EXPECT_NE(st.file->find("copykey=Ctrl+Shift+F9\n"), std::string::npos) << *st.file;
}

TEST(FormGlobalKeys, AKeyRefusedIsSaidOnceInANoteAndOnStandardError) {
  KeysPlatform p;
  MemorySettingsStore st("[RULER]\nLeft=100\nTop=200\nglobalkeys=1\n");
  TFMain form(p, st);
  form.FormShow();
  // Refused before the first frame: the note waits for it.
  form.GlobalKeyRefused(0, "Ctrl+Alt+C is held by another program");
  EXPECT_FALSE(p.noteShown);
  form.FormPaint();
  ASSERT_TRUE(p.noteShown);
  const int letters = static_cast<int>(std::string("CTRL+ALT+C TAKEN").size());
  // The fake shows only the note's width, so the text is checked by its length: 16 letters at 6
  // each plus 9 make 105.
  EXPECT_EQ(p.noteWidth, 6 * letters + 9);
  // Again: nothing more. The other key too: both in the one note.
  form.GlobalKeyRefused(0, "Ctrl+Alt+C is held by another program");
  form.GlobalKeyRefused(1, "Ctrl+Alt+R is held by another program");
  form.GlobalKeyRefused(1, "Ctrl+Alt+R is held by another program");
  // Four refusals leave two lines, one for each key.
  EXPECT_EQ(p.logged, (std::vector<std::string>{"ruler: Ctrl+Alt+C is held by another program",
                                                "ruler: Ctrl+Alt+R is held by another program"}));
  // Both texts with two spaces between them are 34 letters, so the note grows to 213.
  EXPECT_EQ(p.noteWidth, 6 * static_cast<int>(std::string("CTRL+ALT+C TAKEN  CTRL+ALT+R TAKEN").size()) + 9);
  // A desktop without them says so, once.
  form.GlobalKeyRefused(-1, "no keys from other programs here");
  form.GlobalKeyRefused(-1, "no keys from other programs here");
  EXPECT_EQ(p.logged.size(), 3u);
  // F1 says how they are set.
  form.ShowHelp();
  ASSERT_EQ(p.information.size(), 1u);
  EXPECT_NE(p.information[0].find("Keys from any program (on): Ctrl+Alt+C: copy the colour under the pointer; "
                                  "Ctrl+Alt+R: the ruler to the pointer, with the keyboard"),
            std::string::npos)
      << p.information[0];
}

// A misread key is reported even though the keys are off, and the default named in the message is
// not asked for.
TEST(FormGlobalKeys, KeysWrittenWrongAreSaidAndF1SaysHowToTurnThemOn) {
  KeysPlatform p;
  MemorySettingsStore st("[RULER]\nLeft=100\nTop=200\ncopykey=Ctrl+Alt+\n");
  TFMain form(p, st);
  form.FormShow();
  form.FormPaint();
  EXPECT_TRUE(p.grabbed.empty());
  EXPECT_EQ(p.logged, (std::vector<std::string>{
                          "ruler: copykey=Ctrl+Alt+ is not a key (a name is missing between the '+'); Ctrl+Alt+C "
                          "is used"}));
  EXPECT_TRUE(p.noteShown);
  form.ShowHelp();
  ASSERT_EQ(p.information.size(), 1u);
  EXPECT_NE(p.information[0].find("off until globalkeys=1 in the settings file's [RULER] section (or --globalkeys"),
            std::string::npos)
      << p.information[0];
}

}  // namespace
}  // namespace ruler
