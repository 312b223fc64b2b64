// What the ruler counts in, and what a monitor is to it: the desktop's scale
// there, how large its pixels are, its size and its calibration, which
// monitor shows a point or a window, and the conversions between screen
// points and each unit. Plain arithmetic, no OS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "core/geometry.h"

namespace ruler {

// --- Units
// Pixels are the screen's own (physical) pixels, the ruler's first unit;
// logical pixels are the desktop's scaled ones (CSS pixels at 100 % zoom,
// Windows' device-independent pixels).
enum class TUnit { Pixels, LogicalPixels, Millimetres, Centimetres, Inches };
constexpr int kUnitCount = 5;
TUnit NextUnit(TUnit u);
TUnit PreviousUnit(TUnit u);
// The settings file's name for it ("px", "lpx", "mm", "cm", "in") and back;
// names are matched whatever their case.
std::string_view UnitKey(TUnit u);
std::optional<TUnit> UnitFromKey(std::string_view key);
// What the face and the loupe write after a value: "PX", "LPX", "MM", "CM", "IN".
std::string_view UnitSuffix(TUnit u);
// A length unit: millimetres, centimetres or inches.
constexpr bool IsLength(TUnit u) { return u == TUnit::Millimetres || u == TUnit::Centimetres || u == TUnit::Inches; }

// --- Monitors
// A monitor as the system describes it, in screen points (the coordinates of
// the pointer and of windows).
struct TMonitorInfo {
  TRect Bounds;
  // The whole-number scale the desktop asks for here: what the face is drawn
  // at unless the settings force one.
  int Scale = 1;
  // Screen points to one logical pixel: the desktop's scale setting there
  // (1.5 at 150 %); 1 where the compositor scales the ruler's window itself.
  double DesktopScale = 1.0;
  // Physical pixels to one screen point: 1, except where a compositor
  // enlarges the ruler's window (2 for an X11 window in a Wayland session
  // scaled to 200 % that draws X11 windows at their logical size).
  double PhysicalPerPoint = 1.0;
  // The size the system gives, in millimetres; 0 when it gives none.
  double WidthMm = 0;
  double HeightMm = 0;
  // Who the monitor is, for its calibration: the same monitor gives the same
  // text at the next start (EDID maker, model, serial and name, or the
  // system's name for it); empty when nothing is known.
  std::string Id;
  friend bool operator==(const TMonitorInfo&, const TMonitorInfo&) = default;
};

// The monitor screen points count from, of a layout the system gives: the one
// marked primary; with none marked, the one that shows the desktop's origin
// (0, 0), as desktops take it; with none there either, the largest (the
// first of equals). -1 for no monitors.
struct TMonitorPlace {
  TRect Bounds;
  bool Primary = false;
};
int OriginMonitor(const std::vector<TMonitorPlace>& monitors);

// The first of `monitors` that shows `p`, or none; and the monitor under a
// rectangle (a window's), the one that shows its middle.
const TMonitorInfo* MonitorShowing(const std::vector<TMonitorInfo>& monitors, TPoint p);
inline const TMonitorInfo* MonitorUnder(const std::vector<TMonitorInfo>& monitors, const TRect& r) {
  return MonitorShowing(monitors, r.Middle());
}

// Where a window saved at `topLeft` starts among `monitors` (the primary one
// first): where it was saved when it meets any of them even in part; else on
// the nearest one (the first of equals), moved no further than it takes to
// lie wholly on it (to its top-left corner when it is larger). Worked out in
// 64 bits: a saved place may be anywhere. As saved when there are none.
TPoint StartPlace(TPoint topLeft, TSize size, const std::vector<TRect>& monitors);

constexpr int kMaxFaceScale = 8;
constexpr int kMaxForcedScale = 4;
// The face's integer scale for a desktop scale: rounded to the nearest whole
// number, 1.5 rounding up; from 1 to kMaxFaceScale.
int FaceScaleFor(double desktopScale);

// Where the desktop has one scale for every monitor (X11), the scale of a
// monitor whose density (points per inch) differs from the primary one's by
// more than a fifth: the desktop's scale times the ratio of the two, rounded
// as above, so that the face keeps the size it has on the primary monitor.
// The desktop's scale as it is when either density is unknown.
int DensityScale(int desktopScale, std::optional<double> here, std::optional<double> primary);

// Points per inch on this monitor from the size the system gives, when that
// size can be right: none for no size, for a size that only encodes an aspect
// ratio (16 x 9 cm, as TVs and projectors report), for a density under 50 or
// over 1000 physical pixels to the inch, and for densities across and down
// that differ by more than a tenth.
std::optional<double> SystemPointsPerInch(const TMonitorInfo& m);

// Reads a monitor's identity out of its EDID block (128 bytes or more): the
// maker's three letters, the product code, the serial number, and the name
// and serial text when the block carries them, as one line such as
// "DEL A0E4 1234567 DELL U2715H 7MT0157S". Empty when the block is not an
// EDID block (a wrong header or checksum).
std::string EdidIdentity(std::string_view edid);

// --- Measuring
// Where a length unit's density comes from.
enum class TDensitySource {
  Exact,       // pixels and logical pixels: known by definition
  System,      // the monitor's size as the system gives it
  Calibrated,  // set by the user with the ruler itself
  Guessed,     // nothing known: 96 logical pixels to the inch, as the web counts
};

// How the ruler counts on one monitor in one unit.
struct TMeasure {
  TUnit Unit = TUnit::Pixels;
  double PointsPerUnit = 1.0;
  TDensitySource Source = TDensitySource::Exact;
  // The monitor's physical pixels to one inch, as used (for length units).
  double PixelsPerInch = 96.0;
  // The face's scale, for the graduation's sizes.
  int Scale = 1;
  // Screen points to one physical pixel (1 / PhysicalPerPoint).
  double PointsPerPixel = 1.0;

