// The spacing mode on a platform in memory: what it reads, what it shows and
// where, and the keys that drive it.
#include <gtest/gtest.h>

#include <string>

#include "face/loupe_face.h"
#include "support/fake_platform.h"
#include "support/shown_form.h"
#include "support/memory_settings.h"
#include "ui/form.h"

namespace ruler {
namespace {

using testing::FakePlatform;
using testing::MemorySettingsStore;
using O = Platform::Overlay;

// A 1024 x 768 screen of one colour with a white box of 132 x 48 at (200, 150),
// and a box 30 lighter than the background (within the tolerance) at (600, 400).
constexpr TColor kBackground = Rgb(0x40, 0x40, 0x40);
TColor Screen(TPoint p) {
  if (p.X >= 200 && p.X < 332 && p.Y >= 150 && p.Y < 198) return Rgb(255, 255, 255);
  if (p.X >= 600 && p.X < 700 && p.Y >= 400 && p.Y < 500) return Rgb(0x4A, 0x4A, 0x4A);
  return kBackground;
}

struct Shown : testing::ShownForm {
  explicit Shown(const std::string& ini = "[RULER]\nLeft=700\nTop=650\n")
      : ShownForm(ini, [](FakePlatform& p) {
          p.cursor = {250, 170};
          p.pixel = Screen;
        }) {
    platform.presents = 0;
  }
  std::string Label() const {
    const auto& l = platform.OverlayShown(O::SpacingLabel);
    return l.shown ? std::to_string(l.width) + "x" + std::to_string(l.height) : "none";
  }
  static std::string NoteSize(const std::string& text) {
    TBitmap b;
    PaintNote(b, text, kDefaultBgColor, 1);
    return std::to_string(b.Width()) + "x" + std::to_string(b.Height());
  }
};

TEST(FormSpacing, EShowsTheGapsRoundThePointerAsLinesAndALabel) {
  Shown a;
  a.form.FormKeyDown(vk::E, 0);
  ASSERT_TRUE(a.form.Spacing().On());
  EXPECT_EQ(a.form.Spacing().Reads(), 2);  // one row and one column
  EXPECT_EQ(a.form.Spacing().Box(), (TRect{200, 150, 332, 198}));
  EXPECT_EQ(a.form.Spacing().Text(), "132 x 48");
  EXPECT_EQ(a.Label(), Shown::NoteSize("132 x 48"));
  // Worked out for the pointer at (250, 170): the horizontal line on row 172,
  // from the box's left edge to 2 short of the pointer's column and from 3
  // past it to the box's right edge; the vertical one on column 252 likewise.
  EXPECT_EQ(a.platform.OverlayShown(O::SpacingLeft).Rect(), (TRect{200, 172, 248, 173}));
  EXPECT_EQ(a.platform.OverlayShown(O::SpacingRight).Rect(), (TRect{253, 172, 332, 173}));
  EXPECT_EQ(a.platform.OverlayShown(O::SpacingUp).Rect(), (TRect{252, 150, 253, 168}));
  EXPECT_EQ(a.platform.OverlayShown(O::SpacingDown).Rect(), (TRect{252, 173, 253, 198}));
  // Dashes of 4, black and white, counted from the screen's origin: x 200-203 is black (200 / 4 is even).
  const auto& left = a.platform.OverlayShown(O::SpacingLeft);
  EXPECT_EQ(left.frame[0], 0x000000u);
  EXPECT_EQ(left.frame[4], 0xFFFFFFu);
  // The label below and right of the pointer, past its picture.
  EXPECT_EQ(a.platform.OverlayShown(O::SpacingLabel).at, (TPoint{266, 186}));
}

TEST(FormSpacing, ItReadsAtEveryMovingTickLooksOnceAtRestAndThenReadsNothing) {
  Shown a;
  a.form.FormKeyDown(vk::E, 0);
  a.MoveTo({20, 20});
  EXPECT_EQ(a.form.Spacing().Reads(), 4);
  EXPECT_EQ(a.form.Spacing().Box(), (TRect{0, 0, 1024, 768}));  // the background to the monitor's edges
  EXPECT_EQ(a.form.Spacing().Text(), "1024 x 768");
  a.MoveTo({20, 20});  // at rest: once more
  EXPECT_EQ(a.form.Spacing().Reads(), 6);
  for (int i = 0; i < 10; ++i) a.MoveTo({20, 20});
  EXPECT_EQ(a.form.Spacing().Reads(), 6);
  // Its own windows never lie on the row or the column it reads, wherever the pointer goes.
  for (TPoint p : {TPoint{201, 151}, TPoint{331, 197}, TPoint{250, 149}, TPoint{1023, 767}, TPoint{0, 0},
                   TPoint{610, 410}, TPoint{199, 170}}) {
    a.MoveTo(p);
    for (O o : {O::SpacingLeft, O::SpacingRight, O::SpacingUp, O::SpacingDown, O::SpacingLabel}) {
      const auto& s = a.platform.OverlayShown(o);
      if (!s.shown) continue;
      const TRect r = s.Rect();
      EXPECT_FALSE(r.Top <= p.Y && p.Y < r.Bottom) << "overlay " << static_cast<int>(o) << " on row " << p.Y;
      EXPECT_FALSE(r.Left <= p.X && p.X < r.Right) << "overlay " << static_cast<int>(o) << " on column " << p.X;
    }
  }
}

TEST(FormSpacing, AScreenThatBecomesReadableIsLookedAtAgainWithThePointerAtRest) {
  // E pressed before the screen could be read (a Wayland desktop's first frame not come yet): nothing found,
  // and at rest no tick looks again. The back end says when it can be read; the face and the spacing follow.
  Shown a;
  a.platform.readFails = true;
  a.platform.pixel = [](TPoint) { return kInvalidColor; };
  a.form.FormKeyDown(vk::E, 0);
  a.MoveTo({250, 170});
  EXPECT_TRUE(a.form.Spacing().Text().empty());
  EXPECT_FALSE(a.platform.OverlayShown(O::SpacingLeft).shown);
  a.platform.readFails = false;
  a.platform.pixel = Screen;
  a.form.ScreenChanged();
  EXPECT_EQ(a.form.Spacing().Box(), (TRect{200, 150, 332, 198}));
  EXPECT_EQ(a.platform.OverlayShown(O::SpacingLeft).Rect(), (TRect{200, 172, 248, 173}));
  EXPECT_EQ(a.platform.OverlayShown(O::SpacingLabel).width, std::stoi(Shown::NoteSize("132 x 48")));
}

TEST(FormSpacing, TheLinesAreAsThickAsTheMonitorsScale) {
  Shown a;
  TMonitorInfo dense;
  dense.Bounds = {0, 0, 1024, 768};
  dense.Scale = 2;
  dense.DesktopScale = 2;
  a.platform.monitors = {dense};
  a.form.FormKeyDown(vk::E, 0);
  // At scale 2: 2 thick, 4 off the pointer's row and column at (250, 170).
  EXPECT_EQ(a.platform.OverlayShown(O::SpacingLeft).Rect(), (TRect{200, 174, 246, 176}));
  EXPECT_EQ(a.platform.OverlayShown(O::SpacingUp).Rect(), (TRect{254, 150, 256, 166}));
  TBitmap label;
  PaintNote(label, "132 x 48", kDefaultBgColor, 2);
  EXPECT_EQ(a.platform.OverlayShown(O::SpacingLabel).width, label.Width());
}

TEST(FormSpacing, TheToleranceDecidesWhatCountsAsAnEdge) {
  Shown a;
  a.platform.cursor = {650, 450};  // in the box 30 lighter than the background
  a.form.FormKeyDown(vk::E, 0);
  EXPECT_EQ(a.form.Spacing().Box(), (TRect{0, 0, 1024, 768}));  // within 30: no edge but the monitor's
  a.form.FormKeyDown(vk::OemOpen, 0);  // 25
  EXPECT_EQ(a.form.Spacing().rule.Tolerance, 25);
  EXPECT_EQ(a.form.Spacing().Box(), (TRect{600, 400, 700, 500}));
  EXPECT_EQ(a.Label(), Shown::NoteSize("TOLERANCE 25"));
  a.form.FormKeyDown(vk::OemClose, 0);
  a.form.FormKeyDown(vk::OemClose, 0);  // 35
  EXPECT_EQ(a.form.Spacing().Box(), (TRect{0, 0, 1024, 768}));
  // Each channel differs by 10: per channel, 35 is far beyond that, and 5 is not.
  a.form.FormKeyDown(vk::E, ssShift);
  EXPECT_TRUE(a.form.Spacing().rule.PerChannel);
  for (int i = 0; i < 6; ++i) a.form.FormKeyDown(vk::OemOpen, 0);
  EXPECT_EQ(a.form.Spacing().rule.Tolerance, 5);
  EXPECT_EQ(a.form.Spacing().Box(), (TRect{600, 400, 700, 500}));
  EXPECT_EQ(a.Label(), Shown::NoteSize("TOLERANCE 5 PER CHANNEL"));
  // The message goes after a moment; the size is said again.
  a.platform.now += kStatusShownMs;
  a.form.MouseTimerTimer();
  EXPECT_EQ(a.Label(), Shown::NoteSize("100 x 100"));
  const std::string saved = [&] {
    a.form.RunHandler([&] { a.form.FormKeyUp(vk::Escape, 0); });
    a.form.RunHandler([&] { a.form.FormKeyUp(vk::Escape, 0); });
    return a.settings.file.value_or("");
  }();
  EXPECT_NE(saved.find("\ntolerance=5\nperchannel=1\n"), std::string::npos) << saved;
}

TEST(FormSpacing, TheRulerItselfEndsAWalk) {
  // The ruler at (700, 650), 320 x 80: the pointer's row crosses it at (700, 660), its column at (800, 650).
  Shown a;
  a.platform.cursor = {100, 660};
  a.form.FormKeyDown(vk::E, 0);
  EXPECT_EQ(a.form.Spacing().Box(), (TRect{0, 0, 700, 768}));
  a.MoveTo({800, 100});
  EXPECT_EQ(a.form.Spacing().Box(), (TRect{0, 0, 1024, 650}));
}

// Where the screen's reads show the spacing's own windows, those the pointer's
// new row or column would cross are taken away before it reads: its own line
// or label across the column must not end the walk up or down, nor one across
// the row the walk left or right.
TEST(FormSpacing, ItsOwnLinesAndLabelEndNoWalk) {
  struct Case {
    const char* what;
    TPoint to;
  };
  // From (250, 170): the label at (266, 186) and below, the lines on row 172
  // (200 to 248, 253 to 332) and column 252 (150 to 168, 173 to 198).
  const Case cases[] = {
      {"the label across the column", {270, 160}},
      {"the left line across the column", {220, 160}},
      {"the upper line across the row", {230, 160}},
      {"the lower line across the row", {230, 190}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shown a;
    a.platform.readsShowOverlays = true;
    a.form.FormKeyDown(vk::E, 0);
    ASSERT_EQ(a.form.Spacing().Box(), (TRect{200, 150, 332, 198}));
    a.MoveTo(c.to);
    EXPECT_EQ(a.form.Spacing().Box(), (TRect{200, 150, 332, 198}));
  }
}

TEST(FormSpacing, EscEndsTheModeBeforeItClosesAndCtrlCCopiesTheSize) {
  Shown a;
  a.form.FormKeyDown(vk::E, 0);
  a.form.FormKeyDown(vk::C, ssCtrl);
  ASSERT_EQ(a.platform.copied.size(), 1u);
  EXPECT_EQ(a.platform.copied[0], "132 x 48");
  EXPECT_EQ(a.Label(), Shown::NoteSize("COPIED 132 x 48"));
  EXPECT_FALSE(a.platform.noteShown);  // the label says it, not the note
  a.form.FormKeyUp(vk::Escape, 0);
  EXPECT_FALSE(a.form.Spacing().On());
  EXPECT_FALSE(a.platform.terminated);
  for (O o : {O::SpacingLeft, O::SpacingRight, O::SpacingUp, O::SpacingDown, O::SpacingLabel})
    EXPECT_FALSE(a.platform.OverlayShown(o).shown) << static_cast<int>(o);
  // Off, the keys are the ruler's again: Ctrl+C copies the colour, [ does nothing.
  a.form.FormKeyDown(vk::OemOpen, 0);
  EXPECT_EQ(a.form.Spacing().rule.Tolerance, kDefaultTolerance);
  a.form.FormKeyDown(vk::C, ssCtrl);
  EXPECT_EQ(a.platform.copied.back(), "#FFFFFF");
  a.form.FormKeyUp(vk::Escape, 0);
  EXPECT_TRUE(a.platform.terminated);
  // A tolerance never changed is not written.
  EXPECT_EQ(a.settings.file->find("tolerance"), std::string::npos) << *a.settings.file;
}

TEST(FormSpacing, TheLoupeSaysItTooAndTheLabelKeepsAwayFromIt) {
  Shown a;
  a.form.FormKeyDown(vk::L, 0);
  a.form.FormKeyDown(vk::E, 0);
  a.MoveTo({251, 170});
  ASSERT_TRUE(a.platform.loupeShown);
  EXPECT_EQ(a.platform.loupeHeight, LoupeSize(1, 7).Height);  // a line more
  // Above and left of the pointer, the loupe being below and right.
  const auto& label = a.platform.OverlayShown(O::SpacingLabel);
  EXPECT_EQ(label.at.X + label.width, 251 - 16);
  EXPECT_EQ(label.at.Y + label.height, 170 - 16);
}

}  // namespace
}  // namespace ruler
