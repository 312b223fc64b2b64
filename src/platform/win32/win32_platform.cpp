#include "platform/win32/win32_platform.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <bitset>
#include <map>
#include <vector>

#include "face/bitmap.h"
#include "platform/files/win32_text.h"
#include "ui/form.h"

namespace ruler {

using win32::LastError;
using win32::Wide;

namespace {

constexpr UINT_PTR kTimerId = 1;
// Posted to the ruler to look at the monitors again once the message that
// said they changed has returned.
constexpr UINT kScreenChanged = WM_APP + 1;
constexpr wchar_t kAppClass[] = L"RulerApplication";
constexpr wchar_t kRulerClass[] = L"RulerWindow";
constexpr wchar_t kLoupeClass[] = L"RulerLoupe";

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

}  // namespace

struct Win32Platform::State {
  HINSTANCE instance = nullptr;
  HWND app = nullptr;    // hidden owner of the ruler
  HWND ruler = nullptr;
  // Topmost tool windows that show a picture: the loupe, and the note Ctrl+C
  // shows while the loupe is closed.
  struct Overlay {
    explicit Overlay(const char* n) : name(n) {}
    const char* name;  // the end of its title
    HWND hwnd = nullptr;
    std::vector<std::uint32_t> image;  // what it shows, for its repaints
    int w = 0, h = 0;
  };
  Overlay loupe{"loupe"};
  Overlay note{"note"};
  void ShowOverlay(Overlay& o, TPoint topLeft, const TBitmap& image);
  static void HideOverlay(const Overlay& o);
  static void PaintOverlay(const Overlay& o, HDC dc);
  // The screen is read into this DIB section, kept while its size stays.
  HDC captureDC = nullptr;
  HBITMAP capture = nullptr;
  HGDIOBJ captureOld = nullptr;
  void* captureBits = nullptr;
  int captureW = 0, captureH = 0;
  bool CaptureSurface(int w, int h);
  void FreeCapture();
  HDC screenDC = nullptr;
  HBRUSH background = nullptr;
  TFMain* form = nullptr;
  SystemColors sysColors;
  // What does not change while a monitor stays as it is: who it is and its
  // size, by monitor; forgotten when the displays change.
  struct MonitorFacts {
    std::string id;
    double widthMm = 0, heightMm = 0;
  };
  std::map<HMONITOR, MonitorFacts> monitorFacts;
  const MonitorFacts& FactsOf(HMONITOR m, const MONITORINFOEXW& mi);
  bool painted = false;         // a face has been put on the window
  bool releasingCapture = false;  // our own ReleaseCapture, not a cancelled one
  int wheel = 0;                  // rotation not yet a full notch
  std::bitset<256> keysDown;      // keys that went down on the ruler and are not up yet

  LRESULT RulerMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT AppMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT OverlayMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  // Close requests and the end of the session, the same for both windows;
  // true when `msg` was one of them, its answer in `result`.
  bool SessionMessage(UINT msg, WPARAM wp, LRESULT& result);
  // Lets go of our own capture without taking it for a cancelled one.
  void ReleaseOwnCapture();
  void ShowBox(const std::string& text, UINT icon);
  void CancelledCaptureRelease() {
    form->RunHandler([&] { form->FormMouseUp(TMouseButton::mbLeft, HeldModifiers(), -1, -1); });
  }
};

namespace {

// NOTE: messages that arrive before WM_NCCREATE has stored the state go to
// the default procedure.
template <LRESULT (Win32Platform::State::*Handler)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK WndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* s = reinterpret_cast<Win32Platform::State*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!s || !s->form) return DefWindowProcW(h, msg, wp, lp);
  return (s->*Handler)(h, msg, wp, lp);
}

}  // namespace

bool Win32Platform::State::SessionMessage(UINT msg, WPARAM wp, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_CLOSE:
      form->RunHandler([&] { form->Close(); });
      return true;
    case WM_QUERYENDSESSION:
      result = TRUE;
      return true;
    case WM_ENDSESSION:
      if (wp) ExitProcess(0);  // logging off: end without saving, as the system would
      return true;
    default:
      return false;
  }
}

