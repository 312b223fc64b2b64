// The input's rules (ui/input.h) on a platform in memory: which keys act,
// how the wheel counts, how a drag ends, and when the form's timer sleeps,
// as a back end reports its events to them.
#include <gtest/gtest.h>

#include <bitset>
#include <string>
#include <vector>

#include "face/face.h"
#include "support/fake_platform.h"
#include "support/memory_settings.h"
#include "ui/form.h"
#include "ui/input.h"

namespace ruler {
namespace {

using testing::FakePlatform;
using testing::MemorySettingsStore;

constexpr TMouseButton L = TMouseButton::mbLeft;

// The back end's side: the pointer is the fake platform's, and what the
// rules ask of the system is written down.
struct FakeSystem : Input::System {
  explicit FakeSystem(FakePlatform& p) : platform(p) {}
  FakePlatform& platform;
  bool seesPointer = false;  // as X11 does: the form's tick's own read of the pointer
  bool maySleep = true;
  std::vector<std::string> said;
  int looks = 0;
  TPoint Pointer() override { return platform.cursor; }
  bool TickSeesPointer() override { return seesPointer; }
  TPoint PointerSeen() override { return platform.cursor; }
  bool ListenForMotion(bool on) override {
    said.push_back(on ? "listen" : "unlisten");
    return true;
  }
  bool MaySleep() override { return maySleep; }
  bool AtRest() override {
    said.push_back("at rest");
    return true;
  }
  void SetPeriod(int ms) override { said.push_back("every " + std::to_string(ms)); }
  void TickSoon() override { said.push_back("tick soon"); }
  void LookAtRest() override { ++looks; }
};

// A shown ruler, 320 long and horizontal at (100, 200), taking its input
// through the rules.
class InputTest : public ::testing::Test {
 protected:
  InputTest() {
    platform.screen = {1024, 768};
    platform.cursor = {500, 400};
    platform.form = &form;
    input.SetForm(&form);
    form.FormShow();
    form.FormPaint();
  }
  FakePlatform platform;
  MemorySettingsStore settings{"[RULER]\nLeft=100\nTop=200\n"};
  TFMain form{platform, settings};
  FakeSystem system{platform};
  Input input{system};
};

// Space flips the scale when it comes up: whether it did says whether the
// key was the ruler's. Codes are the system's (here 65 for Space).
TEST_F(InputTest, AKeyActsOnItsReleaseOnlyIfItWentDownOnTheRuler) {
  constexpr unsigned kSpace = 65;
  enum Step { Down, RepeatDown, Up, FocusLost, FocusWithSpaceHeld };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int flips;
  };
  const Case cases[] = {
      {"pressed and released on the ruler", {Down, Up}, 1},
      {"released only (pressed before the ruler had the keyboard)", {Up}, 0},
      {"its repeats only, with the system's repeat flag", {RepeatDown, RepeatDown, Up}, 0},
      {"a repeat after a fresh press is still the ruler's", {Down, RepeatDown, Up}, 1},
      {"held as the keyboard came: its presses are repeats", {FocusWithSpaceHeld, Down, Down, Up}, 0},
      {"held as the keyboard came, then pressed again", {FocusWithSpaceHeld, Down, Up, Down, Up}, 1},
      {"the keyboard left while it was down", {Down, FocusLost, Up}, 0},
      {"the keyboard left and came back, pressed anew", {Down, FocusLost, Down, Up}, 1},
      {"released twice", {Down, Up, Up}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform p;
    MemorySettingsStore st("[RULER]\nLeft=100\nTop=200\n");
    TFMain f(p, st);
    f.FormShow();
    FakeSystem sys(p);
    Input in(sys);
    in.SetForm(&f);
    const bool orient = f.state.Orient;
    int flips = 0;
    for (Step s : c.steps) {
      const bool before = f.state.Orient;
      if (s == Down) in.KeyDown(kSpace, vk::Space, 0, false);
      if (s == RepeatDown) in.KeyDown(kSpace, vk::Space, 0, true);
      if (s == Up) in.KeyUp(kSpace, vk::Space, 0);
      if (s == FocusLost) in.FocusLost();
      if (s == FocusWithSpaceHeld) in.FocusGained(std::bitset<Input::kKeyCodes>().set(kSpace));
      if (f.state.Orient != before) ++flips;
    }
    EXPECT_EQ(flips, c.flips);
    EXPECT_EQ(f.state.Orient != orient, c.flips % 2 == 1);
  }
}

TEST_F(InputTest, KeysBeyondTheCodesTheRulesKeepGoDownButNeverActOnRelease) {
  input.KeyDown(Input::kKeyCodes + 5, vk::Escape, 0, false);
  input.KeyUp(Input::kKeyCodes + 5, vk::Escape, 0);
  EXPECT_FALSE(platform.terminated);
  input.KeyDown(9, vk::Escape, 0, false);  // Esc closes on its release
  EXPECT_FALSE(platform.terminated);
  input.KeyUp(9, vk::Escape, 0);
  EXPECT_TRUE(platform.terminated);
}

// The wheel turned up shortens the ruler by 10, down lengthens it, per full notch.
TEST_F(InputTest, WheelTurnsAddUpToNotchesOf120) {
  struct Case {
    std::vector<int> deltas;
    int change;  // of the length
  };
  const Case cases[] = {
      {{120}, -10},          {{-120}, 10},       {{60, 60}, -10},  {{60}, 0},
      {{60, -60}, 0},        {{240}, -20},       {{-40, -40, -40}, 10},
      {{90, 90, 90, 90}, -30},  // 360: three notches, nothing left over
      {{180, -60}, -10},     // 180 is one notch and a half; the half is taken back
  };
  for (const Case& c : cases) {
    FakePlatform p;
    MemorySettingsStore st("[RULER]\nLeft=100\nTop=200\n");
    TFMain f(p, st);
    f.FormShow();
    FakeSystem sys(p);
    Input in(sys);
    in.SetForm(&f);
    const int before = f.state.RulerLength;
    std::string what;
    for (int d : c.deltas) {
      in.Wheel(d, 0);
      what += std::to_string(d) + " ";
    }
    EXPECT_EQ(f.state.RulerLength - before, c.change) << what;
  }
}

TEST_F(InputTest, ADragEndsWithItsReleaseOrWhenTheCaptureIsTakenAway) {
  const TPoint cp = GetClosePos(form.state, form.FaceBitmap());
  // Taken away: a release at (-1, -1), which never closes; the window stays
  // where the drag left it and the real release after it is dropped, even
  // on the close mark.
  input.ButtonDown(L, 0, 50, 10);
  EXPECT_TRUE(input.Dragging());
  input.Motion(0, 60, 20);
  EXPECT_EQ(form.Left(), 110);
  EXPECT_TRUE(input.CaptureLost(0));
  EXPECT_FALSE(input.Dragging());
  EXPECT_FALSE(form.state.Dragging);
  EXPECT_FALSE(platform.terminated);
  input.Motion(0, 90, 20);
  EXPECT_EQ(form.Left(), 110);
  input.ButtonUp(L, 0, cp.X, cp.Y);
  EXPECT_FALSE(platform.terminated);
  EXPECT_FALSE(input.CaptureLost(0));  // no drag: nothing more to end
  // A release whose press went elsewhere is dropped too.
  input.ButtonUp(L, 0, cp.X, cp.Y);
  EXPECT_FALSE(platform.terminated);
  // Pressed and released on the close mark: the ruler closes.
  input.ButtonDown(L, 0, cp.X, cp.Y);
  input.ButtonUp(L, 0, cp.X, cp.Y);
  EXPECT_TRUE(platform.terminated);
}

TEST_F(InputTest, ALeftDoubleClickTurnsTheRulerBeforeItsPress) {
  input.ButtonDown(L, 0, 50, 10);
  input.ButtonUp(L, 0, 50, 10);
  EXPECT_TRUE(form.state.Horizon);
  input.ButtonDown(L, 0, 50, 10, true);
  EXPECT_FALSE(form.state.Horizon);
  EXPECT_TRUE(form.state.Dragging);  // the press after it begins a drag as any press does
  input.ButtonUp(L, 0, 50, 10);
  EXPECT_FALSE(form.state.Dragging);
}

// Four still ticks and the timer sleeps, listening for motion; the form's
// own tick runs at each of them; asleep, each look finds the pointer where
// it was and looks at what lies under it, until it has moved.
TEST_F(InputTest, TheTimerSleepsAfterFourStillTicksAndAMoveWakesIt) {
  for (bool seesPointer : {false, true}) {
    SCOPED_TRACE(seesPointer ? "the tick's own read of the pointer" : "a read of its own");
    system.seesPointer = seesPointer;
    system.said.clear();
    system.looks = 0;
    input.TimerStarted(32);
    for (int i = 0; i < 3; ++i) {
      const int reads = platform.cursorReads;
      input.TimerFired();
      EXPECT_EQ(platform.cursorReads - reads, 1) << "the form's tick ran";
    }
    EXPECT_TRUE(input.Timer().Ticking());
    EXPECT_TRUE(system.said.empty());
    input.TimerFired();
    EXPECT_FALSE(input.Timer().Ticking());
    EXPECT_EQ(system.said, (std::vector<std::string>{"at rest", "listen", "every 500"}));
    input.TimerFired();
    input.TimerFired();
    EXPECT_EQ(system.looks, 2);
    // Moved by another program: the next look wakes it, the first tick at once.
    platform.cursor = {510, 400};
    system.said.clear();
    input.TimerFired();
    EXPECT_EQ(system.looks, 2);
    EXPECT_TRUE(input.Timer().Ticking());
    EXPECT_EQ(system.said, (std::vector<std::string>{"unlisten", "every 32", "tick soon"}));
    // Moving, it does not sleep; the system saying it moved changes nothing then.
    for (int i = 0; i < 6; ++i) {
      platform.cursor.X += 1;
      input.TimerFired();
      input.PointerMoved();
    }
    EXPECT_TRUE(input.Timer().Ticking());
    input.TimerStopped();
    EXPECT_FALSE(input.Timer().Running());
    input.PointerMoved();  // stopped: nothing wakes it
    EXPECT_FALSE(input.Timer().Ticking());
  }
}

// A system with nothing to wake it (an X server without RECORD or XInput 2):
// the pointer comes to rest, with the look at rest, but the timer runs on.
TEST_F(InputTest, WithNothingToWakeItTheTimerRunsOnAtRest) {
  system.maySleep = false;
  input.TimerStarted(32);
  for (int i = 0; i < 10; ++i) input.TimerFired();
  EXPECT_TRUE(input.Timer().Ticking());
  EXPECT_FALSE(input.Timer().Moving());
  EXPECT_EQ(system.said, (std::vector<std::string>{"at rest"}));  // once, as it came to rest
  EXPECT_EQ(system.looks, 0);
}

// The form's tick stopped the timer (Esc during it, say): nothing more is asked.
TEST_F(InputTest, ATickThatStopsTheTimerEndsIt) {
  input.TimerStarted(32);
  input.TimerStopped();
  const int reads = platform.cursorReads;
  input.TimerFired();  // one already on its way
  EXPECT_EQ(platform.cursorReads, reads);
}

}  // namespace
}  // namespace ruler
