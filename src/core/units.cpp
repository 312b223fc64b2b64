#include "core/units.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ruler {

namespace {

struct UnitName {
  TUnit unit;
  std::string_view key;
  std::string_view suffix;
};
constexpr UnitName kUnits[kUnitCount] = {{TUnit::Pixels, "px", "PX"},
                                         {TUnit::LogicalPixels, "lpx", "LPX"},
                                         {TUnit::Millimetres, "mm", "MM"},
                                         {TUnit::Centimetres, "cm", "CM"},
                                         {TUnit::Inches, "in", "IN"}};

constexpr double kMmPerInch = 25.4;
constexpr double kGuessedLogicalPerInch = 96.0;  // the web's inch

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool Whole(double v) { return std::fabs(v - std::round(v)) < 1e-6; }

}  // namespace

TUnit NextUnit(TUnit u) { return static_cast<TUnit>((static_cast<int>(u) + 1) % kUnitCount); }
TUnit PreviousUnit(TUnit u) { return static_cast<TUnit>((static_cast<int>(u) + kUnitCount - 1) % kUnitCount); }

std::string_view UnitKey(TUnit u) { return kUnits[static_cast<int>(u)].key; }
std::string_view UnitSuffix(TUnit u) { return kUnits[static_cast<int>(u)].suffix; }

std::optional<TUnit> UnitFromKey(std::string_view key) {
  for (const UnitName& n : kUnits)
    if (SameText(n.key, key)) return n.unit;
  return std::nullopt;
}

int FaceScaleFor(double desktopScale) {
  if (!(desktopScale > 0)) return 1;  // also NaN
  return static_cast<int>(std::clamp(std::floor(desktopScale + 0.5), 1.0, static_cast<double>(kMaxFaceScale)));
}

int DensityScale(int desktopScale, std::optional<double> here, std::optional<double> primary) {
  if (!here || !primary || *primary <= 0) return desktopScale;
  const double ratio = *here / *primary;
  if (ratio <= 1.2 && ratio >= 1 / 1.2) return desktopScale;
  return FaceScaleFor(desktopScale * ratio);
}

std::optional<double> SystemPointsPerInch(const TMonitorInfo& m) {
  if (!(m.WidthMm > 0) || !(m.HeightMm > 0) || m.Bounds.Width() <= 0 || m.Bounds.Height() <= 0) return std::nullopt;
  // Sizes that say only the shape: whole centimetres in a common ratio.
  static constexpr int kAspectOnly[][2] = {{16, 9}, {16, 10}, {4, 3}, {5, 4}, {15, 9}, {21, 9}};
  const double wcm = m.WidthMm / 10, hcm = m.HeightMm / 10;
  if (Whole(wcm) && Whole(hcm))
    for (const auto& r : kAspectOnly)
      if (std::lround(wcm) == r[0] && std::lround(hcm) == r[1]) return std::nullopt;
  const double across = m.Bounds.Width() / (m.WidthMm / kMmPerInch);
  const double down = m.Bounds.Height() / (m.HeightMm / kMmPerInch);
  const double mean = (across + down) / 2;
  const double physical = mean * m.PhysicalPerPoint;
  if (!(physical >= 50 && physical <= 1000)) return std::nullopt;
  if (std::max(across, down) > 1.1 * std::min(across, down)) return std::nullopt;
  return mean;
}

