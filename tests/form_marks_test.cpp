// Guides (G) and pins (P) on a platform in memory: where their windows
// stand, what they show, the keys that remove them, and that none of them
// ever lies over what the ruler reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face/bitmap.h"
#include "support/fake_platform.h"
#include "support/shown_form.h"
#include "support/loupe_text.h"
#include "support/memory_settings.h"
#include "ui/form.h"

namespace ruler {
namespace {

using testing::FakePlatform;
using testing::MemorySettingsStore;

constexpr int kFirst = static_cast<int>(Platform::Overlay::GuideFirst);

// A 1024 x 768 screen of one grey with a white box of 132 x 48 at (200, 150).
TColor Screen(TPoint p) {
  if (p.X >= 200 && p.X < 332 && p.Y >= 150 && p.Y < 198) return Rgb(255, 255, 255);
  return Rgb(0x40, 0x40, 0x40);
}

struct Shown : testing::ShownForm {
  explicit Shown(std::string file = "[RULER]\nLeft=700\nTop=650\n")
      : ShownForm(std::move(file), [](FakePlatform& p) { p.pixel = Screen; }) {}
  // The mark windows shown: their places and, for labels, what they say.
  struct Window {
    TRect r;
    std::string text;  // empty for a line
  };
  std::vector<Window> Marks() const {
    std::vector<Window> out;
    for (int i = kFirst; i < Platform::kOverlayCount; ++i) {
      const FakePlatform::Shown& o = platform.overlays[i];
      if (!o.shown) continue;
      Window w{o.Rect(), ""};
      if (o.width > 2 && o.height > 2) {  // a label: framed text
        TBitmap b;
        b.SetSize(o.width, o.height);
        for (int y = 0; y < o.height; ++y)
          for (int x = 0; x < o.width; ++x) b.Put(x, y, o.frame[static_cast<size_t>(y) * o.width + x]);
        w.text = testing::ReadLoupeText(b, 5, 5, 1, 0x000000, (o.width - 9) / 6);
      }
      out.push_back(w);
    }
    return out;
  }
  std::vector<TRect> Lines() const {
    std::vector<TRect> out;
    for (const Window& w : Marks())
      if (w.text.empty()) out.push_back(w.r);
    return out;
  }
  std::vector<std::string> Labels() const {
    std::vector<std::string> out;
    for (const Window& w : Marks())
      if (!w.text.empty()) out.push_back(w.text);
    return out;
  }
};

bool Overlaps(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

TEST(FormGuides, GAndShiftGLayGuidesWithTheirPositionsAndTheDistanceBetween) {
  Shown r;
  r.form.FormKeyDown(vk::G, 0);
  // Cut round the pointer's pixel, which is read.
  EXPECT_EQ(r.Lines(), (std::vector<TRect>{{0, 400, 500, 401}, {501, 400, 1024, 401}}));
  EXPECT_EQ(r.Labels(), std::vector<std::string>{"Y 400"});
  r.MoveTo({10, 10});
  EXPECT_EQ(r.Lines(), (std::vector<TRect>{{0, 400, 1024, 401}}));  // whole once the pointer left
  // Dashes of 4 counted from the screen's origin, black first: 0-3 black, 4-7 white.
  const FakePlatform::Shown& line = r.platform.overlays[kFirst];
  EXPECT_EQ(line.frame[0], 0x000000u);
  EXPECT_EQ(line.frame[3], 0x000000u);
  EXPECT_EQ(line.frame[4], 0xFFFFFFu);
  EXPECT_EQ(line.frame[8], 0x000000u);
  r.MoveTo({300, 449});
  r.form.FormKeyDown(vk::G, 0);
  r.MoveTo({620, 20});
  r.form.FormKeyDown(vk::G, ssShift);
  r.MoveTo({10, 10});
  // Rows 400 and 449 counted both: 50 between them.
  std::vector<std::string> labels = r.Labels();
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"50", "X 620", "Y 400", "Y 449"}));
  const std::vector<TRect> lines = r.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), TRect{620, 0, 621, 768}), lines.end());
  // In millimetres the distance follows the unit (96 dpi: 50 px = 13.2 mm).
  r.form.FormKeyDown(vk::U, 0);
  r.form.FormKeyDown(vk::U, 0);
  labels = r.Labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "13.2 MM"), labels.end()) << ::testing::PrintToString(labels);
}

