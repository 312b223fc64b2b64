// Spacing: edge walks along lines of pixels made here, each end worked out by
// hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/spacing.h"

namespace ruler {
namespace {

TEST(ColourDistance, SumsTheChannelsOrTakesTheLargestAndNeverWraps) {
  struct Case { std::uint32_t a, b; int sum, largest; };
  const Case cases[] = {
      {0x000000, 0x000000, 0, 0},       {0x102030, 0x102030, 0, 0},     {0x000000, 0xFFFFFF, 765, 255},
      {0xFFFFFF, 0x000000, 765, 255},   {0x808080, 0x7F8182, 4, 2},     {0x00FF00, 0xFF0000, 510, 255},
      {0x010000, 0x000000, 1, 1},       {0x000001, 0x0000FF, 254, 254}, {0x404040, 0x4A4A4A, 30, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourDistance(c.a, c.b, false), c.sum) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(ColourDistance(c.a, c.b, true), c.largest) << std::hex << c.a << " " << c.b;
  }
}

// A line of pixels written as runs: each piece is (colour, how many).
std::vector<std::uint32_t> Line(std::initializer_list<std::pair<std::uint32_t, int>> pieces) {
  std::vector<std::uint32_t> line;
  for (const auto& [colour, n] : pieces) line.insert(line.end(), static_cast<size_t>(n), colour);
  return line;
}

TEST(WalkRun, EndsAtTheFirstPixelBeyondTheToleranceOfThePointsOwn) {
  const std::uint32_t bg = 0x404040, box = 0xFFFFFF;
  // A gradient: each pixel 3 (in each channel) lighter than the last: 9 a step in the sum.
  std::vector<std::uint32_t> gradient;
  for (int i = 0; i < 20; ++i) gradient.push_back(0x101010 + 0x030303 * i);
  struct Case {
    const char* what;
    std::vector<std::uint32_t> line;
    int at;
    SpacingRule rule;
    int first, last;
  };
  const Case cases[] = {
      {"a box in the background", Line({{bg, 10}, {box, 132}, {bg, 10}}), 50, {}, 10, 141},
      {"the background round it", Line({{bg, 10}, {box, 132}, {bg, 10}}), 3, {}, 0, 9},
      {"the line's ends are edges", Line({{box, 40}}), 20, {}, 0, 39},
      {"a one-pixel gap", Line({{box, 5}, {bg, 1}, {box, 5}}), 5, {}, 5, 5},
      {"the pixel itself at an end", Line({{box, 5}, {bg, 1}}), 5, {}, 5, 5},
      // 0x4A4A4A is 30 from 0x404040: within the tolerance; 0x4B4B4A is 32: beyond it.
      {"at the tolerance", Line({{bg, 4}, {0x4A4A4A, 3}, {bg, 4}}), 1, {}, 0, 10},
      {"just beyond it", Line({{bg, 4}, {0x4B4B4A, 3}, {bg, 4}}), 1, {}, 0, 3},
      {"the tolerance lowered", Line({{bg, 4}, {0x4A4A4A, 3}, {bg, 4}}), 1, {25, false}, 0, 3},
      // Every pixel against the point's own: a gradient of 9 a step ends 3 steps away with 30.
      {"a gradient", gradient, 10, {}, 7, 13},
      // Per channel: 0x4A4A4A differs by 10 in each: within 10, beyond 9.
      {"per channel within", Line({{bg, 4}, {0x4A4A4A, 3}, {bg, 4}}), 1, {10, true}, 0, 10},
      {"per channel beyond", Line({{bg, 4}, {0x4A4A4A, 3}, {bg, 4}}), 1, {9, true}, 0, 3},
      // 255 + 0 + 1: a sum over 255 kept in a byte would wrap round to 0, within any tolerance.
      {"a sum over 255", Line({{0x00FF00, 3}, {0xFFFF01, 3}}), 0, {}, 0, 2},
      {"255 is beyond 254", Line({{0x00FF00, 3}, {0xFFFF00, 3}}), 0, {254, false}, 0, 2},
      {"everything at the widest", Line({{0x000000, 3}, {0xFFFFFF, 3}}), 0, {kMaxTolerance, false}, 0, 5},
      {"a point off the screen ends it", Line({{box, 3}, {kPatchOffScreen, 1}, {box, 3}}), 5, {}, 4, 6},
      {"an unread point ends it", Line({{box, 3}, {kPatchUnread, 1}, {box, 3}}), 1, {}, 0, 2},
  };
  for (const Case& c : cases) {
    const PixelRun r = WalkRun(c.line.data(), static_cast<int>(c.line.size()), c.at, c.rule);
    EXPECT_EQ(r.First, c.first) << c.what;
    EXPECT_EQ(r.Last, c.last) << c.what;
  }
  // Nothing to measure from a point that was not read, or outside the line.
  const auto unread = Line({{kPatchUnread, 5}});
  EXPECT_LE(WalkRun(unread.data(), 5, 2, {}).Length(), 0);
  EXPECT_LE(WalkRun(unread.data(), 5, 7, {}).Length(), 0);
}

TEST(MeasureSpacing, GivesTheBoxRoundThePointInScreenPoints) {
  // A monitor from (-1920, 0), 1920 x 1080: a box of 132 x 48 at (-1700, 150).
  const TRect monitor{-1920, 0, 0, 1080};
  auto colour = [](TPoint p) { return p.X >= -1700 && p.X < -1568 && p.Y >= 150 && p.Y < 198 ? 0xFFFFFFu : 0x123456u; };
  const TPoint P{-1650, 170};
  ScreenPatch row, column;
  row.Area = {monitor.Left, P.Y, monitor.Right, P.Y + 1};
  column.Area = {P.X, monitor.Top, P.X + 1, monitor.Bottom};
  for (int x = row.Area.Left; x < row.Area.Right; ++x) row.Pixels.push_back(colour({x, P.Y}));
  for (int y = column.Area.Top; y < column.Area.Bottom; ++y) column.Pixels.push_back(colour({P.X, y}));
  const TRect box = MeasureSpacing(row, column, P, {});
  EXPECT_EQ(box, (TRect{-1700, 150, -1568, 198}));
  EXPECT_EQ(box.Width(), 132);
  EXPECT_EQ(box.Height(), 48);
  // Outside the box: the background up to the monitor's edges.
  const TPoint Q{-1900, 1000};
  row.Area = {monitor.Left, Q.Y, monitor.Right, Q.Y + 1};
  column.Area = {Q.X, monitor.Top, Q.X + 1, monitor.Bottom};
  row.Pixels.clear();
  column.Pixels.clear();
  for (int x = row.Area.Left; x < row.Area.Right; ++x) row.Pixels.push_back(colour({x, Q.Y}));
  for (int y = column.Area.Top; y < column.Area.Bottom; ++y) column.Pixels.push_back(colour({Q.X, y}));
  EXPECT_EQ(MeasureSpacing(row, column, Q, {}), (TRect{-1920, 0, 0, 1080}));
  // Patches that do not hold the point give nothing.
  EXPECT_EQ(MeasureSpacing(row, column, P, {}).Width(), 0);
}

}  // namespace
}  // namespace ruler
