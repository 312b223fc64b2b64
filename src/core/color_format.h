// The colour formats Ctrl+C copies and the loupe and the note show (K steps
// through them), and the history of the colours copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruler {

enum class TColorFormat { Hex, Rgb, Hsl, Oklch, Bgr };
constexpr int kColorFormatCount = 5;

TColorFormat NextColorFormat(TColorFormat f);
// Its name in the settings file: "hex", "rgb", "hsl", "oklch", "bgr".
std::string_view ColorFormatKey(TColorFormat f);
std::optional<TColorFormat> ColorFormatFromKey(std::string_view key);

// A 0x00RRGGBB colour as text: "#123456", "rgb(18, 52, 86)",
// "hsl(210, 65%, 20%)", "oklch(31.9% 0.072 251.2)", "0x563412" (blue, green,
// red: how the settings file's bgcolor counts).
std::string FormatColour(std::uint32_t rgb, TColorFormat f);

// Hue in whole degrees [0, 360), saturation and lightness in whole percents,
// each rounded half up.
struct Hsl {
  int H = 0, S = 0, L = 0;
};
Hsl ToHsl(std::uint32_t rgb);

// OKLCH from sRGB through linear light: lightness 0..1, chroma, hue in
// degrees [0, 360); a grey has chroma and hue 0.
struct Oklch {
  double L = 0, C = 0, H = 0;
};
Oklch ToOklch(std::uint32_t rgb);

// The colours copied, newest first, none twice.
class ColourHistory {
 public:
  static constexpr int kSize = 8;
  // `rgb` at the head; one already in it moves there, the oldest past eight goes.
  void Add(std::uint32_t rgb);
  const std::vector<std::uint32_t>& Colours() const { return colours_; }
  bool Empty() const { return colours_.empty(); }
  // The settings file's text: "#RRGGBB,#RRGGBB", newest first.
  std::string Key() const;
  // Read from that text; entries that are not #RRGGBB are skipped, repeats
  // and those past eight dropped.
  static ColourHistory FromKey(std::string_view text);
  // Every colour in the format, one a line (no line end after the last), newest first.
  std::string Text(TColorFormat f) const;

 private:
  std::vector<std::uint32_t> colours_;
};

}  // namespace ruler
