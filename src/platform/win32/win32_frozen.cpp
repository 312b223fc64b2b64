// The measure mode's frozen screen on Windows.
//
// Implements: each monitor read once, one BitBlt each, with the ruler's
// windows left out: excluded from capture (WDA_EXCLUDEFROMCAPTURE, Windows 10
// 2004 and later; the overlays always are), or where the system cannot do
// that (older Windows, where the flag blacks the window out instead; Wine,
// whose SetWindowDisplayAffinity does nothing and says so) cut to an empty
// region for the read, which hides them without moving them or taking the
// keyboard from the ruler; each picture shown in a topmost window over its
// monitor, painted from the form's own copy of it, under the ruler's windows
// in their own order. It takes no activation, so the keys stay the ruler's;
// its clicks and its wheel reach no one.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/files/win32_text.h"
#include "platform/win32/win32_state.h"

namespace ruler {

using win32::LastError;
using win32::Wide;

namespace {

constexpr wchar_t kFrozenClass[] = L"RulerFrozen";
// With our windows hidden, the programs under them repaint what they uncovered
// in this time (Wine: X clients answering their exposures).
constexpr DWORD kRepaintMs = 60;

// Windows 10 2004 (build 19041) and later leave a window with
// WDA_EXCLUDEFROMCAPTURE out of screen reads; before, the flag blacks it out.
bool ExclusionOffered() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  static const bool offered = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    return fn && fn(&v) == 0 && (v.dwMajorVersion > 10 || (v.dwMajorVersion == 10 && v.dwBuildNumber >= 19041));
  }();
  return offered;
}

// Waits for the desktop's compositor to show the next frame, where there is one.
void NextFrame() {
  using DwmFlushFn = HRESULT(WINAPI*)();
  static const DwmFlushFn fn = [] {
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    return dwm ? reinterpret_cast<DwmFlushFn>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmFlush"))) : nullptr;
  }();
  if (fn) fn();
}

}  // namespace

LRESULT Win32Platform::State::FrozenMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;  // the keyboard stays the ruler's
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      for (const FrozenWindow& f : frozen)
        if (f.hwnd == h && f.shot) {
          const int w = f.shot->Area.Width(), ht = f.shot->Area.Height();
          const BITMAPINFO bmi = TopDown32(w, ht);
          SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(w), static_cast<DWORD>(ht), 0, 0, 0,
                            static_cast<UINT>(ht), f.shot->Pixels.data(), &bmi, DIB_RGB_COLORS);
        }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // Should the system give it the keyboard all the same, its keys are the ruler's.
      return RulerMessage(ruler, msg, wp, lp);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
      return 0;  // on the picture: no one's
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

bool Win32Platform::FreezeScreen(std::vector<ScreenPatch>& shots, std::string& why) {
  State& s = *w_;
  shots.clear();
  if (!s.frozenClass) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = WndProc<&State::FrozenMessage>;
    c.hInstance = s.instance;
    c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32515));  // IDC_CROSS
    c.lpszClassName = kFrozenClass;
    if (!RegisterClassExW(&c)) {
      why = "cannot register the frozen screen's window class: " + LastError();
      return false;
    }
    s.frozenClass = true;
  }
  // Ours, top to bottom as the system stacks them.
  std::vector<HWND> ours;
  for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (!IsWindowVisible(h)) continue;
    bool mine = h == s.ruler;
    for (const State::Overlay& o : s.overlays) mine = mine || (o.hwnd && o.hwnd == h);
    if (mine) ours.push_back(h);
  }
  // Out of the picture: excluded from capture where Windows can, else hidden.
  DWORD rulerAffinity = WDA_NONE;
  GetWindowDisplayAffinity(s.ruler, &rulerAffinity);
  const bool offered = ExclusionOffered();
  const bool excluded = offered && SetWindowDisplayAffinity(s.ruler, WDA_EXCLUDEFROMCAPTURE);
  const std::string refused = offered && !excluded ? " (SetWindowDisplayAffinity: " + LastError() + ")" : "";
  if (excluded) {
    NextFrame();
  } else {
    for (HWND h : ours) SetWindowRgn(h, CreateRectRgn(0, 0, 0, 0), FALSE);  // the window owns the region
    GdiFlush();
    NextFrame();
    Sleep(kRepaintMs);
  }

  State::Capture capture;
  for (const TRect& m : MonitorBounds()) {
    ScreenPatch& shot = shots.emplace_back();
    shot.Area = m;
    shot.Pixels.assign(static_cast<size_t>(m.Width()) * m.Height(), kPatchUnread);
    if (!s.ReadInto(capture, m.Left, m.Top, m.Width(), m.Height())) continue;
    const auto* bits = static_cast<const std::uint32_t*>(capture.bits);
    for (size_t i = 0; i < shot.Pixels.size(); ++i) shot.Pixels[i] = bits[i] & 0xFFFFFF;
  }
  capture.Free();

  if (excluded) {
    SetWindowDisplayAffinity(s.ruler, rulerAffinity);
  } else {
    for (HWND h : ours) SetWindowRgn(h, nullptr, TRUE);
  }
  // A window over each monitor, then ours above them, the lowest first.
  for (const ScreenPatch& shot : shots) {
    const TRect& m = shot.Area;
    HWND h = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kFrozenClass,
                             Wide(std::string(kTitle) + ": frozen").c_str(), WS_POPUP, m.Left, m.Top, m.Width(),
                             m.Height(), s.app, nullptr, s.instance, &s);
    if (!h) {
      why = "cannot create the frozen screen's window: " + LastError();
      continue;
    }
    s.frozen.push_back({h, &shot});
    SetWindowPos(h, HWND_TOPMOST, m.Left, m.Top, m.Width(), m.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  for (auto it = ours.rbegin(); it != ours.rend(); ++it)
    SetWindowPos(*it, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (s.frozen.empty()) {
    shots.clear();
    if (why.empty()) why = "no monitor to read";
    return false;
  }
  LogLine(excluded ? "ruler: the screen frozen, our windows excluded from the read"
                   : "ruler: the screen frozen, our windows hidden for the read" + refused);
  return true;
}

void Win32Platform::UnfreezeScreen() {
  State& s = *w_;
  for (const State::FrozenWindow& f : s.frozen) DestroyWindow(f.hwnd);
  s.frozen.clear();
}

}  // namespace ruler