TEST(FormGuides, AtScaleTwoAGuideIsTwoPixelsWideAndItsDashesEight) {
  Shown r("[RULER]\nLeft=700\nTop=650\nscale=2\n");
  r.MoveTo({300, 301});
  r.form.FormKeyDown(vk::G, ssShift);
  r.MoveTo({10, 10});
  EXPECT_EQ(r.Lines(), (std::vector<TRect>{{300, 0, 302, 768}}));
  const FakePlatform::Shown& line = r.platform.overlays[kFirst];
  // Down the column from row 0: 8 black, 8 white, in both of its pixels.
  for (int y : {0, 7, 8, 15, 16})
    for (int x : {0, 1}) EXPECT_EQ(line.frame[static_cast<size_t>(y) * 2 + x], (y / 8) % 2 ? 0xFFFFFFu : 0u) << y;
  EXPECT_EQ(r.platform.overlays[kFirst + 2].height, 2 * 17);  // its label at scale 2
  // Ctrl+G counts from both of its columns.
  r.MoveTo({305, 400});
  r.form.FormKeyDown(vk::G, ssCtrl);
  EXPECT_EQ(r.form.Marks().GuideCount(), 0);
}

TEST(FormGuides, CtrlGTakesTheNearestWithinFourPixelsCtrlShiftGAll) {
  Shown r;
  r.form.FormKeyDown(vk::G, 0);  // row 400
  r.MoveTo({100, 300});
  r.form.FormKeyDown(vk::G, ssShift);  // column 100
  r.MoveTo({700, 405});                // 5 rows from 400, far from column 100
  r.form.FormKeyDown(vk::G, ssCtrl);
  EXPECT_EQ(r.form.Marks().GuideCount(), 2);
  r.MoveTo({700, 404});
  r.form.FormKeyDown(vk::G, ssCtrl);
  EXPECT_EQ(r.form.Marks().GuideCount(), 1);
  r.MoveTo({10, 10});
  EXPECT_EQ(r.Lines(), (std::vector<TRect>{{100, 0, 101, 768}}));
  r.form.FormKeyDown(vk::G, ssCtrl | ssShift);
  EXPECT_TRUE(r.Marks().empty());
  for (int i = 0; i < 17; ++i) {
    r.MoveTo({10, 20 + 20 * i});
    r.form.FormKeyDown(vk::G, 0);
  }
  EXPECT_EQ(r.form.Marks().GuideCount(), MarksTool::kMaxGuides);
}

TEST(FormMarks, NoneEverLiesOverWhatTheRulerReads) {
  Shown r;
  for (TPoint p : {TPoint{500, 400}, TPoint{520, 380}}) {
    r.MoveTo(p);
    r.form.FormKeyDown(vk::G, 0);
    r.form.FormKeyDown(vk::G, ssShift);
    r.form.FormKeyDown(vk::P, 0);
  }
  auto clear = [&](const TRect& area) {
    for (const Shown::Window& w : r.Marks())
      if (Overlaps(w.r, area)) return false;
    return true;
  };
  // The pointer's pixel with the loupe closed, over a guide's line, a crossing and a pin's label.
  for (TPoint p : {TPoint{300, 400}, TPoint{500, 400}, TPoint{520, 390}, TPoint{510, 410}, TPoint{530, 390}}) {
    r.MoveTo(p);
    EXPECT_TRUE(clear({p.X, p.Y, p.X + 1, p.Y + 1})) << p.X << "," << p.Y;
  }
  // With the loupe open, nothing in the patch it reads.
  r.form.FormKeyDown(vk::L, 0);
  for (TPoint p : {TPoint{500, 400}, TPoint{515, 395}, TPoint{300, 380}}) {
    r.MoveTo(p);
    const TRect span = LoupeSpan(r.form.loupe.Zoom, 1);
    EXPECT_TRUE(clear({p.X + span.Left, p.Y + span.Top, p.X + span.Right, p.Y + span.Bottom})) << p.X << "," << p.Y;
  }
  // The spacing's walk stops at a guide, as at the face: a column guide at 600 ends the row at 600.
  r.form.FormKeyDown(vk::L, 0);
  r.form.FormKeyDown(vk::G, ssCtrl | ssShift);
  r.form.FormKeyDown(vk::P, ssCtrl | ssShift);
  r.MoveTo({600, 300});
  r.form.FormKeyDown(vk::G, ssShift);
  r.MoveTo({560, 300});
  r.form.FormKeyDown(vk::E, 0);
  EXPECT_EQ(r.form.Spacing().Box().Right, 600);
}

