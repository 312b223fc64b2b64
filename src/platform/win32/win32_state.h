// What the Win32 back end keeps: every handle, the window's state, the
// windows of the loupe, the note and the spacing, the screen's capture surface and what is
// known of the monitors. Shared by the back end's files, one per concern:
//   win32_app.cpp        window classes, the application window, the loop,
//                        close requests and the end of the session
//   win32_window.cpp     the ruler window and its messages (keys, buttons,
//                        wheel, moves, capture) translated for ui/input.h,
//                        geometry, caption, opacity, face
//   win32_monitors.cpp   the monitors: place, scale, size, identity
//   win32_screen.cpp     the pointer and the screen's pixels
//   win32_timer.cpp      the form's timer: the resting timer's system (raw input)
//   win32_overlays.cpp   the picture windows: the loupe, the note, the spacing, the guides, the pins
//   win32_clipboard.cpp  the clipboard
//   win32_boxes.cpp      the error and information boxes
//   win32_global_keys.cpp keys from any program (hot keys)
//   win32_frozen.cpp     the measure mode's frozen screen
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "face/bitmap.h"
#include "platform/win32/win32_platform.h"
#include "ui/form.h"
#include "ui/input.h"

namespace ruler {

// Puts `utf8` on the clipboard as CF_UNICODETEXT, its lines ended in CR LF,
// the clipboard opened for `owner`; lost when another program holds it open.
void PutOnClipboard(HWND owner, const std::string& utf8);

constexpr UINT_PTR kTimerId = 1;
// Posted to the ruler to look at the monitors again once the message that
// said they changed has returned.
constexpr UINT kScreenChanged = WM_APP + 1;
// The hot keys' identifiers: this one for the form's first key, and on.
constexpr int kFirstHotKey = 1;
constexpr wchar_t kAppClass[] = L"RulerApplication";
constexpr wchar_t kRulerClass[] = L"RulerWindow";
constexpr wchar_t kLoupeClass[] = L"RulerLoupe";

// A top-down 32-bit DIB of w x h, as our pictures' rows are.
BITMAPINFO TopDown32(int w, int h);
// The held modifier keys, as the form's handlers take them.
TShiftState HeldModifiers();

struct Win32Platform::State {
  HINSTANCE instance = nullptr;
  HWND app = nullptr;    // hidden owner of the ruler
  HWND ruler = nullptr;
  // Topmost tool windows that show a picture: the loupe, the note Ctrl+C
  // shows while the loupe is closed, and the spacing's lines and label.
  struct Overlay {
    const char* name = "";  // the end of its title
    HWND hwnd = nullptr;
    std::vector<std::uint32_t> image;  // what it shows, for its repaints
    int w = 0, h = 0;
  };
  std::array<Overlay, Platform::kOverlayCount> overlays = [] {
    std::array<Overlay, Platform::kOverlayCount> o{};
    for (int i = 0; i < Platform::kOverlayCount; ++i) o[static_cast<size_t>(i)].name = Platform::OverlayName(i);
    return o;
  }();
  Overlay& OverlayOf(Platform::Overlay which) { return overlays[static_cast<size_t>(which)]; }
  void ShowOverlay(Overlay& o, TPoint topLeft, const TBitmap& image);
  static void HideOverlay(const Overlay& o);
  static void PaintOverlay(const Overlay& o, HDC dc);
  // A DIB section the screen is read into, kept while its size stays: one for
  // the loupe's square, one for the face's pixel.
  struct Capture {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
    int w = 0, h = 0;
    bool Ensure(HDC screen, int width, int height);
    void Free();
  };
  Capture capture;
  Capture pixel;
  // Copies the screen's [x, x + w) x [y, y + h) into `c`; false when it cannot.
  bool ReadInto(Capture& c, int x, int y, int w, int h);
  // BitBlt's flags for a screen read: CAPTUREBLT only where the desktop is
  // not composed (before Windows 8), as there layered windows are otherwise
  // left out; it hides and shows the mouse cursor at every read, which makes
  // it blink at the loupe's rate.
  DWORD readFlags = SRCCOPY;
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
  // The DPI the last WM_DPICHANGED gave the monitor the ruler was moved to
  // (or whose scale changed): what the monitor counts at while the ruler stays
  // on it, as the message says it before anything else may; 0 for none.
  HMONITOR toldMonitor = nullptr;
  UINT toldDpi = 0;
  // The form's timer, run only while it can matter (its rule is ui/input.h's,
  // core/resting_timer.h):
  // every `interval` while the pointer moves; asleep while it rests, woken by
  // the mouse's raw input (which comes while another program has the keyboard
  // too), with a slow poll as the safety net for pointers moved by other
  // programs. The window timer, the raw input and the pointer are its system.
  struct TimerSystem : Input::System {
    explicit TimerSystem(State& s) : s(s) {}
    TPoint Pointer() override;
    bool ListenForMotion(bool on) override;
    void SetPeriod(int ms) override;
    void TickSoon() override;
    void LookAtRest() override;
    State& s;
  };
  bool timerOn = false;
  TimerSystem timerSystem{*this};
  // The input's rules: keys, the wheel, the drag and the timer's rest.
  Input input{timerSystem};
  void Wake() { input.PointerMoved(); }  // the pointer moved: ticks from now on, the first at once
  void OnRawInput(LPARAM lp);
  bool painted = false;         // a face has been put on the window
  bool releasingCapture = false;  // our own ReleaseCapture, not a cancelled one

  std::vector<int> hotKeys;  // registered, by identifier
  void OnHotKey(WPARAM id);
  void ReleaseHotKeys();

  LRESULT RulerMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT AppMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT OverlayMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  // Close requests and the end of the session, the same for both windows;
  // true when `msg` was one of them, its answer in `result`.
  bool SessionMessage(UINT msg, WPARAM wp, LRESULT& result);
  // Lets go of our own capture without taking it for a cancelled one.
  void ReleaseOwnCapture();
  void ShowBox(const std::string& text, UINT icon);
  // F1's list, in a box of our own drawn at `dpi`, fitted to the ruler's monitor.
  void ShowHelp(const std::string& text, int dpi);
  int textScale = 1;  // the face's, for F1's box

  // The measure mode's frozen screen (win32_frozen.cpp): a window over each
  // monitor, painted from its shot (the form's, kept while it shows).
  struct FrozenWindow {
    HWND hwnd = nullptr;
    const ScreenPatch* shot = nullptr;
  };
  std::vector<FrozenWindow> frozen;
  bool frozenClass = false;
  LRESULT FrozenMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);
};

// The window procedure of a window whose creation parameter is the state:
// it calls the state's handler for that kind of window.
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

}  // namespace ruler
