// The colour formats against values worked out here another way (floating
// point for HSL, sRGB through CIE XYZ for OKLCH) and against published
// pairs; the history of copied colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/color_format.h"

namespace ruler {
namespace {

std::uint32_t Rgb24(unsigned r, unsigned g, unsigned b) { return (r << 16) | (g << 8) | b; }

// Every 17th level of each channel, and some colours that sit on rounding edges.
std::vector<std::uint32_t> Samples() {
  std::vector<std::uint32_t> out;
  for (unsigned r = 0; r <= 255; r += 17)
    for (unsigned g = 0; g <= 255; g += 17)
      for (unsigned b = 0; b <= 255; b += 17) out.push_back(Rgb24(r, g, b));
  for (std::uint32_t c : {0x123456u, 0x010203u, 0xFEFDFCu, 0x7F8081u, 0x663399u, 0x00FF01u, 0xFF0001u, 0x33CC99u})
    out.push_back(c);
  return out;
}

constexpr double kPi = 3.14159265358979323846;

int Round(double v) { return static_cast<int>(std::floor(v + 0.5 + 1e-9)); }

TEST(ColourFormats, PublishedPairs) {
  struct Case { std::uint32_t rgb; TColorFormat f; const char* text; };
  const Case cases[] = {
      {0x123456, TColorFormat::Hex, "#123456"},
      {0x123456, TColorFormat::Rgb, "rgb(18, 52, 86)"},
      {0x123456, TColorFormat::Hsl, "hsl(210, 65%, 20%)"},
      {0x123456, TColorFormat::Bgr, "0x563412"},
      {0xEBC83C, TColorFormat::Bgr, "0x3CC8EB"},  // the face's colour, 3983595 in the file
      {0x0000AB, TColorFormat::Hex, "#0000AB"},
      // CSS Color 4's named colours.
      {0xFF0000, TColorFormat::Hsl, "hsl(0, 100%, 50%)"},
      {0x00FF00, TColorFormat::Hsl, "hsl(120, 100%, 50%)"},
      {0x000080, TColorFormat::Hsl, "hsl(240, 100%, 25%)"},
      {0x663399, TColorFormat::Hsl, "hsl(270, 50%, 40%)"},
      {0x808080, TColorFormat::Hsl, "hsl(0, 0%, 50%)"},
      {0xFFFFFF, TColorFormat::Hsl, "hsl(0, 0%, 100%)"},
      // OKLCH as published for sRGB's primaries (0.628 0.2577 29.23, 0.8664 0.2948 142.5,
      // 0.452 0.313 264.05), white and black.
      {0xFF0000, TColorFormat::Oklch, "oklch(62.8% 0.258 29.2)"},
      {0x00FF00, TColorFormat::Oklch, "oklch(86.6% 0.295 142.5)"},
      {0x0000FF, TColorFormat::Oklch, "oklch(45.2% 0.313 264.1)"},
      {0xFFFFFF, TColorFormat::Oklch, "oklch(100.0% 0.000 0.0)"},
      {0x000000, TColorFormat::Oklch, "oklch(0.0% 0.000 0.0)"},
      {0x808080, TColorFormat::Oklch, "oklch(60.0% 0.000 0.0)"},  // a grey (L 0.59987): hue 0
  };
  for (const Case& c : cases) EXPECT_EQ(FormatColour(c.rgb, c.f), c.text);
}

TEST(ColourFormats, HslAgreesWithFloatingPointWorkedOutHere) {
  for (std::uint32_t c : Samples()) {
    const double r = ((c >> 16) & 0xFF) / 255.0, g = ((c >> 8) & 0xFF) / 255.0, b = (c & 0xFF) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), l = (mx + mn) / 2;
    double h = 0, s = 0;
    if (mx > mn) {
      const double d = mx - mn;
      s = d / (1 - std::fabs(2 * l - 1));
      if (mx == r) h = std::fmod((g - b) / d + 6, 6);
      else if (mx == g) h = (b - r) / d + 2;
      else h = (r - g) / d + 4;
      h *= 60;
    }
    char expected[48];
    std::snprintf(expected, sizeof expected, "hsl(%d, %d%%, %d%%)", Round(h) % 360, Round(s * 100), Round(l * 100));
    EXPECT_EQ(FormatColour(c, TColorFormat::Hsl), expected) << std::hex << c;
    std::snprintf(expected, sizeof expected, "rgb(%u, %u, %u)", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    EXPECT_EQ(FormatColour(c, TColorFormat::Rgb), expected);
  }
}

TEST(ColourFormats, OklchAgreesWithTheRouteThroughXyz) {
  auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  for (std::uint32_t c : Samples()) {
    const double r = linear(((c >> 16) & 0xFF) / 255.0), g = linear(((c >> 8) & 0xFF) / 255.0),
                 b = linear((c & 0xFF) / 255.0);
    // sRGB (D65) to XYZ, then Ottosson's M1 to LMS and M2 after the cube roots.
    const double X = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double Y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double Z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double l = std::cbrt(0.8189330101 * X + 0.3618667424 * Y - 0.1288597137 * Z);
    const double m = std::cbrt(0.0329845436 * X + 0.9293118715 * Y + 0.0361456387 * Z);
    const double s = std::cbrt(0.0482003018 * X + 0.2643662691 * Y + 0.6338517070 * Z);
    const double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double B = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    const double C = std::hypot(A, B);
    double H = std::atan2(B, A) * 180 / kPi;
    if (H < 0) H += 360;
    const std::string text = FormatColour(c, TColorFormat::Oklch);
    double tl = 0, tc = 0, th = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "oklch(%lf%% %lf %lf)", &tl, &tc, &th), 3) << text;
    SCOPED_TRACE(text);
    // The printed values are the worked-out ones rounded, give or take the
    // matrices' last digits.
    EXPECT_NEAR(tl, L * 100, 0.05 + 2e-3);
    EXPECT_NEAR(tc, C, 0.0005 + 1e-4);
    const bool grey = ((c >> 16) & 0xFF) == ((c >> 8) & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
    if (grey) {
      EXPECT_EQ(tc, 0.0);
      EXPECT_EQ(th, 0.0);
    } else if (C > 0.01) {  // hue is only meaningful with some chroma
      const double dh = std::fabs(std::remainder(th - H, 360.0));
      // The two routes part by up to 0.03 degrees, and by up to 1e-4 in a and b: more hue at low chroma.
      EXPECT_LE(dh, 0.08 + 1e-4 / C * 180 / kPi);
    }
    EXPECT_GE(th, 0.0);
    EXPECT_LT(th, 360.0);
  }
}

TEST(ColourFormats, NamesStepAndReadBack) {
  TColorFormat f = TColorFormat::Hex;
  const char* order[] = {"rgb", "hsl", "oklch", "bgr", "hex"};
  for (const char* key : order) {
    f = NextColorFormat(f);
    EXPECT_EQ(ColorFormatKey(f), key);
    EXPECT_EQ(ColorFormatFromKey(key), f);
  }
  EXPECT_EQ(ColorFormatFromKey("OKLCH"), TColorFormat::Oklch);
  for (const char* bad : {"", "hsv", "oklch ", "#"}) EXPECT_FALSE(ColorFormatFromKey(bad).has_value()) << bad;
}

TEST(ColourHistory, NewestFirstNoneTwiceAtMostEight) {
  ColourHistory h;
  for (std::uint32_t c = 1; c <= 10; ++c) h.Add(c * 0x111111 & 0xFFFFFF);
  EXPECT_EQ(h.Colours().size(), 8u);
  EXPECT_EQ(h.Colours().front(), 10 * 0x111111u & 0xFFFFFF);
  EXPECT_EQ(h.Colours().back(), 3 * 0x111111u);
  h.Add(5 * 0x111111);  // already in it: to the head, nothing lost
  EXPECT_EQ(h.Key(), "#555555,#AAAAAA,#999999,#888888,#777777,#666666,#444444,#333333");
  EXPECT_EQ(h.Text(TColorFormat::Rgb).substr(0, 35), "rgb(85, 85, 85)\nrgb(170, 170, 170)\n");
  EXPECT_EQ(ColourHistory::FromKey(h.Key()).Colours(), h.Colours());
}

TEST(ColourHistory, AHandEditedKeyKeepsWhatReads) {
  struct Case { const char* key; const char* read; };
  const Case cases[] = {
      {"", ""},
      {"#123456", "#123456"},
      {" #abcdef , #123456,", "#ABCDEF,#123456"},
      {"#12345,#1234567,123456,#GGGGGG,#000000", "#000000"},
      {"#111111,#111111,#222222", "#111111,#222222"},
      {"#000001,#000002,#000003,#000004,#000005,#000006,#000007,#000008,#000009",
       "#000001,#000002,#000003,#000004,#000005,#000006,#000007,#000008"},
  };
  for (const Case& c : cases) EXPECT_EQ(ColourHistory::FromKey(c.key).Key(), c.read) << c.key;
  EXPECT_EQ(ColourHistory().Text(TColorFormat::Hex), "");
}

}  // namespace
}  // namespace ruler
