// The form on screens of several densities: the face's scale per monitor,
// the units on U, calibrations made with the keys and kept per monitor.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/settings.h"
#include "face/face.h"
#include "face/loupe_face.h"
#include "support/fake_platform.h"
#include "support/shown_form.h"
#include "support/loupe_text.h"
#include "support/memory_settings.h"
#include "ui/form.h"

namespace ruler {
namespace {

using testing::FakePlatform;
using testing::MemorySettingsStore;

// Two monitors side by side: a 96-dpi one on the left (scale 1, 508 mm for
// 1920 pixels) and a 192-dpi one on the right (scale 2, the same millimetres
// for twice the pixels).
TMonitorInfo Left96() {
  TMonitorInfo m;
  m.Bounds = {0, 0, 1920, 1080};
  m.WidthMm = 508;
  m.HeightMm = 285.75;
  m.Id = "LEFT MONITOR";
  return m;
}
TMonitorInfo Right192() {
  TMonitorInfo m;
  m.Bounds = {1920, 0, 1920 + 3840, 2160};
  m.Scale = 2;
  m.DesktopScale = 2;
  m.WidthMm = 508;
  m.HeightMm = 285.75;
  m.Id = "RIGHT MONITOR";
  return m;
}

struct Shown : testing::ShownForm {
  explicit Shown(const std::string& ini)
      : ShownForm(ini, [](FakePlatform& p) {
          p.screen = {1920, 1080};
          p.monitors = {Left96(), Right192()};
        }) {
    platform.presents = 0;
  }
  std::string Close() {
    form.RunHandler([&] { form.FormKeyUp(vk::Escape, 0); });
    return settings.file.value_or("(no file)");
  }
};

TEST(FormScale, TheMonitorOfTheTopLeftCornerDecidesTheFacesScale) {
  Shown a("[RULER]\nLeft=100\nTop=200\n");
  EXPECT_EQ(a.platform.lastFrameHeight, 80);
  EXPECT_EQ(a.platform.textScale, 1);
  // Arrows within the monitor make no repaint, as ever.
  a.form.FormKeyDown(vk::Right, 0);
  EXPECT_EQ(a.platform.presents, 0);
  // Dragged so that its top-left corner is on the right monitor: twice as thick, at once.
  a.form.FormMouseDown(TMouseButton::mbLeft, 0, 10, 10);
  a.form.FormMouseMove(0, 10 + 1900, 10);
  EXPECT_EQ(a.form.Left(), 2001);
  EXPECT_EQ(a.platform.presents, 1);
  EXPECT_EQ(a.platform.lastFrameWidth, 320);
  EXPECT_EQ(a.platform.lastFrameHeight, 160);
  EXPECT_EQ(a.platform.textScale, 2);
  a.form.FormMouseUp(TMouseButton::mbLeft, 0, 10 + 1900, 10);
  // The close mark answers on its scaled square: (W - 20, 20) +- 12.
  a.form.FormMouseUp(TMouseButton::mbLeft, 0, 320 - 20 + 12, 20);
  EXPECT_FALSE(a.platform.terminated);
  a.form.FormMouseUp(TMouseButton::mbLeft, 0, 320 - 20 + 11, 20 - 12);
  EXPECT_TRUE(a.platform.terminated);

  // Back across by the arrow that puts the corner on the left monitor.
  Shown b("[RULER]\nLeft=1920\nTop=200\n");
  EXPECT_EQ(b.platform.lastFrameHeight, 160);
  b.form.FormKeyDown(vk::Left, 0);
  EXPECT_EQ(b.platform.lastFrameHeight, 80);
  EXPECT_EQ(b.platform.presents, 1);
}

TEST(FormScale, TheSettingsCanForceAScale) {
  struct Case { const char* scale; int height; const char* saved; };
  const Case cases[] = {{"", 80, nullptr},       {"scale=0\n", 80, "scale=0\n"}, {"scale=3\n", 240, "scale=3\n"},
                        {"scale=4\n", 320, "scale=4\n"}, {"scale=5\n", 80, "scale=0\n"}, {"scale=-1\n", 80, "scale=0\n"},
                        {"scale=two\n", 80, "scale=0\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    Shown a(std::string("[RULER]\nLeft=100\nTop=200\n") + c.scale);
    EXPECT_EQ(a.platform.lastFrameHeight, c.height);
    const std::string saved = a.Close();
    if (c.saved) EXPECT_NE(saved.find(c.saved), std::string::npos) << saved;
    else EXPECT_EQ(saved.find("scale"), std::string::npos) << saved;
  }
  // Forced, it holds on every monitor, the loupe's included.
  Shown b("[RULER]\nLeft=2000\nTop=200\nscale=1\n");
  EXPECT_EQ(b.platform.lastFrameHeight, 80);
  b.platform.cursor = {2500, 400};
  b.form.FormKeyDown(vk::L, 0);
  EXPECT_EQ(b.platform.loupeWidth, LoupeSize(1).Width);
}

TEST(FormScale, TheLoupeTakesTheScaleOfTheMonitorItShows) {
  Shown a("[RULER]\nLeft=100\nTop=200\n");
  a.form.FormKeyDown(vk::L, 0);
  EXPECT_EQ(a.platform.loupeWidth, LoupeSize(1).Width);
  EXPECT_EQ(a.platform.loupeHeight, LoupeSize(1).Height);
  a.platform.cursor = {2600, 900};  // on the right monitor
  a.form.MouseTimerTimer();
  EXPECT_EQ(a.platform.loupeWidth, LoupeSize(2).Width);
  EXPECT_EQ(a.platform.loupeHeight, LoupeSize(2).Height);
  EXPECT_EQ(a.platform.lastFrameHeight, 80);  // the ruler stays where it is, at its own scale
}

TEST(FormScale, AChangeOfTheDesktopsScaleIsFollowed) {
  Shown a("[RULER]\nLeft=100\nTop=200\n");
  a.platform.monitors[0].Scale = 3;
  a.form.ScreenChanged();
  EXPECT_EQ(a.platform.lastFrameHeight, 240);
  EXPECT_EQ(a.platform.textScale, 3);
  // Ctrl+C's note is drawn at the ruler's scale.
  a.form.FormKeyDown(vk::C, ssCtrl);
  ASSERT_TRUE(a.platform.noteShown);
  TBitmap note;
  PaintNote(note, "COPIED #123456", kDefaultBgColor, 3);
  EXPECT_EQ(a.platform.noteWidth, note.Width());
  EXPECT_EQ(a.platform.noteHeight, note.Height());
}

TEST(FormUnits, UStepsThroughTheUnitsAndTheFileKeepsTheOneInUse) {
  Shown a("[RULER]\nLeft=100\nTop=200\n");
  const TUnit forward[] = {TUnit::LogicalPixels, TUnit::Millimetres, TUnit::Centimetres, TUnit::Inches,
                           TUnit::Pixels};
  for (TUnit u : forward) {
    a.form.FormKeyDown(vk::U, 0);
    EXPECT_EQ(a.form.Unit(), u);
  }
  EXPECT_EQ(a.platform.presents, 5);  // each step shows at once
  a.form.FormKeyDown(vk::U, ssShift);
  EXPECT_EQ(a.form.Unit(), TUnit::Inches);
  a.form.FormKeyDown(vk::U, ssAlt);  // not with other modifiers
  EXPECT_EQ(a.form.Unit(), TUnit::Inches);
  EXPECT_NE(a.Close().find("\nunit=in\n"), std::string::npos);

  // Read back, and back in pixels the key stays to say so.
  Shown b("[RULER]\nLeft=100\nTop=200\nunit=IN\n");
  EXPECT_EQ(b.form.Unit(), TUnit::Inches);
  b.form.FormKeyDown(vk::U, 0);
  EXPECT_NE(b.Close().find("\nunit=px\n"), std::string::npos);
  // Never used: the file is what it always was.
  Shown c("[RULER]\nLeft=100\nTop=200\n");
  EXPECT_EQ(c.Close(), "[RULER]\nLeft=100\nTop=200\nwidth=320\norient=1\nhorizon=1\nblend=0\nbgcolor=3983595\n");
  // A unit the ruler does not know is pixels.
  Shown d("[RULER]\nLeft=100\nTop=200\nunit=furlongs\n");
  EXPECT_EQ(d.form.Unit(), TUnit::Pixels);
}

TEST(FormUnits, TheFaceCountsInTheUnitOnTheRulersMonitor) {
  Shown a("[RULER]\nLeft=100\nTop=200\nwidth=378\nunit=mm\n");
  EXPECT_EQ(a.form.FaceMeasure().Text(a.form.state.RulerLength), "100.0");  // 378 px at 96 dpi
  EXPECT_EQ(a.form.FaceMeasure().Source, TDensitySource::System);
  // The same ruler on the 192-dpi monitor is half as long.
  a.form.FormMouseDown(TMouseButton::mbLeft, 0, 10, 10);
  a.form.FormMouseMove(0, 10 + 2000, 10);
  a.form.FormMouseUp(TMouseButton::mbLeft, 0, 10 + 2000, 10);
  EXPECT_EQ(a.form.FaceMeasure().Text(a.form.state.RulerLength), "50.0");
}

// What the note says, read back from its picture in the loupe's font.
std::string NoteText(const FakePlatform& p) {
  TBitmap note;
  note.SetSize(p.noteWidth, p.noteHeight);
  for (int y = 0; y < note.Height(); ++y)
    for (int x = 0; x < note.Width(); ++x) note.Put(x, y, p.noteFrame[static_cast<size_t>(y) * note.Width() + x]);
  return testing::ReadLoupeText(note, 1 + kLoupePad, 1 + kLoupePad, 1, 0x000000,
                                 (p.noteWidth - 1 - 2 * kLoupePad) / kLoupeAdvance);
}

TEST(FormCalibration, CtrlUSaysTheRulerIsTheCalibrationLengthOnItsMonitor) {
  // 642 pixels held against a real ruler's 100 mm: this monitor has 163.07 to the inch.
  Shown a("[RULER]\nLeft=100\nTop=200\nwidth=642\nunit=mm\n[CALIBRATION]\nRIGHT MONITOR=150.000\n[other]\nx=1\n");
  EXPECT_EQ(a.form.FaceMeasure().Text(642), "169.9");  // what the system's size says
  a.form.FormKeyDown(vk::U, ssCtrl);
  EXPECT_EQ(a.platform.cursorSets.size(), 1u);  // Ctrl still sets the cursor where it is
  // So far from the system's 96 to the inch, it asks to be pressed again first.
  EXPECT_EQ(a.form.FaceMeasure().Text(642), "169.9");
  ASSERT_TRUE(a.platform.noteShown);
  EXPECT_EQ(NoteText(a.platform), "1 MM WILL BE 70 % LONGER: CTRL+U AGAIN");  // 163.068 / 96 = 1.699
  a.platform.now += kCalibrationAskMs - 1;
  a.form.FormKeyDown(vk::U, ssCtrl);
  EXPECT_EQ(a.form.FaceMeasure().Text(642), "100.0");
  EXPECT_EQ(a.form.FaceMeasure().Source, TDensitySource::Calibrated);
  ASSERT_TRUE(a.platform.noteShown);
  TBitmap said;
  PaintNote(said, "CALIBRATED: 100 MM", kDefaultBgColor, 1);
  EXPECT_EQ(a.platform.noteWidth, said.Width());
  const std::string saved = a.Close();
  EXPECT_NE(saved.find("[CALIBRATION]\nLEFT MONITOR=163.068\nRIGHT MONITOR=150.000\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("[other]\nx=1\n"), std::string::npos) << saved;

  // The next start uses it on that monitor, and not on the other one.
  Shown b(saved);
  EXPECT_EQ(b.form.FaceMeasure().Text(642), "100.0");
  b.form.FormKeyDown(vk::U, 0);  // centimetres, the same calibration
  EXPECT_EQ(b.form.FaceMeasure().Text(642), "10.00");
  b.form.FormKeyDown(vk::U, 0);  // inches
  EXPECT_EQ(b.form.FaceMeasure().Text(642), "3.94");
  b.form.FormMouseDown(TMouseButton::mbLeft, 0, 10, 10);
  b.form.FormMouseMove(0, 10 + 2000, 10);
  b.form.FormMouseUp(TMouseButton::mbLeft, 0, 10 + 2000, 10);
  EXPECT_EQ(b.form.FaceMeasure().Text(642), "4.28");  // 642 / 150
  EXPECT_EQ(b.form.FaceMeasure().Source, TDensitySource::Calibrated);
}

// A calibration made in any of the length units: the ruler laid along the
// length the unit says (100 mm, 10 cm, 4 in) gives the monitor its pixels to
// the inch, worked out here from the length alone.
TEST(FormCalibration, EachLengthUnitCalibratesByTheLengthItSays) {
  struct Case {
    const char* unit;
    int width;
    double inches;     // the length laid along it
    const char* face;  // what the face then says of its length
  };
  const Case cases[] = {
      {"mm", 642, 100 / 25.4, "100.0"},
      {"cm", 700, 10 / 2.54, "10.00"},
      {"in", 652, 4, "4.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    Shown a("[RULER]\nLeft=100\nTop=200\nwidth=" + std::to_string(c.width) + "\nunit=" + c.unit + "\n");
    // Far from the monitor's own size: the first Ctrl+U asks, the second takes it.
    a.form.FormKeyDown(vk::U, ssCtrl);
    a.form.FormKeyDown(vk::U, ssCtrl);
    EXPECT_EQ(a.form.FaceMeasure().Text(c.width), c.face);
    EXPECT_EQ(a.form.FaceMeasure().Source, TDensitySource::Calibrated);
    char ppi[32];
    std::snprintf(ppi, sizeof ppi, "%.3f", c.width / c.inches);
    const std::string saved = a.Close();
    EXPECT_NE(saved.find(std::string("[CALIBRATION]\nLEFT MONITOR=") + ppi + "\n"), std::string::npos) << saved;
  }
}

TEST(FormCalibration, CtrlUWhereItCannotCalibrateSaysWhyAndKeepsNothing) {
  struct Case { const char* ini; const char* said; };
  const Case cases[] = {
      {"[RULER]\nLeft=100\nTop=200\nwidth=642\n", "CALIBRATE IN MM, CM OR IN"},
      {"[RULER]\nLeft=100\nTop=200\nwidth=642\nunit=lpx\n", "CALIBRATE IN MM, CM OR IN"},
      {"[RULER]\nLeft=100\nTop=200\nwidth=20\nunit=in\n", "TOO SHORT FOR 4 IN"},  // 5 to the inch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    Shown a(c.ini);
    a.form.FormKeyDown(vk::U, ssCtrl);
    ASSERT_TRUE(a.platform.noteShown);
    TBitmap said;
    PaintNote(said, c.said, kDefaultBgColor, 1);
    EXPECT_EQ(a.platform.noteWidth, said.Width());
    EXPECT_EQ(a.Close().find("CALIBRATION"), std::string::npos);
  }
}

TEST(FormCalibration, CtrlUFarFromTheMonitorsMeasureAsksForItAgain) {
  // The left monitor: 96 to the inch by the system, 150 by an earlier calibration.
  struct Case {
    const char* ini;
    int width;        // the ruler held against 100 mm
    const char* said;  // the first Ctrl+U's note
    bool takenAtOnce;
  };
  const std::string left = "[RULER]\nLeft=100\nTop=200\nunit=mm\n";
  const std::string calibrated = "[CALIBRATION]\nLEFT MONITOR=150.000\n";
  // 100 mm in pixels to the inch is width * 0.254. 400 px at 96: 101.6 / 96 = 1.058 (6 %); 300 px: 76.2 / 96
  // = 0.794 (21 % shorter); 526 px at a calibrated 150: 133.6 / 150 = 0.891 (11 % shorter); 560 px at 150:
  // 142.24 / 150 = 0.948 (5 % shorter).
  const Case cases[] = {
      {"width=400\n", 400, "CALIBRATED: 100 MM", true},
      {"width=300\n", 300, "1 MM WILL BE 21 % SHORTER: CTRL+U AGAIN", false},
      {"width=526\n", 526, "1 MM WILL BE 11 % SHORTER: CTRL+U AGAIN", false},
      {"width=560\n", 560, "CALIBRATED: 100 MM", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const bool wasCalibrated = i >= 2;
    SCOPED_TRACE(c.width);
    Shown a(left + c.ini + (wasCalibrated ? calibrated : ""));
    a.form.FormKeyDown(vk::U, ssCtrl);
    ASSERT_TRUE(a.platform.noteShown);
    EXPECT_EQ(NoteText(a.platform), c.said);
    const std::string value = CalibrationValue(c.width * 25.4 / 100);
    if (!c.takenAtOnce) {
      EXPECT_NE(a.form.FaceMeasure().Text(c.width), "100.0");
      a.platform.now += 1000;
      a.form.FormKeyDown(vk::U, ssCtrl);  // again
    }
    EXPECT_EQ(a.form.FaceMeasure().Text(c.width), "100.0");
    const std::string saved = a.Close();
    EXPECT_NE(saved.find("LEFT MONITOR=" + value + "\n"), std::string::npos) << saved;
  }

  // Asked again too late, or after the length changed, it asks once more.
  Shown a(left + "width=300\n");
  a.form.FormKeyDown(vk::U, ssCtrl);
  a.platform.now += kCalibrationAskMs;
  a.form.FormKeyDown(vk::U, ssCtrl);
  EXPECT_NE(a.form.FaceMeasure().Text(300), "100.0");
  a.form.FormKeyDown(vk::Right, ssShift);  // 301 long
  a.form.FormKeyDown(vk::U, ssCtrl);
  EXPECT_NE(a.form.FaceMeasure().Text(301), "100.0");
  a.form.FormKeyDown(vk::U, ssCtrl);
  EXPECT_EQ(a.form.FaceMeasure().Text(301), "100.0");
  // And a calibration weighs the next one: 310 long is within 3 % of it.
  for (int i = 0; i < 10; ++i) a.form.FormKeyDown(vk::Right, ssShift);
  a.form.FormKeyDown(vk::U, ssCtrl);
  EXPECT_EQ(a.form.FaceMeasure().Text(311), "100.0");
}

TEST(FormCalibration, CtrlShiftUForgetsThisMonitorsCalibrationOnly) {
  Shown a("[RULER]\nLeft=100\nTop=200\nwidth=642\nunit=mm\n[CALIBRATION]\nLEFT MONITOR=163.068\n"
          "; a comment\nRIGHT MONITOR=150.000\n");
  EXPECT_EQ(a.form.FaceMeasure().Text(642), "100.0");
  a.form.FormKeyDown(vk::U, ssCtrl | ssShift);
  EXPECT_EQ(a.form.FaceMeasure().Text(642), "169.9");
  EXPECT_EQ(a.form.FaceMeasure().Source, TDensitySource::System);
  const std::string saved = a.Close();
  EXPECT_NE(saved.find("[CALIBRATION]\n; a comment\nRIGHT MONITOR=150.000\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("LEFT MONITOR"), std::string::npos) << saved;
  // A value that cannot be a calibration is as none.
  Shown b("[RULER]\nLeft=100\nTop=200\nwidth=642\nunit=mm\n[CALIBRATION]\nLEFT MONITOR=1e9\n");
  EXPECT_EQ(b.form.FaceMeasure().Source, TDensitySource::System);
}

TEST(FormUnits, TheLoupeSaysItsDistancesInTheUnitAndWhatTheUnitIs) {
  Shown a("[RULER]\nLeft=100\nTop=200\nunit=mm\n");
  a.form.FormKeyDown(vk::M, 0);  // an anchor at (500, 400), the loupe open
  a.platform.cursor = {500 + 378, 400};
  a.form.MouseTimerTimer();
  ASSERT_TRUE(a.platform.loupeShown);
  ASSERT_EQ(a.platform.loupeHeight, LoupeSize(1, 7).Height);  // the unit's line more
  TBitmap shown;
  shown.SetSize(a.platform.loupeWidth, a.platform.loupeHeight);
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) shown.Put(x, y, a.platform.loupeFrame[static_cast<size_t>(y) * shown.Width() + x]);
  // 378 pixels at 96 to the inch: 100.01 mm.
  EXPECT_EQ(testing::LoupeLine(shown, 2), "\u0394X 100.0  \u0394Y 0.0");
  EXPECT_EQ(testing::LoupeLine(shown, 5), "96.0 DPI FROM THE SYSTEM");
  // On the 192-dpi monitor the same 378 pixels are 50 mm.
  a.form.loupe.Anchor = TPoint{2000, 400};
  a.platform.cursor = {2378, 400};
  a.form.MouseTimerTimer();
  shown.SetSize(a.platform.loupeWidth, a.platform.loupeHeight);
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) shown.Put(x, y, a.platform.loupeFrame[static_cast<size_t>(y) * shown.Width() + x]);
  EXPECT_EQ(testing::LoupeLine(shown, 2, 2), "\u0394X 50.0  \u0394Y 0.0");
  EXPECT_EQ(testing::LoupeLine(shown, 5, 2), "192.0 DPI FROM THE SYSTEM");
}

}  // namespace
}  // namespace ruler