std::string EdidIdentity(std::string_view edid) {
  static constexpr unsigned char kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (edid.size() < 128) return {};
  auto byte = [&](size_t i) { return static_cast<unsigned char>(edid[i]); };
  for (size_t i = 0; i < 8; ++i)
    if (byte(i) != kHeader[i]) return {};
  unsigned sum = 0;
  for (size_t i = 0; i < 128; ++i) sum += byte(i);
  if (sum % 256 != 0) return {};

  const unsigned maker = (byte(8) << 8) | byte(9);
  std::string id;
  for (int shift : {10, 5, 0}) id += static_cast<char>('@' + ((maker >> shift) & 31));
  char text[32];
  std::snprintf(text, sizeof text, " %04X", (byte(11) << 8) | byte(10));
  id += text;
  const std::uint32_t serial = byte(12) | (byte(13) << 8) | (byte(14) << 16) | (static_cast<std::uint32_t>(byte(15)) << 24);
  if (serial != 0) id += " " + std::to_string(serial);
  // The display descriptors: the name (0xFC), then the serial text (0xFF).
  std::string name, serialText;
  for (size_t d = 54; d + 18 <= 126; d += 18) {
    if (byte(d) != 0 || byte(d + 1) != 0) continue;  // a timing, not a descriptor
    std::string s;
    for (size_t i = d + 5; i < d + 18 && byte(i) != 0x0A && byte(i) != 0; ++i)
      s += byte(i) >= 0x20 && byte(i) < 0x7F ? static_cast<char>(byte(i)) : '?';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (byte(d + 3) == 0xFC) name = s;
    if (byte(d + 3) == 0xFF) serialText = s;
  }
  if (!name.empty()) id += " " + name;
  if (!serialText.empty()) id += " " + serialText;
  return id;
}

std::string Decimal(double v, int places) {
  double factor = 1;
  for (int i = 0; i < places; ++i) factor *= 10;
  long long n = std::llround(v * factor);
  const bool negative = n < 0;
  if (negative) n = -n;
  const long long whole = n / static_cast<long long>(factor), part = n % static_cast<long long>(factor);
  std::string out = (negative ? "-" : "") + std::to_string(whole);
  if (places > 0) {
    std::string digits = std::to_string(part);
    out += "." + std::string(static_cast<size_t>(places) - digits.size(), '0') + digits;
  }
  return out;
}

std::string TMeasure::Text(double points) const {
  const double v = Units(points);
  switch (Unit) {
    case TUnit::Pixels:
    case TUnit::LogicalPixels:
      return Decimal(v, Whole(v) ? 0 : 1);
    case TUnit::Millimetres:
      return Decimal(v, 1);
    case TUnit::Centimetres:
    case TUnit::Inches:
      return Decimal(v, 2);
  }
  return {};
}

TMeasure MeasureOn(const TMonitorInfo& m, TUnit unit, std::optional<double> calibrated, int scale) {
  TMeasure r;
  r.Unit = unit;
  r.Scale = std::max(scale, 1);
  const double physicalPerPoint = m.PhysicalPerPoint > 0 ? m.PhysicalPerPoint : 1.0;
  const double desktopScale = m.DesktopScale > 0 ? m.DesktopScale : 1.0;
  r.PointsPerPixel = 1 / physicalPerPoint;
  double pointsPerInch = kGuessedLogicalPerInch * desktopScale;
  TDensitySource lengthSource = TDensitySource::Guessed;
  if (calibrated && *calibrated > 0) {
    pointsPerInch = *calibrated / physicalPerPoint;
    lengthSource = TDensitySource::Calibrated;
  } else if (const auto system = SystemPointsPerInch(m)) {
    pointsPerInch = *system;
    lengthSource = TDensitySource::System;
  }
  r.PixelsPerInch = pointsPerInch * physicalPerPoint;
  switch (unit) {
    case TUnit::Pixels:
      r.PointsPerUnit = r.PointsPerPixel;
      break;
    case TUnit::LogicalPixels:
      r.PointsPerUnit = desktopScale;
      break;
    case TUnit::Millimetres:
      r.PointsPerUnit = pointsPerInch / kMmPerInch;
      r.Source = lengthSource;
      break;
    case TUnit::Centimetres:
      r.PointsPerUnit = pointsPerInch / (kMmPerInch / 10);
      r.Source = lengthSource;
      break;
    case TUnit::Inches:
      r.PointsPerUnit = pointsPerInch;
      r.Source = lengthSource;
      break;
  }
  return r;
}

std::optional<TCalibrationLength> CalibrationLength(TUnit u) {
  switch (u) {
    case TUnit::Millimetres:
      return TCalibrationLength{100 / kMmPerInch, "100 MM"};
    case TUnit::Centimetres:
      return TCalibrationLength{100 / kMmPerInch, "10 CM"};
    case TUnit::Inches:
      return TCalibrationLength{4, "4 IN"};
    default:
      return std::nullopt;
  }
}

