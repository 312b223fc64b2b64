// The length limits and the commands.
#include <gtest/gtest.h>

#include "core/ruler_state.h"

namespace ruler {
namespace {

TEST(RulerState, ClampLengthKeepsItBetweenTwentyAndTheScreen) {
  struct Case { std::int32_t length; bool horizon; std::int32_t expected; };
  const TSize screen{1024, 768};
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
  EXPECT_EQ(s.RulerLength, 1080);
}

TEST(RulerState, LengthChangesWrapInsteadOfOverflowing) {
  TRulerState s;
  s.RulerLength = 2147483647;
  s.ChangeLength(10);
  EXPECT_LT(s.RulerLength, 0);
  s.ClampLength({1920, 1080});
  EXPECT_EQ(s.RulerLength, 20);
}

}  // namespace
}  // namespace ruler
