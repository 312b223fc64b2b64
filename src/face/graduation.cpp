#include "face/graduation.h"

#include <cmath>
#include <string>

namespace ruler {

std::int32_t Graduation::Edge(std::int64_t i) const {
  return static_cast<std::int32_t>(std::llround(static_cast<double>(i) * pointsPerBase));
}

int Graduation::LengthAt(std::int64_t i) const {
  for (int l = 0; l < levelCount; ++l)
    if (i % levels[l].every == 0) return levels[l].length;
  return levels[levelCount - 1].length;
}

namespace {

int Digits(std::int64_t v) { return static_cast<int>(std::to_string(v).size()); }

}  // namespace

Graduation Graduate(std::int32_t lengthPoints, const TMeasure& m, int glyphWidth) {
  Graduation g;
  const int S = m.Scale;
  g.tickWidth = S;
  auto set = [&](std::initializer_list<Graduation::Level> levels) {
    g.levelCount = 0;
    for (const auto& l : levels) g.levels[g.levelCount++] = l;
  };
  switch (m.Unit) {
    case TUnit::Pixels:
    case TUnit::LogicalPixels: {
      // The tiles' pattern, made k times coarser until ticks stand two tick
      // widths apart: at scale 2 a tick every 4 pixels, or every 2 logical ones.
      int k = 1;
      while (2.0 * k * m.PointsPerUnit < 2.0 * S - 1e-9) ++k;
      g.pointsPerBase = 2.0 * k * m.PointsPerUnit;
      set({{10, 14}, {5, 9}, {1, 5}});
      g.numberEvery = 10;
      g.numberStep = 20 * k;
      break;
    }
    case TUnit::Millimetres:
    case TUnit::Centimetres:
      // A millimetre scale: every millimetre, longer at 5, numbered at 10.
      g.pointsPerBase = m.Unit == TUnit::Millimetres ? m.PointsPerUnit : m.PointsPerUnit / 10;
      set({{10, 14}, {5, 9}, {1, 5}});
      g.numberEvery = 10;
      g.numberStep = m.Unit == TUnit::Millimetres ? 10 : 1;
      break;
    case TUnit::Inches:
      // Halves, quarters, eighths and sixteenths, each shorter than the last.
      g.pointsPerBase = m.PointsPerUnit / 16;
      set({{16, 14}, {8, 11}, {4, 9}, {2, 7}, {1, 5}});
      g.numberEvery = 16;
      g.numberStep = 1;
      break;
  }
  // Leave out the finest levels while their ticks would stand closer than
  // twice their width.
  while (g.levelCount > 1 && g.levels[g.levelCount - 1].every * g.pointsPerBase < 2.0 * g.tickWidth - 1e-9)
    --g.levelCount;
  // Spread the numbers until the widest one fits between two.
  static constexpr int kSpread[] = {1, 2, 5};
  const int every = g.numberEvery;
  const std::int64_t step = g.numberStep;
  for (std::int64_t decade = 1;; decade *= 10) {
    bool fits = false;
    for (int f : kSpread) {
      g.numberEvery = static_cast<int>(every * f * decade);
      g.numberStep = step * f * decade;
      const double room = g.numberEvery * g.pointsPerBase;
      const std::int64_t last = lengthPoints > 0 ? static_cast<std::int64_t>(lengthPoints / room) : 0;
      fits = Digits(last * g.numberStep) * glyphWidth * S <= room + 1e-9;
      if (fits) break;
    }
    if (fits || decade > 100000000) break;
  }
  return g;
}

}  // namespace ruler
