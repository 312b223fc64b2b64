#include "core/global_keys.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/saved_settings.h"
#include "core/settings.h"

namespace ruler {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Named {
  const char* name;  // as written back
  std::uint16_t key;
};
constexpr std::array<Named, 8> kNamedKeys = {{{"Space", 0x20},
                                              {"PageUp", 0x21},
                                              {"PageDown", 0x22},
                                              {"End", 0x23},
                                              {"Home", 0x24},
                                              {"Insert", 0x2D},
                                              {"Delete", 0x2E},
                                              {"Pause", 0x13}}};

struct Modifier {
  const char* name;
  unsigned bit;
};
// In the order they are written back; the other names read as the same.
constexpr std::array<Modifier, 6> kModifiers = {{{"Ctrl", KeyChord::kCtrl},
                                                 {"Alt", KeyChord::kAlt},
                                                 {"Shift", KeyChord::kShift},
                                                 {"Super", KeyChord::kSuper},
                                                 {"Control", KeyChord::kCtrl},
                                                 {"Win", KeyChord::kSuper}}};

std::optional<std::uint16_t> KeyNamed(std::string_view name) {
  const std::string n = Lower(name);
  if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z') return static_cast<std::uint16_t>(n[0] - 'a' + 'A');
  if (n.size() == 1 && n[0] >= '0' && n[0] <= '9') return static_cast<std::uint16_t>(n[0]);
  if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f' && std::all_of(n.begin() + 1, n.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    const int f = std::stoi(n.substr(1));
    if (f >= 1 && f <= 24 && n[1] != '0') return static_cast<std::uint16_t>(0x70 + f - 1);
  }
  for (const Named& k : kNamedKeys)
    if (n == Lower(k.name)) return k.key;
  return std::nullopt;
}

std::optional<KeyChord> Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return std::nullopt;
}

}  // namespace

std::optional<KeyChord> ParseKeyChord(std::string_view text, std::string* why) {
  KeyChord k;
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t plus = text.find('+', start);
    parts.push_back(TrimBlanks(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) return Fail(why, "a name is missing between the '+'");
    const bool last = i + 1 == parts.size();
    const std::string n = Lower(part);
    const auto mod = std::find_if(kModifiers.begin(), kModifiers.end(),
                                  [&](const Modifier& m) { return n == Lower(m.name); });
    if (mod != kModifiers.end()) {
      if (last) return Fail(why, "it ends with a modifier, not a key");
      if (k.Modifiers & mod->bit) return Fail(why, "'" + std::string(part) + "' is named twice");
      k.Modifiers |= mod->bit;
      continue;
    }
    const std::optional<std::uint16_t> key = KeyNamed(part);
    if (!key) return Fail(why, "'" + std::string(part) + "' is not a key this program knows");
    if (!last) return Fail(why, "only the last name may be a key, the others are Ctrl, Alt, Shift or Super");
    k.Key = *key;
  }
  if (!(k.Modifiers & (KeyChord::kCtrl | KeyChord::kAlt | KeyChord::kSuper)))
    return Fail(why, "it needs Ctrl, Alt or Super, so that no program loses a key it is typed into");
  return k;
}

std::string KeyChordText(const KeyChord& k) {
  std::string out;
  for (size_t i = 0; i < 4; ++i)
    if (k.Modifiers & kModifiers[i].bit) out += std::string(kModifiers[i].name) + "+";
  if ((k.Key >= 'A' && k.Key <= 'Z') || (k.Key >= '0' && k.Key <= '9')) return out + static_cast<char>(k.Key);
  if (k.Key >= 0x70 && k.Key < 0x70 + 24) return out + "F" + std::to_string(k.Key - 0x70 + 1);
  for (const Named& n : kNamedKeys)
    if (n.key == k.Key) return out + n.name;
  return out + "?";
}

GlobalKeySettings GlobalKeySettings::FromIni(std::string_view text) {
  const IniDocument ini{std::string(text)};
  const std::string_view s = kSettingsSection;
  GlobalKeySettings g;
  g.On = ini.GetBool(s, "globalkeys", false);
  auto read = [&](const char* name, KeyChord def) {
    const std::optional<std::string> value = ini.Get(s, name);
    if (!value) return def;
    std::string why;
    if (const std::optional<KeyChord> k = ParseKeyChord(*value, &why)) return *k;
    g.Problems.push_back(std::string(name) + "=" + *value + " is not a key (" + why + "); " + KeyChordText(def) +
                         " is used");
    return def;
  };
  g.Copy = read("copykey", kDefaultCopy);
  g.Here = read("herekey", kDefaultHere);
  if (*g.Here == g.Copy) {
    g.Problems.push_back("herekey is the copy key, " + KeyChordText(g.Copy) +
                         ": the key that brings the ruler is left out");
    g.Here.reset();
  }
  return g;
}

}  // namespace ruler
