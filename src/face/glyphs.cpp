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

}  // namespace

const ImageList NumberList{5, 6, kNumbers, 17};
const ImageList HorizonList{20, 14, kHorizon, 2};
const ImageList VerticalList{14, 20, kVertical, 2};

const Glyph MinusGlyph = Picture({".....", ".....", "####.", ".....", ".....", "....."});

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
