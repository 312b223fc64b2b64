// The keys that reach the ruler wherever the keyboard is: off until the
// settings file (globalkeys=1) or the command line turns them on; which keys
// they are, written as people write them ("Ctrl+Alt+C"), read from the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruler {

// A key with the modifiers held for it. Modifiers are the form's own bits
// (Shift 1, Alt 2, Ctrl 4) and the logo key's; Key is a Windows virtual-key
// code, as the key handlers see keys on every system.
struct KeyChord {
  static constexpr unsigned kShift = 1, kAlt = 2, kCtrl = 4, kSuper = 8;
  unsigned Modifiers = 0;
  std::uint16_t Key = 0;
  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// "Ctrl+Alt+C": names separated by '+', without regard to case or to blanks
// around them. Modifiers Ctrl (Control), Alt, Shift and Super (Win), then one
// key: a letter, a digit, F1 to F24, or Space, Insert, Delete, Home, End,
// PageUp, PageDown, Pause. At least one of Ctrl, Alt and Super is needed, so
// that a key people type everywhere is never taken from every program.
// Nothing for anything else, with what is wrong in `why`.
std::optional<KeyChord> ParseKeyChord(std::string_view text, std::string* why = nullptr);
// The chord as ParseKeyChord reads it, modifiers in the order Ctrl, Alt,
// Shift, Super ("Ctrl+Alt+C").
std::string KeyChordText(const KeyChord& k);

// What the settings file's [RULER] section says of them.
struct GlobalKeySettings {
  static constexpr KeyChord kDefaultCopy{KeyChord::kCtrl | KeyChord::kAlt, 'C'};
  static constexpr KeyChord kDefaultHere{KeyChord::kCtrl | KeyChord::kAlt, 'R'};
  bool On = false;
  KeyChord Copy = kDefaultCopy;  // the colour under the pointer to the clipboard
  // The ruler at the pointer, with the keyboard; nothing when it would be the copy key too.
  std::optional<KeyChord> Here = kDefaultHere;
  // What could not be read, one line each, saying what is used instead.
  std::vector<std::string> Problems;

  // From the section's text (the whole file will do): globalkeys (an integer
  // as the file's others, non-zero for on), copykey and herekey. A key that
  // cannot be read is its default.
  static GlobalKeySettings FromIni(std::string_view ini);
};

}  // namespace ruler