void Win32Platform::State::ReleaseOwnCapture() {
  releasingCapture = true;
  ReleaseCapture();
  releasingCapture = false;
}

LRESULT Win32Platform::State::AppMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result;
  if (SessionMessage(msg, wp, result)) return result;
  return DefWindowProcW(h, msg, wp, lp);
}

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
      PaintOverlay(h == note.hwnd ? note : loupe, dc);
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
      // Only a fresh press makes the key the ruler's: a key held down before
      // the ruler had the keyboard arrives as repeats (bit 30 set).
      if (key < keysDown.size() && !(lp & (1 << 30))) keysDown.set(key);
      const TShiftState shift = HeldModifiers();
      form->RunHandler([&] { form->FormKeyDown(key, shift); });
      if (msg == WM_SYSKEYDOWN) break;  // Alt+F4 and the like still reach the system
      return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const auto key = static_cast<std::uint16_t>(wp);
      // A key that went down before the ruler had the keyboard (the Enter
      // that started it) is not the ruler's to act on when it comes up.
      if (key < keysDown.size() && keysDown.test(key)) {
        keysDown.reset(key);
        const TShiftState shift = HeldModifiers();
        form->RunHandler([&] { form->FormKeyUp(key, shift); });
      }
      if (msg == WM_SYSKEYUP) break;
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetCapture(h);
      const TShiftState shift = HeldModifiers();
      if (msg == WM_LBUTTONDBLCLK) form->RunHandler([&] { form->FormDblClick(); });
      form->RunHandler([&] { form->FormMouseDown(TMouseButton::mbLeft, shift, x, y); });
      return 0;
    }
    case WM_LBUTTONUP: {
      if (GetCapture() == h) ReleaseOwnCapture();
      const TShiftState shift = HeldModifiers();
      form->RunHandler([&] { form->FormMouseUp(TMouseButton::mbLeft, shift, x, y); });
      return 0;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: {
      const TMouseButton b =
          (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK) ? TMouseButton::mbRight : TMouseButton::mbMiddle;
      const TShiftState shift = HeldModifiers();
      form->RunHandler([&] { form->FormMouseDown(b, shift, x, y); });
      return 0;
    }
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const TMouseButton b = msg == WM_RBUTTONUP ? TMouseButton::mbRight : TMouseButton::mbMiddle;
      const TShiftState shift = HeldModifiers();
      form->RunHandler([&] { form->FormMouseUp(b, shift, x, y); });
      return 0;
    }
    case WM_MOUSEMOVE: {
      const TShiftState shift = HeldModifiers();
      form->RunHandler([&] { form->FormMouseMove(shift, x, y); });
      return 0;
    }
    case WM_CANCELMODE:
      // The capture is taken away (an error box, another program): the drag ends.
      if (GetCapture() == h) {
        ReleaseOwnCapture();
        CancelledCaptureRelease();
      }
      break;
    case WM_CAPTURECHANGED:
      if (!releasingCapture && reinterpret_cast<HWND>(lp) != h) CancelledCaptureRelease();
      return 0;
    case WM_MOUSEWHEEL: {
      // One handler call per full notch; partial turns add up.
      wheel += GET_WHEEL_DELTA_WPARAM(wp);
      const TShiftState shift = HeldModifiers();
      while (wheel >= WHEEL_DELTA) {
        wheel -= WHEEL_DELTA;
        form->RunHandler([&] { form->FormMouseWheelUp(shift); });
      }
      while (wheel <= -WHEEL_DELTA) {
        wheel += WHEEL_DELTA;
        form->RunHandler([&] { form->FormMouseWheelDown(shift); });
      }
      return 0;
    }
    case WM_TIMER:
      if (wp == kTimerId) form->RunHandler([&] { form->MouseTimerTimer(); });
      return 0;
    case WM_DPICHANGED:
      // Moved to a monitor of another scale, or the scale changed. The form
      // sizes the window itself, by the monitor of its top-left corner: the
      // suggested rectangle (the old one scaled) would scale its length too.
      // NOTE: sent from inside SetWindowPos when a move crosses monitors; the
      // form looks once that move is over.
      PostMessageW(h, kScreenChanged, 0, 0);
      return 0;
    case WM_DISPLAYCHANGE:
      monitorFacts.clear();
      PostMessageW(h, kScreenChanged, 0, 0);
      break;
    case kScreenChanged:
      form->RunHandler([&] { form->ScreenChanged(); });
      return 0;
    default:
      break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// --- Win32Platform ---------------------------------------------------------------

