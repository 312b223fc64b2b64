// Units, monitors and calibrations: the arithmetic behind every length the
// ruler shows, with values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/units.h"

namespace ruler {
namespace {

TEST(Units, CycleForwardAndBackAndHaveNamesInTheFile) {
  TUnit u = TUnit::Pixels;
  const TUnit order[] = {TUnit::LogicalPixels, TUnit::Millimetres, TUnit::Centimetres, TUnit::Inches,
                         TUnit::Pixels};
  for (TUnit next : order) {
    EXPECT_EQ(PreviousUnit(NextUnit(u)), u);
    u = NextUnit(u);
    EXPECT_EQ(u, next);
    EXPECT_EQ(UnitFromKey(UnitKey(u)), u);
  }
  EXPECT_EQ(UnitFromKey("MM"), TUnit::Millimetres);
  EXPECT_EQ(UnitFromKey("Lpx"), TUnit::LogicalPixels);
  for (const char* bad : {"", "m", "mmm", "px ", "pixels", "2"}) EXPECT_FALSE(UnitFromKey(bad)) << bad;
}

TEST(FaceScale, RoundsTheDesktopsScaleHalfUp) {
  struct Case { double desktop; int scale; };
  const Case cases[] = {{1.0, 1}, {1.25, 1}, {1.49, 1}, {1.5, 2}, {1.75, 2}, {2.0, 2}, {2.5, 3},
                        {3.0, 3}, {0.5, 1}, {0.0, 1}, {-2.0, 1}, {std::nan(""), 1}, {20.0, kMaxFaceScale}};
  for (const Case& c : cases) EXPECT_EQ(FaceScaleFor(c.desktop), c.scale) << c.desktop;
}

TEST(FaceScale, AMonitorOfAnotherDensityKeepsThePrimaryMonitorsFaceSize) {
  struct Case { int desktop; std::optional<double> here, primary; int scale; };
  const Case cases[] = {
      {1, 192.0, 96.0, 2},          // twice as dense as the primary: twice the scale
      {2, 96.0, 192.0, 1},          // a 96-dpi monitor beside the 192-dpi primary the user scaled for
      {2, 140.0, 163.0, 2},         // within a fifth: the desktop's scale as it is
      {1, 115.0, 96.0, 1},          // 1.198: within a fifth
      {2, 276.0, 163.0, 3},         // 2 x 1.69 = 3.4
      {1, std::nullopt, 96.0, 1},   // unknown here
      {3, 96.0, std::nullopt, 3},   // unknown primary
      {1, 40.0, 200.0, 1},          // never below 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(DensityScale(c.desktop, c.here, c.primary), c.scale)
        << c.desktop << " " << c.here.value_or(-1) << " " << c.primary.value_or(-1);
}

TMonitorInfo Monitor(int w, int h, double wmm, double hmm, double physicalPerPoint = 1) {
  TMonitorInfo m;
  m.Bounds = {0, 0, w, h};
  m.WidthMm = wmm;
  m.HeightMm = hmm;
  m.PhysicalPerPoint = physicalPerPoint;
  return m;
}

TEST(OriginMonitor, ThePrimaryElseTheOneShowingTheOriginElseTheLargest) {
  struct Case {
    const char* what;
    std::vector<TMonitorPlace> monitors;
    int expected;
  };
  const TRect left{-1920, 0, 0, 1080}, right{0, 0, 1920, 1080}, far{1920, 0, 5760, 2160}, small{0, 0, 800, 600};
  const Case cases[] = {
      {"none", {}, -1},
      {"the primary wherever it is", {{right, false}, {far, true}}, 1},
      {"none marked: the one at the origin", {{far, false}, {right, false}}, 1},
      // Bounds end before their right edge: the monitor ending at x = 0 does not show x = 0.
      {"one ending exactly at x = 0 is not at the origin", {{left, false}, {right, false}}, 1},
      {"one ending exactly at y = 0 is not either", {{{0, -1080, 1920, 0}, false}, {right, false}}, 1},
      {"none at the origin: the largest", {{{100, 100, 900, 700}, false}, {far, false}}, 1},
      {"equals: the first", {{{2000, 0, 2800, 600}, false}, {{3000, 0, 3800, 600}, false}}, 0},
      {"overlapping at the origin: the first that shows it", {{small, false}, {right, false}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OriginMonitor(c.monitors), c.expected) << c.what;
}

// A window belongs to the monitor that shows its middle pixel; where two
// overlap there, to the first listed; where none does, to none.
TEST(MonitorUnder, TheFirstMonitorShowingTheRectanglesMiddle) {
  std::vector<TMonitorInfo> monitors(3);
  monitors[0].Bounds = {0, 0, 1920, 1080};
  monitors[1].Bounds = {1920, 0, 3840, 1080};
  monitors[2].Bounds = {1000, 0, 2920, 1080};  // over both
  struct Case { const char* what; TRect r; TPoint middle; int expected; };  // -1: none
  const Case cases[] = {
      {"wholly on the first", {100, 100, 300, 140}, {200, 120}, 0},
      {"odd sides: the middle pixel", {100, 100, 103, 105}, {101, 102}, 0},
      {"across the edge, its middle left of it", {1800, 0, 2039, 40}, {1919, 20}, 0},
      {"across the edge, its middle on it", {1800, 0, 2040, 40}, {1920, 20}, 1},
      {"its middle past every monitor", {3800, 0, 4000, 40}, {3900, 20}, -1},
      {"far beyond the 32-bit edges", {2147483000, -2147483647 - 1, 2147483647, -2147483000}, {2147483323, -2147483324}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.Middle(), c.middle) << c.what;
    const TMonitorInfo* m = MonitorUnder(monitors, c.r);
    EXPECT_EQ(m ? static_cast<int>(m - monitors.data()) : -1, c.expected) << c.what;
  }
  EXPECT_EQ(MonitorShowing(monitors, {1500, 500}), &monitors[0]);  // overlapping: the first listed
  EXPECT_EQ(MonitorShowing({}, {0, 0}), nullptr);
}

TEST(MonitorSize, OnlyASizeThatCanBeRightGivesADensity) {
  struct Case { TMonitorInfo m; double ppi; };  // 0: none
  const Case cases[] = {
      {Monitor(1920, 1080, 508, 286), 96.0},           // 1920 / 20 in; 1080 / 11.26 in = 95.9
      {Monitor(3840, 2160, 597, 336), 163.3},          // a 27-inch 4K monitor
      {Monitor(1920, 1080, 160, 90), 0},               // a TV saying only 16:9 in centimetres
      {Monitor(1920, 1200, 160, 100), 0},              // 16:10 likewise
      {Monitor(1920, 1080, 0, 0), 0},                  // no size
      {Monitor(1920, 1080, 508, 0), 0},
      {Monitor(1920, 1080, 1016, 572), 0},             // 48 dpi: under 50
      {Monitor(3840, 2160, 80, 45), 0},                // 1219 dpi
      {Monitor(1920, 1080, 508, 350), 0},              // 96 across, 78 down: not its pixels' shape
      {Monitor(1920, 1080, 298, 168), 163.5},          // a 13.3-inch laptop at 1080p
      {Monitor(1920, 1080, 597, 336, 2.0), 81.7},      // points twice a pixel: 81.7 points, 163 pixels, to the inch
  };
  for (const Case& c : cases) {
    const auto ppi = SystemPointsPerInch(c.m);
    if (c.ppi == 0) {
      EXPECT_FALSE(ppi) << c.m.WidthMm << "x" << c.m.HeightMm << " gave " << ppi.value_or(0);
    } else {
      ASSERT_TRUE(ppi) << c.m.WidthMm << "x" << c.m.HeightMm;
      EXPECT_NEAR(*ppi, c.ppi, 0.1) << c.m.WidthMm << "x" << c.m.HeightMm;
    }
  }
}

// An EDID block as a monitor sends it: header, maker, product, serial, four
// descriptors, checksum.
std::string Edid(const char maker[4], unsigned product, std::uint32_t serial, const std::string& name,
                 const std::string& serialText) {
  std::string e(128, '\0');
  const unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  for (int i = 0; i < 8; ++i) e[i] = static_cast<char>(header[i]);
  const unsigned m = ((maker[0] - '@') << 10) | ((maker[1] - '@') << 5) | (maker[2] - '@');
  e[8] = static_cast<char>(m >> 8);
  e[9] = static_cast<char>(m & 0xFF);
  e[10] = static_cast<char>(product & 0xFF);
  e[11] = static_cast<char>(product >> 8);
  for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<char>((serial >> (8 * i)) & 0xFF);
  e[54] = 0x3A;  // a detailed timing first: not a descriptor
  e[55] = 0x02;
  auto descriptor = [&](size_t at, unsigned char tag, const std::string& text) {
    e[at + 3] = static_cast<char>(tag);
    std::string t = text.substr(0, 13);
    if (t.size() < 13) t += '\n';
    t.resize(13, ' ');
    for (size_t i = 0; i < 13; ++i) e[at + 5 + i] = t[i];
  };
  if (!name.empty()) descriptor(72, 0xFC, name);
  if (!serialText.empty()) descriptor(90, 0xFF, serialText);
  descriptor(108, 0xFD, "");  // range limits: neither
  unsigned sum = 0;
  for (int i = 0; i < 127; ++i) sum += static_cast<unsigned char>(e[i]);
  e[127] = static_cast<char>((256 - sum % 256) % 256);
  return e;
}

TEST(MonitorIdentity, ComesFromTheEdidBlock) {
  EXPECT_EQ(EdidIdentity(Edid("DEL", 0xA0E4, 1234567, "DELL U2715H", "7MT0157S")),
            "DEL A0E4 1234567 DELL U2715H 7MT0157S");
  EXPECT_EQ(EdidIdentity(Edid("GSM", 0x5B09, 0, "LG HDR 4K", "")), "GSM 5B09 LG HDR 4K");
  EXPECT_EQ(EdidIdentity(Edid("AUO", 0x123D, 0, "", "")), "AUO 123D");
  // Two of the same model tell themselves apart by their serial.
  EXPECT_NE(EdidIdentity(Edid("DEL", 0xA0E4, 1, "DELL U2715H", "")),
            EdidIdentity(Edid("DEL", 0xA0E4, 2, "DELL U2715H", "")));
  std::string broken = Edid("DEL", 0xA0E4, 1, "DELL", "");
  broken[20] = static_cast<char>(broken[20] + 1);  // the checksum no longer holds
  EXPECT_EQ(EdidIdentity(broken), "");
  EXPECT_EQ(EdidIdentity(broken.substr(0, 100)), "");
  EXPECT_EQ(EdidIdentity(std::string(128, '\xFF')), "");
}

TEST(Measure, CountsEachUnitOnAMonitor) {
  TMonitorInfo known = Monitor(1920, 1080, 508, 285.75);  // 96 dpi both ways
  known.DesktopScale = 1.0;
  TMonitorInfo scaled = Monitor(3840, 2160, 508, 285.75);  // 192 dpi, the desktop at 200 %
  scaled.DesktopScale = 2.0;
  TMonitorInfo unknown = Monitor(3840, 2160, 0, 0);
  unknown.DesktopScale = 1.5;
  TMonitorInfo enlarged = Monitor(1920, 1080, 0, 0, 2.0);  // a Wayland desktop enlarging X11 windows
  struct Case {
    const TMonitorInfo* m;
    TUnit unit;
    std::optional<double> calibrated;
    double points;
    std::string text;
    TDensitySource source;
  };
  const Case cases[] = {
      {&known, TUnit::Pixels, {}, 320, "320", TDensitySource::Exact},
      {&known, TUnit::LogicalPixels, {}, 320, "320", TDensitySource::Exact},
      {&scaled, TUnit::LogicalPixels, {}, 320, "160", TDensitySource::Exact},
      {&scaled, TUnit::LogicalPixels, {}, 321, "160.5", TDensitySource::Exact},
      {&unknown, TUnit::LogicalPixels, {}, 320, "213.3", TDensitySource::Exact},
      {&known, TUnit::Millimetres, {}, 378, "100.0", TDensitySource::System},     // 378 / 96 * 25.4 = 100.0125
      {&known, TUnit::Centimetres, {}, 378, "10.00", TDensitySource::System},
      {&known, TUnit::Inches, {}, 320, "3.33", TDensitySource::System},
      {&scaled, TUnit::Millimetres, {}, 756, "100.0", TDensitySource::System},
      {&unknown, TUnit::Inches, {}, 288, "2.00", TDensitySource::Guessed},      // 96 logical = 144 points an inch
      {&known, TUnit::Millimetres, 120.0, 472, "99.9", TDensitySource::Calibrated},  // 472 / 120 * 25.4 = 99.91
      {&enlarged, TUnit::Pixels, {}, 320, "640", TDensitySource::Exact},
      {&enlarged, TUnit::LogicalPixels, {}, 320, "320", TDensitySource::Exact},
      {&enlarged, TUnit::Inches, 192.0, 96, "1.00", TDensitySource::Calibrated},  // 192 pixels = 96 points an inch
      {&known, TUnit::Millimetres, {}, -189, "-50.0", TDensitySource::System},
  };
  for (const Case& c : cases) {
    const TMeasure m = MeasureOn(*c.m, c.unit, c.calibrated, 1);
    EXPECT_EQ(m.Text(c.points), c.text) << UnitKey(c.unit) << " " << c.points;
    EXPECT_EQ(m.Source, c.source) << UnitKey(c.unit) << " " << c.points;
  }
  EXPECT_NEAR(MeasureOn(scaled, TUnit::Inches, {}, 2).PixelsPerInch, 192.0, 0.3);
  EXPECT_NEAR(MeasureOn(unknown, TUnit::Millimetres, {}, 2).PixelsPerInch, 144.0, 1e-9);
  EXPECT_NEAR(MeasureOn(enlarged, TUnit::Millimetres, 200.0, 1).PixelsPerInch, 200.0, 1e-9);
}

TEST(Decimal, RoundsHalfAwayFromZeroAndNeverSaysMinusZero) {
  struct Case { double v; int places; std::string text; };
  const Case cases[] = {{0, 1, "0.0"},      {-0.04, 1, "0.0"},  {0.05, 1, "0.1"},  {-0.05, 1, "-0.1"},
                        {99.95, 1, "100.0"}, {3.14159, 2, "3.14"}, {-2.5, 0, "-3"}, {7, 3, "7.000"},
                        {0.007, 2, "0.01"}};
  for (const Case& c : cases) EXPECT_EQ(Decimal(c.v, c.places), c.text) << c.v;
}

TEST(Calibration, SaysAWholeLengthInTheUnitShown) {
  EXPECT_EQ(CalibrationLength(TUnit::Millimetres)->Text, "100 MM");
  EXPECT_EQ(CalibrationLength(TUnit::Centimetres)->Text, "10 CM");
  EXPECT_EQ(CalibrationLength(TUnit::Inches)->Text, "4 IN");
  EXPECT_FALSE(CalibrationLength(TUnit::Pixels));
  EXPECT_FALSE(CalibrationLength(TUnit::LogicalPixels));
  // 642 pixels are 100 mm: 163.07 pixels to the inch.
  EXPECT_NEAR(*CalibratedPixelsPerInch(642, CalibrationLength(TUnit::Millimetres)->Inches, 1), 163.068, 0.001);
  EXPECT_NEAR(*CalibratedPixelsPerInch(384, 4, 1), 96.0, 1e-9);
  EXPECT_NEAR(*CalibratedPixelsPerInch(384, 4, 2), 192.0, 1e-9);  // points twice a pixel
  EXPECT_FALSE(CalibratedPixelsPerInch(20, 4, 1));                  // 5 to the inch: no screen
  EXPECT_FALSE(CalibratedPixelsPerInch(10000, 100 / 25.4, 1));      // 2540: no screen either
}

TEST(Calibration, SaysHowMuchLongerOrShorterTheUnitBecomes) {
  struct Case { double now, calibrated; int percent; };
  const Case cases[] = {
      // A face reading 166.8 mm called 100 mm: a millimetre 1.668 times as many pixels.
      {96, 96 * 166.8 / 100, 67},
      {96, 48, -50},              // twice the pixels said to be the length: half as long
      {96, 96 * 1.104, 10},       // 10.4 %: said as 10, and not asked again
      {96, 96 * 1.106, 11},       // 10.6 %: 11, asked again
      {163.068, 150.0, -8},       // 150 / 163.068 = 0.9199
      {96, 96, 0},
      {0, 96, 0},                 // nothing to weigh against
  };
  for (const Case& c : cases) EXPECT_EQ(CalibrationChangePercent(c.calibrated, c.now), c.percent) << c.calibrated;
}

TEST(Calibration, IsKeptUnderAKeyTheFileCanHold) {
  EXPECT_EQ(CalibrationKey("DEL A0E4 1234567 DELL U2715H"), "DEL A0E4 1234567 DELL U2715H");
  EXPECT_EQ(CalibrationKey("a=b;c[d]e\"f'g\th"), "a_b_c_d_e_f_g_h");
  EXPECT_EQ(CalibrationKey(" DP-1 "), "_DP-1_");
  EXPECT_EQ(CalibrationKey(""), "_");
  EXPECT_EQ(CalibrationValue(163.0681), "163.068");
  struct Case { const char* text; double value; };  // 0: none
  const Case cases[] = {{"163.068", 163.068}, {"96", 96}, {"20", 20}, {"2000", 2000}, {"19.9", 0},
                        {"2000.5", 0},        {"", 0},    {"abc", 0}, {"96dpi", 0}, {"-96", 0},
                        {"nan", 0},           {"inf", 0}, {"1e2", 100}};
  for (const Case& c : cases) {
    const auto v = ParseCalibration(c.text);
    if (c.value == 0) EXPECT_FALSE(v) << c.text;
    else EXPECT_NEAR(v.value_or(-1), c.value, 1e-9) << c.text;
  }
}

}  // namespace
}  // namespace ruler
