// The face, pixel by pixel, against coordinates worked out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "face/face.h"
#include "face/glyphs.h"
#include "support/png.h"

namespace ruler {
namespace {

// Glyph indices of the font for a text of 0-9, A-F and 'x' (the separator).
int GlyphIndex(char c) {
  if (c == 'x') return kSeparatorGlyph;
  return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Reads back the glyph drawn in the 5x6 cell at (x, y): its index, or -1 if
// the cell's black pixels match no glyph exactly.
int ReadGlyph(const TBitmap& bmp, int x, int y) {
  for (int i = 0; i < NumberList.Count; ++i) {
    bool same = true;
    for (int gy = 0; gy < 6 && same; ++gy)
      for (int gx = 0; gx < 5 && same; ++gx)
        same = (bmp.PixelAt(x + gx, y + gy) == 0) == NumberList[i].At(gx, gy);
    if (same) return i;
  }
  return -1;
}

std::string ReadText(const TBitmap& bmp, int x, int y, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    int g = ReadGlyph(bmp, x + 5 * i, y);
    s += g < 0 ? '?' : g == kSeparatorGlyph ? 'x' : "0123456789ABCDEF"[g];
  }
  return s;
}

TEST(PrintNum, DrawsDecimalDigitsAndReturnsTheNextX) {
  struct Case { std::int32_t number; std::string text; };
  const Case cases[] = {{0, "0"}, {7, "7"}, {1024, "1024"}, {320, "320"}, {2147483647, "2147483647"}};
  for (const Case& c : cases) {
    TBitmap bmp;
    bmp.SetSize(80, 10);
    bmp.SetBrushColor(Rgb(255, 255, 255));
    bmp.SetPenColor(Rgb(255, 255, 255));
    bmp.Rectangle(0, 0, 80, 10);
    int end = PrintNum(bmp, 2, 3, c.number);
    EXPECT_EQ(end, 2 + 5 * static_cast<int>(c.text.size())) << c.number;
    EXPECT_EQ(ReadText(bmp, 2, 3, static_cast<int>(c.text.size())), c.text) << c.number;
  }
}

TEST(PrintNum, NegativeNumbersTakeOneCellForTheSign) {
  for (std::int32_t n : {-5, -1200, -2147483647 - 1}) {
    TBitmap bmp;
    bmp.SetSize(80, 8);
    int end = PrintNum(bmp, 0, 1, n);
    std::string digits = std::to_string(n).substr(1);
    EXPECT_EQ(end, 5 * (1 + static_cast<int>(digits.size()))) << n;
    EXPECT_EQ(ReadText(bmp, 5, 1, static_cast<int>(digits.size())), digits) << n;
    // The sign's cell holds a bar: black pixels, in one row only.
    int black = 0, rows = 0;
    for (int y = 1; y < 7; ++y) {
      int inRow = 0;
      for (int x = 0; x < 5; ++x) inRow += bmp.PixelAt(x, y) == 0;
      black += inRow;
      rows += inRow > 0;
    }
    EXPECT_GE(black, 3) << n;
    EXPECT_EQ(rows, 1) << n;
  }
}

TEST(PrintHex, ShowsRedGreenBlueInThatOrder) {
  struct Case { TColor color; std::string text; };
  const Case cases[] = {
      {Rgb(0x12, 0x34, 0x56), "123456"},
      {Rgb(0x00, 0x80, 0xFF), "0080FF"},
      {0, "000000"},
      {Rgb(235, 200, 60), "EBC83C"},
      {kInvalidColor, "FFFFFFFF"},
      // Bits above the low 24: all eight digits, only characters 1, 2, 5, 6 swapped.
      {static_cast<TColor>(0x80000005), "00008005"},
      {static_cast<TColor>(0x12345678), "56341278"},
  };
  for (const Case& c : cases) {
    TBitmap bmp;
    bmp.SetSize(60, 8);
    int end = PrintHex(bmp, 3, 1, c.color);
    EXPECT_EQ(end, 3 + 5 * static_cast<int>(c.text.size())) << c.text;
    EXPECT_EQ(ReadText(bmp, 3, 1, static_cast<int>(c.text.size())), c.text);
  }
}

// ---------------------------------------------------------------------------
// The expected face is composed here from literal coordinates, with plain
// per-pixel loops, and compared with what PaintFace draws. Inside the close
// mark's box only the glyph pixels drawn over it are fixed.

class ExpectedFace {
 public:
  ExpectedFace(int w, int h, TColor bg) : w_(w), h_(h), px_(w * h), fixed_(w * h, true) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        Set(x, y, (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? 0x808080 : ToPixel(bg));
  }
  // The close mark's box, columns x1..x2 and rows y1..y2 inclusive.
  void CloseBox(int x1, int y1, int x2, int y2) {
    close_ = {x1, y1, x2, y2};
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (In(x, y)) fixed_[y * w_ + x] = false;
  }
  void Picture(int x, int y, const Glyph& g) {
    for (int gy = 0; gy < g.height; ++gy)
      for (int gx = 0; gx < g.width; ++gx)
        if (g.At(gx, gy) && In(x + gx, y + gy)) {
          Set(x + gx, y + gy, 0);
          fixed_[(y + gy) * w_ + x + gx] = true;
        }
  }
  void Text(int x, int y, const std::string& s) {
    for (char c : s) {
      Picture(x, y, NumberList[GlyphIndex(c)]);
      x += 5;
    }
  }
  // Frame over columns x1..x2 and rows y1..y2 inclusive, the inside in `inside`.
  void Swatch(int x1, int y1, int x2, int y2, std::uint32_t inside) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (In(x, y)) Set(x, y, (x == x1 || x == x2 || y == y1 || y == y2) ? 0 : inside);
  }

