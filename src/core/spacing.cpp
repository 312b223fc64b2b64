/*
 * Finds how far like-coloured pixels reach along a one-pixel-high row and a one-pixel-wide column
 * through a point, then joins the two runs into one screen rectangle.
 */
#include "core/spacing.h"

#include <algorithm>
#include <cstdlib>

namespace ruler {

namespace {

// Colours fill only the low 24 bits, so both patch markers compare above 0xFFFFFF.
bool Marker(std::uint32_t v) { return v > 0xFFFFFF; }

}  // namespace

int ColourDistance(std::uint32_t a, std::uint32_t b, bool perChannel) {
  int sum = 0, largest = 0;
  for (int shift : {16, 8, 0}) {
    // Channels become int before subtracting, as unsigned differences would wrap. 0x102030 and
    // 0x0F2233 differ by 1, 2 and 3: sum 6, largest 3.
    const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    sum += d;
    largest = std::max(largest, d);
  }
  return perChannel ? largest : sum;
}

PixelRun WalkRun(const std::uint32_t* line, int count, int at, const SpacingRule& rule) {
  if (at < 0 || at >= count || Marker(line[at])) return {};
  const std::uint32_t own = line[at];
  auto same = [&](int i) {
    return !Marker(line[i]) && ColourDistance(line[i], own, rule.PerChannel) <= rule.Tolerance;
  };
  PixelRun r{at, at};
  while (r.First > 0 && same(r.First - 1)) --r.First;
  while (r.Last + 1 < count && same(r.Last + 1)) ++r.Last;
  return r;
}

TRect MeasureSpacing(const ScreenPatch& row, const ScreenPatch& column, TPoint P, const SpacingRule& rule) {
  if (row.Area.Height() != 1 || column.Area.Width() != 1 || !row.Area.Contains(P) || !column.Area.Contains(P))
    return {P.X, P.Y, P.X, P.Y};
  const PixelRun across = WalkRun(row.Pixels.data(), row.Area.Width(), P.X - row.Area.Left, rule);
  const PixelRun down = WalkRun(column.Pixels.data(), column.Area.Height(), P.Y - column.Area.Top, rule);
  if (across.Length() <= 0 || down.Length() <= 0) return {P.X, P.Y, P.X, P.Y};
  // Runs are indexes from the patch's edge, and the + 1 makes the far side exclusive: Left 100
  // with run 3 to 9 gives 103 to 110.
  return {row.Area.Left + across.First, column.Area.Top + down.First, row.Area.Left + across.Last + 1,
          column.Area.Top + down.Last + 1};
}

}  // namespace ruler
