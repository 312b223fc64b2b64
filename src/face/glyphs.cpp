#include "face/glyphs.h"

#include <initializer_list>
#include <string_view>

namespace ruler {
namespace {

// Turns rows of '#' and '.' into a picture.
constexpr Glyph Picture(std::initializer_list<std::string_view> rows) {
  Glyph g;
  g.height = static_cast<int>(rows.size());
  int y = 0;
  for (std::string_view row : rows) {
    g.width = static_cast<int>(row.size());
    for (int x = 0; x < g.width; ++x)
      if (row[x] == '#') g.rows[y] |= 1u << x;
    ++y;
  }
  return g;
}

constexpr Glyph FlipRows(const Glyph& g) {
  Glyph f = g;
  for (int y = 0; y < g.height; ++y) f.rows[y] = g.rows[g.height - 1 - y];
  return f;
}

constexpr Glyph FlipColumns(const Glyph& g) {
  Glyph f = g;
  for (int y = 0; y < g.height; ++y) {
    f.rows[y] = 0;
    for (int x = 0; x < g.width; ++x)
      if (g.At(x, y)) f.rows[y] |= 1u << (g.width - 1 - x);
  }
  return f;
}

constexpr Glyph kNumbers[17] = {
    Picture({".##..", "#..#.", "#..#.", "#..#.", "#..#.", ".##.."}),  // 0
    Picture({"..#..", ".##..", "..#..", "..#..", "..#..", ".###."}),  // 1
    Picture({".##..", "#..#.", "...#.", "..#..", ".#...", "####."}),  // 2
    Picture({"###..", "...#.", ".##..", "...#.", "...#.", "###.."}),  // 3
    Picture({"#....", "#.#..", "#.#..", "####.", "..#..", "..#.."}),  // 4
    Picture({"####.", "#....", "###..", "...#.", "...#.", "###.."}),  // 5
    Picture({".###.", "#....", "###..", "#..#.", "#..#.", ".##.."}),  // 6
    Picture({"####.", "...#.", "..#..", "..#..", ".#...", ".#..."}),  // 7
    Picture({".##..", "#..#.", ".##..", "#..#.", "#..#.", ".##.."}),  // 8
    Picture({".##..", "#..#.", "#..#.", ".###.", "...#.", "###.."}),  // 9
    Picture({".##..", "#..#.", "#..#.", "####.", "#..#.", "#..#."}),  // A
    Picture({"###..", "#..#.", "###..", "#..#.", "#..#.", "###.."}),  // B
    Picture({".##..", "#..#.", "#....", "#....", "#..#.", ".##.."}),  // C
    Picture({"###..", "#..#.", "#..#.", "#..#.", "#..#.", "###.."}),  // D
    Picture({"####.", "#....", "###..", "#....", "#....", "####."}),  // E
    Picture({"####.", "#....", "###..", "#....", "#....", "#...."}),  // F
    Picture({".....", "#..#.", ".##..", ".##..", "#..#.", "....."}),  // separator
};

// Ticks standing on the bottom edge: short on odd columns, middle on the
// 10th pixel, long on the 20th.
constexpr Glyph kHorizonBottom = Picture({
    "...................#",
    "...................#",
    "...................#",
    "...................#",
    "...................#",
    ".........#.........#",
    ".........#.........#",
    ".........#.........#",
    ".........#.........#",
    ".#.#.#.#.#.#.#.#.#.#",
    ".#.#.#.#.#.#.#.#.#.#",
    ".#.#.#.#.#.#.#.#.#.#",
    ".#.#.#.#.#.#.#.#.#.#",
    ".#.#.#.#.#.#.#.#.#.#",
});

// Ticks standing on the right edge, row for row as the column above.
constexpr Glyph kVerticalRight = Picture({
    "..............",
    ".........#####",
    "..............",
    ".........#####",
    "..............",
    ".........#####",
    "..............",
    ".........#####",
    "..............",
    ".....#########",
    "..............",
    ".........#####",
    "..............",
    ".........#####",
    "..............",
    ".........#####",
    "..............",
    ".........#####",
    "..............",
    "##############",
});

constexpr Glyph kHorizon[2] = {kHorizonBottom, FlipRows(kHorizonBottom)};
constexpr Glyph kVertical[2] = {kVerticalRight, FlipColumns(kVerticalRight)};

// The loupe's font: 5x7 pictures in the face's style, a column and two rows
// bigger so that letters read as letters.
struct LoupeChar {
  char32_t c;
  Glyph g;
};
constexpr LoupeChar kLoupeFont[] = {
    {U'0', Picture({".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."})},
    {U'1', Picture({"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."})},
    {U'2', Picture({".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"})},
    {U'3', Picture({"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."})},
    {U'4', Picture({"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."})},
    {U'5', Picture({"#####", "#....", "####.", "....#", "....#", "#...#", ".###."})},
    {U'6', Picture({"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."})},
    {U'7', Picture({"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."})},
    {U'8', Picture({".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."})},
    {U'9', Picture({".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."})},
    {U'A', Picture({".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"})},
    {U'B', Picture({"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."})},
    {U'C', Picture({".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."})},
    {U'D', Picture({"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."})},
    {U'E', Picture({"#####", "#....", "#....", "####.", "#....", "#....", "#####"})},
    {U'F', Picture({"#####", "#....", "#....", "####.", "#....", "#....", "#...."})},
    {U'G', Picture({".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"})},
    {U'H', Picture({"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"})},
    {U'I', Picture({".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."})},
    {U'J', Picture({"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."})},
    {U'K', Picture({"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"})},
    {U'L', Picture({"#....", "#....", "#....", "#....", "#....", "#....", "#####"})},
    {U'M', Picture({"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"})},
    {U'N', Picture({"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"})},
    {U'O', Picture({".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."})},
    {U'P', Picture({"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."})},
    {U'Q', Picture({".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"})},
    {U'R', Picture({"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"})},
    {U'S', Picture({".####", "#....", "#....", ".###.", "....#", "....#", "####."})},
    {U'T', Picture({"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."})},
    {U'U', Picture({"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."})},
    {U'V', Picture({"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."})},
    {U'W', Picture({"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."})},
    {U'X', Picture({"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"})},
    {U'Y', Picture({"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."})},
    {U'Z', Picture({"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"})},
    {U'#', Picture({".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."})},
    {U'-', Picture({".....", ".....", ".....", ".###.", ".....", ".....", "....."})},
    {U'+', Picture({".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."})},
    {U'=', Picture({".....", ".....", "#####", ".....", "#####", ".....", "....."})},
    {U'.', Picture({".....", ".....", ".....", ".....", ".....", ".##..", ".##.."})},
    {U',', Picture({".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."})},
    {U':', Picture({".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."})},
    {U'/', Picture({"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."})},
    {U'%', Picture({"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"})},
    {U'(', Picture({"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."})},
    {U')', Picture({".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."})},
    {U'\u00B0', Picture({".##..", "#..#.", "#..#.", ".##..", ".....", ".....", "....."})},  // degree
    {U'\u0394', Picture({"..#..", "..#..", ".#.#.", ".#.#.", "#...#", "#...#", "#####"})},  // delta
};

}  // namespace

const Glyph* LoupeGlyph(char32_t c) {
  if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
  for (const LoupeChar& lc : kLoupeFont)
    if (lc.c == c) return &lc.g;
  return nullptr;
}

const ImageList NumberList{5, 6, kNumbers, 17};
const ImageList HorizonList{20, 14, kHorizon, 2};
const ImageList VerticalList{14, 20, kVertical, 2};

const Glyph MinusGlyph = Picture({".....", ".....", "####.", ".....", ".....", "....."});

namespace {
// What the units add to the face's font, drawn in its manner: four columns of
// ink and a blank one (M needs five), six rows.
constexpr Glyph kPoint = Picture({"..", "..", "..", "..", "..", "#."});
constexpr Glyph kLetterL = Picture({"#....", "#....", "#....", "#....", "#....", "####."});
constexpr Glyph kLetterP = Picture({"###..", "#..#.", "#..#.", "###..", "#....", "#...."});
constexpr Glyph kLetterX = Picture({"#..#.", "#..#.", ".##..", ".##..", "#..#.", "#..#."});
constexpr Glyph kLetterM = Picture({"#...#.", "##.##.", "#.#.#.", "#...#.", "#...#.", "#...#."});
constexpr Glyph kLetterI = Picture({"###.", ".#..", ".#..", ".#..", ".#..", "###."});
constexpr Glyph kLetterN = Picture({"#..#.", "##.#.", "##.#.", "#.##.", "#.##.", "#..#."});
constexpr Glyph kQuestion = Picture({".##..", "#..#.", "..#..", ".#...", ".....", ".#..."});
}  // namespace

const Glyph* FaceGlyph(char c) {
  if (c >= '0' && c <= '9') return &kNumbers[c - '0'];
  if (c >= 'A' && c <= 'F') return &kNumbers[c - 'A' + 10];
  switch (c) {
    case '-': return &MinusGlyph;
    case '.': return &kPoint;
    case 'L': return &kLetterL;
    case 'P': return &kLetterP;
    case 'X': return &kLetterX;
    case 'M': return &kLetterM;
    case 'I': return &kLetterI;
    case 'N': return &kLetterN;
    case '?': return &kQuestion;
    default: return nullptr;
  }
}

const char* const AppIcon[kIconSize] = {
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "gggggggggggggggggggggggggggggggg",
    "gYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYg",
    "gYYYYYYYYYYYYYY#YYYYYYYYYYYYYYYg",
    "gYYYYYYYYYYYYYY#YYYYYYYYYYYYYYYg",
    "gYYYYYYYYYYYYYY#YYYYYYYYYYYYYYYg",
    "gYYYYYYYYYYYYYY#YYYYYYYYYYYYYYYg",
    "gYYYYYYYYYYYYYY#YYYYYYYYYYYYYYYg",
    "gYYYY#YYYYYYYYY#YYYYYYYYY#YYYYYg",
    "gYYYY#YYYYYYYYY#YYYYYYYYY#YYYYYg",
    "gYYYY#YYYYYYYYY#YYYYYYYYY#YYYYYg",
    "gYYYY#YYYYYYYYY#YYYYYYYYY#YYYYYg",
    "g#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Yg",
    "g#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Yg",
    "g#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Yg",
    "g#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Yg",
    "g#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Y#Yg",
    "gggggggggggggggggggggggggggggggg",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
};

std::array<std::uint32_t, kIconSize * kIconSize> AppIconArgb() {
  std::array<std::uint32_t, kIconSize * kIconSize> out{};
  for (int y = 0; y < kIconSize; ++y)
    for (int x = 0; x < kIconSize; ++x) {
      std::uint32_t v = 0;
      switch (AppIcon[y][x]) {
        case 'Y': v = 0xFFFFFF00; break;
        case 'g': v = 0xFF808080; break;
        case '#': v = 0xFF000000; break;
        default: v = 0; break;
      }
      out[y * kIconSize + x] = v;
    }
  return out;
}

}  // namespace ruler
