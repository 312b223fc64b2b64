// The loupe: its zoom steps, size and place, its readouts, and its picture
// pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/loupe.h"
#include "face/glyphs.h"
#include "face/loupe_face.h"
#include "support/loupe_text.h"

namespace ruler {
namespace {

using testing::ReadLoupeText;

// Runs tables of worked cases through the functions that step the zoom, place the windows and work
// out the readings, then paints whole loupes and reads their pixels back. The painting tests share
// one path: LoupeSpan gives the area to show around the cursor, a ScreenPatch is filled for that
// area, a LoupeInput points to it, and PaintLoupe draws it into a TBitmap. The patch has to be
// built for the same zoom and scale as the input, or its pixels would not match the cells that are
// checked. Expected colours are worked out here from the cell geometry, while the fills for pixels
// without a colour are asked of OffScreenPattern and UnreadPattern.
TEST(Zoom, StepsStayBetweenTwoAndThirtyTwo) {
  struct Case { int zoom, next, previous, clamped; };
  // The steps are 2, 3, 4, 6, 8, 12, 16, 24 and 32. A zoom out of range goes to the nearest end
  // whichever way it is stepped: 1 goes up to 2, not 3, and 33 goes down to 32, not 24.
  const Case cases[] = {
      {8, 12, 6, 8}, {2, 3, 2, 2}, {32, 32, 24, 32}, {5, 6, 4, 5},  // 5: from a hand-edited file
      {1, 2, 2, 2}, {0, 2, 2, 2}, {-7, 2, 2, 2}, {33, 32, 32, 32}, {1000000, 32, 32, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextZoom(c.zoom), c.next) << c.zoom;
    EXPECT_EQ(PreviousZoom(c.zoom), c.previous) << c.zoom;
    EXPECT_EQ(ClampZoom(c.zoom), c.clamped) << c.zoom;
  }
}

// Goes through every whole zoom, not just the steps, because ClampZoom lets a value such as 5
// through and the view must be filled there too.
TEST(LoupeGeometry, TheViewIsFilledAroundTheCursorsPixelAtEveryZoomAndScale) {
  for (int scale = 1; scale <= 3; ++scale)
    for (int zoom = kMinZoom; zoom <= kMaxZoom; ++zoom) {
      // The span counts screen pixels relative to the cursor, its right and bottom exclusive. At
      // 8x and scale 1 it runs from -10 to 11: ten cells before the cursor's, its own, and ten
      // after.
      const TRect span = LoupeSpan(zoom, scale);
      const int view = kLoupeView * scale;
      SCOPED_TRACE(::testing::Message() << "zoom " << zoom << " scale " << scale);
      EXPECT_TRUE(span.Contains({0, 0}));
      EXPECT_EQ(span.Width(), span.Height());
      // At 8x and scale 2 the view is 336 wide and the span 43 cells: 43 * 8 = 344 fills it, while
      // without the two outer cells 41 * 8 = 328 would not, so both are needed.
      EXPECT_GE(span.Width() * zoom, view);        // no part of the view left empty
      EXPECT_LT((span.Width() - 2) * zoom, view);  // and no column read that the view cannot show
      // There are -Left cells before the cursor's and Right - 1 after it, so this sum is the
      // difference between the two sides: -10 + 11 - 1 = 0 at 8x.
      EXPECT_LE(std::abs(span.Left + span.Right - 1), 1);  // as many on each side, give or take a cut one
      // Far enough that the window never lies over what it shows.
      const int clearance = LoupeClearance(zoom, scale);
      EXPECT_GT(clearance, -span.Left);
      // Equality is enough on this side because Right is exclusive: at 8x the last pixel shown is
      // 10 away, and a window that starts 11 away leaves it uncovered.
      EXPECT_GE(clearance, span.Right);
    }
  // Worked out by hand: at 8x the 168-pixel view (336 at scale 2) has its centre cell at 80 (164) with 10
  // (21, one cut) cells before it and 10 (21) after; then 24 (48) pixels for the pointer's picture.
  EXPECT_EQ(LoupeClearance(8, 1), 11 + 24);
  EXPECT_EQ(LoupeClearance(8, 2), 22 + 48);
  // The width is the 168-pixel view and one pixel of frame on each side. Scale 2 doubles the whole
  // window, frame included.
  EXPECT_EQ(LoupeSize(1), (TSize{170, 236}));
  EXPECT_EQ(LoupeSize(2), (TSize{340, 472}));
  EXPECT_EQ(LoupeSize(1, 7), (TSize{170, 246}));  // a unit's line more
}

TEST(PlaceLoupe, BesideTheCursorAndFlippedAtTheMonitorsEdges) {
  // Size and gap are this test's own round figures, not what LoupeSize and LoupeClearance return,
  // so a change to the loupe's layout leaves these cases alone.
  const TSize size{170, 226};
  const int gap = 40;
  struct Case { const char* what; TPoint cursor; TRect monitor; TPoint expected; };
  // Each axis is decided by itself. Near the right edge 1800 + 40 + 170 = 2010 passes 1920, so X
  // flips to 1590 while Y stays below the cursor. Ending exactly on the edge still fits: 1710 + 40
  // + 170 = 1920. Where neither side has room, as on the 240 x 300 monitor, the window is pushed
  // back against the far edge: 240 - 170 = 70 and 300 - 226 = 74.
  const Case cases[] = {
      {"room below right", {500, 400}, {0, 0, 1920, 1080}, {540, 440}},
      {"near the right edge", {1800, 400}, {0, 0, 1920, 1080}, {1800 - 40 - 170, 440}},
      {"near the bottom edge", {500, 1000}, {0, 0, 1920, 1080}, {540, 1000 - 40 - 226}},
      {"in the bottom right corner", {1919, 1079}, {0, 0, 1920, 1080}, {1919 - 210, 1079 - 266}},
      {"exactly fits after", {1920 - 210, 1080 - 266}, {0, 0, 1920, 1080}, {1920 - 170, 1080 - 226}},
      {"a monitor left of the primary", {-100, 50}, {-1920, 0, 0, 1080}, {-100 - 210, 90}},
      {"a monitor above it", {300, -60}, {0, -1080, 1920, 0}, {340, -60 - 266}},
      {"a monitor too small for either side", {100, 100}, {0, 0, 240, 300}, {70, 74}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceLoupe(c.cursor, size, gap, c.monitor), c.expected) << c.what;
}

TEST(PlaceNote, BelowTheRulerElseAboveElseBesideAlwaysOnItsMonitor) {
  const TSize note{93, 17};
  const int gap = 4;
  struct Case { const char* what; TRect ruler; TRect monitor; TPoint expected; };
  // Below means the ruler's bottom plus the gap: 1059 + 4 + 17 = 1080 just fits, while a bottom of
  // 1080 sends the note above. X follows the ruler's left edge and is then pulled onto the
  // monitor. In the last case 2147483647 plus the gap no longer fits in 32 bits, yet the note must
  // still land in the monitor's corner.
  const Case cases[] = {
      {"room below", {300, 300, 620, 380}, {0, 0, 1920, 1080}, {300, 384}},
      {"just fits below", {300, 1000, 620, 1059}, {0, 0, 1920, 1080}, {300, 1063}},
      {"on the bottom edge: above", {300, 1000, 620, 1080}, {0, 0, 1920, 1080}, {300, 1000 - 4 - 17}},
      {"past the right edge: pulled in", {1880, 300, 2200, 380}, {0, 0, 1920, 1080}, {1920 - 93, 384}},
      {"past the left edge: pulled in", {-50, 300, 270, 380}, {0, 0, 1920, 1080}, {0, 384}},
      {"as tall as the monitor: right of it", {100, 0, 180, 1080}, {0, 0, 1920, 1080}, {184, 0}},
      {"tall, at the right edge: left of it", {1840, 0, 1920, 1080}, {0, 0, 1920, 1080}, {1840 - 4 - 93, 0}},
      {"a monitor left of the primary", {-1500, 200, -1180, 280}, {-1920, 0, 0, 1080}, {-1500, 284}},
      {"far below the monitor: at its bottom", {300, 5000, 620, 5080}, {0, 0, 1920, 1080}, {300, 1080 - 17}},
      {"at the ends of the integers", {2147483600, 2147483600, 2147483647, 2147483647}, {0, 0, 1920, 1080},
       {1920 - 93, 1080 - 17}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceNote(c.ruler, note, gap, c.monitor), c.expected) << c.what;
}

TEST(PlaceBox, BesideTheRulerElseBelowOrAboveElseInTheMiddleAlwaysOnItsMonitor) {
  const TSize box{300, 250};
  const int gap = 8;
  struct Case { const char* what; TRect ruler; TRect monitor; TPoint expected; };
  // The sides are tried in the order right, left, below, above. With the ruler ending at 1820,
  // 1820 + 8 + 300 passes 1920, so the box goes left to 1500 - 8 - 300 = 1192. Beside the ruler
  // only Y is pulled in, and below or above it only X. When no side has room the box is centred:
  // (1920 - 300) / 2 = 810 and (1080 - 250) / 2 = 415.
  const Case cases[] = {
      {"room on the right", {100, 100, 420, 180}, {0, 0, 1920, 1080}, {428, 100}},
      {"just fits on the right", {100, 100, 1612, 180}, {0, 0, 1920, 1080}, {1620, 100}},
      {"at the right edge: left of it", {1500, 100, 1820, 180}, {0, 0, 1920, 1080}, {1192, 100}},
      {"near the bottom: beside, pulled up", {100, 1000, 420, 1080}, {0, 0, 1920, 1080}, {428, 830}},
      {"as wide as the monitor: below", {0, 400, 1920, 480}, {0, 0, 1920, 1080}, {0, 488}},
      {"as wide, at the bottom: above", {0, 900, 1920, 980}, {0, 0, 1920, 1080}, {0, 642}},
      {"filling the monitor: in its middle", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {810, 415}},
      {"a monitor left of the primary", {-1500, 200, -1180, 280}, {-1920, 0, 0, 1080}, {-1172, 200}},
      {"right of the monitor: below, pulled in", {2500, 100, 2820, 180}, {0, 0, 1920, 1080}, {1620, 188}},
      {"a monitor smaller than the box: its corner", {0, 0, 50, 50}, {0, 0, 200, 200}, {0, 0}},
      {"at the ends of the integers", {2147483600, 2147483600, 2147483647, 2147483647}, {0, 0, 1920, 1080},
       {810, 415}},
      {"at the other ends", {-2147483647 - 1, -2147483647 - 1, -2147483600, -2147483600}, {0, 0, 1920, 1080},
       {810, 415}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceBox(c.ruler, box, gap, c.monitor), c.expected) << c.what;
}

TEST(RoomsForBox, BesideBelowAboveThenTheWholeMonitorNeverNegative) {
  using Rooms = std::vector<TSize>;
  // The order is right, left, below, above, whole monitor. The first two have the monitor's full
  // height, the next two its full width: 1920 - 420 - 8 = 1492 on the right and 1080 - 180 - 8 =
  // 892 below.
  EXPECT_EQ(RoomsForBox({100, 100, 420, 180}, 8, {0, 0, 1920, 1080}),
            (Rooms{{1492, 1080}, {92, 1080}, {1920, 892}, {1920, 92}, {1920, 1080}}));
  EXPECT_EQ(RoomsForBox({-1500, 200, -1180, 280}, 8, {-1920, 0, 0, 1080}),
            (Rooms{{1172, 1080}, {412, 1080}, {1920, 792}, {1920, 192}, {1920, 1080}}));
  // This ruler is wider than 32 bits can count and starts at the monitor's top. Above it 0 - 8
  // would be -8, which has to come back as 0, and so do the widths on both sides.
  EXPECT_EQ(RoomsForBox({-2147483647 - 1, 0, 2147483647, 80}, 8, {0, 0, 1920, 1080}),
            (Rooms{{0, 1080}, {0, 1080}, {1920, 992}, {1920, 0}, {1920, 1080}}));
}

TEST(BoxTries, BesideTheRulerDownTo7PointsWhereAColumnFitsThenTheMonitorDownTo6) {
  const TRect monitor{0, 0, 1920, 1080};
  const TRect ruler{100, 100, 420, 180};  // no room for a column left of it, nor above it
  std::vector<BoxTry> expected;
  // Every room is tried at one size before the next smaller size, so larger text wins over a
  // better place. The {100, 100} passed below is taken off each room: 1492 x 1080 becomes 1392 x
  // 980, and 1920 x 892 becomes 1820 x 792. Left and above have only 92 pixels, so nothing remains
  // of them.
  for (int points : {10, 9, 8, 7})
    for (TSize room : {TSize{1392, 980}, TSize{1820, 792}}) expected.push_back({points, room});
  // The whole monitor comes last and starts again from 10 points, since covering the ruler with
  // large text is tried before text of 6 points.
  for (int points : {10, 9, 8, 7, 6}) expected.push_back({points, {1820, 980}});
  EXPECT_EQ(BoxTries(ruler, true, 8, monitor, {100, 100}, 150), expected);
  // No ruler to stand beside: the monitor alone.
  expected.erase(expected.begin(), expected.begin() + 8);
  // The eight entries dropped are the four sizes in the two rooms beside the ruler. The same
  // rectangle is passed, but with false it must have no effect.
  EXPECT_EQ(BoxTries(ruler, false, 8, monitor, {100, 100}, 150), expected);
}

TEST(LayOutText, InAsFewColumnsAsFitKeepingEachLineOfTheTextWhole) {
  // One pixel to a character (a UTF-8 sequence is one), ten to a line.
  const auto width = [](const std::string& s) {
    return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  using Columns = std::vector<std::vector<std::string>>;
  struct Case { const char* what; const char* text; int maxWidth; TSize room; Columns columns; TSize size; };
  // Columns share the width of the widest line, one pixel apart: in the case of three columns the
  // size is 3 * 5 + 2 = 17, though "aa" and "ee" need only 2. There "bb cc dd" wraps to two lines,
  // and with one line left under "aa" it moves to the next column as a whole. A blank line at a
  // column break is dropped, which is why "c" starts the second column.
  const Case cases[] = {
      {"a message that fits: one column, wrapped at blanks", "Unable to write to it.", 12, {500, 500},
       {{"Unable to", "write to it."}}, {12, 20}},
      {"a word wider than a line: between characters, \u0394 kept whole", "ab\u0394\u0394cd", 3, {500, 500},
       {{"ab\u0394", "\u0394cd"}}, {3, 20}},
      {"too tall: two columns, the blank line starting neither", "a\nb\n\nc\nd", 100, {100, 20},
       {{"a", "b"}, {"c", "d"}}, {3, 20}},
      {"a line is not split where the next column holds it", "aa\nbb cc dd\nee", 5, {100, 20},
       {{"aa"}, {"bb cc", "dd"}, {"ee"}}, {17, 20}},
      {"a line taller than a column is split", "one two three four", 5, {11, 20},
       {{"one", "two"}, {"three", "four"}}, {11, 20}},
  };
  for (const Case& c : cases) {
    const BoxText t = LayOutText(c.text, width, 10, c.maxWidth, c.room, 1);
    EXPECT_EQ(t.Columns, c.columns) << c.what;
    EXPECT_EQ(t.Size, c.size) << c.what;
    EXPECT_TRUE(t.Fits) << c.what;
  }
  // Room for nothing: the lowest it found, said not to fit.
  const BoxText t = LayOutText("one two three four", width, 10, 5, {11, 10}, 1);
  // The four words take four lines, and 11 pixels hold two columns of 5, so the lowest layout is
  // 20 high in a room of 10.
  EXPECT_FALSE(t.Fits);
  EXPECT_GT(t.Size.Height, 10);
}

TEST(Measure, DistanceAndAngleFromTheAnchor) {
  struct Case { TPoint anchor, cursor; int dx, dy; const char* distance; const char* angle; };
  // Screen Y grows downwards while angles grow anticlockwise, so a cursor below the anchor gives a
  // negative angle. The last case guards against narrow arithmetic: 60000 squared twice over is
  // 7.2 billion, more than 32 bits hold.
  const Case cases[] = {
      {{100, 100}, {100, 100}, 0, 0, "0.0", "0.0"},
      {{0, 0}, {3, 4}, 3, 4, "5.0", "-53.1"},    // down the screen is below on paper
      {{0, 0}, {3, -4}, 3, -4, "5.0", "53.1"},
      {{10, 0}, {0, 0}, -10, 0, "10.0", "180.0"},  // never -180
      {{0, 0}, {0, -7}, 0, -7, "7.0", "90.0"},
      {{0, 0}, {1, 1}, 1, 1, "1.4", "-45.0"},
      // Across monitors left of and above the primary one.
      {{-1500, -300}, {200, 100}, 1700, 400, "1746.4", "-13.2"},
      {{30000, -30000}, {-30000, 30000}, -60000, 60000, "84852.8", "-135.0"},
  };
  for (const Case& c : cases) {
    const Measure m = MeasureFrom(c.anchor, c.cursor);
    SCOPED_TRACE(::testing::Message() << c.anchor.X << "," << c.anchor.Y << " to " << c.cursor.X << "," << c.cursor.Y);
    EXPECT_EQ(m.Dx, c.dx);
    EXPECT_EQ(m.Dy, c.dy);
    // Compares the printed text, so the distance has to be right to one decimal, not to the last
    // bit.
    EXPECT_EQ(OneDecimal(m.Distance), c.distance);
    std::string angle = OneDecimal(m.Angle);
    EXPECT_EQ(angle == "-180.0" ? "180.0" : angle, c.angle);
  }
  // The size of the box from the anchor to the cursor counts both end pixels: a 200 x 100 box measured
  // from its corner pixel to the opposite one, either way round.
  struct Box { TPoint anchor, cursor; std::int64_t width, height; };
  // Dx and Dy are differences, but a side counts pixels: from 0 to 199 is 199 apart and 200 wide.
  // The sign plays no part, and an anchor on the cursor gives a box of 1 x 1, not an empty one.
  const Box boxes[] = {
      {{100, 100}, {100, 100}, 1, 1},
      {{0, 0}, {199, 99}, 200, 100},
      {{199, 99}, {0, 0}, 200, 100},
      {{-5, 7}, {4, -2}, 10, 10},
      {{30000, -30000}, {-30000, 30000}, 60001, 60001},
  };
  for (const Box& b : boxes) {
    const Measure m = MeasureFrom(b.anchor, b.cursor);
    EXPECT_EQ(m.Width, b.width) << b.anchor.X << "," << b.anchor.Y << " to " << b.cursor.X << "," << b.cursor.Y;
    EXPECT_EQ(m.Height, b.height) << b.anchor.X << "," << b.anchor.Y << " to " << b.cursor.X << "," << b.cursor.Y;
  }
  struct Round { double v; const char* text; };
  // -0.04 rounds to zero and must lose its minus sign too. 2.449 is rounded once, not by way of
  // 2.45 to 2.5, and 99.96 carries into a new digit.
  for (Round r : {Round{-0.04, "0.0"}, {-0.05, "-0.1"}, {0.05, "0.1"}, {2.449, "2.4"}, {-12.36, "-12.4"}, {99.96, "100.0"}})
    EXPECT_EQ(OneDecimal(r.v), r.text) << r.v;
}

// --- The picture


TEST(LoupeFont, GlyphsAreDistinctPicturesAndLowerCaseDrawsAsCapitals) {
  const std::u32string alphabet = U"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ#-+.,:/%()\u00B0\u0394";
  for (size_t i = 0; i < alphabet.size(); ++i) {
    const Glyph* g = LoupeGlyph(alphabet[i]);
    // Stops the test here on a missing glyph, because the lines below go through the pointer.
    ASSERT_NE(g, nullptr) << i;
    EXPECT_EQ(g->width, 5);
    EXPECT_EQ(g->height, kLoupeGlyphHeight);
    // Each glyph is compared with all those before it, so every pair is met once. Two characters
    // drawn alike would make the readouts ambiguous.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(g->rows, LoupeGlyph(alphabet[j])->rows) << i << " " << j;
  }
  // Compares addresses: both cases must give the same glyph, not two that look alike.
  EXPECT_EQ(LoupeGlyph(U'q'), LoupeGlyph(U'Q'));
  EXPECT_EQ(LoupeGlyph(U'!'), nullptr);
  // A blank has no glyph either, so callers must test for null before drawing.
  EXPECT_EQ(LoupeGlyph(U' '), nullptr);
  // Written out here, not taken from the font: the letters of the readouts.
  const Glyph& x = *LoupeGlyph(U'X');
  const char* rows[] = {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"};
  for (int y = 0; y < 7; ++y)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(x.At(c, y), rows[y][c] == '#') << c << "," << y;
}

// A screen whose every pixel has its own colour, with a little blue so that
// it is never pure red, black or white.
std::uint32_t ScreenColour(TPoint p) {
  // Since 7 and 13 are odd, 256 neighbouring columns or rows get different values, more than any
  // view tested here spans, so a cell drawn from the wrong pixel shows up. Negative coordinates
  // also give 0 to 255 through the mask. For example {500, 400} gives 0xAC5040.
  return static_cast<std::uint32_t>(((p.X * 7) & 0xFF) << 16 | ((p.Y * 13) & 0xFF) << 8 | 0x40);
}

// Rounds down for a positive b, where C++ division rounds towards zero. With a zoom of 8, -1 and
// -8 give -1 and -9 gives -2; plain division would put the seven pixels before the cursor's cell
// into that cell.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// One painting: the desktop decides which pixels of the patch exist, and readFails turns those
// that do into unread ones.
struct ViewCase {
  const char* what;
  // A cell is zoom pixels wide at any scale. A larger scale enlarges the view, so it shows more
  // cells, not bigger ones.
  int zoom, scale;
  TPoint cursor;
  TRect desktop;  // what is on the screen
  bool readFails;
  // In screen coordinates like the cursor, not relative to it.
  std::optional<TPoint> anchor;
};

// Rebuilds the expected colour of each view pixel from its cell and compares it with the painted
// one. Pixels under or beside the two rings are left out of that loop and sampled afterwards.
TEST(LoupeFace, TheViewShowsEachScreenPixelAsAZoomSquare) {
  const TRect desktop{0, 0, 1920, 1080};
  // At 32x the cursor's cell starts at (168 - 32) / 2 = 68, so two whole cells and a strip of 4
  // pixels lie before it. At 8x the span ends at 11, exclusive, so an anchor 11 pixels to the
  // right is the first one out of view.
  const ViewCase cases[] = {
      {"8x, grid", 8, 1, {500, 400}, desktop, false, std::nullopt},
      {"4x, no grid", 4, 1, {500, 400}, desktop, false, std::nullopt},
      {"32x, cut cells at the edges", 32, 1, {500, 400}, desktop, false, std::nullopt},
      {"2x at double scale", 2, 2, {500, 400}, desktop, false, std::nullopt},
      {"5x, a zoom between steps", 5, 1, {500, 400}, desktop, false, std::nullopt},
      {"the top-left corner: off the screen above and left", 8, 1, {2, 1}, desktop, false, std::nullopt},
      {"the bottom-right corner", 6, 1, {1919, 1079}, desktop, false, std::nullopt},
      {"a monitor left of the primary, negative points", 12, 1, {-1910, -5}, {-1920, -10, 0, 1070}, false,
       std::nullopt},
      {"a failed read", 8, 1, {500, 400}, desktop, true, std::nullopt},
      {"anchor in view", 8, 1, {500, 400}, desktop, false, TPoint{497, 405}},
      {"anchor just out of view", 8, 1, {500, 400}, desktop, false, TPoint{511, 400}},
      {"anchor on the cursor", 8, 1, {500, 400}, desktop, false, TPoint{500, 400}},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int s = c.scale, z = c.zoom, view = kLoupeView * s;
    ScreenPatch patch;
    const TRect span = LoupeSpan(z, s);
    patch.Area = {c.cursor.X + span.Left, c.cursor.Y + span.Top, c.cursor.X + span.Right, c.cursor.Y + span.Bottom};
    // Filled row by row from the top left. A point off the desktop is marked so even when the read
    // fails, because there was nothing to read there.
    for (int y = patch.Area.Top; y < patch.Area.Bottom; ++y)
      for (int x = patch.Area.Left; x < patch.Area.Right; ++x)
        patch.Pixels.push_back(!c.desktop.Contains({x, y}) ? kPatchOffScreen
                               : c.readFails               ? kPatchUnread
                                                           : ScreenColour({x, y}));
    LoupeInput in;
    // The input holds just the patch's address, so the patch must live until PaintLoupe returns.
    in.patch = &patch;
    in.cursor = c.cursor;
    in.zoom = z;
    in.scale = s;
    in.anchor = c.anchor;
    in.panel = Rgb(235, 200, 60);
    TBitmap bmp;
    PaintLoupe(bmp, in);
    // The pixel reads below rely on this size, so a wrong one ends the test.
    ASSERT_EQ(bmp.Width(), LoupeSize(s).Width);
    ASSERT_EQ(bmp.Height(), LoupeSize(s).Height);

    // The cursor's cell starts at the middle of the view less half a zoom;
    // the others follow it on every side.
    const int c0 = (view - z) / 2;
    auto cellLeft = [&](int d) { return c0 + d * z; };
    // True within the cell or the 2 * s pixels around it, the room taken by a ring of two bands,
    // each s wide.
    auto nearCell = [&](int vx, int vy, TPoint d) {
      return vx >= cellLeft(d.X) - 2 * s && vx < cellLeft(d.X) + z + 2 * s && vy >= cellLeft(d.Y) - 2 * s &&
             vy < cellLeft(d.Y) + z + 2 * s;
    };
    // The span is relative to the cursor, so the anchor is made relative first: {497, 405} seen
    // from {500, 400} is cell {-3, 5}.
    const bool anchorInView = c.anchor && span.Contains({c.anchor->X - c.cursor.X, c.anchor->Y - c.cursor.Y});
    const TPoint anchorCell = c.anchor ? TPoint{c.anchor->X - c.cursor.X, c.anchor->Y - c.cursor.Y} : TPoint{};
    int wrong = 0, grid = 0, red = 0;
    for (int vy = 0; vy < view; ++vy)
      for (int vx = 0; vx < view; ++vx) {
        // The view starts one frame width, s pixels, in from the window's corner, hence the s
        // added in every read of it.
        const std::uint32_t got = bmp.PixelAt(s + vx, s + vy);
        // Counted before the skip below, since the anchor's red ring lies in the skipped pixels.
        // The blue in ScreenColour keeps screen pixels out of this count.
        red += got == 0xFF0000;
        if (nearCell(vx, vy, {0, 0}) || (anchorInView && nearCell(vx, vy, anchorCell))) continue;
        const TPoint d{FloorDiv(vx - c0, z), FloorDiv(vy - c0, z)};
        const TPoint p{c.cursor.X + d.X, c.cursor.Y + d.Y};
        std::uint32_t want;
        if (!c.desktop.Contains(p)) want = OffScreenPattern(vx, vy, s);
        else if (c.readFails) want = UnreadPattern(vx, vy, s);
        else want = ScreenColour(p);
        // From 6x up, the last column and last row of a cell carry the grid. Cells off the desktop
        // and unread ones have none.
        const bool gridLine = z >= 6 && c.desktop.Contains(p) && !c.readFails &&
                              (vx - cellLeft(d.X) == z - 1 || vy - cellLeft(d.Y) == z - 1);
        if (gridLine) {
          ++grid;
          if (got == want) ++wrong;  // a grid line is a shade of its cell
        } else if (got != want) {
          // Reports the first few wrong pixels by place and counts the rest, so one shifted cell
          // does not flood the output.
          if (wrong++ < 3) ADD_FAILURE() << "view pixel " << vx << "," << vy << ": " << std::hex << got << " not " << want;
        }
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(grid > 0, z >= 6 && !c.readFails);
    // The cursor's cell keeps its colour inside a ring of two contrasting colours.
    const int mid = cellLeft(0) + z / 2;
    const std::uint32_t inner = bmp.PixelAt(s + cellLeft(0) - 1, s + mid);
    // The inner band ends right beside the cell and is s wide, so s + 1 pixels to the left is
    // already the outer one: at scale 2, one pixel away is inner and three away is outer.
    const std::uint32_t outer = bmp.PixelAt(s + cellLeft(0) - s - 1, s + mid);
    EXPECT_TRUE((inner == 0 && outer == 0xFFFFFF) || (inner == 0xFFFFFF && outer == 0)) << std::hex << inner;
    const std::uint32_t centre = patch.At(c.cursor);
    const int corner = cellLeft(0);  // the cell's top-left pixel, inside the ring
    // The top-left pixel is the one to sample, since the grid would run along the right and bottom
    // edges. The patterns take view coordinates, without the frame.
    EXPECT_EQ(bmp.PixelAt(s + corner, s + corner), centre == kPatchOffScreen ? OffScreenPattern(corner, corner, s)
                                                   : centre == kPatchUnread  ? UnreadPattern(corner, corner, s)
                                                                             : centre);
    // The anchor, only where it lies in view, and under the cursor's ring when they meet.
    const bool anchorShows = anchorInView && !(anchorCell == TPoint{0, 0});
    // An anchor on the cursor's own pixel must leave no red at all, since the cursor's ring takes
    // its place.
    EXPECT_EQ(red > 0, anchorShows);
    if (anchorShows) {
      EXPECT_EQ(bmp.PixelAt(s + cellLeft(anchorCell.X) - 1, s + cellLeft(anchorCell.Y) + z / 2), 0xFF0000u);
    }
    // The frame and the line under the view.
    EXPECT_EQ(bmp.PixelAt(0, 0), 0u);
    EXPECT_EQ(bmp.PixelAt(bmp.Width() - 1, bmp.Height() - 1), 0u);
    // Frame and view take (1 + 168) * s rows, so this is the first row of the line below them.
    EXPECT_EQ(bmp.PixelAt(bmp.Width() / 2, (kLoupeView + 1) * s), 0u);
  }
}

// The cursor's ring and the grid against cells of one colour: which way round the ring goes, and which way
// the grid's shade goes, on light and dark pixels (white and black included).
TEST(LoupeFace, TheRingAndTheGridContrastWithTheirCell) {
  struct Case { std::uint32_t colour; bool light; };
  const Case cases[] = {{0xFFFFFF, true}, {0xFFFF00, true}, {0xC0C0C0, true},
                        {0x000000, false}, {0x000080, false}, {0x404040, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.colour);
    const int z = 8, s = 1, view = kLoupeView;
    ScreenPatch patch;
    const TRect span = LoupeSpan(z, s);
    patch.Area = {500 + span.Left, 400 + span.Top, 500 + span.Right, 400 + span.Bottom};
    patch.Pixels.assign(static_cast<size_t>(patch.Area.Width()) * patch.Area.Height(), c.colour);
    LoupeInput in;
    in.patch = &patch;
    in.cursor = {500, 400};
    in.zoom = z;
    in.scale = s;
    TBitmap bmp;
    PaintLoupe(bmp, in);
    const int c0 = (view - z) / 2, mid = c0 + z / 2;
    // Black inside white round a light pixel, white inside black round a dark one.
    EXPECT_EQ(bmp.PixelAt(s + c0 - 1, s + mid), c.light ? 0x000000u : 0xFFFFFFu);
    EXPECT_EQ(bmp.PixelAt(s + c0 - 2, s + mid), c.light ? 0xFFFFFFu : 0x000000u);
    // A cell well away from the cursor: its right edge is the grid, darker than a light cell in every
    // channel, lighter than a dark one.
    const int left = c0 + 4 * z, top = c0 + 4 * z;
    // This cell is four across and four down from the cursor's, well beyond its ring of 2 pixels,
    // and the sample lies 2 pixels inside it, off the grid.
    EXPECT_EQ(bmp.PixelAt(s + left + 2, s + top + 2), c.colour);
    const std::uint32_t g = bmp.PixelAt(s + left + z - 1, s + top + 2);
    EXPECT_EQ(bmp.PixelAt(s + left + 2, s + top + z - 1), g);  // the bottom edge too
    for (int shift : {16, 8, 0}) {
      const int cell = c.colour >> shift & 0xFF, grid = static_cast<int>(g >> shift & 0xFF);
      // A channel already at 0 cannot get darker, nor one at 0xFF lighter: the blue of 0xFFFF00
      // may stay 0, while its red and green must drop.
      if (c.light) EXPECT_TRUE(grid < cell || (cell == 0 && grid == 0)) << shift;
      else EXPECT_TRUE(grid > cell || (cell == 0xFF && grid == 0xFF)) << shift;
    }
    EXPECT_NE(g, c.colour);
  }
}

TEST(LoupeFace, ThePanelReadsOutPositionColourAndTheAnchor) {
  struct Case {
    const char* what;
    TPoint cursor;
    std::uint32_t colour;  // of every pixel, or a marker
    std::optional<TPoint> anchor;
    int zoom, scale;
    // When not empty it takes the place of the zoom on the last line.
    std::string status;
    // One string for each of the kLoupeLines rows, empty where nothing is printed; the loop below
    // indexes them unchecked.
    std::vector<std::string> lines;  // black ones; the hint is grey
    bool hint;
  };
  const Case cases[] = {
      {"no anchor", {500, 400}, 0x12AB40, std::nullopt, 8, 1, "",
       {"X 500  Y 400", "#12AB40 R 18 G 171 B 64", "", "", "", "ZOOM 8X"}, true},
      {"an anchor", {503, 396}, 0xFFFFFF, TPoint{500, 400}, 16, 1, "",
       {"X 503  Y 396", "#FFFFFF R 255 G 255 B 255", "\u0394X 3  \u0394Y -4", "4 X 5 PX", "D 5.0  A 53.1\u00B0",
        "ZOOM 16X"},
       false},
      {"negative points, double scale, copied", {-1500, -20}, 0x000000, TPoint{200, 100}, 2, 2, "COPIED #000000",
       {"X -1500  Y -20", "#000000 R 0 G 0 B 0", "\u0394X -1700  \u0394Y -120", "1701 X 121 PX",
        "D 1704.2  A 176.0\u00B0", "COPIED #000000"},
       false},
      {"unreadable", {10, 10}, kPatchUnread, std::nullopt, 8, 1, "",
       {"X 10  Y 10", "SCREEN NOT READABLE", "", "", "", "ZOOM 8X"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenPatch patch;
    const TRect span = LoupeSpan(c.zoom, c.scale);
    patch.Area = {c.cursor.X + span.Left, c.cursor.Y + span.Top, c.cursor.X + span.Right, c.cursor.Y + span.Bottom};
    patch.Pixels.assign(static_cast<size_t>(patch.Area.Width()) * patch.Area.Height(), c.colour);
    LoupeInput in;
    in.patch = &patch;
    in.cursor = c.cursor;
    in.zoom = c.zoom;
    in.scale = c.scale;
    in.anchor = c.anchor;
    in.panel = Rgb(235, 200, 60);
    in.status = c.status;
    TBitmap bmp;
    PaintLoupe(bmp, in);
    // The panel starts below the frame, the view and the dividing line: 1 + 168 + 1 = 170 at scale
    // 1.
    const int s = c.scale, top = (kLoupeView + 2) * s;
    for (int i = 0; i < kLoupeLines; ++i)
      EXPECT_EQ(ReadLoupeText(bmp, 5 * s, top + (4 + 10 * i) * s, s, 0x000000, 26), c.lines[i]) << "line " << i;
    EXPECT_EQ(ReadLoupeText(bmp, 5 * s, top + 24 * s, s, 0x505050, 26), c.hint ? "M: SET AN ANCHOR" : "");
    // This point lies left of the text and above its first row, so it is bare panel: 235, 200, 60
    // in hexadecimal.
    EXPECT_EQ(bmp.PixelAt(3 * s, top + 2 * s), 0xEBC83Cu);  // the ruler's own colour
  }
}

TEST(LoupeFace, ThePanelCountsInTheUnitAndSaysWhatTheUnitIs) {
  TMonitorInfo known;  // 96 pixels to the inch
  known.Bounds = {0, 0, 1920, 1080};
  // 508 mm are 20 inches, and 1920 / 20 = 96. The height agrees: 285.75 mm are 11.25 inches, and
  // 1080 / 11.25 = 96.
  known.WidthMm = 508;
  known.HeightMm = 285.75;
  TMonitorInfo scaled = known;  // the desktop at 150 %, its size unknown
  // With no size to go by, the density is guessed from the scale: 96 * 1.5 = 144, so 144 pixels
  // read as 2.54 cm. Logical pixels use the scale itself: 30 / 1.5 = 20.
  scaled.DesktopScale = 1.5;
  scaled.WidthMm = scaled.HeightMm = 0;
  struct Case {
    const char* what;
    // A calibrated density wins over the monitor's: at 120 the 240 pixels are 2.00 inches, not
    // 2.50. The box counts both end pixels before it is converted, so 241 / 120 gives 2.01.
    TMeasure measure;
    TPoint anchor, cursor;
    std::vector<std::string> lines;  // 2 to 6
  };
  // Worked by hand: 378 pixels at 96 to the inch are 100.01 mm; the box 379 x 1 pixels is 100.28 x 0.26 mm.
  const Case cases[] = {
      {"millimetres", MeasureOn(known, TUnit::Millimetres, std::nullopt, 1), {500, 400}, {878, 400},
       {"\u0394X 100.0  \u0394Y 0.0", "100.3 X 0.3 MM", "D 100.0  A 0.0\u00B0", "96.0 DPI FROM THE SYSTEM", "ZOOM 8X"}},
      {"calibrated inches", MeasureOn(known, TUnit::Inches, 120.0, 1), {0, 0}, {240, -120},
       {"\u0394X 2.00  \u0394Y -1.00", "2.01 X 1.01 IN", "D 2.24  A 26.6\u00B0", "120.0 DPI CALIBRATED", "ZOOM 8X"}},
      {"guessed centimetres", MeasureOn(scaled, TUnit::Centimetres, std::nullopt, 1), {0, 0}, {-144, 0},
       {"\u0394X -2.54  \u0394Y 0.00", "2.56 X 0.02 CM", "D 2.54  A 180.0\u00B0", "UNCALIBRATED: 144 DPI", "ZOOM 8X"}},
      {"logical pixels at 150 %", MeasureOn(scaled, TUnit::LogicalPixels, std::nullopt, 1), {0, 0}, {30, 45},
       {"\u0394X 20  \u0394Y 30", "20.7 X 30.7 LPX", "D 36.1  A -56.3\u00B0", "1 LPX = 1.50 PX", "ZOOM 8X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenPatch patch;
    // Zoom and scale are left at the input's defaults below, so the patch relies on those being 8
    // and 1.
    const TRect span = LoupeSpan(8, 1);
    patch.Area = {c.cursor.X + span.Left, c.cursor.Y + span.Top, c.cursor.X + span.Right, c.cursor.Y + span.Bottom};
    patch.Pixels.assign(static_cast<size_t>(patch.Area.Width()) * patch.Area.Height(), 0xFFFFFF);
    LoupeInput in;
    in.patch = &patch;
    in.cursor = c.cursor;
    in.anchor = c.anchor;
    in.panel = Rgb(235, 200, 60);
    in.measure = c.measure;
    TBitmap bmp;
    PaintLoupe(bmp, in);
    // A unit adds a seventh line, the one that names the density or the scale, and the window
    // grows by its height.
    ASSERT_EQ(bmp.Height(), LoupeSize(1, 7).Height);
    for (int i = 2; i < 7; ++i) EXPECT_EQ(testing::LoupeLine(bmp, i), c.lines[i - 2]) << "line " << i;
    EXPECT_EQ(bmp.PixelAt(bmp.Width() - 1, bmp.Height() - 1), 0u);  // the frame, at the taller bottom
  }
}

}  // namespace
}  // namespace ruler
