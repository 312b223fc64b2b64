// The windows above the others that show a picture: the loupe, the note
// Ctrl+C shows while the loupe is closed, the spacing's lines and label, the
// guides and the pins. Topmost tool windows owned by the application window,
// layered and transparent: they take no activation, no clicks and no taskbar
// entry, and are left out of reads of the screen.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include "platform/files/win32_text.h"
#include "platform/win32/win32_state.h"

namespace ruler {

using win32::Wide;

LRESULT Win32Platform::State::OverlayMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      for (const Overlay& o : overlays)
        if (o.hwnd == h) PaintOverlay(o, dc);
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

void Win32Platform::State::PaintOverlay(const Overlay& o, HDC dc) {
  if (o.image.empty()) return;
  const BITMAPINFO bmi = TopDown32(o.w, o.h);
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(o.w), static_cast<DWORD>(o.h), 0, 0, 0, static_cast<UINT>(o.h),
                    o.image.data(), &bmi, DIB_RGB_COLORS);
}

void Win32Platform::State::ShowOverlay(Overlay& o, TPoint topLeft, const TBitmap& image) {
  const int w = image.Width(), h = image.Height();
  if (w <= 0 || h <= 0) return;
  if (!o.hwnd) {
    // Owned by the hidden application window: no taskbar button. Layered and
    // transparent: clicks go through it to what lies below.
    o.hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT,
                             kLoupeClass, Wide(std::string(kTitle) + ": " + o.name).c_str(), WS_POPUP, topLeft.X,
                             topLeft.Y, w, h, app, nullptr, instance, this);
    if (!o.hwnd) return;
    SetLayeredWindowAttributes(o.hwnd, 0, 255, LWA_ALPHA);
    // Left out of every read of the screen (Windows 10 2004 and later), so
    // that the loupe never shows itself or the note, whatever the compositor
    // still shows of them; screenshots leave them out too. Where Windows
    // cannot, the form moves the loupe away before it reads.
    SetWindowDisplayAffinity(o.hwnd, WDA_EXCLUDEFROMCAPTURE);
  }
  o.image.assign(image.Pixels(), image.Pixels() + static_cast<size_t>(w) * h);
  o.w = w;
  o.h = h;
  SetWindowPos(o.hwnd, HWND_TOPMOST, topLeft.X, topLeft.Y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  HDC dc = GetDC(o.hwnd);
  PaintOverlay(o, dc);
  ReleaseDC(o.hwnd, dc);
}

void Win32Platform::State::HideOverlay(const Overlay& o) {
  if (o.hwnd) ShowWindow(o.hwnd, SW_HIDE);
}

void Win32Platform::ShowOverlay(Overlay which, TPoint topLeft, const TBitmap& image) {
  w_->ShowOverlay(w_->OverlayOf(which), topLeft, image);
}
void Win32Platform::HideOverlay(Overlay which) { w_->HideOverlay(w_->OverlayOf(which)); }

}  // namespace ruler
