// The form's handlers on a platform in memory: what each input does to the
// ruler, the window, the cursor and the settings.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "face/face.h"
#include "face/loupe_face.h"
#include "support/fake_platform.h"
#include "support/shown_form.h"
#include "support/memory_settings.h"
#include "ui/form.h"

namespace ruler {
namespace {

using testing::FakePlatform;
using testing::MemorySettingsStore;

constexpr TMouseButton L = TMouseButton::mbLeft, R = TMouseButton::mbRight, M = TMouseButton::mbMiddle;

// A shown ruler: 320 long, horizontal, scale at the bottom, at (100, 200).
const std::string kPlaced = "[RULER]\nLeft=100\nTop=200\n";
class FormTest : public ::testing::Test, protected testing::ShownForm {
 protected:
  FormTest() : ShownForm(kPlaced) {
    platform.presents = 0;
    platform.bounds.clear();
  }

  std::string Saved() const { return settings.file.value_or("(no file)"); }
};

TEST(ErrorBoxText, AddsAFullStopAfterCharactersThatSortAfterIt) {
  struct Case { const char* message; const char* text; };
  const Case cases[] = {
      {"Unable to write to /x/ruler.ini", "Unable to write to /x/ruler.ini."},
      {"", ""},           {"Done.", "Done."},    {"Stop!", "Stop!"},   {"(see log)", "(see log)"},
      {"a,", "a,"},       {"a-", "a-"},          {"a ", "a "},         {"2/3", "2/3."},
      {"Ошибка", "Ошибка."},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.text) << c.message;
}

TEST_F(FormTest, ShowingLoadsTheSettingsAndStartsTheTimer) {
  EXPECT_EQ(form.Left(), 100);
  EXPECT_EQ(form.Top(), 200);
  EXPECT_TRUE(platform.timerRunning);
  EXPECT_EQ(platform.timerInterval, 32);
  EXPECT_EQ(form.Caption(), "Экранная линейка (320 pixels)");
  EXPECT_EQ(platform.captions.back(), "Экранная линейка (320 pixels)");
}

TEST_F(FormTest, KeyDownActsOnlyForNoModifierShiftOrCtrlAlone) {
  struct Case {
    TShiftState shift;
    std::uint16_t key;
    int left, top, length;  // after the key
    TPoint cursor;
    int presents;
  };
  const Case cases[] = {
      {0, vk::Left, 99, 200, 320, {500, 400}, 0},
      {0, vk::Right, 101, 200, 320, {500, 400}, 0},
      {0, vk::Up, 100, 199, 320, {500, 400}, 0},
      {0, vk::Down, 100, 201, 320, {500, 400}, 0},
      {0, vk::Space, 100, 200, 320, {500, 400}, 0},
      {ssShift, vk::Left, 100, 200, 319, {500, 400}, 1},
      {ssShift, vk::Up, 100, 200, 319, {500, 400}, 1},
      {ssShift, vk::Right, 100, 200, 321, {500, 400}, 1},
      {ssShift, vk::Down, 100, 200, 321, {500, 400}, 1},
      {ssCtrl, vk::Left, 100, 200, 320, {499, 400}, 0},
      {ssCtrl, vk::Right, 100, 200, 320, {501, 400}, 0},
      {ssCtrl, vk::Up, 100, 200, 320, {500, 399}, 0},
      {ssCtrl, vk::Down, 100, 200, 320, {500, 401}, 0},
      {ssShift | ssCtrl, vk::Left, 100, 200, 320, {500, 400}, 0},
      {ssAlt, vk::Left, 100, 200, 320, {500, 400}, 0},
      {ssAlt | ssShift, vk::Right, 100, 200, 320, {500, 400}, 0},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    p.screen = {1024, 768};
    p.cursor = {500, 400};
    MemorySettingsStore st(kPlaced);
    TFMain f(p, st);
    f.FormShow();
    f.FormPaint();
    p.presents = 0;
    f.FormKeyDown(c.key, c.shift);
    SCOPED_TRACE(::testing::Message() << "shift " << c.shift << " key " << c.key);
    EXPECT_EQ(f.Left(), c.left);
    EXPECT_EQ(f.Top(), c.top);
    EXPECT_EQ(f.state.RulerLength, c.length);
    EXPECT_EQ(p.cursor, c.cursor);
    EXPECT_EQ(p.presents, c.presents);
    EXPECT_EQ(p.cursorSets.size(), c.shift == ssCtrl ? 1u : 0u);
  }
}

TEST_F(FormTest, CtrlAloneResetsTheCursorEvenForItsOwnKey) {
  form.FormKeyDown(vk::Control, ssCtrl);
  ASSERT_EQ(platform.cursorSets.size(), 1u);
  EXPECT_EQ(platform.cursorSets[0], (TPoint{500, 400}));
  // The face follows at the next tick, not at the key.
  form.FormKeyDown(vk::Right, ssCtrl);
  EXPECT_EQ(platform.presents, 0);
  form.MouseTimerTimer();
  EXPECT_EQ(platform.presents, 1);
}

TEST_F(FormTest, KeyUpClosesFlipsAndTurns) {
  form.FormKeyDown(vk::Escape, 0);
  EXPECT_FALSE(platform.terminated);  // Esc closes on its release
  form.FormKeyUp(vk::Space, ssShift);
  EXPECT_FALSE(form.state.Orient);
  EXPECT_EQ(platform.presents, 1);
  EXPECT_EQ(platform.lastFrameHeight, 80);
  form.FormKeyUp(vk::Return, ssCtrl);
  EXPECT_FALSE(form.state.Horizon);
  EXPECT_EQ(platform.presents, 2);
  EXPECT_EQ(platform.bounds.back(), (testing::Bounds{100, 200, 80, 320}));  // turned about its top-left corner
  EXPECT_FALSE(platform.terminated);
  form.FormKeyUp(vk::Escape, 0);
  EXPECT_TRUE(platform.terminated);
  EXPECT_FALSE(platform.timerRunning);
  EXPECT_EQ(Saved(), "[RULER]\nLeft=100\nTop=200\nwidth=320\norient=0\nhorizon=0\nblend=0\nbgcolor=3983595\n");
}

TEST_F(FormTest, DraggingKeepsTheGrabPointUnderThePointer) {
  form.FormMouseDown(R, 0, 50, 40);
  form.FormMouseMove(0, 60, 45);
  EXPECT_EQ(form.Left(), 100);  // the right button starts no drag
  form.FormMouseDown(L, 0, 50, 40);
  form.FormMouseMove(0, 60, 45);  // pointer at screen (160, 245)
  EXPECT_EQ(form.Left(), 110);
  EXPECT_EQ(form.Top(), 205);
  form.FormMouseMove(0, 20, -30);  // now left of and above the grab point
  EXPECT_EQ(form.Left(), 80);
  EXPECT_EQ(form.Top(), 135);
  EXPECT_EQ(platform.presents, 0);  // moving the window paints nothing itself
  // Left then top, as two moves.
  ASSERT_GE(platform.bounds.size(), 2u);
  EXPECT_EQ(platform.bounds[platform.bounds.size() - 2], (testing::Bounds{80, 205, 320, 80}));
  // The release of any button ends it, even with the left button still held.
  form.FormMouseUp(M, 0, 0, 0);
  form.FormMouseMove(0, 70, 70);
  EXPECT_EQ(form.Left(), 80);
  EXPECT_TRUE(form.AlphaBlend());
}

TEST_F(FormTest, TheCloseMarksSquareClosesOnALeftRelease) {
  struct Case { bool horizon, orient; int dx, dy; bool closes; };
  const Case cases[] = {
      {true, true, 5, 5, true},    {true, true, 6, 0, false},   {true, true, -6, -6, true},
      {true, true, -7, 0, false},  {true, true, 0, 6, false},   {true, true, 0, -7, false},
      {true, false, 5, 5, true},   {true, false, 6, 0, false},  {false, true, -6, 5, true},
      {false, true, 0, 6, false},  {false, false, 0, 0, true},  {false, false, -7, 0, false},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    p.screen = {1024, 768};
    MemorySettingsStore st(kPlaced);
    TFMain f(p, st);
    f.FormShow();
    f.state.Horizon = c.horizon;
    f.state.Orient = c.orient;
    f.FormPaint();
    TPoint cp = GetClosePos(f.state, f.FaceBitmap());
    f.FormMouseDown(L, 0, cp.X + c.dx, cp.Y + c.dy);
    f.FormMouseUp(L, 0, cp.X + c.dx, cp.Y + c.dy);
    EXPECT_EQ(p.terminated, c.closes) << c.horizon << c.orient << " " << c.dx << "," << c.dy;
    // A right or middle release there does not close.
    if (!c.closes) continue;
    FakePlatform q;
    MemorySettingsStore sq(kPlaced);
    TFMain g(q, sq);
    g.FormShow();
    g.state.Horizon = c.horizon;
    g.state.Orient = c.orient;
    g.FormPaint();
    g.FormMouseUp(M, 0, cp.X + c.dx, cp.Y + c.dy);
    g.FormMouseUp(R, 0, cp.X + c.dx, cp.Y + c.dy);
    EXPECT_FALSE(q.terminated);
  }
}

TEST_F(FormTest, PressingOnTheCloseMarkDraggingAndReleasingCloses) {
  TPoint cp = GetClosePos(form.state, form.FaceBitmap());  // (310, 10)
  form.FormMouseDown(L, 0, cp.X, cp.Y);
  form.FormMouseMove(0, cp.X + 300, cp.Y + 100);  // the window follows, grab point stays under the pointer
  form.FormMouseUp(L, 0, cp.X, cp.Y);
  EXPECT_TRUE(platform.terminated);
  EXPECT_NE(Saved().find("Left=400\nTop=300\n"), std::string::npos) << Saved();
}

TEST_F(FormTest, DoubleClicksTurnOnceAndRightOrMiddleOnesActTwice) {
  // Left: press, release, double-click, press, release.
  form.FormMouseDown(L, 0, 100, 40);
  form.FormMouseUp(L, 0, 100, 40);
  form.FormDblClick();
  form.FormMouseDown(L, 0, 100, 40);
  form.FormMouseUp(L, 0, 100, 40);
  EXPECT_FALSE(form.state.Horizon);
  EXPECT_FALSE(form.state.Dragging);
  EXPECT_FALSE(platform.terminated);
  for (TMouseButton b : {R, M}) {
    for (int i = 0; i < 2; ++i) {
      form.FormMouseDown(b, 0, 40, 100);
      form.FormMouseUp(b, 0, 40, 100);
    }
  }
  EXPECT_TRUE(form.state.Orient);
  EXPECT_FALSE(form.AlphaBlend());
  EXPECT_EQ(platform.translucent, (std::vector<bool>{true, false}));
  EXPECT_EQ(platform.lastAlpha, 192);
}

TEST_F(FormTest, TheWheelChangesTheLengthByTenUpToTheScreen) {
  for (int i = 0; i < 10; ++i) form.FormMouseWheelDown(0);
  EXPECT_EQ(form.state.RulerLength, 420);
  EXPECT_EQ(platform.presents, 10);
  for (int i = 0; i < 100; ++i) form.FormMouseWheelDown(0);
  EXPECT_EQ(form.state.RulerLength, 1024);
  EXPECT_EQ(platform.lastFrameWidth, 1024);
  for (int i = 0; i < 200; ++i) form.FormMouseWheelUp(0);
  EXPECT_EQ(form.state.RulerLength, 20);
  // Shortening a 20-pixel ruler by ten gives 10 only until the repaint that follows.
  form.state.ChangeLength(-10);
  EXPECT_EQ(form.state.RulerLength, 10);
  form.FormPaint();
  EXPECT_EQ(form.state.RulerLength, 20);
}

TEST_F(FormTest, TheTimerRepaintsOnlyWhenTheCursorMoved) {
  form.MouseTimerTimer();  // (500, 400) differs from the (0, 0) seen before
  EXPECT_EQ(platform.presents, 1);
  form.MouseTimerTimer();
  form.MouseTimerTimer();
  EXPECT_EQ(platform.presents, 1);
  platform.cursor = {1023, 0};
  platform.pixel = [](TPoint p) { return p.X == 1023 ? Rgb(0xAB, 0xCD, 0xEF) : clBlack; };
  form.MouseTimerTimer();
  EXPECT_EQ(platform.presents, 2);
  EXPECT_EQ(form.state.LastCursorX, 1023);
  EXPECT_EQ(form.state.LastCursorY, 0);
  // The frame shown is the face for that cursor and colour.
  TBitmap expected;
  PaintFace(expected, form.state, {{320, 80}, {1023, 0}, Rgb(0xAB, 0xCD, 0xEF)});
  EXPECT_EQ(platform.lastFrame, std::vector<std::uint32_t>(expected.Pixels(), expected.Pixels() + 320 * 80));
}

// Each read of the pointer is a round trip to the X server: a tick makes one,
// whatever is open, moving or at rest.
TEST_F(FormTest, ATickReadsThePointerOnce) {
  for (const char* keys : {"", "L", "E", "LE"}) {
    SCOPED_TRACE(keys);
    FakePlatform p;
    p.screen = {1024, 768};
    p.cursor = {500, 400};
    MemorySettingsStore s{kPlaced};
    TFMain f{p, s};
    p.form = &f;
    f.FormShow();
    f.FormPaint();
    for (const char* k = keys; *k; ++k) f.FormKeyDown(*k == 'L' ? vk::L : vk::E, 0);
    for (int i = 0; i < 12; ++i) {  // moving, then resting long enough for the loupe's resting look
      if (i < 4) p.cursor.X += 3;
      p.now += 32;
      const int before = p.cursorReads;
      f.MouseTimerTimer();
      EXPECT_EQ(p.cursorReads - before, 1) << "tick " << i;
    }
  }
}

TEST_F(FormTest, AFailureEndsTheDragAndIsReportedOnceTheCaptureIsCancelled) {
  form.FormMouseDown(L, 0, 10, 10);
  platform.captured = true;
  form.RunHandler([] { throw std::runtime_error("Something broke"); });
  EXPECT_EQ(platform.errors, std::vector<std::string>{"Something broke."});
  EXPECT_FALSE(form.state.Dragging);
  EXPECT_FALSE(platform.terminated);  // (-1, -1) never hits the close mark
}

TEST_F(FormTest, ARefusedSaveIsReportedAndTheRulerStillCloses) {
  settings.refuseSaves = true;
  form.RunHandler([&] { form.FormKeyUp(vk::Escape, 0); });
  // The file first, as it always was; the store's reason on a line of its own.
  EXPECT_EQ(platform.errors, std::vector<std::string>{"Unable to write to /memory/ruler.ini.\nrefused."});
  EXPECT_TRUE(form.SaveFailed());
  EXPECT_FALSE(platform.terminatedBeforeError);
  EXPECT_TRUE(platform.terminated);
  EXPECT_FALSE(platform.timerRunning);
  EXPECT_EQ(Saved(), "[RULER]\nLeft=100\nTop=200\n");
}

TEST(FormShow, NoTimerLeftIsReportedAndTheSettingsStillApply) {
  MemorySettingsStore st("[RULER]\nLeft=7\nblend=1\n");
  FakePlatform p;
  p.timersLeft = false;
  TFMain form(p, st);
  form.RunHandler([&] { form.FormShow(); });
  EXPECT_EQ(p.errors, std::vector<std::string>{"Not enough timers available."});
  EXPECT_EQ(form.Left(), 7);
  EXPECT_TRUE(form.AlphaBlend());
  EXPECT_FALSE(form.MouseTimerEnabled());
}

TEST(FormView, TurningALongRulerShortensItAndTheCaptionSaysSo) {
  MemorySettingsStore st("[RULER]\nwidth=1500\n");
  FakePlatform p;
  p.screen = {1920, 1080};
  TFMain form(p, st);
  form.FormShow();
  form.FormPaint();
  EXPECT_EQ(form.Caption(), "Экранная линейка (1500 pixels)");
  form.FormKeyUp(vk::Return, 0);
  EXPECT_EQ(form.Caption(), "Экранная линейка (1080 pixels)");
  EXPECT_EQ(form.Width(), 80);
  EXPECT_EQ(form.Height(), 1080);
  form.FormKeyUp(vk::Return, 0);
  EXPECT_EQ(form.state.RulerLength, 1080);
}

// --- Additions, on keys the ruler itself leaves free

TEST_F(FormTest, CtrlCCopiesTheColourUnderTheCursorAndStillResetsTheCursor) {
  platform.pixel = [](TPoint p) { return p == TPoint{500, 400} ? Rgb(0x12, 0xAB, 0xF0) : kInvalidColor; };
  form.FormKeyDown(vk::C, ssCtrl);
  EXPECT_EQ(platform.copied, std::vector<std::string>{"#12ABF0"});
  EXPECT_EQ(platform.cursorSets, (std::vector<TPoint>{{500, 400}}));  // as every key with Ctrl alone
  // Nothing readable under the cursor: the clipboard keeps what it had.
  platform.cursor = {1, 1};
  form.FormKeyDown(vk::C, ssCtrl);
  // C without Ctrl alone copies nothing.
  platform.cursor = {500, 400};
  // (Ctrl+Shift+C copies the history of copied colours instead.)
  for (TShiftState shift : {TShiftState{0}, ssShift, ssAlt, ssCtrl | ssAlt}) form.FormKeyDown(vk::C, shift);
  EXPECT_EQ(platform.copied.size(), 1u);
}

// As the back ends run them, so that the timer hears of the note.
TEST_F(FormTest, CtrlCWithTheLoupeClosedSaysWhatItCopiedInANoteUnderTheRulerForAMoment) {
  // The ruler stands at (100, 200), 320 x 80 (the settings the fixture starts from).
  form.RunHandler([&] { form.FormKeyDown(vk::C, ssCtrl); });
  ASSERT_TRUE(platform.noteShown);
  EXPECT_EQ(platform.noteAt, (TPoint{100, 200 + 80 + kNoteGap}));
  EXPECT_EQ(platform.presents, 0);  // the face is left as it is
  EXPECT_FALSE(platform.loupeShown);
  EXPECT_GT(platform.restingTick, 0);  // it must go while the pointer rests
  EXPECT_LE(platform.restingTick, 250);
  const std::vector<std::uint32_t> copied = platform.noteFrame;
  platform.now += kStatusShownMs - 1;
  form.RunHandler([&] { form.MouseTimerTimer(); });
  EXPECT_TRUE(platform.noteShown);
  platform.now += 1;
  form.RunHandler([&] { form.MouseTimerTimer(); });
  EXPECT_FALSE(platform.noteShown);
  EXPECT_EQ(platform.restingTick, 0);
  // Nothing readable: the note says so, in a picture of its own.
  platform.pixel = [](TPoint) { return kInvalidColor; };
  form.RunHandler([&] { form.FormKeyDown(vk::C, ssCtrl); });
  EXPECT_TRUE(platform.noteShown);
  EXPECT_NE(platform.noteFrame, copied);
  // The loupe opened meanwhile says it from then on.
  form.RunHandler([&] { form.FormKeyDown(vk::L, 0); });
  EXPECT_FALSE(platform.noteShown);
  EXPECT_TRUE(platform.loupeShown);
  EXPECT_EQ(platform.restingTick, kLoupeRestingRefreshMs);
}

// Whatever kind of handler shows a note (or the spacing's message), the
// timer, run as the back ends run handlers, keeps ticking while the pointer
// rests until it has gone, and then sleeps again.
TEST(FormRestingTick, ANoteShownByAnyKindOfHandlerGoesWhileThePointerRests) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: the first start
    bool painted;                     // the first frame shown before the handler
    std::function<void(TFMain&, FakePlatform&)> handler;
    bool spacing = false;             // the spacing's message rather than the note
  };
  const Case cases[] = {
      {"a key", kPlaced, true, [](TFMain& f, FakePlatform&) { f.FormKeyDown(vk::C, ssCtrl); }},
      {"a key up", std::nullopt, false, [](TFMain& f, FakePlatform&) { f.FormKeyUp(vk::Return, 0); }},
      {"the first frame, painted", std::nullopt, false, [](TFMain& f, FakePlatform&) { f.FormPaint(); }},
      {"the first frame, at a tick", std::nullopt, false,
       [](TFMain& f, FakePlatform& p) {
         p.cursor = {501, 400};
         f.MouseTimerTimer();
       }},
      {"the screen changed", std::nullopt, false, [](TFMain& f, FakePlatform&) { f.ScreenChanged(); }},
      {"a key from any program", kPlaced, true, [](TFMain& f, FakePlatform&) { f.GlobalKeyPressed(0); }},
      {"a key from any program refused", kPlaced, true,
       [](TFMain& f, FakePlatform&) { f.GlobalKeyRefused(-1, "none here"); }},
      {"the spacing's tolerance", kPlaced, true,
       [](TFMain& f, FakePlatform&) {
         f.FormKeyDown(vk::E, 0);
         f.FormKeyDown(vk::OemClose, 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    p.screen = {1024, 768};
    p.cursor = {500, 400};
    MemorySettingsStore s;
    s.file = c.file;
    TFMain f{p, s};
    p.form = &f;
    f.EnableGlobalKeys();
    f.RunHandler([&] { f.FormShow(); });
    if (c.painted) f.RunHandler([&] { f.FormPaint(); });
    EXPECT_EQ(p.restingTick, 0);  // nothing said yet: the timer sleeps at rest
    f.RunHandler([&] { c.handler(f, p); });
    auto saying = [&] { return c.spacing ? f.Spacing().Saying() : p.noteShown; };
    ASSERT_TRUE(saying());
    const std::int64_t from = p.now;
    for (int tick = 0; saying() && tick < 100; ++tick) {
      ASSERT_GT(p.restingTick, 0) << "asleep with something said: it would stay";
      p.now += p.restingTick;
      f.RunHandler([&] { f.MouseTimerTimer(); });  // the pointer rests
    }
    EXPECT_FALSE(saying());
    EXPECT_GE(p.now - from, kStatusShownMs);
    EXPECT_LE(p.now - from, kFirstStartNoteMs + kNoteTickMs);
    EXPECT_EQ(p.restingTick, 0);  // asleep again
  }
}

// Nothing tells a newcomer that F1 exists: the first start says so beside
// the ruler for a few seconds; any later start, with settings saved, does not.
TEST(FormFirstStart, TheFirstFrameSaysF1HelpForAFewSeconds) {
  struct Case {
    std::optional<std::string> file;
    bool says;
  };
  const Case cases[] = {{std::nullopt, true}, {"; nothing of ours\n[OTHER]\nx=1\n", true}, {kPlaced, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)"));
    FakePlatform p;
    p.screen = {1024, 768};
    p.cursor = {500, 400};
    MemorySettingsStore s;
    s.file = c.file;
    TFMain f{p, s};
    p.form = &f;
    f.RunHandler([&] { f.FormShow(); });
    EXPECT_FALSE(p.noteShown);  // not before the ruler shows
    f.RunHandler([&] { f.FormPaint(); });
    EXPECT_EQ(p.noteShown, c.says);
    if (!c.says) continue;
    // Below the ruler, at its left edge.
    EXPECT_EQ(p.noteAt, (TPoint{f.Left(), f.Top() + f.Height() + kNoteGap}));
    EXPECT_GT(p.restingTick, 0);  // it goes while the pointer rests too
    p.now += 3999;
    f.RunHandler([&] { f.MouseTimerTimer(); });
    EXPECT_TRUE(p.noteShown);
    p.now += 1;
    f.RunHandler([&] { f.MouseTimerTimer(); });
    EXPECT_FALSE(p.noteShown);
    f.FormPaint();  // only the first frame
    EXPECT_FALSE(p.noteShown);
  }
}

TEST_F(FormTest, F1ListsEveryInputAndChangesNothing) {
  form.FormKeyDown(vk::F1, ssShift);
  EXPECT_TRUE(platform.information.empty());
  form.FormKeyDown(vk::F1, 0);
  ASSERT_EQ(platform.information.size(), 1u);
  for (const char* input : {"Drag", "Arrow keys", "Shift + arrow", "wheel", "Ctrl + arrow", "Enter", "Space",
                            "Middle click", "Esc", "Ctrl + C", "F1", "L:", "+ and -", "M:", "Shift + M", "U, Shift + U",
                            "Ctrl + U", "Ctrl + Shift + U", "E:", "[ and ]", "Shift + E", "K:", "Ctrl + Shift + C",
                            "G, Shift + G", "Ctrl + G", "Ctrl + Shift + G", "P:", "Shift + P", "Ctrl + Shift + P"})
    EXPECT_NE(platform.information[0].find(input), std::string::npos) << input;
  EXPECT_EQ(form.Left(), 100);
  EXPECT_EQ(platform.presents, 0);
}

// --- The loupe

// What the loupe must show, worked out here from its layout rather than drawn
// by the program's own painter: a one-pixel frame round a view 168 pixels
// square, whose cell (zoom x zoom) at (168 - zoom) / 2 along each axis is the
// pointer's pixel, its neighbours beside it; a line, then the text panel.
// Cells are compared at their middles, clear of the grid and of the rings
// that mark the pointer's and the anchor's cells.
constexpr int kView = 168, kFramed = kView + 2;

TPoint CellMiddle(int zoom, int dx, int dy) {
  const int c0 = (kView - zoom) / 2;
  return {1 + c0 + dx * zoom + zoom / 2, 1 + c0 + dy * zoom + zoom / 2};
}

std::uint32_t At(const FakePlatform& p, TPoint q) {
  return p.loupeFrame[static_cast<size_t>(q.Y) * p.loupeWidth + q.X];
}

::testing::AssertionResult ShowsTheScreenAround(const FakePlatform& p, TPoint cursor, int zoom) {
  if (!p.loupeShown) return ::testing::AssertionFailure() << "no loupe";
  if (p.loupeWidth != kFramed) return ::testing::AssertionFailure() << "the loupe is " << p.loupeWidth << " wide";
  const int reach = (kView / 2) / zoom - 1;  // whole cells each side
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const TColor c = p.pixel({cursor.X + dx, cursor.Y + dy});
      if (c == kInvalidColor) continue;
      const auto rgb = static_cast<std::uint32_t>(c);  // 0x00BBGGRR
      const std::uint32_t want = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
      const std::uint32_t got = At(p, CellMiddle(zoom, dx, dy));
      if (got != want)
        return ::testing::AssertionFailure() << "the cell at (" << dx << ", " << dy << ") shows " << std::hex << got
                                             << ", the screen " << want;
    }
  return ::testing::AssertionSuccess();
}

// Whether the anchor's red rings the cell at (dx, dy): some pixel of the
// cell's edge, or of the pixel-wide line round it, is red.
bool RedIn(const FakePlatform& p, int zoom, int dx, int dy) {
  const TPoint m = CellMiddle(zoom, dx, dy);
  for (int y = m.Y - zoom / 2 - 1; y <= m.Y - zoom / 2 + zoom; ++y)
    for (int x = m.X - zoom / 2 - 1; x <= m.X - zoom / 2 + zoom; ++x)
      if (At(p, {x, y}) == 0xFF0000) return true;
  return false;
}

// The panel's pixels, below the view and its line.
std::vector<std::uint32_t> Panel(const FakePlatform& p) {
  return {p.loupeFrame.begin() + static_cast<std::ptrdiff_t>(kView + 2) * p.loupeWidth, p.loupeFrame.end()};
}

// A screen whose every pixel differs from its neighbours.
TColor Patterned(TPoint q) { return Rgb(q.X * 7 & 0xFF, q.Y * 13 & 0xFF, (q.X + 3 * q.Y) & 0xFF); }

TEST_F(FormTest, LOpensTheLoupeBesideTheCursorAndClosesIt) {
  EXPECT_FALSE(platform.loupeShown);
  form.FormKeyDown(vk::L, ssShift);  // not with a modifier
  form.FormKeyDown(vk::L, ssCtrl);
  EXPECT_FALSE(platform.loupeShown);
  platform.pixel = Patterned;
  form.RunHandler([&] { form.FormKeyDown(vk::L, 0); });
  EXPECT_TRUE(form.loupe.Visible);
  EXPECT_TRUE(ShowsTheScreenAround(platform, {500, 400}, 8));
  EXPECT_EQ(platform.loupeAt, (TPoint{500 + 35, 400 + 35}));  // 11 pixels shown each side, 24 for the cursor
  EXPECT_EQ(platform.restingTick, kLoupeRestingRefreshMs);
  EXPECT_EQ(platform.presents, 0);  // the face is left alone
  form.RunHandler([&] { form.FormKeyDown(vk::L, 0); });
  EXPECT_FALSE(platform.loupeShown);
  EXPECT_EQ(platform.restingTick, 0);
}

TEST_F(FormTest, PlusAndMinusZoomTheOpenLoupeOnly) {
  platform.pixel = Patterned;
  form.FormKeyDown(vk::OemPlus, 0);
  EXPECT_EQ(form.loupe.Zoom, 8);  // closed: the key does nothing
  form.FormKeyDown(vk::L, 0);
  struct Step { std::uint16_t key; TShiftState shift; int zoom; };
  const Step steps[] = {{vk::OemPlus, 0, 12}, {vk::OemPlus, ssShift, 16}, {vk::Add, 0, 24}, {vk::Add, 0, 32},
                        {vk::OemPlus, 0, 32}, {vk::OemMinus, 0, 24}, {vk::Subtract, ssShift, 16},
                        {vk::OemPlus, ssCtrl, 16}};
  for (const Step& st : steps) {
    form.FormKeyDown(st.key, st.shift);
    EXPECT_EQ(form.loupe.Zoom, st.zoom) << st.key << " " << st.shift;
    EXPECT_TRUE(ShowsTheScreenAround(platform, platform.cursor, st.zoom)) << st.zoom;
  }
  for (int i = 0; i < 10; ++i) form.FormKeyDown(vk::OemMinus, 0);
  EXPECT_EQ(form.loupe.Zoom, 2);
}

TEST_F(FormTest, MSetsTheAnchorAndOpensTheLoupeShiftMRemovesIt) {
  platform.pixel = Patterned;
  form.FormKeyDown(vk::M, 0);
  ASSERT_TRUE(form.loupe.Anchor.has_value());
  EXPECT_EQ(*form.loupe.Anchor, (TPoint{500, 400}));
  EXPECT_TRUE(form.loupe.Visible);
  platform.cursor = {503, 396};
  form.MouseTimerTimer();
  EXPECT_TRUE(ShowsTheScreenAround(platform, {503, 396}, 8));
  EXPECT_TRUE(RedIn(platform, 8, -3, 4));  // the anchor's cell, ringed
  EXPECT_FALSE(RedIn(platform, 8, 0, 0));
  form.FormKeyDown(vk::M, 0);  // moves it
  EXPECT_EQ(*form.loupe.Anchor, (TPoint{503, 396}));
  form.FormKeyDown(vk::M, ssShift);
  EXPECT_FALSE(form.loupe.Anchor.has_value());
  EXPECT_TRUE(form.loupe.Visible);
  EXPECT_TRUE(ShowsTheScreenAround(platform, {503, 396}, 8));
  EXPECT_FALSE(RedIn(platform, 8, -3, 4));
  EXPECT_FALSE(RedIn(platform, 8, 0, 0));
  // The anchor is not saved.
  form.Close();
  EXPECT_EQ(Saved().find("nchor"), std::string::npos);
  EXPECT_NE(Saved().find("loupe=1\n"), std::string::npos) << Saved();
}

TEST_F(FormTest, OneScreenReadServesTheLoupeAndTheFace) {
  int pixelReads = 0;
  platform.pixel = [&](TPoint p) {
    ++pixelReads;
    return p.X == 600 ? Rgb(1, 2, 3) : Rgb(200, 100, 50);
  };
  form.FormKeyDown(vk::L, 0);
  const int before = pixelReads;
  platform.screenReads = 0;
  platform.cursor = {600, 300};
  form.MouseTimerTimer();
  EXPECT_EQ(platform.screenReads, 1);
  // All by the one read: at zoom 8 the view's 168 pixels show 21 screen
  // pixels a side.
  EXPECT_EQ(pixelReads - before, 21 * 21);
  TBitmap face;
  PaintFace(face, form.state, {{form.Width(), form.Height()}, {600, 300}, Rgb(1, 2, 3)});
  EXPECT_TRUE(std::equal(platform.lastFrame.begin(), platform.lastFrame.end(), face.Pixels()));
  // A read that fails shows the failure in the loupe and the unreadable colour on the face.
  platform.readFails = true;
  platform.cursor = {601, 300};
  form.MouseTimerTimer();
  PaintFace(face, form.state, {{form.Width(), form.Height()}, {601, 300}, kInvalidColor});
  EXPECT_TRUE(std::equal(platform.lastFrame.begin(), platform.lastFrame.end(), face.Pixels()));
  // Not one cell shows a colour: the screen could not be read.
  for (int d = -9; d <= 9; d += 3)
    EXPECT_NE(At(platform, CellMiddle(8, d, d)), 0xC86432u) << d;
  EXPECT_EQ(platform.loupeFrame[static_cast<size_t>(platform.loupeWidth) * 20 + 20], UnreadPattern(19, 19, 1));
}

TEST_F(FormTest, TheFaceReadsThePixelUnderTheRestingPointerAgainWhenTheScreenMayHaveChanged) {
  // The pointer at (500, 400) rests; the fixture's first face showed 123456 there.
  auto shows = [&](TColor c) {
    TBitmap face;
    PaintFace(face, form.state, {{form.Width(), form.Height()}, platform.cursor, c});
    return std::equal(platform.lastFrame.begin(), platform.lastFrame.end(), face.Pixels());
  };
  ASSERT_TRUE(shows(Rgb(0x12, 0x34, 0x56)));
  struct Case {
    const char* what;
    std::function<void()> act;  // what happens while the pointer rests
    TColor now;                 // the colour there afterwards
    int presents;               // frames sent
  };
  const Case cases[] = {
      {"a look, nothing changed", [&] { form.LookUnderPointer(); }, Rgb(0x12, 0x34, 0x56), 0},
      {"a window under the pointer repainted", [&] { form.LookUnderPointer(); }, Rgb(0, 0, 0xFF), 1},
      {"the ruler moved by a key", [&] { form.FormKeyDown(vk::Up, 0); }, Rgb(0x12, 0x34, 0x56), 1},
      {"moved again, nothing changed under the pointer", [&] { form.FormKeyDown(vk::Left, 0); },
       Rgb(0x12, 0x34, 0x56), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform.presents = 0;
    const TColor now = c.now;
    platform.pixel = [now](TPoint) { return now; };
    c.act();
    EXPECT_EQ(platform.presents, c.presents);
    EXPECT_TRUE(shows(c.now));
  }
  // With the loupe open its own look keeps the face in step: no second read.
  form.FormKeyDown(vk::L, 0);
  platform.presents = 0;
  int reads = 0;
  platform.pixel = [&](TPoint) { ++reads; return Rgb(1, 2, 3); };
  form.LookUnderPointer();
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(platform.presents, 0);
}

TEST_F(FormTest, AnOpenLoupeLooksAgainAtAStillScreenAFewTimesASecond) {
  form.FormKeyDown(vk::L, 0);
  form.MouseTimerTimer();  // the first look at the cursor
  platform.screenReads = 0;
  platform.presents = 0;
  form.MouseTimerTimer();
  EXPECT_EQ(platform.screenReads, 0);
  platform.now += kLoupeRestingRefreshMs;
  platform.pixel = [](TPoint) { return Rgb(9, 9, 9); };  // the screen changed under a still pointer
  form.MouseTimerTimer();
  EXPECT_EQ(platform.screenReads, 1);
  EXPECT_TRUE(ShowsTheScreenAround(platform, platform.cursor, 8));
  // The face agrees with the loupe: one frame with the new colour...
  EXPECT_EQ(platform.presents, 1);
  TBitmap face;
  PaintFace(face, form.state, {{form.Width(), form.Height()}, platform.cursor, Rgb(9, 9, 9)});
  EXPECT_TRUE(std::equal(platform.lastFrame.begin(), platform.lastFrame.end(), face.Pixels()));
  // ...and none while nothing changes.
  platform.screenReads = 0;
  platform.now += kLoupeRestingRefreshMs;
  form.MouseTimerTimer();
  EXPECT_EQ(platform.screenReads, 1);
  EXPECT_EQ(platform.presents, 1);
  // Closed, it reads nothing.
  form.FormKeyDown(vk::L, 0);
  platform.screenReads = 0;
  platform.now += 10 * kLoupeRestingRefreshMs;
  form.MouseTimerTimer();
  EXPECT_EQ(platform.screenReads, 0);
}

TEST(FormLoupe, ALoupeOpenFromTheSettingsFileLooksAgainAtAStillScreen) {
  FakePlatform p;
  p.screen = {1024, 768};
  p.cursor = {500, 400};
  MemorySettingsStore st{"[RULER]\nLeft=100\nTop=200\nloupe=1\n"};
  TFMain form(p, st);
  p.form = &form;
  form.RunHandler([&] { form.FormShow(); });
  EXPECT_TRUE(form.loupe.Visible);
  EXPECT_EQ(p.restingTick, kLoupeRestingRefreshMs);
  form.MouseTimerTimer();
  p.screenReads = 0;
  p.now += kLoupeRestingRefreshMs;
  form.MouseTimerTimer();  // the pointer rests
  EXPECT_EQ(p.screenReads, 1);
}

TEST_F(FormTest, CtrlCSaysInTheLoupeWhatItCopiedForAMoment) {
  // What the panel says is compared with the note's picture in the e2e tests;
  // here: it changes for a moment, then says what it said before. (The
  // first copy adds a line of the history's swatches to the panel.)
  form.FormKeyDown(vk::L, 0);
  form.FormKeyDown(vk::C, ssCtrl);
  platform.now += kStatusShownMs;
  form.MouseTimerTimer();
  const std::vector<std::uint32_t> quiet = Panel(platform);
  form.FormKeyDown(vk::C, ssCtrl);
  EXPECT_TRUE(ShowsTheScreenAround(platform, platform.cursor, 8));
  const std::vector<std::uint32_t> copied = Panel(platform);
  EXPECT_NE(copied, quiet);
  platform.now += kStatusShownMs;
  form.MouseTimerTimer();
  EXPECT_EQ(Panel(platform), quiet);
  platform.pixel = [](TPoint) { return kInvalidColor; };
  form.FormKeyDown(vk::C, ssCtrl);
  EXPECT_NE(Panel(platform), copied);  // "NOTHING TO COPY", not what was copied before
  EXPECT_EQ(platform.copied.size(), 2u);
}


// A back end that keeps something of its own in the settings file (as X11 keeps
// the screen sharing's permission in Wayland sessions).
class KeepingPlatform : public FakePlatform {
 public:
  std::string_view OwnSection() override { return "WAYLAND"; }
  void LoadOwnSection(std::string_view text) override { loaded = std::string(text); }
  Keys OwnKeys() override { return keys; }
  std::string HelpNote() override { return "A note of the back end's."; }
  std::string loaded = "(never)";
  Keys keys;
};

TEST(FormOwnSection, ABackEndsSectionIsReadAtStartAndWrittenBesideTheRulersOnlyWhenItHasKeys) {
  const std::string before = "[RULER]\nLeft=1\nTop=2\n[WAYLAND]\ntoken=old\n[other]\nx=1\n";
  struct Case {
    const char* name;
    Platform::Keys keys;
    const char* wayland;  // the WAYLAND section as saved
  } cases[] = {
      {"no keys leave it as it was", {}, "[WAYLAND]\ntoken=old\n"},
      {"a new value replaces the old", {{"token", "new"}}, "[WAYLAND]\ntoken=new\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeepingPlatform p;
    MemorySettingsStore st(before);
    TFMain form(p, st);
    form.FormShow();
    EXPECT_EQ(p.loaded, "[WAYLAND]\ntoken=old\n");
    p.keys = c.keys;
    form.RunHandler([&] { form.FormKeyUp(vk::Escape, 0); });
    ASSERT_TRUE(st.file);
    const std::string& saved = *st.file;
    EXPECT_EQ(saved.substr(0, saved.find("[WAYLAND]")),
              "[RULER]\nLeft=1\nTop=2\nwidth=320\norient=1\nhorizon=1\nblend=0\nbgcolor=3983595\n");
    EXPECT_NE(saved.find(c.wayland), std::string::npos) << saved;
    EXPECT_NE(saved.find("[other]\nx=1\n"), std::string::npos) << saved;
  }
  // A file with no such section: the section is added only when there is something to keep.
  KeepingPlatform p;
  MemorySettingsStore st("[RULER]\nLeft=1\nTop=2\n");
  TFMain form(p, st);
  form.FormShow();
  EXPECT_EQ(p.loaded, "");
  p.keys = {{"token", "t1"}};
  form.RunHandler([&] { form.FormKeyUp(vk::Escape, 0); });
  EXPECT_NE(st.file->find("[WAYLAND]\ntoken=t1\n"), std::string::npos) << *st.file;
  // F1 ends with the back end's note.
  form.ShowHelp();
  ASSERT_EQ(p.information.size(), 1u);
  EXPECT_EQ(p.information[0], std::string(TFMain::HelpText()) + "\n" + form.GlobalKeysHelp() + "\nA note of the back end's.");
}

// A place saved on a monitor that is gone (a laptop undocked) starts on the
// nearest monitor there is, wholly on it; a place any monitor shows even in
// part starts as saved. The file keeps the saved place until the next save.
TEST(FormStartPlace, OffEveryMonitorItStartsOnTheNearestOneAndSavesThatOnlyAtTheNextSave) {
  const TRect primary{0, 0, 1920, 1080}, right{1920, 0, 3840, 1080}, left{-1280, 56, 0, 1080};
  struct Case {
    const char* what;
    std::vector<TRect> monitors;
    int savedLeft, savedTop;
    bool vertical;
    TPoint started;
  };
  const Case cases[] = {
      {"on the monitor unplugged", {primary}, 3000, 200, false, {1600, 200}},
      {"on the monitor still there", {primary, right}, 3000, 200, false, {3000, 200}},
      {"partly on the monitor", {primary}, 1800, -50, false, {1800, -50}},
      {"below and left of both", {primary, left}, -500, 2000, false, {-500, 1000}},
      {"above the one on the left", {primary, left}, -1500, -300, false, {-1280, 56}},
      {"far right of both, vertical", {primary, left}, 5000, 1000, true, {1840, 760}},
      {"just past the corner", {primary}, 1920, 1080, false, {1600, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform p;
    p.screen = {1920, 1080};
    p.cursor = {500, 400};
    for (const TRect& b : c.monitors) {
      p.monitors.emplace_back();
      p.monitors.back().Bounds = b;
    }
    const std::string ini = "[RULER]\nLeft=" + std::to_string(c.savedLeft) + "\nTop=" + std::to_string(c.savedTop) +
                            "\nhorizon=" + (c.vertical ? "0" : "1") + "\n";
    MemorySettingsStore s{ini};
    TFMain f{p, s};
    p.form = &f;
    f.FormShow();
    f.FormPaint();
    EXPECT_EQ(f.Left(), c.started.X);
    EXPECT_EQ(f.Top(), c.started.Y);
    // The window was never placed at the saved place unless it starts there.
    ASSERT_FALSE(p.bounds.empty());
    EXPECT_EQ(p.bounds.back().left, c.started.X);
    EXPECT_EQ(p.bounds.back().top, c.started.Y);
    for (const auto& b : p.bounds) EXPECT_TRUE(b.left != c.savedLeft || c.savedLeft == c.started.X) << b.left;
    EXPECT_EQ(s.file, ini);
    EXPECT_EQ(s.saves, 0);
    f.Close();
    const std::string saved = s.file.value_or("");
    EXPECT_NE(saved.find("Left=" + std::to_string(c.started.X) + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Top=" + std::to_string(c.started.Y) + "\n"), std::string::npos) << saved;
  }
}

// A hand-edited file may put the ruler at the very ends of the integers: no
// monitor shows it there, so it starts on the one there is. Moved there, the
// arrows and the drag wrap round as 32-bit integers do (the next position
// right of 2147483647 is -2147483648, saved as such); nothing else may
// overflow on the way: the note, the loupe and the spacing are placed on the
// monitor. Run under the sanitizers, an overflow anywhere fails it.
TEST(FormAtTheEndsOfTheIntegers, ArrowsAndDragsWrapAndEverythingElseStaysOnTheMonitor) {
  constexpr int kMax = 2147483647, kMin = -2147483647 - 1;
  struct Case {
    int savedLeft, savedTop;
    TPoint started;     // on the 1024x768 monitor, the 320x80 ruler wholly on it
    std::uint16_t key;  // pressed and released with no modifier
    int left, top;      // after it
  };
  const Case cases[] = {
      {kMax, 0, {704, 0}, vk::Right, kMin, 0},
      {kMin, 0, {0, 0}, vk::Left, kMax, 0},
      {0, kMax, {0, 688}, vk::Down, 0, kMin},
      {0, kMin, {0, 0}, vk::Up, 0, kMax},
      {2147483600, 2147483600, {704, 688}, vk::Space, 2147483600, 2147483600},
  };
  for (const Case& c : cases) {
    const std::string ini =
        "[RULER]\nLeft=" + std::to_string(c.savedLeft) + "\nTop=" + std::to_string(c.savedTop) + "\n";
    SCOPED_TRACE(ini);
    FakePlatform p;
    p.screen = {1024, 768};
    p.cursor = {500, 400};
    MemorySettingsStore s{ini};
    TFMain f{p, s};
    p.form = &f;
    f.FormShow();
    EXPECT_EQ(f.Left(), c.started.X);
    EXPECT_EQ(f.Top(), c.started.Y);
    f.SetLeft(c.savedLeft);
    f.SetTop(c.savedTop);
    f.FormPaint();
    f.FormKeyDown(c.key, 0);
    f.FormKeyUp(c.key, 0);
    EXPECT_EQ(f.Left(), c.left);
    EXPECT_EQ(f.Top(), c.top);
    // The note and the loupe, both placed on the one monitor there is.
    f.FormKeyDown(vk::C, ssCtrl);
    ASSERT_TRUE(p.noteShown);
    EXPECT_TRUE(TRect({0, 0, 1024, 768}).Contains(p.noteAt));
    f.FormKeyDown(vk::L, 0);
    f.MouseTimerTimer();
    ASSERT_TRUE(p.loupeShown);
    EXPECT_TRUE(TRect({0, 0, 1024, 768}).Contains(p.loupeAt));
    f.FormKeyDown(vk::L, 0);
    // The spacing looks round the pointer with the ruler's box far away: its
    // label stands on the monitor, and goes with the mode.
    f.FormKeyDown(vk::E, 0);
    p.cursor = {501, 400};
    f.MouseTimerTimer();
    const FakePlatform::Shown& label = p.OverlayShown(Platform::Overlay::SpacingLabel);
    ASSERT_TRUE(label.shown);
    EXPECT_TRUE(TRect({0, 0, 1024, 768}).Covers(label.Rect())) << label.at.X << "," << label.at.Y;
    f.FormKeyDown(vk::E, 0);
    EXPECT_FALSE(label.shown);
    // A drag of 100 pixels right and down from the grab point wraps too.
    f.FormMouseDown(L, 0, 10, 10);
    f.FormMouseMove(0, 110, 110);
    f.FormMouseUp(L, 0, 110, 110);
    EXPECT_EQ(f.Left(), static_cast<int>(static_cast<std::uint32_t>(c.left) + 100u));
    EXPECT_EQ(f.Top(), static_cast<int>(static_cast<std::uint32_t>(c.top) + 100u));
    // The wheel and Enter change the length and the direction where it stands.
    f.FormMouseWheelUp(0);
    f.FormKeyDown(vk::Return, 0);
    f.FormKeyUp(vk::Return, 0);
    f.FormKeyDown(vk::Escape, 0);
    f.FormKeyUp(vk::Escape, 0);
    const std::string saved = s.file.value_or("");
    EXPECT_NE(saved.find("Left=" + std::to_string(f.Left()) + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Top=" + std::to_string(f.Top()) + "\n"), std::string::npos) << saved;
  }
}

}  // namespace
}  // namespace ruler
