// The screen: the pointer read and set, one pixel read for the face, and a
// region read for the loupe in one BitBlt of the screen into a DIB section
// (CAPTUREBLT, so that layered windows are seen).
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

void Win32Platform::SetCursorPos(TPoint p) { ::SetCursorPos(p.X, p.Y); }

TColor Win32Platform::GetPixel(TPoint p) {
  return static_cast<TColor>(::GetPixel(w_->screenDC, p.X, p.Y));  // CLR_INVALID is all ones
}

bool Win32Platform::State::CaptureSurface(int w, int h) {
  if (capture && captureW == w && captureH == h) return true;
  FreeCapture();
  captureDC = CreateCompatibleDC(screenDC);
  if (!captureDC) return false;
  const BITMAPINFO bmi = TopDown32(w, h);
  capture = CreateDIBSection(screenDC, &bmi, DIB_RGB_COLORS, &captureBits, nullptr, 0);
  if (!capture) {
    FreeCapture();
    return false;
  }
  captureOld = SelectObject(captureDC, capture);
  captureW = w;
  captureH = h;
  return true;
}

void Win32Platform::State::FreeCapture() {
  if (captureDC && captureOld) SelectObject(captureDC, captureOld);
  if (capture) DeleteObject(capture);
  if (captureDC) DeleteDC(captureDC);
  captureDC = nullptr;
  capture = nullptr;
  captureOld = nullptr;
  captureBits = nullptr;
  captureW = captureH = 0;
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
  const TRect in{std::max(a.Left, vx), std::max(a.Top, vy),
                 std::min(a.Right, vx + GetSystemMetrics(SM_CXVIRTUALSCREEN)),
                 std::min(a.Bottom, vy + GetSystemMetrics(SM_CYVIRTUALSCREEN))};
  if (in.Width() <= 0 || in.Height() <= 0) return;
  const bool read = s.CaptureSurface(in.Width(), in.Height()) &&
                    BitBlt(s.captureDC, 0, 0, in.Width(), in.Height(), s.screenDC, in.Left, in.Top,
                           SRCCOPY | CAPTUREBLT);
  if (read) GdiFlush();  // the DIB's memory holds the pixels only once GDI is done
  for (int y = in.Top; y < in.Bottom; ++y) {
    const auto* row = static_cast<const std::uint32_t*>(s.captureBits) + static_cast<size_t>(y - in.Top) * in.Width();
    std::uint32_t* out = patch.Pixels.data() + static_cast<size_t>(y - a.Top) * w + (in.Left - a.Left);
    for (int x = in.Left; x < in.Right; ++x) {
      bool shown = false;
      for (const RECT& m : monitors) shown = shown || (x >= m.left && x < m.right && y >= m.top && y < m.bottom);
      if (shown) out[x - in.Left] = read ? row[x - in.Left] & 0xFFFFFF : kPatchUnread;
    }
  }
}

}  // namespace ruler