  double Units(double points) const { return points / PointsPerUnit; }
  friend bool operator==(const TMeasure&, const TMeasure&) = default;
  // A number of points in this unit, as the face and the loupe print it:
  // whole pixels, logical pixels with a decimal only where they are not
  // whole, millimetres to a tenth, centimetres and inches to a hundredth.
  std::string Text(double points) const;
};

// `calibrated`: the user's calibration of this monitor in physical pixels to
// the inch, if any. `scale`: the face's scale on it.
TMeasure MeasureOn(const TMonitorInfo& m, TUnit unit, std::optional<double> calibrated, int scale);

// `v` with `places` decimals, rounded half away from zero, never "-0.0".
std::string Decimal(double v, int places);

// --- Calibration
// A calibration is said in the unit shown: the ruler is laid along a real
// ruler and brought to this length, then Ctrl+U.
struct TCalibrationLength {
  double Inches;     // the real length
  std::string Text;  // as F1 and the note say it, "100 MM"
};
std::optional<TCalibrationLength> CalibrationLength(TUnit u);
// Physical pixels per inch when `points` screen points are `inches` long on a
// monitor of PhysicalPerPoint `physicalPerPoint`; none when that cannot be a
// screen (under 20 or over 2000 pixels to the inch).
std::optional<double> CalibratedPixelsPerInch(std::int32_t points, double inches, double physicalPerPoint);
// How much longer a unit becomes on the screen when a monitor measured at
// `pixelsPerInch` is calibrated to `newPixelsPerInch`, in whole percent
// (rounded half away from zero): negative when it becomes shorter.
int CalibrationChangePercent(double newPixelsPerInch, double pixelsPerInch);
// A calibration that changes the unit by more than this (either way) is
// taken only when asked for twice: it is more likely a slip than a monitor.
constexpr int kCalibrationCheckPercent = 10;

// The settings file's section of calibrations, a monitor's identity as the key
// (characters a key cannot hold replaced) and its pixels per inch as the value.
inline constexpr std::string_view kCalibrationSection = "CALIBRATION";
std::string CalibrationKey(std::string_view monitorId);
std::string CalibrationValue(double pixelsPerInch);
// A value as the file holds it: a decimal number from 20 to 2000; none otherwise.
std::optional<double> ParseCalibration(std::string_view value);

}  // namespace ruler
