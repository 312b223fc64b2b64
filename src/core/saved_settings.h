// The values the ruler keeps between runs, and their INI text: the seven of
// the ruler itself, then the loupe's two, the unit and the forced scale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/color.h"
#include "core/color_format.h"
#include "core/loupe.h"
#include "core/ruler_state.h"
#include "core/spacing.h"
#include "core/units.h"

namespace ruler {

// The section the values live in.
inline constexpr std::string_view kSettingsSection = "RULER";
// The colours copied, newest first: `history` in a section of its own.
inline constexpr std::string_view kColorsSection = "COLORS";
inline constexpr std::string_view kHistoryKey = "history";

struct SavedSettings {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t RulerLength = kDefaultLength;
  bool Orient = kDefaultOrient;
  bool Horizon = kDefaultHorizon;
  bool AlphaBlend = kDefaultAlphaBlend;
  TColor BgColor = kDefaultBgColor;
  bool LoupeOn = false;
  int LoupeZoom = kDefaultZoom;
  TUnit Unit = TUnit::Pixels;
  int Scale = 0;  // the face's scale forced (1 to kMaxForcedScale); 0: the desktop's
  int Tolerance = kDefaultTolerance;  // the spacing's
  bool PerChannel = false;
  TColorFormat ColorFormat = TColorFormat::Hex;  // what Ctrl+C copies

  // The values in an INI text (the section alone will do); a missing or
  // malformed value is its default, the position one that centres a 320 x 80
  // ruler on a primary screen of `screen`'s size; a zoom out of range is
  // brought to the nearest end of it; a unit is read by its name ("mm"); a
  // scale out of range is the desktop's; a tolerance out of range is brought
  // to the nearest end of it; a colour format is read by its name ("oklch").
  static SavedSettings FromIni(std::string_view ini, TSize screen);
  // `oldFile` with the seven keys written into its RULER section, first and
  // in their order, the loupe's after them (once the loupe has been used: on,
  // zoomed, or named in the file already), then `unit` and `scale` each once
  // used (not the default, or named in the file already), then the spacing's
  // `tolerance` and `perchannel` likewise, then `colorformat` likewise, and
  // everything else it held kept.
  std::string ToIni(std::string oldFile) const;

  friend bool operator==(const SavedSettings&, const SavedSettings&) = default;
};

}  // namespace ruler
