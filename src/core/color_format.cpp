#include "core/color_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace ruler {

namespace {

constexpr std::array<std::string_view, kColorFormatCount> kKeys = {"hex", "rgb", "hsl", "oklch", "bgr"};

// a / b rounded half up, for a >= 0 and b > 0, exactly.
int RoundHalfUp(long a, long b) { return static_cast<int>((2 * a + b) / (2 * b)); }

// One place or three, rounded half away from zero, as printf does not
// always (it rounds the binary value).
std::string Fixed(double v, int places) {
  const double scale = std::pow(10.0, places);
  const double r = std::floor(v * scale + 0.5 + 1e-9) / scale;
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, r);
  return text;
}

double Linear(unsigned channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

TColorFormat NextColorFormat(TColorFormat f) {
  return static_cast<TColorFormat>((static_cast<int>(f) + 1) % kColorFormatCount);
}

std::string_view ColorFormatKey(TColorFormat f) { return kKeys[static_cast<size_t>(f)]; }

std::optional<TColorFormat> ColorFormatFromKey(std::string_view key) {
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (key.size() != kKeys[i].size()) continue;
    bool same = true;
    for (size_t j = 0; j < key.size(); ++j)
      same = same && (key[j] | 0x20) == kKeys[i][j];
    if (same) return static_cast<TColorFormat>(i);
  }
  return std::nullopt;
}

Hsl ToHsl(std::uint32_t rgb) {
  const long r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  const long mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn, sum = mx + mn;
  Hsl out;
  out.L = RoundHalfUp(sum * 100, 510);
  if (d == 0) return out;
  // Saturation: d / (1 - |2L - 1|), L = sum / 510.
  out.S = RoundHalfUp(d * 100, sum <= 255 ? sum : 510 - sum);
  // Hue in sixths of the circle, kept as a fraction over d.
  long sixths;  // 60 * (position in the sextant), over d
  if (mx == r) sixths = 60 * (g - b) + 360 * d;
  else if (mx == g) sixths = 60 * (b - r) + 120 * d;
  else sixths = 60 * (r - g) + 240 * d;
  out.H = RoundHalfUp(sixths, d) % 360;
  return out;
}

Oklch ToOklch(std::uint32_t rgb) {
  const unsigned r8 = (rgb >> 16) & 0xFF, g8 = (rgb >> 8) & 0xFF, b8 = rgb & 0xFF;
  const double r = Linear(r8), g = Linear(g8), b = Linear(b8);
  // Linear sRGB to LMS, the cube roots, then to OKLab.
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  const double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
  const double A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  const double B = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  Oklch out;
  out.L = L;
  if (r8 == g8 && g8 == b8) return out;  // a grey: no chroma, hue 0
  out.C = std::hypot(A, B);
  out.H = std::atan2(B, A) * 180.0 / 3.14159265358979323846;
  if (out.H < 0) out.H += 360.0;
  return out;
}

std::string FormatColour(std::uint32_t rgb, TColorFormat f) {
  const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  char text[48];
  switch (f) {
    case TColorFormat::Rgb:
      std::snprintf(text, sizeof text, "rgb(%u, %u, %u)", r, g, b);
      return text;
    case TColorFormat::Hsl: {
      const Hsl h = ToHsl(rgb);
      std::snprintf(text, sizeof text, "hsl(%d, %d%%, %d%%)", h.H, h.S, h.L);
      return text;
    }
    case TColorFormat::Oklch: {
      const Oklch o = ToOklch(rgb);
      std::string hue = Fixed(o.H, 1);
      if (hue == "360.0") hue = "0.0";
      return "oklch(" + Fixed(o.L * 100, 1) + "% " + Fixed(o.C, 3) + " " + hue + ")";
    }
    case TColorFormat::Bgr:
      std::snprintf(text, sizeof text, "0x%02X%02X%02X", b, g, r);
      return text;
    case TColorFormat::Hex:
    default:
      std::snprintf(text, sizeof text, "#%02X%02X%02X", r, g, b);
      return text;
  }
}

void ColourHistory::Add(std::uint32_t rgb) {
  rgb &= 0xFFFFFF;
  std::erase(colours_, rgb);
  colours_.insert(colours_.begin(), rgb);
  if (colours_.size() > kSize) colours_.resize(kSize);
}

std::string ColourHistory::Key() const {
  std::string out;
  for (std::uint32_t c : colours_) {
    if (!out.empty()) out += ',';
    out += FormatColour(c, TColorFormat::Hex);
  }
  return out;
}

ColourHistory ColourHistory::FromKey(std::string_view text) {
  ColourHistory h;
  auto hexDigit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.size() != 7 || item[0] != '#') continue;
    std::uint32_t v = 0;
    bool ok = true;
    for (size_t i = 1; i < 7; ++i) {
      const int d = hexDigit(item[i]);
      ok = ok && d >= 0;
      v = (v << 4) | static_cast<std::uint32_t>(std::max(d, 0));
    }
    if (!ok || std::find(h.colours_.begin(), h.colours_.end(), v) != h.colours_.end()) continue;
    if (h.colours_.size() < kSize) h.colours_.push_back(v);
  }
  return h;
}

std::string ColourHistory::Text(TColorFormat f) const {
  std::string out;
  for (std::uint32_t c : colours_) {
    if (!out.empty()) out += '\n';
    out += FormatColour(c, f);
  }
  return out;
}

}  // namespace ruler
