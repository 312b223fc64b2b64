// The screen: the pointer read and set, one pixel read for the face, and a
// region read for the loupe, each one BitBlt of the screen into a DIB section.
//
// NOTE: from Windows 8 the desktop is always composed and a plain BitBlt of
// the screen sees layered windows; CAPTUREBLT, needed for them before, makes
// Windows hide and show the mouse cursor at every read, which the loupe's
// rate turns into a blink. Well-kept capture code found the same (Captura's
// maintainer: SRCCOPY includes layered windows from Windows 8, CAPTUREBLT
// flickers the cursor; ShareX and python-mss users: the blinking goes with
// CAPTUREBLT). Desktop Duplication and Windows.Graphics.Capture were not
// taken: a Direct3D device, frames at the monitor's rate and a forced software
// cursor (Graphics.Capture) for one pixel and a small square.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/win32/win32_state.h"

namespace ruler {

TPoint Win32Platform::GetCursorPos() {
  POINT p{};
  ::GetCursorPos(&p);
  return {p.x, p.y};
}

void Win32Platform::SetCursorPos(TPoint p) {
  ::SetCursorPos(p.X, p.Y);
  w_->Wake();  // a move of our own makes no raw input: the next tick shows it
}

// The pixel through the same kind of read as the loupe's: GetPixel on the
// screen's device context is the slow path under the desktop compositor.
TColor Win32Platform::GetPixel(TPoint p) {
  State& s = *w_;
  if (!MonitorFromPoint(POINT{p.X, p.Y}, MONITOR_DEFAULTTONULL)) return kInvalidColor;
  if (!s.ReadInto(s.pixel, p.X, p.Y, 1, 1)) return kInvalidColor;
  return FromPixel(*static_cast<const std::uint32_t*>(s.pixel.bits) & 0xFFFFFF);
}

bool Win32Platform::State::Capture::Ensure(HDC screen, int width, int height) {
  if (bitmap && w == width && h == height) return true;
  Free();
  dc = CreateCompatibleDC(screen);
  if (!dc) return false;
  const BITMAPINFO bmi = TopDown32(width, height);
  bitmap = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) {
    Free();
    return false;
  }
  old = SelectObject(dc, bitmap);
  w = width;
  h = height;
  return true;
}

void Win32Platform::State::Capture::Free() {
  if (dc && old) SelectObject(dc, old);
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  dc = nullptr;
  bitmap = nullptr;
  old = nullptr;
  bits = nullptr;
  w = h = 0;
}

bool Win32Platform::State::ReadInto(Capture& c, int x, int y, int w, int h) {
  if (!c.Ensure(screenDC, w, h) || !BitBlt(c.dc, 0, 0, w, h, screenDC, x, y, readFlags)) return false;
  GdiFlush();  // the DIB's memory holds the pixels only once GDI is done
  return true;
}

namespace {
BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT r, LPARAM list) {
  reinterpret_cast<std::vector<RECT>*>(list)->push_back(*r);
  return TRUE;
}
}  // namespace

// One BitBlt of the part of the area that lies on the desktop; points no
// monitor shows are off the screen.
void Win32Platform::ReadScreen(ScreenPatch& patch) {
  State& s = *w_;
  const TRect a = patch.Area;
  const int w = a.Width();
  patch.Pixels.assign(static_cast<size_t>(w) * a.Height(), kPatchOffScreen);
  std::vector<RECT> monitors;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const TRect in =
      a.Clip({vx, vy, vx + GetSystemMetrics(SM_CXVIRTUALSCREEN), vy + GetSystemMetrics(SM_CYVIRTUALSCREEN)});
  if (in.Empty()) return;
  const bool read = s.ReadInto(s.capture, in.Left, in.Top, in.Width(), in.Height());
  for (int y = in.Top; y < in.Bottom; ++y) {
    const auto* row = static_cast<const std::uint32_t*>(s.capture.bits) + static_cast<size_t>(y - in.Top) * in.Width();
    std::uint32_t* out = patch.Pixels.data() + static_cast<size_t>(y - a.Top) * w + (in.Left - a.Left);
    for (int x = in.Left; x < in.Right; ++x) {
      bool shown = false;
      for (const RECT& m : monitors) shown = shown || (x >= m.left && x < m.right && y >= m.top && y < m.bottom);
      if (shown) out[x - in.Left] = read ? row[x - in.Left] & 0xFFFFFF : kPatchUnread;
    }
  }
}

}  // namespace ruler
