// What the Wayland back end keeps: the compositor's globals, the outputs and
// their layout, the layer surfaces with their buffers, the seat's pointer and
// keyboard, the timer's system and the input's rules (ui/input.h).
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/units.h"
#include "platform/wayland/wayland_capture_ext.h"
#include "platform/wayland/wayland_layout.h"
#include "platform/wayland/wayland_platform.h"
#include "ui/input.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

struct wl_cursor_theme;

namespace ruler {

class TFMain;
class WaylandBox;

struct WaylandPlatform::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  std::uint32_t layerShellVersion = 0;
  zxdg_output_manager_v1* xdgOutputs = nullptr;
  wl_data_device_manager* dataDeviceManager = nullptr;
  TFMain* form = nullptr;

  // --- Outputs, as the compositor describes them, and where their pixels lie.
  struct Output {
    State* w = nullptr;
    std::uint32_t global = 0;  // its name in the registry
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    TRect logical;             // xdg-output's place and size
    bool haveLogical = false;
    int modeW = 0, modeH = 0;  // the current mode, in pixels
    int x = 0, y = 0;          // wl_output's place, when xdg-output says none
    int scale = 1;
    int mmW = 0, mmH = 0;
    int transform = 0;
    std::string name, make, model, description;
    TRect pixels;              // in the screen's pixels (wayland_layout.h)
  };
  std::vector<std::unique_ptr<Output>> outputs;
  int primary = -1;  // in outputs; screen points count from its top-left pixel
  TRect primaryPixels;
  void LayOutOutputs();  // the pixels and the primary, after any change
  void OutputsChanged();
  void OutputGone(Output& o);  // its surfaces go, to be made again elsewhere
  Output* OutputAt(TPoint pixel, const TRect& window);  // where a window at `pixel` stands
  TMonitorInfo InfoOf(const Output& o) const;           // in screen points
  TPoint ToPixels(TPoint screen) const;                 // a screen point as a pixel of the desktop
  TPoint ToScreen(TPoint pixel) const;