namespace {
constexpr double kMinCalibration = 20, kMaxCalibration = 2000;
}

std::optional<double> CalibratedPixelsPerInch(std::int32_t points, double inches, double physicalPerPoint) {
  if (!(inches > 0) || !(physicalPerPoint > 0)) return std::nullopt;
  const double ppi = points * physicalPerPoint / inches;
  if (!(ppi >= kMinCalibration && ppi <= kMaxCalibration)) return std::nullopt;
  return ppi;
}

int CalibrationChangePercent(double newPixelsPerInch, double pixelsPerInch) {
  if (!(pixelsPerInch > 0) || !(newPixelsPerInch > 0)) return 0;
  return static_cast<int>(std::lround((newPixelsPerInch / pixelsPerInch - 1) * 100));
}

std::string CalibrationKey(std::string_view monitorId) {
  std::string key;
  for (char c : monitorId) {
    const unsigned char u = static_cast<unsigned char>(c);
    key += (u < 0x20 || u == 0x7F || c == '=' || c == ';' || c == '[' || c == ']' || c == '"' || c == '\'') ? '_' : c;
  }
  // Blanks round a name are not part of it when the file is read.
  if (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.front() = '_';
  if (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.back() = '_';
  return key.empty() ? "_" : key;
}

std::string CalibrationValue(double pixelsPerInch) { return Decimal(pixelsPerInch, 3); }

std::optional<double> ParseCalibration(std::string_view value) {
  double v = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  if (!(v >= kMinCalibration && v <= kMaxCalibration)) return std::nullopt;
  return v;
}

int OriginMonitor(const std::vector<TMonitorPlace>& monitors) {
  const int n = static_cast<int>(monitors.size());
  for (int i = 0; i < n; ++i)
    if (monitors[static_cast<size_t>(i)].Primary) return i;
  for (int i = 0; i < n; ++i)
    if (monitors[static_cast<size_t>(i)].Bounds.Contains({0, 0})) return i;
  int largest = n > 0 ? 0 : -1;
  auto area = [&](int i) {
    const TRect& b = monitors[static_cast<size_t>(i)].Bounds;
    return static_cast<std::int64_t>(b.Right - b.Left) * (b.Bottom - b.Top);
  };
  for (int i = 1; i < n; ++i)
    if (area(i) > area(largest)) largest = i;
  return largest;
}

const TMonitorInfo* MonitorShowing(const std::vector<TMonitorInfo>& monitors, TPoint p) {
  for (const TMonitorInfo& m : monitors)
    if (m.Bounds.Contains(p)) return &m;
  return nullptr;
}

TPoint StartPlace(TPoint topLeft, TSize size, const std::vector<TRect>& monitors) {
  const std::int64_t left = topLeft.X, top = topLeft.Y;
  const std::int64_t right = left + std::max(size.Width, 1), bottom = top + std::max(size.Height, 1);
  const TRect* nearest = nullptr;
  double best = 0;
  for (const TRect& m : monitors) {
    if (m.Right <= m.Left || m.Bottom <= m.Top) continue;
    if (left < m.Right && m.Left < right && top < m.Bottom && m.Top < bottom) return topLeft;
    const double dx = static_cast<double>(std::max<std::int64_t>({0, m.Left - right + 1, left - m.Right + 1}));
    const double dy = static_cast<double>(std::max<std::int64_t>({0, m.Top - bottom + 1, top - m.Bottom + 1}));
    if (!nearest || dx * dx + dy * dy < best) {
      nearest = &m;
      best = dx * dx + dy * dy;
    }
  }
  if (!nearest) return topLeft;
  const TRect& m = *nearest;
  auto within = [](std::int64_t v, std::int64_t length, std::int32_t low, std::int32_t high) {
    return static_cast<std::int32_t>(std::max<std::int64_t>(low, std::min<std::int64_t>(v, high - length)));
  };
  return {within(left, right - left, m.Left, m.Right), within(top, bottom - top, m.Top, m.Bottom)};
}

}  // namespace ruler
