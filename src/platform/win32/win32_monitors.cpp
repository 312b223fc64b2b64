// The monitors: the one showing a point with its place, the desktop's scale
// there (its effective DPI), its size (from its raw DPI, as its EDID gives
// it) and who it is (its device path), and the primary screen's size.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include "platform/files/win32_text.h"
#include "platform/win32/win32_state.h"

namespace ruler {

namespace {

// GetDpiForMonitor, from Windows 8.1 on: loaded when first asked for.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0, kRawDpi = 2;  // MDT_EFFECTIVE_DPI, MDT_RAW_DPI

GetDpiForMonitorFn DpiForMonitor() {
  static const GetDpiForMonitorFn fn = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  return fn;
}

}  // namespace

const Win32Platform::State::MonitorFacts& Win32Platform::State::FactsOf(HMONITOR m, const MONITORINFOEXW& mi) {
  auto [it, fresh] = monitorFacts.try_emplace(m);
  if (!fresh) return it->second;
  MonitorFacts& f = it->second;
  // Who it is: the monitor's device path, which names its model and its
  // connection (\\?\DISPLAY#DELA0E4#...); else the adapter's output name.
  DISPLAY_DEVICEW dd{};
  dd.cb = sizeof dd;
  if (EnumDisplayDevicesW(mi.szDevice, 0, &dd, EDD_GET_DEVICE_INTERFACE_NAME) && dd.DeviceID[0])
    f.id = win32::Utf8(dd.DeviceID);
  else
    f.id = win32::Utf8(mi.szDevice);
  // Its size from its own pixels to the inch, as its EDID gives them.
  UINT rawX = 0, rawY = 0;
  if (GetDpiForMonitorFn fn = DpiForMonitor(); fn && fn(m, kRawDpi, &rawX, &rawY) == S_OK && rawX > 0 && rawY > 0) {
    f.widthMm = (mi.rcMonitor.right - mi.rcMonitor.left) * 25.4 / rawX;
    f.heightMm = (mi.rcMonitor.bottom - mi.rcMonitor.top) * 25.4 / rawY;
  }
  return f;
}

TMonitorInfo Win32Platform::MonitorAt(TPoint p) {
  State& s = *w_;
  TMonitorInfo info;
  const HMONITOR m = MonitorFromPoint(POINT{p.X, p.Y}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(m, &mi)) {
    info.Bounds = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return info;
  }
  info.Bounds = {mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom};
  // The desktop's scale there: the monitor's effective DPI over 96 (the
  // system's before Windows 8.1).
  UINT dpiX = 0, dpiY = 0;
  GetDpiForMonitorFn fn = DpiForMonitor();
  // What WM_DPICHANGED said counts only while the ruler is still on that monitor.
  if (s.toldMonitor && s.ruler && MonitorFromWindow(s.ruler, MONITOR_DEFAULTTONEAREST) != s.toldMonitor)
    s.toldMonitor = nullptr;
  if (s.toldMonitor == m && s.toldDpi > 0)
    dpiX = s.toldDpi;
  else if (!fn || fn(m, kEffectiveDpi, &dpiX, &dpiY) != S_OK || dpiX == 0)
    dpiX = s.screenDC ? static_cast<UINT>(GetDeviceCaps(s.screenDC, LOGPIXELSX)) : 96;
  info.DesktopScale = dpiX / 96.0;
  info.Scale = FaceScaleFor(info.DesktopScale);
  const State::MonitorFacts& facts = s.FactsOf(m, mi);
  info.WidthMm = facts.widthMm;
  info.HeightMm = facts.heightMm;
  info.Id = facts.id;
  return info;
}

std::vector<TRect> Win32Platform::MonitorBounds() {
  std::vector<TRect> all;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM into) -> BOOL {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (GetMonitorInfoW(m, &mi)) {
          auto& list = *reinterpret_cast<std::vector<TRect>*>(into);
          const TRect b{mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom};
          if (mi.dwFlags & MONITORINFOF_PRIMARY) list.insert(list.begin(), b);
          else list.push_back(b);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

TSize Win32Platform::PrimaryScreenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

}  // namespace ruler