  // --- Layer surfaces: the ruler's, the overlays', a box's.
  struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* data = nullptr;
    bool busy = false;  // the compositor may still read it
  };
  struct Surface {
    State* w = nullptr;
    const char* name = "";
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    Output* on = nullptr;
    bool input = false;     // takes the pointer (and, on demand, the keyboard)
    bool keyboard = false;  // takes the keyboard while it shows (a box)
    bool noKeyboard = false;  // takes the pointer but never the keyboard (the frozen screen)
    // (Two buffers even for a picture that never changes: a compositor may
    // keep the one it shows, and never give it back, until another comes.)
    bool oneBuffer = false;
    bool configured = false;
    bool shown = false;     // wanted on the screen
    TPoint at;              // where it stands, in the desktop's pixels
    int w_ = 0, h_ = 0;     // its picture's size, in pixels
    int scale = 1;          // its output's
    // The picture, kept: what a read of our own pixels gives, and what a
    // buffer freed later still has to show. Resized, it keeps what the
    // screen still shows until the new one comes; the rest is kNotDrawn.
    std::vector<std::uint32_t> picture;
    static constexpr std::uint32_t kNotDrawn = 0xFF000000u;
    // Or a picture someone else keeps for as long as it shows (the frozen
    // screen's, which the form keeps): not copied.
    const std::uint32_t* external = nullptr;
    const std::uint32_t* Pixels() const { return external ? external : picture.data(); }
    bool pictureNew = false;
    // The shared memory: one file, two buffers of the surface's size; made
    // again only when the size changes.
    int poolFd = -1;
    std::size_t poolSize = 0;
    void* poolData = nullptr;
    wl_shm_pool* pool = nullptr;
    int bufW = 0, bufH = 0;  // the buffers' size, in pixels (a multiple of the scale)
    std::array<Buffer, 2> buffers{};
    bool placeNew = true;      // the margins to send again
    bool dirty = false;        // something to commit
    bool blank = false;        // shows nothing for now (the screen is being read)
    TPoint shownAt;            // where the margins put it (on the scale's grid)
    std::uint32_t alpha = 255; // its opacity
    // Where the compositor's events on it count from: the place before a
    // move until the compositor has seen the move (a sync after it).
    struct Move {
      TPoint at;
    };
    std::deque<Move> moves;
    TPoint eventOrigin;
  };
  Surface ruler;
  // The part of the ruler on a second output while it lies across two of
  // one scale (a layer surface shows on its own output only): the same
  // picture at the same place, by negative margins on the other output.
  Surface spill;
  void FollowRuler();  // after every change of the ruler's place or picture
  std::array<Surface, Platform::kOverlayCount> overlays;
  // The frozen screen (F): a surface over each output with its picture,
  // under the ruler's (made after them: sway draws a later surface of a
  // layer under the earlier ones); while the screen is read, ours show
  // nothing and the pointer's image is taken away.
  std::vector<std::unique_ptr<Surface>> frozen;
  bool capturing = false;
  bool IsFrozen(const Surface* s) const;
  bool Capture(Output& o, ScreenPatch& shot, std::string& why, const TRect* region = nullptr);
  // Which of two layer surfaces of one layer the compositor draws above:
  // the later one (1), or the earlier (0, sway 1.7); -1 until seen. Learnt
  // from one pixel where a new surface and an older one overlap; then, as
  // surfaces are made, those that must lie above a new one (or below it)
  // are made again after it: the boxes above the ruler, the ruler and its
  // pictures above the frozen screen.
  int laterAbove = -1;
  void LearnStacking(Surface& later, Surface& earlier);
  void KeepOrder(Surface& made);  // after `made` was made
  int Rank(const Surface& s) const;  // bottom 0: the frozen screen, the ruler, its pictures, a box
  bool WaitFor(const bool& done, int ms);  // the compositor's answers, nothing else handled meanwhile
  bool Sync(int ms);  // a round trip within `ms`
  zwlr_screencopy_manager_v1* screencopy = nullptr;
  // ext-image-copy-capture (wayland_capture_ext.h), where the compositor
  // offers it with the sources of outputs; used instead of wlr-screencopy
  // where that is missing or RULER_WAYLAND_CAPTURE=ext asks for it.
  ext_output_image_capture_source_manager_v1* extSources = nullptr;
  ext_image_copy_capture_manager_v1* extCopies = nullptr;
  bool captureExt = false;
  Surface boxSurface;  // an open box's
  void Place(Surface& s, TPoint at, int w, int h);  // at a pixel, sized
  void Show(Surface& s, const std::uint32_t* px, int w, int h);  // a picture of w x h
  void Hide(Surface& s);
  void Destroy(Surface& s);
  // Its layer and surface let go of (destroyed or retired): the pointer and a grab no longer on it, and
  // placed anew when it shows again.
  void Forget(Surface& s);
  // The ruler made again for the order of the layers while it has the
  // keyboard: the old surface stays (the same picture, at the same place)
  // until the new one has the keyboard, so that no key meanwhile goes to the
  // window below.
  struct Retired {
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_shm_pool* pool = nullptr;
    void* data = nullptr;
    std::size_t size = 0;
    int fd = -1;
    std::array<wl_buffer*, 2> buffers{};
    std::int64_t until = 0;
  };
  std::vector<Retired> retired;
  wl_surface* keyboardOn = nullptr;  // the surface the keyboard is on
  void Retire(Surface& s);
  void DropRetired(bool all);  // all, or those waited for long enough
  void Commit(Surface& s);  // what changed, sent once the events at hand are handled
  void CommitChanges();     // sends them
  void SendCommit(Surface& s);
  bool MakeLayer(Surface& s);
  void SendPlace(Surface& s);  // the margins and the size, for the next commit
  bool Buffers(Surface& s, int w, int h);
  void FreeBuffers(Surface& s);
  Surface* SurfaceOf(wl_surface* surface);
  // A pixel of our own surfaces at a desktop pixel; false where none shows.
  bool OwnPixel(TPoint pixel, std::uint32_t& rgb) const;

  // --- The ruler's geometry, as the form set it (screen points).
  int left = 0, top = 0, width = 0, height = 0;
  int textScale = 1;

  // --- The seat.
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  std::uint32_t lastSerial = 0;  // of the last input event: what the clipboard is set with
  Surface* pointerOn = nullptr;  // the surface under the pointer
  double pointerX = 0, pointerY = 0;  // on it, logical
  TPoint pointerPixel;           // the last position seen, desktop pixels
  // The implicit grab of a press: the surface, where it stood at the press,
  // and whether moves then count from there (1), from where it stands (0),
  // or not known yet (-1), with the moves' votes so far.
  Surface* grabbed = nullptr;
  TPoint grabOrigin;
  int buttonsHeld = 0;
  int grabModel = -1;
  int grabVotes[2] = {0, 0};
  bool pointerSeen = false;
  std::uint32_t enterSerial = 0;
  wl_cursor_theme* cursorTheme = nullptr;
  wl_surface* cursorSurface = nullptr;
  int cursorScale = 0;
  void SetCursor(std::uint32_t serial);
  // Double-clicks, as X11 tells them.
  std::uint32_t lastLeftPress = 0;
  TPoint lastLeftAt;
  bool lastWasDouble = false, haveLastLeft = false;
  bool IsDoubleClick(std::uint32_t time, TPoint at);
  int wheelV120 = 0;  // discrete steps not yet a notch (axis_discrete)
  bool sawDiscrete = false;
  double wheelSmooth = 0;
  TShiftState Shift() const;
  TPoint InWindow(TPoint pixel) const;  // a desktop pixel in the ruler window's coordinates

  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* keyState = nullptr;
  int repeatRate = 25, repeatDelay = 600;
  int repeatFd = -1;  // a timerfd
  std::uint32_t repeatKey = 0;  // the evdev code repeating, 0 for none
  bool keyboardHere = false;
  void Key(std::uint32_t key, bool down);
  struct DeferredKey {
    std::uint32_t key;
    bool down;
  };
  std::vector<DeferredKey> deferredKeys;
  std::vector<std::pair<std::uint32_t, TShiftState>> modifierKeys;  // held here, by key  // came while the screen was read
  void RepeatFired();

  // --- The timer: on while the form wants it. Motion comes from the
  // compositor over our surfaces only, so the ruler never needs to listen:
  // at rest it sleeps until an event or the resting tick.
  struct TimerSystem : Input::System {
    explicit TimerSystem(State& w) : w(w) {}
    TPoint Pointer() override;
    bool ListenForMotion(bool) override { return true; }
    // Every move the ruler can know of comes as an event (the pointer over
    // our surfaces; no program can warp it): the look while asleep is only
    // a net for what no event says.
    int SafetyPollMs() override { return 30000; }
    void SetPeriod(int ms) override;
    void TickSoon() override;
    void LookAtRest() override;
    State& w;
  };
  bool timerOn = false;
  int period = 32;
  std::int64_t nextDue = 0;
  TimerSystem timerSystem{*this};
  Input input{timerSystem};
  void Tick();
  // The ruler's picture changed under a pointer at rest on it: what the
  // face read there was the picture before (as on a screen), so it looks
  // once more after the handler, as a tick would.
  bool lookAgain = false;
  bool looking = false;
  void LookAgainAfterPaint();

  // --- The loop.
  bool quit = false;
  bool closeRequested = false;
  bool lost = false;  // the compositor went away
  int signalPipe[2] = {-1, -1};
  WaylandBox* box = nullptr;
  void ShowBox(const std::string& text, bool information);
  void Step();
  bool Flush();
  void Roundtrip();

  // --- The clipboard.
  wl_data_device* dataDevice = nullptr;
  wl_data_source* source = nullptr;
  std::string clipboardText;
  bool clipboardSaid = false;
  void OfferClipboard();
};

// The seat's devices (wayland_input.cpp).
void WatchPointer(WaylandPlatform::State& w);
void WatchKeyboard(WaylandPlatform::State& w);
void OpenInput(WaylandPlatform::State& w);   // xkbcommon and the repeat's timer
void CloseInput(WaylandPlatform::State& w);
void StopRepeat(WaylandPlatform::State& w);

// A layer surface of ours from its Surface.
inline WaylandPlatform::State::Surface* SurfaceData(void* data) {
  return static_cast<WaylandPlatform::State::Surface*>(data);
}

}  // namespace ruler
