// The form's keys and its F1 list in one table: a row is a line of the help,
// and the keys it speaks of with what each does. FormKeyDown dispatches the
// additions' keys from it and HelpText writes the list from it, so the two
// cannot disagree. The ruler's own keys (the arrows, Esc, Space, Enter) keep
// their rules in form.cpp; their lines here only say them.
#pragma once

#include <cstdint>

#include "ui/platform.h"

namespace ruler {

class TFMain;

// The modifier states a key acts with, the held modifiers compared as a
// whole (Alt with any of them: none).
enum KeyMods : unsigned {
  kNoMods = 1,
  kShiftMod = 2,
  kCtrlMod = 4,
  kCtrlShiftMods = 8,
};

// The KeyMods bit of a modifier state; 0 for one no key acts with.
unsigned KeyModsOf(TShiftState shift);

struct KeyRow {
  // Its line of the F1 list in English, translated as it is written out;
  // nullptr: the key is said by the line above. "" an empty line.
  const char* help;
  std::uint16_t key = 0;  // 0: a line only
  unsigned mods = 0;      // KeyMods it acts with
  void (*action)(TFMain&) = nullptr;
};

extern const KeyRow kKeyRows[];
extern const int kKeyRowCount;

// The row for a key down with these modifiers; nullptr: none acts.
const KeyRow* FindKey(std::uint16_t key, TShiftState shift);

}  // namespace ruler
