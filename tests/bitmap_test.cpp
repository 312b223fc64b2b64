// The drawing primitives: exclusive right and bottom edges, and clipping.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "face/bitmap.h"
#include "face/glyphs.h"

namespace ruler {
namespace {

// The bitmap as rows of characters: '#' black, 'o' pen, '+' brush, '.' anything else.
std::vector<std::string> Rows(const TBitmap& b, std::uint32_t pen, std::uint32_t brush) {
  std::vector<std::string> out;
  for (int y = 0; y < b.Height(); ++y) {
    std::string r;
    for (int x = 0; x < b.Width(); ++x) {
      std::uint32_t p = b.PixelAt(x, y);
      r += p == pen ? 'o' : p == brush ? '+' : p == 0 ? '#' : '.';
    }
    out.push_back(r);
  }
  return out;
}

TBitmap Blank(int w, int h) {
  TBitmap b;
  b.SetSize(w, h);
  return b;  // a new image is white
}

TEST(Bitmap, RectangleOutlinesTheFirstAndLastColumnsAndRowsItCovers) {
  struct Case {
    int x1, y1, x2, y2;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {1, 1, 5, 4, {"......", ".oooo.", ".o++o.", ".oooo.", "......"}},
      // Partly off every edge: only the inside part is drawn.
      {-2, -1, 3, 7, {"++o...", "++o...", "++o...", "++o...", "++o..."}},
      {3, 2, 9, 9, {"......", "......", "...ooo", "...o++", "...o++"}},
      // Two pixels wide: all outline; a swapped box is the same box.
      {4, 3, 2, 1, {"......", "..oo..", "..oo..", "......", "......"}},
      // Empty boxes draw nothing.
      {2, 2, 2, 4, {"......", "......", "......", "......", "......"}},
      {-10, -10, -2, -2, {"......", "......", "......", "......", "......"}},
  };
  for (const Case& c : cases) {
    TBitmap b = Blank(6, 5);
    b.SetPenColor(Rgb(0, 0, 255));     // 0x0000FF in the image
    b.SetBrushColor(Rgb(0, 255, 0));
    b.Rectangle(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(Rows(b, 0x0000FF, 0x00FF00), c.rows) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
  }
}

TEST(Bitmap, EllipseStaysInItsBoxAndIsSymmetric) {
  TBitmap b = Blank(15, 15);
  b.SetPenColor(clMaroon);
  b.SetBrushColor(clRed);
  b.Ellipse(2, 3, 13, 14);  // 11 x 11
  auto rows = Rows(b, 0x800000, 0xFF0000);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 15; ++x) {
      bool drawn = rows[y][x] != '.';
      if (x < 2 || x > 12 || y < 3 || y > 13) {
        EXPECT_FALSE(drawn) << x << "," << y;
      }
      EXPECT_EQ(rows[y][x], rows[y][14 - x]) << "left-right at " << x << "," << y;
      if (y >= 3 && y <= 13) {
        EXPECT_EQ(rows[y][x], rows[16 - y][x]) << "top-bottom at " << x << "," << y;
      }
    }
  // Reaches all four sides with its rim; red inside.
  EXPECT_EQ(rows[8][2], 'o');
  EXPECT_EQ(rows[8][12], 'o');
  EXPECT_EQ(rows[3][7], 'o');
  EXPECT_EQ(rows[13][7], 'o');
  EXPECT_EQ(rows[8][7], '+');
  // Clipped at the image's corner without touching anything outside.
  TBitmap c = Blank(4, 4);
  c.SetPenColor(clMaroon);
  c.SetBrushColor(clRed);
  c.Ellipse(-6, -6, 5, 5);
  // Row 0 is the disc's middle row; its right rim lies at x 4, just outside.
  EXPECT_EQ(Rows(c, 0x800000, 0xFF0000)[0], "++++");
}

TEST(Bitmap, DrawPaintsOnlyTheSetPixelsInBlackAndClips) {
  const Glyph& one = NumberList[1];  // "..#..", ".##..", "..#..", "..#..", "..#..", ".###."
  struct Case {
    int x, y;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {0, 0, {"..#...", ".##...", "..#...", "..#...", "..#..."}},
      {-2, -3, {"#.....", "#.....", "##....", "......", "......"}},
      {3, 2, {"......", "......", ".....#", "....##", ".....#"}},
      {6, 0, {"......", "......", "......", "......", "......"}},
      {0, -6, {"......", "......", "......", "......", "......"}},
  };
  for (const Case& c : cases) {
    TBitmap b = Blank(6, 5);
    b.Draw(c.x, c.y, one);
    EXPECT_EQ(Rows(b, 1, 1), c.rows) << c.x << "," << c.y;
  }
}

// What a window showing one picture needs sent to show the next: the
// smallest rectangle that holds every pixel that differs.
TEST(ChangedArea, HoldsEveryChangedPixelAndNothingElse) {
  constexpr int w = 6, h = 4;
  struct Case {
    const char* what;
    std::vector<TPoint> changed;
    std::optional<TRect> expected;
  };
  const Case cases[] = {
      {"the same picture", {}, std::nullopt},
      {"one pixel", {{2, 1}}, TRect{2, 1, 3, 2}},
      {"the corners", {{0, 0}, {5, 3}}, TRect{0, 0, 6, 4}},
      {"the last column of one row", {{5, 2}}, TRect{5, 2, 6, 3}},
      {"two rows, each its own span", {{1, 0}, {2, 0}, {4, 2}}, TRect{1, 0, 5, 3}},
      {"a row left alone between two", {{3, 0}, {3, 2}}, TRect{3, 0, 4, 3}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> shown(w * h), next(w * h);
    for (int i = 0; i < w * h; ++i) shown[i] = next[i] = 0x101010u * static_cast<std::uint32_t>(i % 7);
    for (TPoint p : c.changed) next[static_cast<size_t>(p.Y * w + p.X)] ^= 0x800000;
    EXPECT_EQ(ChangedArea(shown.data(), next.data(), w, h), c.expected) << c.what;
  }
}

// The same as separate cells: changes far apart go as rectangles of their
// own, each as tall as its own changes; changes close together as one.
TEST(ChangedCells, EachRunOfChangedColumnsWithItsOwnRows) {
  constexpr int w = 40, h = 6, gap = 4;
  struct Case {
    const char* what;
    std::vector<TPoint> changed;
    std::vector<TRect> expected;
  };
  const Case cases[] = {
      {"the same picture", {}, {}},
      {"one pixel", {{7, 2}}, {{7, 2, 8, 3}}},
      {"two readouts far apart, at different heights",
       {{2, 1}, {5, 2}, {30, 3}, {33, 5}},
       {{2, 1, 6, 3}, {30, 3, 34, 6}}},
      {"a gap narrower than the limit joins", {{10, 0}, {13, 4}}, {{10, 0, 14, 5}}},
      {"a gap as wide as the limit parts", {{10, 0}, {15, 4}}, {{10, 0, 11, 1}, {15, 4, 16, 5}}},
      {"the first and the last columns", {{0, 0}, {39, 5}}, {{0, 0, 1, 1}, {39, 5, 40, 6}}},
      {"a column changed top to bottom", {{20, 0}, {20, 5}}, {{20, 0, 21, 6}}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> shown(w * h), next(w * h);
    for (int i = 0; i < w * h; ++i) shown[i] = next[i] = 0x101010u * static_cast<std::uint32_t>(i % 7);
    for (TPoint p : c.changed) next[static_cast<size_t>(p.Y * w + p.X)] ^= 0x800000;
    EXPECT_EQ(ChangedCells(shown.data(), next.data(), w, h, gap), c.expected) << c.what;
  }
}

// Only what lies in the part looked at is reported: the form says where it
// drew, and the window's copy is known to agree everywhere else.
TEST(ChangedCells, WithinAPartSeesOnlyItsChanges) {
  constexpr int w = 40, h = 6, gap = 4;
  std::vector<std::uint32_t> shown(w * h, 0x777777), next = shown;
  for (TPoint p : std::vector<TPoint>{{2, 1}, {12, 3}, {30, 5}}) next[static_cast<size_t>(p.Y * w + p.X)] = 0;
  EXPECT_EQ(ChangedCells(shown.data(), next.data(), w, h, gap, {10, 0, 35, 6}),
            (std::vector<TRect>{{12, 3, 13, 4}, {30, 5, 31, 6}}));
  EXPECT_EQ(ChangedCells(shown.data(), next.data(), w, h, gap, {10, 4, 35, 6}), (std::vector<TRect>{{30, 5, 31, 6}}));
  EXPECT_EQ(ChangedCells(shown.data(), next.data(), w, h, gap, {-5, -5, 100, 100}).size(), 3u);
  EXPECT_TRUE(ChangedCells(shown.data(), next.data(), w, h, gap, {3, 0, 10, 6}).empty());
}

// With a clip set, every drawing operation leaves each pixel outside it as
// it was and draws inside it exactly what it draws with none.
TEST(Bitmap, EachOperationKeepsToTheClip) {
  struct Op {
    const char* what;
    void (*draw)(TBitmap&);
  };
  const Op ops[] = {
      {"fill", [](TBitmap& b) { b.Fill(-3, 2, 30, 11, 0x00FF00); }},
      {"rectangle", [](TBitmap& b) { b.Rectangle(1, 1, 19, 13); }},
      {"ellipse", [](TBitmap& b) { b.Ellipse(2, 0, 18, 14, 2); }},
      {"glyph", [](TBitmap& b) { b.Draw(6, 5, NumberList[8]); }},
      {"scaled glyph", [](TBitmap& b) { b.DrawScaled(3, 1, NumberList[8], 2, 0x0000FF); }},
      {"pixels", [](TBitmap& b) {
         for (int i = -1; i < 21; ++i) b.Put(i, i % 14, 0x00FFFF);
       }},
  };
  const TRect clips[] = {{5, 4, 12, 9}, {0, 0, 20, 14}, {-4, -4, 3, 30}, {15, 10, 40, 40}, {7, 7, 7, 12}};
  for (const Op& op : ops)
    for (const TRect& clip : clips) {
      TBitmap whole, clipped;
      whole.SetSize(20, 14);
      clipped.SetSize(20, 14);
      for (TBitmap* b : {&whole, &clipped}) {
        b->SetPenColor(clMaroon);
        b->SetBrushColor(clRed);
      }
      op.draw(whole);
      clipped.SetClip(clip);
      op.draw(clipped);
      for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 20; ++x) {
          const std::uint32_t want = clip.Contains({x, y}) ? whole.PixelAt(x, y) : 0xFFFFFF;
          EXPECT_EQ(clipped.PixelAt(x, y), want) << op.what << " clip " << clip.Left << "," << clip.Top << " at " << x
                                                 << "," << y;
        }
    }
}

TEST(Colour, SystemColoursAndFailedReadsResolve) {
  const SystemColors& sys = SystemColors::Classic();
  EXPECT_EQ(ResolveColor(Rgb(1, 2, 3), sys), Rgb(1, 2, 3));
  EXPECT_EQ(ResolveColor(static_cast<TColor>(0x8000000F), sys), sys.colors[15]);
  EXPECT_EQ(ResolveColor(kInvalidColor, sys), clBlack);
  EXPECT_EQ(ResolveColor(static_cast<TColor>(0x80000040), sys), clBlack);
  EXPECT_EQ(ToPixel(Rgb(0x12, 0x34, 0x56)), 0x123456u);
  EXPECT_EQ(FromPixel(0x123456), Rgb(0x12, 0x34, 0x56));
}

}  // namespace
}  // namespace ruler
