// The scale's marks and numbers in a unit, as a printed ruler of that unit
// has them: which ticks there are, how long each is, where each falls (on
// whole pixels) and which values are numbered, so that numbers never overlap.
// In pixels at face scale 1 it is the tiles' pattern: a tick every 2 pixels,
// longer every 10, longest every 20, a number every 20.
#pragma once

#include <array>
#include <cstdint>

#include "core/units.h"

namespace ruler {

struct Graduation {
  // Ticks fall on multiples of a base step; a tick's kind is the first level
  // whose `every` divides its multiple (the levels go from coarse to fine).
  struct Level {
    int every = 1;   // in base steps
    int length = 5;  // across the ruler, at face scale 1
  };
  std::array<Level, 5> levels{};
  int levelCount = 0;
  double pointsPerBase = 2;  // screen points between two base steps
  int tickWidth = 1;         // a tick covers [edge - tickWidth, edge)
  int numberEvery = 10;      // numbered every this many base steps
  std::int64_t numberStep = 20;  // the value the numbers go up by

  // The pixel edge of base step i: the tick there ends on it.
  std::int32_t Edge(std::int64_t i) const;
  // The tick length (at face scale 1) of base step i.
  int LengthAt(std::int64_t i) const;
};

// The graduation of a ruler `lengthPoints` long, in `m`'s unit and at its
// face scale: levels too dense to show (ticks closer than twice their width)
// are left out, and numbers are spread out (every 1, 2, 5, 10, 20, ... times
// their step) until the widest of them, `glyphWidth` per digit at the face's
// scale, fits in the room between two.
Graduation Graduate(std::int32_t lengthPoints, const TMeasure& m, int glyphWidth = 5);

}  // namespace ruler
