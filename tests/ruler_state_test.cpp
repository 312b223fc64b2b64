// The length limits and the commands.
#include <gtest/gtest.h>

#include "core/ruler_state.h"

namespace ruler {
namespace {

// Checks that the limits on a ruler's length are applied by ClampLength, and that rectangles count
// whole pixels. ChangeLength may leave a length that is too short or even negative, so the tests
// call ClampLength after it, and again after each Turn, before they read the size. The rectangle
// test holds Intersects, Covers and Clip against one another on the same cases.
TEST(RulerState, ClampLengthKeepsItBetweenTwentyAndTheScreen) {
  struct Case { std::int32_t length; bool horizon; std::int32_t expected; };
  const TSize screen{1024, 768};
  // Horizon chooses the side that limits the length: 1000 is cut to the height of 768 when
  // vertical, but would fit the width of 1024.
  const Case cases[] = {
      {0, true, 20},      {19, true, 20},      {20, true, 20},        {-2147483647 - 1, false, 20},
      {1024, true, 1024}, {1025, true, 1024},  {1000, false, 768},    {768, false, 768},
      {500, false, 500},  {2147483647, true, 1024},
  };
  for (const Case& c : cases) {
    TRulerState s;
    s.RulerLength = c.length;
    s.Horizon = c.horizon;
    s.ClampLength(screen);
    EXPECT_EQ(s.RulerLength, c.expected) << c.length << (c.horizon ? " horizontal" : " vertical");
  }
}

TEST(RulerState, ShortenedBelowTwentyComesBackAtTheNextLayout) {
  TRulerState s;
  s.Horizon = true;
  s.RulerLength = 20;
  s.ChangeLength(-10);
  EXPECT_EQ(s.RulerLength, 10);
  s.ClampLength({1920, 1080});
  EXPECT_EQ(s.RulerLength, 20);
}

TEST(RulerState, TurningALongRulerShortensItForGood) {
  TRulerState s;
  s.Horizon = true;
  s.RulerLength = 1900;
  s.ClampLength({1920, 1080});
  EXPECT_EQ(s.WindowSize(), (TSize{1900, 80}));
  s.Turn();
  s.ClampLength({1920, 1080});
  EXPECT_EQ(s.WindowSize(), (TSize{80, 1080}));
  s.Turn();
  s.ClampLength({1920, 1080});
  // The second turn does not bring back 1900, because the clamp while vertical overwrote the
  // length with 1080.
  EXPECT_EQ(s.RulerLength, 1080);
}

TEST(RulerState, LengthChangesWrapInsteadOfOverflowing) {
  TRulerState s;
  s.RulerLength = 2147483647;
  s.ChangeLength(10);
  // The sum wraps to -2147483639, which the clamp then treats like any length that is too short.
  EXPECT_LT(s.RulerLength, 0);
  s.ClampLength({1920, 1080});
  EXPECT_EQ(s.RulerLength, 20);
}

// Rectangles are half-open: touching edges share no pixel.
TEST(Rect, IntersectsCoversAndClipCountWholePixels) {
  const TRect m{0, 0, 100, 50};
  struct Case { TRect r; bool intersects, contained; TRect clipped; };
  const Case cases[] = {
      {{10, 10, 20, 20}, true, true, {10, 10, 20, 20}},
      {{100, 0, 110, 10}, false, false, {100, 0, 100, 10}},    // right of the right edge
      {{-10, -10, 0, 0}, false, false, {0, 0, 0, 0}},          // touches the top-left corner only
      {{99, 49, 101, 51}, true, false, {99, 49, 100, 50}},     // its last pixel
      {{-5, 10, 105, 20}, true, false, {0, 10, 100, 20}},      // across
      {{0, 0, 100, 50}, true, true, {0, 0, 100, 50}},
      {{30, 30, 30, 40}, false, true, {30, 30, 30, 40}},       // empty: in anything, meets nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r.Left << "," << c.r.Top << "," << c.r.Right << "," << c.r.Bottom);
    EXPECT_EQ(m.Intersects(c.r), c.intersects);
    EXPECT_EQ(c.r.Intersects(m), c.intersects);
    EXPECT_EQ(m.Covers(c.r), c.contained);
    EXPECT_EQ(c.r.Clip(m), c.clipped);
    // Rectangles that do not meet clip to one without area: {100, 0, 110, 10} becomes {100, 0,
    // 100, 10}, which has no width.
    EXPECT_EQ(c.r.Clip(m).Empty(), !c.intersects);
  }
}

}  // namespace
}  // namespace ruler
