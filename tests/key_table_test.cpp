// The key table against its own help: each line names exactly the keys its
// rows act on, and no key acts twice.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/form.h"
#include "ui/key_table.h"

namespace ruler {
namespace {

// How the F1 list writes a key, kept here apart from the table.
std::string KeyName(std::uint16_t key) {
  static const std::map<std::uint16_t, std::string> names{
      {vk::OemPlus, "+"},  {vk::Add, "+"},       {vk::OemMinus, "-"}, {vk::Subtract, "-"},
      {vk::OemOpen, "["},  {vk::OemClose, "]"},  {vk::F1, "F1"}};
  if (const auto n = names.find(key); n != names.end()) return n->second;
  if (key >= 'A' && key <= 'Z') return std::string(1, static_cast<char>(key));
  return "?" + std::to_string(key);
}

// A row's keys as its line should say them; one that acts with and without
// Shift (+ and -, which need Shift on many keyboards) is said without.
std::set<std::string> SaidAs(const KeyRow& row) {
  std::set<std::string> out;
  const std::string k = KeyName(row.key);
  if ((row.mods & kNoMods) && (row.mods & kShiftMod)) out.insert(k);
  else if (row.mods & kNoMods) out.insert(k);
  else if (row.mods & kShiftMod) out.insert("Shift + " + k);
  if (row.mods & kCtrlMod) out.insert("Ctrl + " + k);
  if (row.mods & kCtrlShiftMods) out.insert("Ctrl + Shift + " + k);
  return out;
}

std::vector<std::string> Split(const std::string& s, const std::string& by) {
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t at = s.find(by, from);
    parts.push_back(s.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + by.size();
  }
}

// A key as the list writes one: up to two modifiers, then one character or F and a digit.
bool IsKeyName(const std::string& s) {
  std::string key = s;
  for (const char* mod : {"Ctrl + ", "Shift + "})
    if (key.rfind(mod, 0) == 0) key = key.substr(std::string(mod).size());
  return key.size() == 1 || (key.size() == 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9');
}

// The keys a line is about: before the ':' of each of its "; " clauses, as a
// list ("G, Shift + G", "[ and ]"); words that are not a key are passed over
// ("in MM, CM or IN", "a ? after it").
std::set<std::string> KeysOfLine(const std::string& line) {
  std::set<std::string> keys;
  for (const std::string& clause : Split(line, "; ")) {
    const size_t colon = clause.find(':');
    if (colon == std::string::npos) continue;
    for (const std::string& listed : Split(clause.substr(0, colon), ", "))
      for (const std::string& part : Split(listed, " and "))
        for (const std::string& name : Split(part, " or "))
          if (IsKeyName(name)) keys.insert(name);
  }
  return keys;
}

TEST(KeyTable, EachLineNamesExactlyTheKeysItsRowsActOn) {
  ASSERT_NE(kKeyRows[0].help, nullptr);
  int lines = 0, keyed = 0;
  for (int i = 0; i < kKeyRowCount;) {
    const std::string line = kKeyRows[i].help;
    std::set<std::string> acting;
    int j = i;
    do {
      if (kKeyRows[j].action) {
        EXPECT_NE(kKeyRows[j].key, 0) << line;
        EXPECT_NE(kKeyRows[j].mods, 0u) << line;
        for (const std::string& k : SaidAs(kKeyRows[j])) acting.insert(k);
      } else {
        EXPECT_EQ(kKeyRows[j].key, 0) << "a key that does nothing, under: " << line;
      }
      ++j;
    } while (j < kKeyRowCount && !kKeyRows[j].help);
    EXPECT_EQ(KeysOfLine(line), acting) << line;
    ++lines;
    if (!acting.empty()) ++keyed;
    i = j;
  }
  // The ruler's own lines (drag, arrows, Esc...) name no key of the table; the additions' do.
  EXPECT_EQ(lines, static_cast<int>(Split(TFMain::HelpText(), "\n").size()));
  EXPECT_GT(keyed, 0);
}

TEST(KeyTable, NoKeyActsTwiceAndAltStopsEveryOne) {
  std::set<std::pair<std::uint16_t, unsigned>> seen;
  for (int i = 0; i < kKeyRowCount; ++i) {
    const KeyRow& row = kKeyRows[i];
    if (!row.action) continue;
    for (unsigned m : {kNoMods, kShiftMod, kCtrlMod, kCtrlShiftMods})
      if (row.mods & m) {
        EXPECT_TRUE(seen.insert({row.key, m}).second) << KeyName(row.key) << " mods " << m;
      }
    for (TShiftState alt : {ssAlt, ssAlt | ssShift, ssAlt | ssCtrl, ssAlt | ssCtrl | ssShift})
      EXPECT_EQ(FindKey(row.key, alt), nullptr) << KeyName(row.key);
  }
  // The ruler's own keys are its own: no row takes them.
  for (std::uint16_t own : {vk::Left, vk::Right, vk::Up, vk::Down, vk::Escape, vk::Space, vk::Return})
    for (TShiftState s : {TShiftState{0}, ssShift, ssCtrl, ssCtrl | ssShift}) {
      EXPECT_EQ(FindKey(own, s), nullptr);
    }
}

}  // namespace
}  // namespace ruler
