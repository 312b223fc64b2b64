// The ruler on a Wayland compositor with the wlr layer shell (sway, Hyprland,
// river, labwc, Wayfire and the other wlroots desktops).
//
// Wayland shows no program the pointer or the screen outside its own
// surfaces, and places no window where the program asks, except on the
// layers of the desktop: so the ruler is a layer surface on the overlay
// layer (above every window, fullscreen ones included), anchored at the top
// left corner of the output it stands on and placed by its margins; the
// loupe, the note, the spacing's lines and label, the guides and the pins
// are more of them, that take neither clicks nor keys. The pointer is known
// over these surfaces only, and their pixels are the only ones read.
//
// Implements: outputs from wl_output and xdg-output (their logical place,
// scale, name, make, model and description), laid out in the screen's own
// pixels (wayland_layout.h); buffers in shared memory, two a surface, reused
// from frame to frame; the pointer (positions to pixels, buttons, the wheel,
// double-clicks) and the keyboard (the compositor's keymap through
// xkbcommon, its repeat through a timerfd) translated for ui/input.h, which
// keeps the input's rules and runs the form's handlers; the loop (poll on the
// display, the repeat's timerfd and the signal pipe) and the form's timer;
// the clipboard (wl_data_device); the error and information boxes, drawn
// here with the loupe's font.
//
// Files:
//   wayland_layout.cpp     the arithmetic (no Wayland calls; unit-tested)
//   wayland_connection.cpp the display, the registry, outputs, the seat
//   wayland_surfaces.cpp   layer surfaces and their buffers: the ruler's and
//                          the overlays'
//   wayland_input.cpp      the pointer and the keyboard
//   wayland_loop.cpp       the loop, the timer, the signals
//   wayland_clipboard.cpp  the selection offered to other programs
//   wayland_box.cpp        the modal boxes
//   wayland_freeze.cpp     the frozen screen (F)
//   wayland_capture_ext.cpp an output's picture through ext-image-copy-capture
//   wayland_picture.cpp    a captured buffer as the picture the output shows
// What they share is WaylandPlatform::State (wayland_state.h).
#pragma once

#include <memory>
#include <string>

#include "ui/platform.h"

namespace ruler {

class TFMain;

class WaylandPlatform : public Platform {
 public:
  WaylandPlatform();
  ~WaylandPlatform() override;

  // Whether the compositor at WAYLAND_DISPLAY offers the layer shell and a
  // copy of its outputs (wlr-screencopy or ext-image-copy-capture): a
  // connection of its own, closed again.
  static bool CompositorSuitsNativeRuler();

  // Connects; false with the reason when the compositor cannot run the ruler.
  bool Open(std::string& why);
  // Shows the form and runs the loop until it closes.
  void RunForm(TFMain& form);

  TPoint GetCursorPos() override;
  void SetCursorPos(TPoint p) override;
  TColor GetPixel(TPoint p) override;
  TSize PrimaryScreenSize() override;
  const SystemColors& SysColors() override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& utf8) override;
  void SetTranslucent(bool on, std::uint8_t alpha) override;
  void Present(const TBitmap& face) override;
  void CancelMouseCapture() override;
  bool StartTimer(int intervalMs) override;
  void StopTimer() override;
  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  void CopyText(const std::string& utf8) override;
  void Terminate() override;
  std::int64_t Milliseconds() override;
  void ReadScreen(ScreenPatch& patch) override;
  TMonitorInfo MonitorAt(TPoint p) override;
  std::vector<TRect> MonitorBounds() override;
  void SetTextScale(int scale) override;
  void ShowOverlay(Overlay which, TPoint topLeft, const TBitmap& image) override;
  void HideOverlay(Overlay which) override;
  void SetRestingTick(int ms) override;
  std::string HelpNote() override;
  void GrabGlobalKeys(const std::vector<KeyChord>& keys) override;
  void LogLine(const std::string& text) override;
  bool FreezeScreen(std::vector<ScreenPatch>& shots, std::string& why) override;
  void UnfreezeScreen() override;

  struct State;

 private:
  std::unique_ptr<State> w_;
};

}  // namespace ruler
