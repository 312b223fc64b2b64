// The screen-sharing stream's frames against the monitors' places on the
// desktop, both ways, with values worked out by hand.
#include <gtest/gtest.h>

#include "core/frame_mapping.h"

namespace ruler {
namespace {

// A 1920 x 1080 monitor right of the primary one, its frames at 1x, 2x and 1.5x.
const TRect kRight{1920, 0, 3840, 1080};
const TStreamPlace k1x{kRight, 1920, 1080}, k2x{kRight, 3840, 2160}, k15x{kRight, 2880, 1620};

TEST(FrameMapping, TheCursorInAFrameIsAPointOnTheDesktop) {
  struct Case { const char* what; TStreamPlace s; TPoint frame, desktop; };
  const Case cases[] = {
      {"1x: the frame's origin", k1x, {0, 0}, {1920, 0}},
      {"1x", k1x, {100, 7}, {2020, 7}},
      {"2x: halved", k2x, {101, 7}, {1920 + 50, 3}},
      {"2x: the last pixel", k2x, {3839, 2159}, {3839, 1079}},
      {"1.5x: down to the point it lies in", k15x, {2879, 1619}, {3839, 1079}},
      {"1.5x", k15x, {3, 3}, {1922, 2}},
      {"no format yet: as the frame says", {kRight, 0, 0}, {5, 6}, {1925, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameToDesktop(c.s, c.frame.X, c.frame.Y), c.desktop) << c.what;
}

TEST(FrameMapping, APointOnTheDesktopIsAPixelOfItsMonitorsFrame) {
  struct Case { const char* what; TStreamPlace s; TPoint desktop; bool found; TPoint frame; };
  const Case cases[] = {
      {"1x", k1x, {1920 + 100, 7}, true, {100, 7}},
      {"2x: the first of the four pixels of the point", k2x, {1920 + 50, 3}, true, {100, 6}},
      {"2x: the last point", k2x, {3839, 1079}, true, {3838, 2158}},
      {"1.5x: 1.5 rounds down", k15x, {1921, 1}, true, {1, 1}},
      {"1.5x: the last point", k15x, {3839, 1079}, true, {2878, 1618}},
      {"left of the monitor", k2x, {1919, 0}, false, {}},
      {"just past its right edge", k2x, {3840, 0}, false, {}},
      {"below it", k2x, {2000, 1080}, false, {}},
      {"a stream of no size", {kRight, 0, 0}, {2000, 10}, false, {}},
  };
  for (const Case& c : cases) {
    TPoint f{-1, -1};
    EXPECT_EQ(DesktopToFrame(c.s, c.desktop, f), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(f, c.frame) << c.what;
    }
  }
}

// Two monitors shared, each with its stream. The pointer goes from the first
// to the second: the second's buffer may say it came before the first's says
// it has gone, and the pointer is then on the second all the same.
TEST(StreamCursor, ThePointerIsOnTheStreamThatLastSaidItIsThere) {
  struct Report { std::size_t stream; bool here; TPoint at; bool changed; bool known; std::size_t where; };
  const Report steps[] = {
      {0, false, {0, 0}, false, false, 0},     // nothing known yet, and still nothing
      {0, true, {100, 50}, true, true, 0},     // on the first
      {0, true, {100, 50}, false, true, 0},    // said again
      {1, false, {0, 0}, false, true, 0},      // the other one has not got it: no news
      {1, true, {3, 40}, true, true, 1},       // on the second, before the first said it left
      {0, true, {1919, 45}, true, true, 0},    // a late buffer of the first, sent as it left: the newest word
      {1, true, {6, 41}, true, true, 1},       // the second again
      {0, false, {0, 0}, false, true, 1},      // the first says it has gone: it had not got it
      {1, false, {0, 0}, true, false, 0},      // off every monitor shared
  };
  TStreamCursor c;
  for (const Report& r : steps) {
    SCOPED_TRACE(::testing::Message() << "stream " << r.stream << (r.here ? " here" : " gone"));
    EXPECT_EQ(c.Report(r.stream, r.here, r.at), r.changed);
    std::size_t stream = 99;
    TPoint at{-1, -1};
    ASSERT_EQ(c.Where(stream, at), r.known);
    if (!r.known) continue;
    EXPECT_EQ(stream, r.where);
    if (r.here) {
      EXPECT_EQ(at, r.at);
    }
  }
  c.Forget();
  std::size_t stream = 0;
  TPoint at;
  EXPECT_FALSE(c.Where(stream, at));
}

}  // namespace
}  // namespace ruler
