// The native Wayland back end's arithmetic: outputs laid out in the screen's
// pixels, the output screen points count from, layer-surface margins, pointer
// positions as pixels, keysyms as the form's keys, the back end a start chooses.
#include "platform/wayland/wayland_layout.h"
#include "platform/linux/keysym_keys.h"
#include "platform/wayland/wayland_picture.h"
#include "core/screen_patch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ruler {
namespace {

TRect R(int l, int t, int r, int b) { return {l, t, r, b}; }

TEST(WaylandLayout, OutputsInPixels) {
  struct Case {
    const char* what;
    std::vector<OutputPlace> outputs;
    std::vector<TRect> pixels;
  } cases[] = {
      {"one output at scale 1", {{R(0, 0, 1920, 1080), 1}}, {R(0, 0, 1920, 1080)}},
      {"one output at scale 2: twice its logical size", {{R(0, 0, 960, 540), 2}}, {R(0, 0, 1920, 1080)}},
      {"scale 2 right of scale 1: starts where the first ends",
       {{R(0, 0, 1920, 1080), 1}, {R(1920, 0, 2880, 540), 2}},
       {R(0, 0, 1920, 1080), R(1920, 0, 3840, 1080)}},
      {"scale 1 right of scale 2, listed first",
       {{R(960, 0, 2880, 1080), 1}, {R(0, 0, 960, 540), 2}},
       {R(1920, 0, 3840, 1080), R(0, 0, 1920, 1080)}},
      {"one below the other", {{R(0, 0, 1920, 1080), 1}, {R(0, 1080, 960, 1620), 2}},
       {R(0, 0, 1920, 1080), R(0, 1080, 1920, 2160)}},
      {"apart: each at its logical place times its scale", {{R(0, 0, 1920, 1080), 1}, {R(3000, 0, 4000, 500), 1}},
       {R(0, 0, 1920, 1080), R(3000, 0, 4000, 500)}},
      {"left of the origin", {{R(-1280, 0, 0, 1024), 1}, {R(0, 0, 1920, 1080), 1}},
       {R(-1280, 0, 0, 1024), R(0, 0, 1920, 1080)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PixelLayout(c.outputs), c.pixels);
  }
}

TEST(WaylandLayout, PrimaryIsTheOutputAtTheOrigin) {
  EXPECT_EQ(PrimaryOutput({{R(-1280, 0, 0, 1024), 1}, {R(0, 0, 1920, 1080), 1}}), 1);
  EXPECT_EQ(PrimaryOutput({{R(0, 0, 960, 540), 2}, {R(960, 0, 2880, 1080), 1}}), 0);
  // None there: the largest.
  EXPECT_EQ(PrimaryOutput({{R(100, 0, 1100, 500), 1}, {R(1100, 0, 3020, 1080), 1}}), 1);
  EXPECT_EQ(PrimaryOutput({}), -1);
}

TEST(WaylandLayout, OutputForAWindow) {
  const std::vector<TRect> outputs = {R(0, 0, 1920, 1080), R(1920, 0, 3840, 1080)};
  EXPECT_EQ(OutputFor(outputs, {1919, 10}, R(1919, 10, 2300, 60), 0), 0);  // its top-left pixel's
  EXPECT_EQ(OutputFor(outputs, {2000, 10}, R(2000, 10, 2300, 60), 0), 1);
  // Above the outputs: the one it overlaps most.
  EXPECT_EQ(OutputFor(outputs, {1800, -20}, R(1800, -20, 2300, 40), 0), 1);
  // Off every output: the fallback.
  EXPECT_EQ(OutputFor(outputs, {5000, 5000}, R(5000, 5000, 5100, 5100), 0), 0);
}

TEST(WaylandLayout, MarginsPlaceTheSurface) {
  struct Case {
    TPoint at;
    TRect output;
    int scale;
    int left, top;
    TPoint shown;
  } cases[] = {
      {{100, 200}, R(0, 0, 1920, 1080), 1, 100, 200, {100, 200}},
      {{100, 200}, R(0, 0, 1920, 1080), 2, 50, 100, {100, 200}},
      {{101, 201}, R(0, 0, 1920, 1080), 2, 50, 100, {100, 200}},  // to the scale's grid, down
      {{2020, 30}, R(1920, 0, 3840, 1080), 1, 100, 30, {2020, 30}},
      {{1917, -3}, R(1920, 0, 3840, 1080), 2, -2, -2, {1916, -4}},  // partly off it: down, not toward 0
  };
  for (const Case& c : cases) {
    const LayerPlace p = PlaceOnOutput(c.at, c.output, c.scale);
    EXPECT_EQ(p.MarginLeft, c.left) << c.at.X << "," << c.at.Y << " at scale " << c.scale;
    EXPECT_EQ(p.MarginTop, c.top) << c.at.X << "," << c.at.Y << " at scale " << c.scale;
    EXPECT_EQ(p.Shown, c.shown) << c.at.X << "," << c.at.Y << " at scale " << c.scale;
  }
}

TEST(WaylandLayout, FractionalPositionsArePixels) {
  // A pointer at logical 100.5, 200.5 on a surface at scale 2 is on pixel 201, 401.
  EXPECT_EQ(PixelOf(100.5, 2), 201);
  EXPECT_EQ(PixelOf(200.5, 2), 401);
  EXPECT_EQ(PixelOf(100.5, 1), 100);
  EXPECT_EQ(PixelOf(0.999, 2), 1);
  EXPECT_EQ(PixelOf(-0.5, 1), -1);  // left of the surface during a drag
  EXPECT_EQ(PixelOf(0, 3), 0);
}

TEST(WaylandLayout, KeysymsAsTheFormsKeys) {
  // Keysym values from the X keysym list; the form's codes as Windows numbers them.
  // The table is the X11 back end's too (its keysyms are the same numbers).
  struct Case {
    std::uint32_t keysym;
    std::uint16_t key;
  } cases[] = {
      {0x61, 'A'},     {0x51, 'Q'},     {0x7a, 'Z'},     {0x35, '5'},     {0xff51, 37},  {0xff52, 38},
      {0xff53, 39},    {0xff54, 40},    {0xff96, 37},    {0xff1b, 27},    {0xff0d, 13},  {0xff8d, 13},
      {0x20, 32},      {0xffe1, 16},    {0xffe4, 17},    {0xffe9, 18},    {0xffbe, 112}, {0xffc9, 123},
      {0x3d, 0xBB},    {0x2b, 0xBB},    {0x2d, 0xBD},    {0x5f, 0xBD},    {0x5b, 0xDB},  {0x5d, 0xDD},
      {0xffab, 0x6B},  {0xffad, 0x6D},  {0xff08, 8},     {0xff09, 9},     {0xffff, 46},
      {0xff50, 36},    {0xff55, 33},    {0xff56, 34},    {0xff57, 35},    {0xff63, 45},  {0xffd5, 135},
      {0xff97, 38},    {0xff98, 39},    {0xff99, 40},    {0xffe2, 16},    {0xffe3, 17},  {0xffe7, 18},
      {0xffe8, 18},    {0xffea, 18},    {0x7b, 0xDB},    {0x7d, 0xDD},    {0x30, '0'},   {0x39, '9'},
      {0x41, 'A'},     {0x5a, 'Z'},     {0x40, 0},       {0x60, 0},       {0x7e, 0},     {0xffd6, 0},
      {0x21, 0},       {0x6c1, 0},      {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOfKeysym(c.keysym), c.key) << std::hex << c.keysym;
}

TEST(WaylandLayout, TheBackEndAStartChooses) {
  using W = BackendWish;
  struct Case {
    W option, variable;
    bool session, layerShell;
    Backend chosen;
    bool asked;  // whether the compositor had to be asked
  } cases[] = {
      {W::Auto, W::Auto, true, true, Backend::Wayland, true},     // sway, Hyprland
      {W::Auto, W::Auto, true, false, Backend::X11, true},        // GNOME, KDE
      {W::Auto, W::Auto, false, true, Backend::X11, false},       // an X11 session
      {W::X11, W::Auto, true, true, Backend::X11, false},         // --x11
      {W::Wayland, W::Auto, true, false, Backend::Wayland, false},  // --wayland, even where it will fail
      {W::Auto, W::X11, true, true, Backend::X11, false},         // RULER_BACKEND=x11
      {W::Auto, W::Wayland, false, false, Backend::Wayland, false},
      {W::X11, W::Wayland, true, true, Backend::X11, false},      // the option before the variable
  };
  for (const Case& c : cases) {
    bool asked = false;
    const Backend b = ChooseBackend(c.option, c.variable, c.session, [&] {
      asked = true;
      return c.layerShell;
    });
    EXPECT_EQ(b, c.chosen);
    EXPECT_EQ(asked, c.asked);
  }
  EXPECT_EQ(WishOf(""), W::Auto);
  EXPECT_EQ(WishOf("wayland"), W::Wayland);
  EXPECT_EQ(WishOf("x11"), W::X11);
  EXPECT_EQ(WishOf("X11 "), W::Unknown);
}

TEST(WaylandLayout, TheCaptureTheFrozenScreenUses) {
  using W = CaptureWish;
  struct Case {
    W wish;
    bool wlr, ext;
    Capture chosen;
  } cases[] = {
      {W::Auto, true, false, Capture::Wlr},  // sway 1.7
      {W::Auto, false, true, Capture::Ext},
      {W::Auto, true, true, Capture::Wlr},   // both: the one tried on a real compositor
      {W::Ext, true, true, Capture::Ext},    // RULER_WAYLAND_CAPTURE=ext
      {W::Ext, true, false, Capture::Wlr},   // asked for, not offered: the other
      {W::Wlr, false, true, Capture::Ext},
      {W::Wlr, true, true, Capture::Wlr},
      {W::Unknown, true, true, Capture::Wlr},
      {W::Auto, false, false, Capture::None},
      {W::Ext, false, false, Capture::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.wish) << " wlr " << c.wlr << " ext " << c.ext);
    EXPECT_EQ(ChooseCapture(c.wish, c.wlr, c.ext), c.chosen);
  }
  EXPECT_EQ(CaptureWishOf(""), W::Auto);
  EXPECT_EQ(CaptureWishOf("wlr"), W::Wlr);
  EXPECT_EQ(CaptureWishOf("ext"), W::Ext);
  EXPECT_EQ(CaptureWishOf("EXT"), W::Unknown);
}

TEST(WaylandLayout, ACapturedBufferAsTheOutputShowsIt) {
  // A 3 x 2 buffer, its stride one pixel longer than its row (what lies
  // there is never read).
  const std::uint32_t xrgb[] = {0xFF000001, 0xFF000002, 0xFF000003, 0xDEAD,
                                0xFF000004, 0xFF000005, 0xFF000006, 0xDEAD};
  CapturedBuffer b;
  b.Data = xrgb;
  b.Format = 1;  // XRGB8888
  b.Width = 3;
  b.Height = 2;
  b.Stride = 16;
  struct Case {
    const char* what;
    bool yInvert;
    std::uint32_t transform;
    int w, h;
    std::vector<std::uint32_t> shown;
  } cases[] = {
      {"as stored", false, 0, 3, 2, {1, 2, 3, 4, 5, 6}},
      {"stored bottom row first", true, 0, 3, 2, {4, 5, 6, 1, 2, 3}},
      // Turned 90 counter-clockwise in the buffer: its top row is the
      // output's right column, read from the top down.
      {"turned 90", false, 1, 2, 3, {4, 1, 5, 2, 6, 3}},
      {"turned 270", false, 3, 2, 3, {3, 6, 2, 5, 1, 4}},
      {"turned 90, stored bottom row first", true, 1, 2, 3, {1, 4, 2, 5, 3, 6}},
      {"mirrored", false, 4, 3, 2, {3, 2, 1, 6, 5, 4}},
      {"twice the size: each pixel four", false, 0, 6, 4,
       {1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    b.YInvert = c.yInvert;
    b.Transform = c.transform;
    std::vector<std::uint32_t> out;
    EXPECT_TRUE(ReadCapturedBuffer(b, nullptr, c.w, c.h, out));
    EXPECT_EQ(out, c.shown);
  }
  // The red and blue of XBGR8888 the other way round.
  const std::uint32_t xbgr[] = {0x00332211};
  CapturedBuffer one;
  one.Data = xbgr;
  one.Format = 0x34324258;
  one.Width = one.Height = 1;
  one.Stride = 4;
  std::vector<std::uint32_t> out;
  EXPECT_TRUE(ReadCapturedBuffer(one, nullptr, 1, 1, out));
  EXPECT_EQ(out, std::vector<std::uint32_t>{0x112233});
  // A format not read: every pixel unread.
  one.Format = 0x36314752;  // RGB565
  EXPECT_FALSE(ReadCapturedBuffer(one, nullptr, 2, 1, out));
  EXPECT_EQ(out, (std::vector<std::uint32_t>{kPatchUnread, kPatchUnread}));
}

}  // namespace
}  // namespace ruler
