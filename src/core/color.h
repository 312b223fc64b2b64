// Colours as the ruler stores them: 0x00BBGGRR, red in the low byte.
#pragma once

#include <array>
#include <cstdint>

namespace ruler {

using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGray = 0x808080;

constexpr TColor Rgb(int r, int g, int b) {
  return static_cast<TColor>((static_cast<std::uint32_t>(b & 0xFF) << 16) |
                             (static_cast<std::uint32_t>(g & 0xFF) << 8) |
                             static_cast<std::uint32_t>(r & 0xFF));
}


// What a failed screen read returns.
constexpr TColor kInvalidColor = -1;

// A value with its top bit set names a system colour by its low byte. The
// platform supplies the table; an index past its end paints black.
struct SystemColors {
  static constexpr int kCount = 31;
  std::array<TColor, kCount> colors{};

  // The classic desktop scheme, used where the platform has no colours of its own.
  static const SystemColors& Classic();
};

// The plain 0x00BBGGRR colour a value paints as.
constexpr TColor ResolveColor(TColor c, const SystemColors& sys) {
  if (c >= 0) return c & 0xFFFFFF;
  // The all-ones value of a failed read names index 255, which no colour has.
  int index = static_cast<std::uint32_t>(c) & 0xFF;
  if (index >= SystemColors::kCount) return clBlack;
  return sys.colors[index] & 0xFFFFFF;
}

// 0x00BBGGRR to the 0x00RRGGBB word that the face bitmap holds.
constexpr std::uint32_t ToPixel(TColor c) {
  auto v = static_cast<std::uint32_t>(c);
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

constexpr TColor FromPixel(std::uint32_t p) {
  return static_cast<TColor>(((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF));
}

}  // namespace ruler
