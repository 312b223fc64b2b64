// The face's pictures: the 5x6 font, the scale tiles and the program icon.
#pragma once

#include <array>
#include <cstdint>

namespace ruler {

// A small picture whose set pixels are drawn in black. Row bits: bit x is column x.
struct Glyph {
  int width = 0;
  int height = 0;
  std::array<std::uint32_t, 20> rows{};
  constexpr bool At(int x, int y) const { return (rows[y] >> x) & 1u; }
};

// A list of pictures of one size, drawn transparently.
struct ImageList {
  int Width;
  int Height;
  const Glyph* Images;
  int Count;
  const Glyph& operator[](int i) const { return Images[i]; }
};

constexpr int kSeparatorGlyph = 16;

extern const ImageList NumberList;    // 17 glyphs: 0-9, A-F, the separator
extern const ImageList HorizonList;   // ticks standing on the bottom edge, then hanging from the top
extern const ImageList VerticalList;  // ticks on the right edge, then on the left edge
// The font has no minus sign; a short bar in one glyph cell stands for it.
extern const Glyph MinusGlyph;

// The face's font with what the units add to it, in its style and height:
// the digits, A-F and the minus sign above, a narrow decimal point, the
// letters of the units' names (L, P, X, M, I, N) and a question mark for a
// length that is only guessed. Each advances by its own width (the font's 5,
// the point's 2); nullptr for any other character.
const Glyph* FaceGlyph(char c);

// The loupe's 5x7 font: digits, Latin and Cyrillic letters (a lower-case
// letter draws as its capital), # - + = . , : / ( ) % and the degree and delta
// signs; nullptr for
// any other character. Each takes kLoupeAdvance columns.
const Glyph* LoupeGlyph(char32_t c);
constexpr int kLoupeGlyphHeight = 7;
constexpr int kLoupeAdvance = 6;

// The 32x32 icon: '.' transparent, 'Y' yellow, 'g' grey, '#' black.
constexpr int kIconSize = 32;
extern const char* const AppIcon[kIconSize];
// ARGB words (alpha in the top byte), rows top to bottom.
std::array<std::uint32_t, kIconSize * kIconSize> AppIconArgb();

}  // namespace ruler
