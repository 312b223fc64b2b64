// The ruler window (WS_POPUP, topmost, CS_DBLCLKS) and its messages: keys
// (with the native repeat flag), buttons, double-clicks, the wheel, moves,
// mouse capture and its cancellation, translated for ui/input.h (which keeps
// the rules of key ownership, the wheel and the drag); the timer's and the
// monitors' messages passed on; its geometry, caption, constant opacity through
// WS_EX_LAYERED, and the face copied as a top-down 32-bit DIB.
#include "platform/win32/win32_platform.h"

#include <windows.h>
#include <windowsx.h>

#include "core/tr.h"
#include "platform/files/win32_text.h"
#include "platform/win32/win32_state.h"

namespace ruler {

using win32::LastError;
using win32::Wide;

BITMAPINFO TopDown32(int w, int h) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = w;
  bmi.bmiHeader.biHeight = -h;  // top-down, as our rows are
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  return bmi;
}

TShiftState HeldModifiers() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) s |= ssShift;
  if (GetKeyState(VK_CONTROL) & 0x8000) s |= ssCtrl;
  if (GetKeyState(VK_MENU) & 0x8000) s |= ssAlt;
  return s;
}

void Win32Platform::State::ReleaseOwnCapture() {
  releasingCapture = true;
  ReleaseCapture();
  releasingCapture = false;
}

LRESULT Win32Platform::State::RulerMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
  LRESULT result;
  if (SessionMessage(msg, wp, result)) return result;
  switch (msg) {
    case WM_ERASEBKGND:
      if (painted) return 1;  // the face covers everything
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      form->RunHandler([&] { form->FormPaint(); });
      EndPaint(h, &ps);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const auto key = static_cast<std::uint16_t>(wp);
      // A key held down arrives as repeats (bit 30 set), also one held
      // before the ruler had the keyboard.
      input.KeyDown(key, key, HeldModifiers(), (lp & (1 << 30)) != 0);
      if (msg == WM_SYSKEYDOWN) break;  // Alt+F4 and the like still reach the system
      return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const auto key = static_cast<std::uint16_t>(wp);
      input.KeyUp(key, key, HeldModifiers());
      if (msg == WM_SYSKEYUP) break;
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetCapture(h);
      input.ButtonDown(TMouseButton::mbLeft, HeldModifiers(), x, y, msg == WM_LBUTTONDBLCLK);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (GetCapture() == h) ReleaseOwnCapture();
      input.ButtonUp(TMouseButton::mbLeft, HeldModifiers(), x, y);
      return 0;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: {
      const TMouseButton b =
          (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK) ? TMouseButton::mbRight : TMouseButton::mbMiddle;
      input.ButtonDown(b, HeldModifiers(), x, y);
      return 0;
    }
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const TMouseButton b = msg == WM_RBUTTONUP ? TMouseButton::mbRight : TMouseButton::mbMiddle;
      input.ButtonUp(b, HeldModifiers(), x, y);
      return 0;
    }
    case WM_MOUSEMOVE: {
      input.Motion(HeldModifiers(), x, y);
      return 0;
    }
    case WM_KILLFOCUS:
      input.FocusLost();
      break;
    case WM_CANCELMODE:
      // The capture is taken away (an error box, another program): the drag ends.
      if (GetCapture() == h) {
        ReleaseOwnCapture();
        input.CaptureLost(HeldModifiers());
      }
      break;
    case WM_CAPTURECHANGED:
      if (!releasingCapture && reinterpret_cast<HWND>(lp) != h) input.CaptureLost(HeldModifiers());
      return 0;
    case WM_MOUSEWHEEL: {
      input.Wheel(GET_WHEEL_DELTA_WPARAM(wp), HeldModifiers());
      return 0;
    }
    case WM_TIMER:
      if (wp == kTimerId && timerOn) input.TimerFired();
      return 0;
    case WM_INPUT:
      OnRawInput(lp);
      break;  // the default procedure frees what came
    case WM_DPICHANGED:
      // Moved to a monitor of another scale, or the scale changed. The form
      // sizes the window itself, by the monitor of its top-left corner: the
      // suggested rectangle (the old one scaled) would scale its length too.
      // NOTE: sent from inside SetWindowPos when a move crosses monitors; the
      // form looks once that move is over. The DPI it gives is the monitor's
      // where the window goes (the suggested rectangle's).
      toldMonitor = MonitorFromRect(reinterpret_cast<const RECT*>(lp), MONITOR_DEFAULTTONEAREST);
      toldDpi = LOWORD(wp);
      PostMessageW(h, kScreenChanged, 0, 0);
      return 0;
    case WM_DISPLAYCHANGE:
      monitorFacts.clear();
      toldMonitor = nullptr;
      PostMessageW(h, kScreenChanged, 0, 0);
      break;
    case kScreenChanged:
      input.ScreenChanged();
      return 0;
    case WM_HOTKEY:
      OnHotKey(wp);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

bool Win32Platform::CreateRulerWindow(TFMain& form, std::string& why) {
  State& s = *w_;
  s.form = &form;
  s.input.SetForm(&form);
  s.screenDC = GetDC(nullptr);
  if (!s.screenDC) {
    why = Fill(Tr("cannot read the screen: %s"), {LastError()});
    return false;
  }
  // Placed where the form says (the settings move it before it is shown), so
  // that its position always reads back as set.
  s.ruler = CreateWindowExW(WS_EX_TOPMOST, kRulerClass, Wide(form.Caption()).c_str(), WS_POPUP, form.Left(),
                            form.Top(), form.Width(), form.Height(), s.app, nullptr, s.instance, &s);
  if (!s.ruler) {
    why = Fill(Tr("cannot create the ruler window: %s"), {LastError()});
    return false;
  }
  return true;
}

const SystemColors& Win32Platform::SysColors() { return w_->sysColors; }

void Win32Platform::SetBounds(int left, int top, int width, int height) {
  SetWindowPos(w_->ruler, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Platform::SetCaption(const std::string& utf8) { SetWindowTextW(w_->ruler, Wide(utf8).c_str()); }

void Win32Platform::SetTranslucent(bool on, std::uint8_t alpha) {
  HWND h = w_->ruler;
  LONG ex = GetWindowLongW(h, GWL_EXSTYLE);
  if (on) {
    SetWindowLongW(h, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    SetLayeredWindowAttributes(h, 0, alpha, LWA_ALPHA);
  } else {
    SetWindowLongW(h, GWL_EXSTYLE, ex & ~WS_EX_LAYERED);
    RedrawWindow(h, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
  }
}

void Win32Platform::Present(const TBitmap& face) {
  State& s = *w_;
  const int w = face.Width(), h = face.Height();
  if (w <= 0 || h <= 0) return;
  const BITMAPINFO bmi = TopDown32(w, h);
  HDC dc = GetDC(s.ruler);
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0, static_cast<UINT>(h),
                    face.Pixels(), &bmi, DIB_RGB_COLORS);
  ReleaseDC(s.ruler, dc);
  s.painted = true;
}

void Win32Platform::CancelMouseCapture() {
  HWND captured = GetCapture();
  if (captured) SendMessageW(captured, WM_CANCELMODE, 0, 0);
}

}  // namespace ruler
