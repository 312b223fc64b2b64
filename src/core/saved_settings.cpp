#include "core/saved_settings.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"

namespace ruler {

namespace {

// A colour written as #RRGGBB (red, green, blue), as people write colours,
// after any leading spaces; nothing for every other text. The six digits are
// read as the file's own hexadecimal integers are.
std::optional<TColor> HashColour(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  const std::optional<std::int32_t> v = ParseInt("$" + std::string(text.substr(1)));
  if (!v) return std::nullopt;
  return Rgb((*v >> 16) & 0xFF, (*v >> 8) & 0xFF, *v & 0xFF);
}

}  // namespace

SavedSettings SavedSettings::FromIni(std::string_view text, TSize screen) {
  const IniDocument ini{std::string(text)};
  const std::string_view s = kSettingsSection;
  SavedSettings v;
  v.Left = ini.GetInt(s, "Left", screen.Width / 2 - 160);
  v.Top = ini.GetInt(s, "Top", screen.Height / 2 - 40);
  v.RulerLength = ini.GetInt(s, "width", kDefaultLength);
  v.Orient = ini.GetBool(s, "orient", kDefaultOrient);
  v.Horizon = ini.GetBool(s, "horizon", kDefaultHorizon);
  v.AlphaBlend = ini.GetBool(s, "blend", kDefaultAlphaBlend);
  // The file keeps the colour as a number; #RRGGBB is read too, and saved as that number.
  v.BgColor = HashColour(ini.Get(s, "bgcolor").value_or("")).value_or(ini.GetInt(s, "bgcolor", kDefaultBgColor));
  v.LoupeOn = ini.GetBool(s, "loupe", false);
  v.LoupeZoom = ClampZoom(ini.GetInt(s, "loupezoom", kDefaultZoom));
  v.Unit = UnitFromKey(ini.Get(s, "unit").value_or("")).value_or(TUnit::Pixels);
  const std::int32_t scale = ini.GetInt(s, "scale", 0);
  v.Scale = scale >= 1 && scale <= kMaxForcedScale ? scale : 0;
  v.Tolerance = std::clamp(ini.GetInt(s, "tolerance", kDefaultTolerance), 0, kMaxTolerance);
  v.PerChannel = ini.GetBool(s, "perchannel", false);
  v.ColorFormat = ColorFormatFromKey(ini.Get(s, "colorformat").value_or("")).value_or(TColorFormat::Hex);
  return v;
}

std::string SavedSettings::ToIni(std::string oldFile) const {
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  IniDocument ini(std::move(oldFile));
  std::vector<std::pair<std::string, std::string>> keys = {{"Left", std::to_string(Left)},
                                                           {"Top", std::to_string(Top)},
                                                           {"width", std::to_string(RulerLength)},
                                                           {"orient", flag(Orient)},
                                                           {"horizon", flag(Horizon)},
                                                           {"blend", flag(AlphaBlend)},
                                                           {"bgcolor", std::to_string(BgColor)}};
  // The loupe's keys appear once it has been used: a ruler whose loupe was
  // never opened writes the file it always wrote.
  const std::string_view s = kSettingsSection;
  if (LoupeOn || LoupeZoom != kDefaultZoom || ini.Get(s, "loupe") || ini.Get(s, "loupezoom")) {
    keys.push_back({"loupe", flag(LoupeOn)});
    keys.push_back({"loupezoom", std::to_string(LoupeZoom)});
  }
  if (Unit != TUnit::Pixels || ini.Get(s, "unit")) keys.push_back({"unit", std::string(UnitKey(Unit))});
  if (Scale != 0 || ini.Get(s, "scale")) keys.push_back({"scale", std::to_string(Scale)});
  if (Tolerance != kDefaultTolerance || ini.Get(s, "tolerance"))
    keys.push_back({"tolerance", std::to_string(Tolerance)});
  if (PerChannel || ini.Get(s, "perchannel")) keys.push_back({"perchannel", flag(PerChannel)});
  if (ColorFormat != TColorFormat::Hex || ini.Get(s, "colorformat"))
    keys.push_back({"colorformat", std::string(ColorFormatKey(ColorFormat))});
  return ini.WithSection(s, keys);
}

}  // namespace ruler