// Where the screen shows a window's move late (a compositor, the portal's
// frames), the pixel a guide just moved off reads as unread for a moment:
// with the pointer at rest the face looks again until it reads.
TEST(FormGuides, TheFaceLooksAgainAtThePixelAGuideMovedOff) {
  Shown r;
  r.form.FormKeyDown(vk::G, 0);  // row 400
  r.MoveTo({10, 10});
  const TColor grey = Rgb(0x40, 0x40, 0x40);
  r.platform.pixel = [](TPoint) { return kInvalidColor; };  // the move not shown yet
  r.platform.cursor = {300, 400};
  r.form.RunHandler([&] { r.form.MouseTimerTimer(); });  // as the back ends run it
  EXPECT_EQ(r.platform.restingTick, kNoteTickMs);
  const int presents = r.platform.presents;
  r.platform.now += kNoteTickMs;
  r.form.RunHandler([&] { r.form.MouseTimerTimer(); });
  EXPECT_EQ(r.platform.presents, presents);  // still unread: nothing new to show
  r.platform.pixel = Screen;  // a frame showing the move came
  r.platform.now += kNoteTickMs;
  r.form.RunHandler([&] { r.form.MouseTimerTimer(); });
  EXPECT_EQ(r.platform.presents, presents + 1);
  const std::uint32_t want = ToPixel(grey);
  const std::vector<std::uint32_t>& face = r.platform.lastFrame;
  EXPECT_NE(std::find(face.begin(), face.end(), want), face.end());  // the swatch shows the screen's grey
  // Once it settled the timer rests again, and the pixel is not read at every tick.
  r.platform.now += kMarksSettleMs;
  r.form.RunHandler([&] { r.form.MouseTimerTimer(); });
  EXPECT_EQ(r.platform.restingTick, 0);
}

TEST(FormPins, ACrossAnAnchorsBoxOrTheSpacingStayAsTheRulerGoesOn) {
  Shown r;
  // A cross round the pointer's pixel, leaving it free, and the position.
  r.form.FormKeyDown(vk::P, 0);
  r.MoveTo({10, 10});
  EXPECT_EQ(r.Lines(), (std::vector<TRect>{{493, 400, 499, 401}, {502, 400, 508, 401}, {500, 393, 501, 399},
                                           {500, 402, 501, 408}}));
  EXPECT_EQ(r.Labels(), std::vector<std::string>{"X 500  Y 400"});
  r.form.FormKeyDown(vk::P, ssShift);
  EXPECT_TRUE(r.Marks().empty());
  // The box from the anchor to the pointer, outlined just outside, with its size (both ends counted).
  r.MoveTo({100, 100});
  r.form.FormKeyDown(vk::M, 0);
  r.MoveTo({299, 149});
  r.form.FormKeyDown(vk::P, 0);
  r.form.FormKeyDown(vk::M, ssShift);
  r.form.FormKeyDown(vk::L, 0);
  r.MoveTo({700, 600});
  std::vector<TRect> lines = r.Lines();
  EXPECT_EQ(lines, (std::vector<TRect>{{99, 99, 301, 100}, {99, 150, 301, 151}, {99, 100, 100, 150},
                                       {300, 100, 301, 150}}));
  EXPECT_EQ(r.Labels(), std::vector<std::string>{"200 X 50 PX"});  // the font draws x as X
  // Ctrl+C over its label copies what it says.
  const Shown::Window label = r.Marks().back();
  r.MoveTo({label.r.Left + 3, label.r.Top + 3});
  r.form.FormKeyDown(vk::C, ssCtrl);
  EXPECT_EQ(r.platform.copied.back(), "200 x 50 PX");
  r.form.FormKeyDown(vk::P, ssShift);  // its outline would end the spacing's walk below
  // The spacing as it shows, kept after the mode ends.
  r.MoveTo({250, 170});
  r.form.FormKeyDown(vk::E, 0);
  const std::vector<std::pair<TRect, bool>> spacing = r.form.Spacing().Lines();
  r.form.FormKeyDown(vk::P, 0);
  r.form.FormKeyDown(vk::E, 0);
  r.MoveTo({700, 600});
  lines = r.Lines();
  for (const auto& [line, across] : spacing)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line.Left << "," << line.Top;
  EXPECT_EQ(r.Labels(), std::vector<std::string>{"132 X 48"});
  // Ctrl+Shift+P: all gone; at most sixteen.
  r.form.FormKeyDown(vk::P, ssCtrl | ssShift);
  EXPECT_TRUE(r.Marks().empty());
  for (int i = 0; i < 17; ++i) {
    r.MoveTo({20 + 40 * i, 500});
    r.form.FormKeyDown(vk::P, 0);
  }
  EXPECT_EQ(r.form.Marks().PinCount(), MarksTool::kMaxPins);
  r.form.FormClose();
  EXPECT_TRUE(r.Marks().empty());  // they last for the run
}

}  // namespace
}  // namespace ruler
