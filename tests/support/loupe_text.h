// Reads back what the loupe's panel says, for the tests: the loupe font's
// pictures matched cell by cell.
#pragma once

#include <cstdint>
#include <string>

#include "core/loupe.h"
#include "face/bitmap.h"
#include "face/glyphs.h"

namespace ruler::testing {

// Reads back the text drawn in the loupe font from (x, y): a character per
// cell, ' ' for an empty cell and '?' for one that matches no glyph.
inline std::string ReadLoupeText(const TBitmap& bmp, int x, int y, int scale, std::uint32_t ink, int cells) {
  const std::u32string alphabet = U"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ#-+=.,:/%()\u00B0\u0394";
  std::string out;
  for (int i = 0; i < cells; ++i) {
    const int cx = x + i * kLoupeAdvance * scale;
    auto inked = [&](int gx, int gy) { return bmp.PixelAt(cx + gx * scale, y + gy * scale) == ink; };
    bool empty = true;
    for (int gy = 0; gy < kLoupeGlyphHeight; ++gy)
      for (int gx = 0; gx < 5; ++gx) empty = empty && !inked(gx, gy);
    if (empty) {
      out += ' ';
      continue;
    }
    char32_t found = 0;
    for (char32_t c : alphabet) {
      const Glyph& g = *LoupeGlyph(c);
      bool same = true;
      for (int gy = 0; gy < kLoupeGlyphHeight && same; ++gy)
        for (int gx = 0; gx < 5 && same; ++gx) same = inked(gx, gy) == g.At(gx, gy);
      if (same) found = c;
    }
    if (found == U'\u00B0') out += "\u00B0";
    else if (found == U'\u0394') out += "\u0394";
    else out += found ? static_cast<char>(found) : '?';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Line i of a loupe's panel at `scale`, in black.
inline std::string LoupeLine(const TBitmap& bmp, int i, int scale = 1) {
  return ReadLoupeText(bmp, 5 * scale, (kLoupeView + 2) * scale + (4 + 10 * i) * scale, scale, 0x000000, 26);
}

}  // namespace ruler::testing