Win32Platform::Win32Platform() : w_(std::make_unique<State>()) {}

Win32Platform::~Win32Platform() {
  w_->FreeCapture();
  for (const State::Overlay* o : {&w_->loupe, &w_->note})
    if (o->hwnd) DestroyWindow(o->hwnd);
  if (w_->ruler) DestroyWindow(w_->ruler);
  if (w_->app) DestroyWindow(w_->app);
  if (w_->screenDC) ReleaseDC(nullptr, w_->screenDC);
  if (w_->background) DeleteObject(w_->background);
}

bool Win32Platform::Init(std::string& why) {
  State& s = *w_;
  s.instance = GetModuleHandleW(nullptr);
  for (int i = 0; i < SystemColors::kCount; ++i) s.sysColors.colors[i] = static_cast<TColor>(GetSysColor(i));
  HICON icon = LoadIconW(s.instance, MAKEINTRESOURCEW(1));

  WNDCLASSEXW app{};
  app.cbSize = sizeof app;
  app.lpfnWndProc = WndProc<&State::AppMessage>;
  app.hInstance = s.instance;
  app.hIcon = icon;
  app.lpszClassName = kAppClass;
  WNDCLASSEXW ruler{};
  ruler.cbSize = sizeof ruler;
  ruler.style = CS_DBLCLKS;
  ruler.lpfnWndProc = WndProc<&State::RulerMessage>;
  ruler.hInstance = s.instance;
  ruler.hIcon = icon;
  ruler.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  s.background = CreateSolidBrush(static_cast<COLORREF>(kDefaultBgColor));
  ruler.hbrBackground = s.background;  // the window's colour until the first face
  ruler.lpszClassName = kRulerClass;
  if (!s.background) {
    why = "cannot create the background brush: " + LastError();
    return false;
  }
  WNDCLASSEXW loupe{};
  loupe.cbSize = sizeof loupe;
  loupe.lpfnWndProc = WndProc<&State::OverlayMessage>;
  loupe.hInstance = s.instance;
  loupe.hCursor = ruler.hCursor;
  loupe.lpszClassName = kLoupeClass;
  if (!RegisterClassExW(&app) || !RegisterClassExW(&ruler) || !RegisterClassExW(&loupe)) {
    why = "cannot register the window classes: " + LastError();
    return false;
  }
  // The application window: never shown, owner of the ruler and of error boxes.
  s.app = CreateWindowExW(0, kAppClass, Wide(kTitle).c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                          0, 0, 0, 0, nullptr, nullptr, s.instance, &s);
  if (!s.app) {
    why = "cannot create the application window: " + LastError();
    return false;
  }
  // A tool window has no taskbar button and no Alt+Tab entry, and neither does the ruler it owns.
  SetWindowLongW(s.app, GWL_EXSTYLE, GetWindowLongW(s.app, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
  return true;
}

bool Win32Platform::CreateRulerWindow(TFMain& form, std::string& why) {
  State& s = *w_;
  s.form = &form;
  s.screenDC = GetDC(nullptr);
  if (!s.screenDC) {
    why = "cannot read the screen: " + LastError();
    return false;
  }
  // Placed where the form says (the settings move it before it is shown), so
  // that its position always reads back as set.
  s.ruler = CreateWindowExW(WS_EX_TOPMOST, kRulerClass, Wide(form.Caption()).c_str(), WS_POPUP, form.Left(),
                            form.Top(), form.Width(), form.Height(), s.app, nullptr, s.instance, &s);
  if (!s.ruler) {
    why = "cannot create the ruler window: " + LastError();
    return false;
  }
  return true;
}

bool Win32Platform::RunForm(TFMain& form, std::string& why) {
  State& s = *w_;
  if (!CreateRulerWindow(form, why)) return false;
  form.RunHandler([&] { form.FormShow(); });
  ShowWindow(s.ruler, SW_SHOW);
  SetForegroundWindow(s.ruler);
  SetFocus(s.ruler);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  ShowWindow(s.ruler, SW_HIDE);
  return true;
}

TPoint Win32Platform::GetCursorPos() {
  POINT p{};
  ::GetCursorPos(&p);
  return {p.x, p.y};
}

void Win32Platform::SetCursorPos(TPoint p) { ::SetCursorPos(p.X, p.Y); }

TColor Win32Platform::GetPixel(TPoint p) {
  return static_cast<TColor>(::GetPixel(w_->screenDC, p.X, p.Y));  // CLR_INVALID is all ones
}

TSize Win32Platform::PrimaryScreenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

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

bool Win32Platform::StartTimer(int intervalMs) {
  return SetTimer(w_->ruler, kTimerId, static_cast<UINT>(intervalMs), nullptr) != 0;
}

void Win32Platform::StopTimer() { KillTimer(w_->ruler, kTimerId); }

void Win32Platform::ShowError(const std::string& text) { w_->ShowBox(text, MB_ICONERROR); }

void Win32Platform::ShowInformation(const std::string& text) { w_->ShowBox(text, MB_ICONINFORMATION); }

void Win32Platform::State::ShowBox(const std::string& text, UINT icon) {
  // The ruler takes no input while the box is open; its timer and paints go on.
  const bool wasEnabled = ruler && IsWindowEnabled(ruler);
  if (wasEnabled) EnableWindow(ruler, FALSE);
  // Owned by the ruler, the box stays above it: a topmost ruler would otherwise cover it.
  MessageBoxW(ruler ? ruler : app, Wide(text).c_str(), Wide(kTitle).c_str(), MB_OK | icon | MB_TOPMOST);
  if (wasEnabled) EnableWindow(ruler, TRUE);
}

void Win32Platform::CopyText(const std::string& utf8) {
  const std::wstring text = Wide(utf8);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (!mem) return;
  auto* dst = static_cast<wchar_t*>(GlobalLock(mem));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, dst);
  GlobalUnlock(mem);
  // NOTE: the clipboard is another program's while it has it open; then this copy is lost.
  if (!OpenClipboard(w_->ruler)) {
    GlobalFree(mem);
    return;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);  // once set, the system owns it
  CloseClipboard();
}

void Win32Platform::Terminate() { PostQuitMessage(0); }

std::int64_t Win32Platform::Milliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

// The timer ticks every 32 ms whatever the pointer does.
void Win32Platform::SetRestingTick(int) {}

// --- The loupe ---------------------------------------------------------------------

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
  if (!fn || fn(m, kEffectiveDpi, &dpiX, &dpiY) != S_OK || dpiX == 0)
    dpiX = s.screenDC ? static_cast<UINT>(GetDeviceCaps(s.screenDC, LOGPIXELSX)) : 96;
  info.DesktopScale = dpiX / 96.0;
  info.Scale = FaceScaleFor(info.DesktopScale);
  const State::MonitorFacts& facts = s.FactsOf(m, mi);
  info.WidthMm = facts.widthMm;
  info.HeightMm = facts.heightMm;
  info.Id = facts.id;
  return info;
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

void Win32Platform::ShowLoupe(TPoint topLeft, const TBitmap& image) { w_->ShowOverlay(w_->loupe, topLeft, image); }
void Win32Platform::HideLoupe() { w_->HideOverlay(w_->loupe); }
void Win32Platform::ShowNote(TPoint topLeft, const TBitmap& image) { w_->ShowOverlay(w_->note, topLeft, image); }
void Win32Platform::HideNote() { w_->HideOverlay(w_->note); }

}  // namespace ruler