  // Compares, writing both images beside the test's output when they differ.
  void Check(const TBitmap& bmp, const std::string& name) const {
    ASSERT_EQ(bmp.Width(), w_);
    ASSERT_EQ(bmp.Height(), h_);
    int bad = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        if (fixed_[y * w_ + x] && bmp.PixelAt(x, y) != px_[y * w_ + x]) {
          if (++bad <= 5)
            ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << std::hex
                          << bmp.PixelAt(x, y) << ", expected " << px_[y * w_ + x];
        }
    // The close mark: red and maroon only, within its box, reaching each side of it.
    int reds = 0;
    bool top = false, bottom = false, left = false, right = false;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        std::uint32_t p = bmp.PixelAt(x, y);
        if (p != 0xFF0000 && p != 0x800000) continue;
        bool inBox = x >= close_[0] && x <= close_[2] && y >= close_[1] && y <= close_[3];
        if (!inBox) {
          if (++bad <= 5) ADD_FAILURE() << name << ": close-mark colour outside its box at " << x << "," << y;
          continue;
        }
        reds += p == 0xFF0000;
        top |= y == close_[1];
        bottom |= y == close_[3];
        left |= x == close_[0];
        right |= x == close_[2];
      }
    EXPECT_GT(reds, 40) << name << ": the close mark's disc is missing";
    EXPECT_TRUE(top && bottom && left && right) << name << ": the disc does not fill its box";
    if (bad || ::testing::Test::HasFailure()) {
      std::filesystem::create_directories("face-failures");
      testing::WritePng("face-failures/" + name + "-actual.png", bmp.Pixels(), w_, h_);
      testing::WritePng("face-failures/" + name + "-expected.png", px_.data(), w_, h_);
      ADD_FAILURE() << name << ": " << bad << " pixels differ; images in face-failures/";
    }
  }

