// Points, sizes and rectangles in screen points (or a picture's pixels): the
// vocabulary every layer shares.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ruler {

// a + b in 32 bits, wrapping as the ruler's integers always have (a position
// of 2147483647 one pixel right is -2147483648), without undefined behaviour.
constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// v brought into the 32-bit range: for edges worked out from positions that
// may lie anywhere.
constexpr std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// Right and Bottom are exclusive.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  std::int32_t Width() const { return Right - Left; }
  std::int32_t Height() const { return Bottom - Top; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  // Every pixel of r lies in this one (an empty r anywhere does).
  bool Covers(const TRect& r) const {
    return r.Empty() || (r.Left >= Left && r.Right <= Right && r.Top >= Top && r.Bottom <= Bottom);
  }
  // They share a pixel.
  bool Intersects(const TRect& r) const {
    return !Empty() && !r.Empty() && Left < r.Right && r.Left < Right && Top < r.Bottom && r.Top < Bottom;
  }
  // The pixel at its middle (the first past it along an even side), in 64
  // bits: a rectangle may lie anywhere.
  TPoint Middle() const {
    return {Clamp32(Left + (std::int64_t{Right} - Left) / 2), Clamp32(Top + (std::int64_t{Bottom} - Top) / 2)};
  }
  // The part of this one inside `to`; empty (not normalised) when none.
  TRect Clip(const TRect& to) const {
    return {std::max(Left, to.Left), std::max(Top, to.Top), std::min(Right, to.Right), std::min(Bottom, to.Bottom)};
  }
  // The smallest rectangle holding both; an empty one adds nothing.
  TRect Union(const TRect& r) const {
    if (r.Empty()) return *this;
    if (Empty()) return r;
    return {std::min(Left, r.Left), std::min(Top, r.Top), std::max(Right, r.Right), std::max(Bottom, r.Bottom)};
  }
  friend bool operator==(const TRect&, const TRect&) = default;
};

}  // namespace ruler
