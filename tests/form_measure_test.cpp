// The measure mode (F) on a platform in memory: the screen read once and
// every read after it made from that picture, the keys that end it, the
// spacing through the ruler, the face's frame that says it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face/face.h"
#include "support/fake_platform.h"
#include "support/shown_form.h"
#include "ui/form.h"
#include "ui/measure_mode.h"

namespace ruler {
namespace {

using testing::FakePlatform;

constexpr TColor kOld = Rgb(0x11, 0x22, 0x33), kNew = Rgb(0xAA, 0xBB, 0xCC);
constexpr std::uint32_t kBlue = 0x0000FF, kGrey = 0x808080;

// The ruler at (600, 500), the pointer at (100, 100) away from it, and a
// screen of one colour that the test can change.
struct Shown : testing::ShownForm {
  TColor colour = kOld;
  Shown() : ShownForm("[RULER]\nLeft=600\nTop=500\n", [](FakePlatform& p) { p.cursor = {100, 100}; }) {
    platform.pixel = [this](TPoint) { return colour; };
    form.FormPaint();
  }
  void Key(std::uint16_t k, TShiftState s = 0) {
    form.FormKeyDown(k, s);
    form.FormKeyUp(k, s);
  }
  std::string Copy() {
    Key(vk::C, ssCtrl);
    return platform.copied.empty() ? "" : platform.copied.back();
  }
  std::uint32_t FacePixel(int x, int y) const {
    return platform.lastFrame[static_cast<size_t>(y) * platform.lastFrameWidth + x];
  }
};

TEST(FormMeasure, FFreezesTheScreenOnceAndEveryReadThenComesFromThePicture) {
  Shown r;
  r.Key(vk::F);
  ASSERT_TRUE(r.form.Frozen().On());
  EXPECT_EQ(r.platform.freezes, 1);
  EXPECT_TRUE(r.platform.frozenShown);
  EXPECT_EQ(r.platform.frozenShownOn, (std::vector<TRect>{{0, 0, 1024, 768}}));
  r.colour = kNew;  // a menu opens, a hover colour changes under the pointer
  const int pixels = r.platform.pixelReads, patches = r.platform.screenReads;
  // The face, Ctrl+C, the loupe (read afresh at Ctrl+C) and its anchor: the old colour.
  r.MoveTo({300, 200});
  EXPECT_EQ(r.Copy(), "#112233");
  r.Key(vk::L);
  r.MoveTo({310, 210});
  r.platform.now += kLoupeRestingRefreshMs;
  r.MoveTo({310, 210});  // the loupe's look at rest
  EXPECT_EQ(r.Copy(), "#112233");
  r.Key(vk::M);
  EXPECT_EQ(r.Copy(), "#112233");
  // Not one read of the live screen while frozen, and no second picture.
  EXPECT_EQ(r.platform.pixelReads, pixels);
  EXPECT_EQ(r.platform.screenReads, patches);
  EXPECT_EQ(r.platform.freezes, 1);
  // F again: the live screen, read at once.
  r.Key(vk::F);
  EXPECT_FALSE(r.form.Frozen().On());
  EXPECT_FALSE(r.platform.frozenShown);
  EXPECT_TRUE(r.form.Frozen().Shots().empty());
  EXPECT_EQ(r.Copy(), "#AABBCC");
}

TEST(FormMeasure, TheFaceSaysItWithABlueFrameAndIsAsEverOtherwise) {
  Shown r;
  const std::vector<std::uint32_t> before = r.platform.lastFrame;
  const int w = r.platform.lastFrameWidth, h = r.platform.lastFrameHeight;
  EXPECT_EQ(r.FacePixel(0, 0), kGrey);
  r.Key(vk::F);
  // Two pixels of blue all round where the grey pixel was; inside, the face as before.
  for (TPoint p : {TPoint{0, 0}, TPoint{1, 1}, TPoint{w - 2, h / 2}, TPoint{w / 2, 0}, TPoint{w / 2, h - 1}, TPoint{0, h - 2}})
    EXPECT_EQ(r.FacePixel(p.X, p.Y), kBlue) << p.X << "," << p.Y;
  EXPECT_EQ(r.FacePixel(2, 2), static_cast<std::uint32_t>(ToPixel(kDefaultBgColor)));
  r.Key(vk::F);
  EXPECT_EQ(r.platform.lastFrame, before);  // off: exactly the face it was
}

TEST(FormMeasure, EscEndsTheSpacingThenTheFrozenScreenThenCloses) {
  Shown r;
  r.Key(vk::E);
  r.Key(vk::F);
  ASSERT_TRUE(r.form.Spacing().On() && r.form.Frozen().On());
  r.Key(vk::Escape);
  EXPECT_FALSE(r.form.Spacing().On());
  EXPECT_TRUE(r.form.Frozen().On());
  r.Key(vk::Escape);
  EXPECT_FALSE(r.form.Frozen().On());
  EXPECT_FALSE(r.platform.frozenShown);
  EXPECT_FALSE(r.platform.terminated);
  r.Key(vk::Escape);
  EXPECT_TRUE(r.platform.terminated);
  // F with a modifier is not the mode's.
  Shown s;
  for (TShiftState m : {ssShift, ssCtrl, ssCtrl | ssShift, ssAlt}) s.Key(vk::F, m);
  EXPECT_FALSE(s.form.Frozen().On());
  // A close while frozen takes the picture away.
  s.Key(vk::F);
  s.form.Close();
  EXPECT_FALSE(s.platform.frozenShown);
}

TEST(FormMeasure, TheSpacingSeesThroughTheRulerOnThePicture) {
  // A white box from x 200 to 900 on the pointer's row, with the ruler over
  // its right part: live, the walk ends at the face; frozen, the ruler is not
  // in the picture and the walk goes on to the box's edge.
  Shown r;
  r.platform.pixel = [](TPoint p) {
    return p.X >= 200 && p.X < 900 && p.Y >= 150 && p.Y < 250 ? Rgb(255, 255, 255) : Rgb(0, 0, 0);
  };
  r.form.SetLeft(400);
  r.form.SetTop(120);
  r.MoveTo({300, 180});
  r.Key(vk::E);
  EXPECT_EQ(r.form.Spacing().Box(), (TRect{200, 150, 400, 250}));
  r.Key(vk::F);
  EXPECT_EQ(r.form.Spacing().Box(), (TRect{200, 150, 900, 250}));
  EXPECT_EQ(r.form.Spacing().Text(), "700 x 100");
  r.Key(vk::F);
  EXPECT_EQ(r.form.Spacing().Box(), (TRect{200, 150, 400, 250}));
}

TEST(FormMeasure, TheRulerStillMovesTurnsAndGrowsOverTheSamePicture) {
  Shown r;
  r.Key(vk::F);
  r.colour = kNew;
  const int left = r.form.Left(), length = r.form.state.RulerLength;
  r.form.FormKeyDown(vk::Left, 0);
  r.form.FormKeyDown(vk::Right, ssShift);
  r.form.FormMouseWheelDown(0);
  EXPECT_EQ(r.form.Left(), left - 1);
  EXPECT_EQ(r.form.state.RulerLength, length + 11);
  r.Key(vk::Return);
  EXPECT_FALSE(r.form.state.Horizon);
  EXPECT_EQ(r.FacePixel(1, 1), kBlue);
  EXPECT_EQ(r.platform.freezes, 1);
  EXPECT_EQ(r.Copy(), "#112233");
}

TEST(FormMeasure, NoPictureSaysSoAndNewMonitorsEndIt) {
  Shown r;
  r.platform.freezeFails = true;
  r.Key(vk::F);
  EXPECT_FALSE(r.form.Frozen().On());
  EXPECT_FALSE(r.platform.frozenShown);
  ASSERT_EQ(r.platform.logged.size(), 1u);
  EXPECT_EQ(r.platform.logged[0], "ruler: cannot freeze the screen: no picture of the screen here");
  EXPECT_TRUE(r.platform.noteShown);
  EXPECT_EQ(r.FacePixel(0, 0), kGrey);
  r.platform.freezeFails = false;
  r.Key(vk::F);
  ASSERT_TRUE(r.form.Frozen().On());
  r.form.ScreenChanged();  // the same monitors: the picture stays
  EXPECT_TRUE(r.form.Frozen().On());
  r.platform.monitors = {TMonitorInfo{}, TMonitorInfo{}};
  r.platform.monitors[0].Bounds = {0, 0, 1024, 768};
  r.platform.monitors[1].Bounds = {1024, 0, 2048, 768};
  r.colour = kNew;
  r.form.ScreenChanged();
  EXPECT_FALSE(r.form.Frozen().On());
  EXPECT_FALSE(r.platform.frozenShown);
  EXPECT_EQ(r.FacePixel(0, 0), kGrey);
  EXPECT_EQ(r.Copy(), "#AABBCC");
}

// The picture read as the screen: each monitor from its own shot, nothing
// between them, and a back end's shot that does not hold its area left unread.
TEST(MeasureModeReads, EachMonitorFromItsShotAndNothingElse) {
  FakePlatform p;
  p.monitors = {TMonitorInfo{}, TMonitorInfo{}};
  p.monitors[0].Bounds = {0, 0, 100, 100};
  p.monitors[1].Bounds = {100, 0, 200, 50};
  p.pixel = [](TPoint q) { return Rgb(q.X, q.Y, 7); };
  MeasureMode m(p);
  EXPECT_EQ(m.GetPixel({5, 6}), Rgb(5, 6, 7));  // off: the live screen
  std::string why;
  ASSERT_TRUE(m.Start(why));
  p.pixel = [](TPoint) { return Rgb(0, 0, 0); };
  ScreenPatch patch;
  patch.Area = {98, 48, 102, 52};
  m.ReadScreen(patch);
  EXPECT_EQ(patch.At({98, 48}), ToPixel(Rgb(98, 48, 7)));
  EXPECT_EQ(patch.At({99, 51}), ToPixel(Rgb(99, 51, 7)));
  EXPECT_EQ(patch.At({101, 49}), ToPixel(Rgb(101, 49, 7)));
  EXPECT_EQ(patch.At({101, 50}), kPatchOffScreen);  // below the second monitor
  EXPECT_EQ(m.GetPixel({150, 20}), Rgb(150, 20, 7));
  EXPECT_EQ(m.GetPixel({150, 60}), kInvalidColor);
  EXPECT_EQ(m.GetPixel({-1, 0}), kInvalidColor);
  m.End();
  EXPECT_EQ(m.GetPixel({5, 6}), Rgb(0, 0, 0));

  // A shot short of its pixels: its monitor reads as unread, never past its end.
  struct Short : FakePlatform {
    bool FreezeScreen(std::vector<ScreenPatch>& shots, std::string& why) override {
      if (!FakePlatform::FreezeScreen(shots, why)) return false;
      shots[0].Pixels.resize(10);
      return true;
    }
  } s;
  MeasureMode short_(s);
  ASSERT_TRUE(short_.Start(why));
  EXPECT_EQ(short_.GetPixel({500, 500}), kInvalidColor);
  ScreenPatch all;
  all.Area = {0, 0, 2, 1};
  short_.ReadScreen(all);
  EXPECT_EQ(all.Pixels, (std::vector<std::uint32_t>{kPatchUnread, kPatchUnread}));
}

}  // namespace
}  // namespace ruler