 private:
  bool In(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  void Set(int x, int y, std::uint32_t v) { px_[y * w_ + x] = v; }
  int w_, h_;
  std::vector<std::uint32_t> px_;
  std::vector<bool> fixed_;
  std::array<int, 4> close_{};
};

TRulerState State(std::int32_t length, bool horizon, bool orient) {
  TRulerState s;
  s.RulerLength = length;
  s.Horizon = horizon;
  s.Orient = orient;
  s.BgColor = kDefaultBgColor;
  return s;
}

constexpr TColor kSample = Rgb(0x12, 0x34, 0x56);
constexpr std::uint32_t kSamplePixel = 0x123456;

TEST(Face, HorizontalScaleAtTheBottom) {
  TRulerState s = State(320, true, true);
  TBitmap bmp;
  PaintFace(bmp, s, {{320, 80}, {1024, 768}, kSample});

  ExpectedFace e(320, 80, kDefaultBgColor);
  e.CloseBox(304, 4, 314, 14);
  e.Text(4, 4, "320");
  e.Swatch(38, 27, 45, 34, kSamplePixel);
  e.Text(49, 28, "123456");
  e.Text(39, 4, "1024");
  e.Text(59, 4, "x");
  e.Text(64, 4, "768");
  for (int n = 0; n <= 320; n += 20) {
    int digits = static_cast<int>(std::to_string(n).size());
    e.Text(n - 5 * digits / 2, 58, std::to_string(n));
    e.Picture(n, 66, HorizonList[0]);
  }
  e.Check(bmp, "horizontal-bottom");
  // Worked examples of the number positions: 0 at -2, 20 at 15, 100 at 93.
  EXPECT_EQ(ReadText(bmp, 15, 58, 2), "20");
  EXPECT_EQ(ReadText(bmp, 93, 58, 3), "100");
  EXPECT_EQ(ReadGlyph(bmp, 313, 58), 3);  // 320 begins at 313, cut at the edge
  EXPECT_EQ(GetClosePos(s, bmp), (TPoint{310, 10}));
}

TEST(Face, HorizontalScaleAtTheTop) {
  TRulerState s = State(320, true, false);
  TBitmap bmp;
  PaintFace(bmp, s, {{320, 80}, {1024, 768}, kSample});

  ExpectedFace e(320, 80, kDefaultBgColor);
  e.CloseBox(304, 64, 314, 74);
  e.Text(4, 70, "320");
  e.Swatch(38, 45, 45, 52, kSamplePixel);
  e.Text(49, 46, "123456");
  e.Text(39, 70, "1024x768");
  for (int n = 0; n <= 320; n += 20) {
    int digits = static_cast<int>(std::to_string(n).size());
    e.Text(n - 5 * digits / 2, 16, std::to_string(n));
    e.Picture(n, 0, HorizonList[1]);
  }
  e.Check(bmp, "horizontal-top");
  EXPECT_EQ(GetClosePos(s, bmp), (TPoint{310, 70}));
}

TEST(Face, VerticalScaleOnTheLeft) {
  TRulerState s = State(250, false, false);
  TBitmap bmp;
  PaintFace(bmp, s, {{80, 250}, {1024, 768}, kSample});

  ExpectedFace e(80, 250, kDefaultBgColor);
  e.CloseBox(64, 234, 74, 244);
  e.Text(61, 4, "250");
  e.Swatch(35, 51, 42, 58, kSamplePixel);
  e.Text(46, 52, "123456");
  e.Text(36, 28, "1024");
  e.Text(56, 28, "x");
  e.Text(61, 28, "768");
  for (int n = 0; n <= 240; n += 20) {
    e.Text(16, n - 3, std::to_string(n));
    e.Picture(0, n, VerticalList[1]);
  }
  e.Check(bmp, "vertical-left");
  EXPECT_EQ(GetClosePos(s, bmp), (TPoint{70, 240}));
}

TEST(Face, VerticalScaleOnTheRight) {
  TRulerState s = State(250, false, true);
  TBitmap bmp;
  PaintFace(bmp, s, {{80, 250}, {1024, 768}, kSample});

  ExpectedFace e(80, 250, kDefaultBgColor);
  e.CloseBox(4, 234, 14, 244);
  e.Text(4, 4, "250");
  e.Swatch(3, 51, 10, 58, kSamplePixel);
  e.Text(14, 52, "123456");
  e.Text(4, 28, "1024");
  e.Text(24, 28, "x");
  e.Text(29, 28, "768");
  const std::pair<int, int> numberX[] = {{0, 59}, {20, 54}, {40, 54}, {60, 54}, {80, 54}, {100, 49},
                                         {120, 49}, {140, 49}, {160, 49}, {180, 49}, {200, 49},
                                         {220, 49}, {240, 49}};
  for (auto [n, x] : numberX) {
    e.Text(x, n - 3, std::to_string(n));
    e.Picture(66, n, VerticalList[0]);
  }
  e.Check(bmp, "vertical-right");
  EXPECT_EQ(GetClosePos(s, bmp), (TPoint{10, 240}));
}

TEST(Face, ShortestRulerHidesTheReadoutsPastItsEnd) {
  TRulerState s = State(20, true, true);
  TBitmap bmp;
  PaintFace(bmp, s, {{20, 80}, {1024, 768}, kSample});

  ExpectedFace e(20, 80, kDefaultBgColor);
  e.CloseBox(4, 4, 14, 14);
  e.Text(4, 4, "20");  // over the close mark, which is drawn first
  e.Text(-2, 58, "0");
  e.Text(15, 58, "20");
  e.Picture(0, 66, HorizonList[0]);
  e.Check(bmp, "horizontal-20");
  EXPECT_EQ(ReadText(bmp, 4, 4, 2), "20");
}

TEST(Face, NegativeCursorAndUnreadableColour) {
  // Cursor on a monitor left of and above the primary one; the read failed.
  TRulerState s = State(250, false, false);
  TBitmap bmp;
  PaintFace(bmp, s, {{80, 250}, {-5, -1200}, kInvalidColor});
  // 80 - 5 * (2 + 5 + 1) - 4 = 36: the sign counts as one character.
  EXPECT_EQ(ReadText(bmp, 41, 28, 1), "5");
  EXPECT_EQ(ReadText(bmp, 46, 28, 1), "x");
  EXPECT_EQ(ReadText(bmp, 56, 28, 4), "1200");
  EXPECT_EQ(ReadText(bmp, 46, 52, 6), "FFFFFF");  // the last two are cut at the edge
  EXPECT_EQ(bmp.PixelAt(38, 54), 0x000000u);  // the swatch of a failed read is black inside
}

TEST(Face, SystemColourBackgroundResolvesThroughTheTable) {
  TRulerState s = State(320, true, true);
  s.BgColor = static_cast<TColor>(0x80000005);  // the window colour
  SystemColors sys = SystemColors::Classic();
  sys.colors[5] = Rgb(1, 2, 3);
  TBitmap bmp;
  PaintFace(bmp, s, {{320, 80}, {0, 0}, static_cast<TColor>(0x800000FF)}, sys);
  EXPECT_EQ(bmp.ColorAt(150, 40), Rgb(1, 2, 3));
  EXPECT_EQ(bmp.ColorAt(40, 30), clBlack);  // index 255 names no colour
}

// ---------------------------------------------------------------------------

TEST(Tiles, TicksStandWhereTheScaleNeedsThem) {
  // Horizontal tile 0: odd columns; 5 pixels, 9 in column 9, 14 in column 19; on the bottom edge.
  const Glyph& h0 = HorizonList[0];
  const Glyph& h1 = HorizonList[1];
  const Glyph& v0 = VerticalList[0];
  const Glyph& v1 = VerticalList[1];
  ASSERT_EQ(h0.width, 20);
  ASSERT_EQ(h0.height, 14);
  ASSERT_EQ(v0.width, 14);
  ASSERT_EQ(v0.height, 20);
  for (int i = 0; i < 20; ++i) {
    int len = i % 2 == 0 ? 0 : i == 19 ? 14 : i == 9 ? 9 : 5;
    for (int d = 0; d < 14; ++d) {
      bool tick = d >= 14 - len;  // d counted from the edge the ticks leave
      EXPECT_EQ(h0.At(i, d), tick) << "horizontal 0, column " << i << " row " << d;
      EXPECT_EQ(h1.At(i, 13 - d), tick) << "horizontal 1, column " << i << " row " << 13 - d;
      EXPECT_EQ(v0.At(d, i), tick) << "vertical 0, row " << i << " column " << d;
      EXPECT_EQ(v1.At(13 - d, i), tick) << "vertical 1, row " << i << " column " << 13 - d;
    }
  }
}

TEST(Font, EveryGlyphIsThePictureOfItsCharacter) {
  // Written out here, not taken from the font: a glyph drawn wrong must fail.
  struct Picture { int index; const char* rows[6]; };
  const Picture pictures[] = {
      {0, {".##..", "#..#.", "#..#.", "#..#.", "#..#.", ".##.."}},  // 0
      {1, {"..#..", ".##..", "..#..", "..#..", "..#..", ".###."}},  // 1
      {2, {".##..", "#..#.", "...#.", "..#..", ".#...", "####."}},  // 2
      {3, {"###..", "...#.", ".##..", "...#.", "...#.", "###.."}},  // 3
      {4, {"#....", "#.#..", "#.#..", "####.", "..#..", "..#.."}},  // 4
      {5, {"####.", "#....", "###..", "...#.", "...#.", "###.."}},  // 5
      {6, {".###.", "#....", "###..", "#..#.", "#..#.", ".##.."}},  // 6
      {7, {"####.", "...#.", "..#..", "..#..", ".#...", ".#..."}},  // 7
      {8, {".##..", "#..#.", ".##..", "#..#.", "#..#.", ".##.."}},  // 8
      {9, {".##..", "#..#.", "#..#.", ".###.", "...#.", "###.."}},  // 9
      {10, {".##..", "#..#.", "#..#.", "####.", "#..#.", "#..#."}},  // A
      {11, {"###..", "#..#.", "###..", "#..#.", "#..#.", "###.."}},  // B
      {12, {".##..", "#..#.", "#....", "#....", "#..#.", ".##.."}},  // C
      {13, {"###..", "#..#.", "#..#.", "#..#.", "#..#.", "###.."}},  // D
      {14, {"####.", "#....", "###..", "#....", "#....", "####."}},  // E
      {15, {"####.", "#....", "###..", "#....", "#....", "#...."}},  // F
      {16, {".....", "#..#.", ".##..", ".##..", "#..#.", "....."}},  // the separator
  };
  ASSERT_EQ(NumberList.Count, 17);
  for (const Picture& p : pictures) {
    ASSERT_EQ(NumberList[p.index].width, 5);
    ASSERT_EQ(NumberList[p.index].height, 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(NumberList[p.index].At(x, y), p.rows[y][x] == '#') << "glyph " << p.index << " at " << x << "," << y;
  }
}

TEST(Font, GlyphsLeaveTheFifthColumnBlankAndDifferFromEachOther) {
  for (int i = 0; i < NumberList.Count; ++i) {
    for (int y = 0; y < 6; ++y) EXPECT_FALSE(NumberList[i].At(4, y)) << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(NumberList[i].rows, NumberList[j].rows) << i << " " << j;
  }
}

TEST(Icon, YellowStripWithTicksOnItsBottomEdge) {
  auto icon = AppIconArgb();
  auto at = [&](int x, int y) { return icon[y * 32 + x]; };
  for (int x = 0; x < 32; ++x) {
    for (int y : {0, 1, 2, 3, 4, 5, 6, 25, 26, 27, 28, 29, 30, 31}) EXPECT_EQ(at(x, y), 0u) << x << "," << y;
    EXPECT_EQ(at(x, 7), 0xFF808080u) << x;
    EXPECT_EQ(at(x, 24), 0xFF808080u) << x;
  }
  for (int y = 7; y <= 24; ++y) {
    EXPECT_EQ(at(0, y), 0xFF808080u) << y;
    EXPECT_EQ(at(31, y), 0xFF808080u) << y;
  }
  for (int x = 1; x <= 30; ++x) {
    int len = x % 2 == 0 || x > 29 ? 0 : x == 15 ? 14 : (x == 5 || x == 25) ? 9 : 5;
    for (int y = 8; y <= 23; ++y)
      EXPECT_EQ(at(x, y), y >= 24 - len ? 0xFF000000u : 0xFFFFFF00u) << x << "," << y;
  }
}

}  // namespace
}  // namespace ruler
