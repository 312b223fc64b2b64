// The rule of the timer that sleeps while the pointer rests, on a system in
// memory: what it asks of the system, tick by tick.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/resting_timer.h"

namespace ruler {
namespace {

struct FakeSystem : TRestingTimer::System {
  TPoint pointer{100, 100};
  std::vector<std::string> said;         // what was asked, in order
  std::function<void()> whileListening;  // runs as listening begins (a move its listener misses)
  TPoint Pointer() override {
    said.push_back("pointer");
    return pointer;
  }
  bool ListenForMotion(bool on) override {
    said.push_back(on ? "listen" : "unlisten");
    if (on && whileListening) whileListening();
    return true;
  }
  void SetPeriod(int ms) override { said.push_back("every " + std::to_string(ms)); }
  void TickSoon() override { said.push_back("tick soon"); }
};

// The pointer still for four ticks: asleep, listening, the safety poll.
// Returns how many of them were a look at rest (asleep, the pointer where it was).
int StillTicks(TRestingTimer& t, int n, const std::function<void()>& duringTheLast = {}) {
  int looks = 0;
  for (int i = 0; i < n; ++i)
    t.Tick(
        [&] {
          if (i == n - 1 && duringTheLast) duringTheLast();
          return true;
        },
        [&] { ++looks; });
  return looks;
}

TEST(RestingTimer, StillForFourTicksItSleepsListeningAndAMoveWakesIt) {
  FakeSystem sys;
  TRestingTimer t(sys);
  t.Start(32);
  StillTicks(t, 3);
  EXPECT_TRUE(t.Ticking());
  sys.said.clear();
  StillTicks(t, 1);
  EXPECT_FALSE(t.Ticking());
  EXPECT_EQ(sys.said, (std::vector<std::string>{"pointer", "listen", "every 500", "pointer"}));
  // The system says the mouse moved: ticking again, the first at once, no longer listening.
  sys.said.clear();
  t.Wake();
  EXPECT_TRUE(t.Ticking());
  EXPECT_EQ(sys.said, (std::vector<std::string>{"unlisten", "every 32", "tick soon"}));
  // The open loupe's resting look: asleep, the timer ticks that often.
  StillTicks(t, 4);
  sys.said.clear();
  t.SetRestingTick(200);
  EXPECT_EQ(sys.said, (std::vector<std::string>{"every 200"}));
  // Asleep, each look with the pointer where it was looks at what lies under
  // it; one that finds the pointer moved (by another program) wakes it instead.
  EXPECT_EQ(StillTicks(t, 2), 2);
  sys.pointer = {300, 300};
  sys.said.clear();
  EXPECT_EQ(StillTicks(t, 1), 0);
  EXPECT_TRUE(t.Ticking());
  EXPECT_EQ(StillTicks(t, 3), 0);  // ticking: the form's own tick reads the pixel
  t.Stop();
  t.Wake();
  EXPECT_FALSE(t.Ticking());
}

// A move at the very moment it falls asleep: after the last tick looked, or as
// listening begins (so that the listener never hears of it), shows at once,
// not at the next safety poll half a second later.
TEST(RestingTimer, AMoveAsItFallsAsleepWakesItAtOnce) {
  struct Case {
    const char* what;
    bool duringTheTick;  // else as listening begins
  };
  for (const Case& c : {Case{"during the last still tick", true}, Case{"as listening begins", false}}) {
    SCOPED_TRACE(c.what);
    FakeSystem sys;
    TRestingTimer t(sys);
    t.Start(32);
    StillTicks(t, 3);
    auto move = [&] { sys.pointer = {101, 100}; };
    if (!c.duringTheTick) sys.whileListening = move;
    sys.said.clear();
    StillTicks(t, 1, c.duringTheTick ? std::function<void()>(move) : std::function<void()>());
    EXPECT_TRUE(t.Ticking());
    ASSERT_FALSE(sys.said.empty());
    EXPECT_EQ(sys.said.back(), "tick soon");
  }
}

}  // namespace
}  // namespace ruler
