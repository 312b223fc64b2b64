// What the X11 back end keeps, in parts, each with its own header and file:
// the connection (x11_connection.h), the monitors (x11_monitors.h), the
// pictures above the others (x11_overlays.h), the places our windows just
// left (x11_vacated.h), the motion watch (x11_motion_watch.h), the clipboard
// (x11_clipboard.h) and the Wayland session (x11_xwayland.h). Besides them,
// here: the ruler window and its geometry as set, the loop's and the timer's
// system, the input's rules (ui/input.h) and the mouse's recent history (for
// double-clicks), the face's picture, the look at the resting pointer's
// pixel, the keys from any program and the stacking. The boxes are given
// only what they need (x11_boxes.h).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/loupe.h"
#include "core/ruler_state.h"
#include "core/units.h"
#include "platform/linux/clock.h"
#include "platform/linux/global_shortcuts.h"
#include "platform/linux/portal_screen.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_frozen.h"
#include "platform/x11/x11_monitors.h"
#include "platform/x11/x11_motion_watch.h"
#include "platform/x11/x11_overlays.h"
#include "platform/x11/x11_picture.h"
#include "platform/x11/x11_platform.h"
#include "platform/x11/x11_vacated.h"
#include "platform/x11/x11_xwayland.h"
#include "ui/input.h"

namespace ruler {

class TFMain;
class MessageBox;

struct X11Platform::State : X11Connection {
  State();
  X11Monitors monitors{*this};
  X11Overlays overlays{*this};
  X11VacatedPlaces vacated{*this};
  X11MotionWatch motion{*this};
  X11Clipboard clipboard{*this};
  X11XWayland xwayland;

  Window win = 0;
  GC gc = nullptr;
  TFMain* form = nullptr;

  // The window's geometry as last set.
  int left = 0, top = 0, width = 0, height = 0;
  int WindowX() const;  // where the window really stands
  int WindowY() const;
  TRect WindowRect() const;  // where it really stands (root coordinates)
  void StandAside(bool aside);  // out of the sharing dialog's way, or back
  bool mapped = false;
  unsigned long opacity = 0;  // the _NET_WM_WINDOW_OPACITY set while translucent, 0 while opaque
  void OpacityAgain();  // set again where a desktop may have missed it (x11_window.cpp)
  bool focusedOnce = false;
  bool winGone = false;  // destroyed by another client

  // Timer: on while the form wants it; ticking while the pointer moves.
  // Asleep, the pointer is still asked this often: seldom when RECORD shows
  // every move (warps included), often enough to catch a warp when only
  // raw motion does.
  static constexpr int kSafetyPollMs = 2000;
  static constexpr int kWarpPollMs = 500;
  int safetyPollMs = kSafetyPollMs, warpPollMs = kWarpPollMs;  // the test build may stretch both
  static constexpr int kMonitorCheckMs = 4000;
  int textScale = 1;  // the boxes' text, as the face's
  void RefreshMonitor();  // the layout read again, and the form told what changed
  void ScaleMonitors();
  void OnResourcesChanged();
  // The form's timer: the rule of its rest is ui/input.h's (core/resting_timer.h);
  // this is its system. Due at `nextDue`, every `period` while it ticks.
  struct TimerSystem : Input::System {
    explicit TimerSystem(State& x) : x(x) {}
    TPoint Pointer() override;
    bool TickSeesPointer() override { return true; }
    TPoint PointerSeen() override;
    bool ListenForMotion(bool on) override;
    bool MaySleep() override;
    bool AtRest() override;
    int SafetyPollMs() override;
    void SetPeriod(int ms) override;
    void TickSoon() override;
    void LookAtRest() override;
    State& x;
  };
  bool timerOn = false;
  bool ticking = false;  // in the form's tick: the loop flushes what it sends
  int period = 32;
  std::int64_t nextDue = 0;  // ms, monotonic: the next tick, or the next look while asleep
  TimerSystem timerSystem{*this};
  // The input's rules: keys, the wheel, the drag and the timer's rest.
  Input input{timerSystem};
  TPoint lastPointer;         // root coordinates, as last asked
  TPoint pointerBefore;       // as asked the time before
  // The pixels about where the pointer was going, copied with the form's
  // last read of the pointer into a pixmap in shared memory (x11_screen.cpp),
  // while its reads of the pointer are each followed by one of the pixel
  // under it.
  static constexpr int kAroundPointer = 16;  // pixels each way
  struct {
    bool tried = false;  // to make the pixmap
    XShmSegmentInfo shm{};
    Pixmap pixmap = 0;
    GC gc = nullptr;
    XImage* image = nullptr;  // over the shared memory
    TRect rect;               // root coordinates copied last; empty: none
    bool asked = false;       // the pixel under the pointer was read since
  } around;
  bool pixelAfterPointer = true;
  unsigned long pointerReadEnd = 0;  // the request after the form's last read of the pointer
  // The next tick's pointer asked ahead (x11_screen.cpp): a SYNC Await on
  // the server's clock holds the copy of the pixels about the pointer and
  // the pointer's question until the tick is due, so that their one answer
  // is what wakes the ruler for it. Everything sent meanwhile waits behind
  // them, a tick at the most; so not while a button is down (a drag follows
  // the pointer's every move).
  struct {
    bool tried = false;         // to find the server's clock
    XID serverTime = 0;         // SYNC's SERVERTIME counter; 0: none
    bool pending = false;       // asked, not answered yet
    bool ready = false;         // answered, for the tick now due
    std::uint32_t sequence = 0;  // the question's (XCB's number)
    unsigned long end = 0;      // the request after it
    std::int64_t due = 0;       // NowMs of the tick it is for
    TPoint pointer;             // root coordinates, as answered
  } ahead;
  static constexpr int kAheadLateMs = 16;  // an answer this late is not waited for
  bool AskAhead();         // for the tick at nextDue; false when it cannot be
  void AheadAnswered();    // takes the answer if it came
  void ForgetAhead();      // the answer, if one comes, is not for a tick
  void CopyAroundPointer();
  bool AroundPixmap();
  void FreeAroundPixmap();

  bool quit = false;
  bool closeRequested = false;  // by a signal: open boxes give way, then the ruler closes
  int signalPipe[2] = {-1, -1};
  MessageBox* box = nullptr;  // the open box (an error, or F1's), if any

  static constexpr int kRepeatPressWaitMs = 10;
  // The server reports a held key as presses and one release: a release is
  // then always a release, and no repeat's press is looked for.
  bool detectableRepeat = false;
  // The press that makes `release` a repeat is in the queue, wherever.
  bool RepeatPressQueued(const XKeyEvent& release);

  // Mouse.
  Time lastLeftPress = 0;
  int lastLeftX = 0, lastLeftY = 0;
  bool lastWasDouble = false;
  bool haveLastLeft = false;

  // A picture kept on a window (x11_picture.h): only the cells that changed
  // are sent.
  using Picture = X11Picture;
  // Sends what differs between the picture shown and `px` (w x h) to `to`,
  // a request a cell; false when the window shows it already.
  // `changed`: where px may differ from the picture sent before (all of it unless known).
  bool SendPicture(Window to, Picture& p, const std::uint32_t* px, int w, int h,
                   const TRect& changed = {0, 0, INT32_MAX, INT32_MAX});
  bool SharedImage(Picture& p, int w, int h);  // sized and free to be written
  void FreeSharedImage(Picture& p, bool detach = true);
  // Whether the server has answered a request sent after `serial` (so has
  // carried that one out).
  bool Answered(unsigned long serial) const;
  std::uint32_t pointerAnswered = 0;  // the last pointer query answered (XCB's number)
  Picture face;
  bool shmAvailable = false;
  // Whether 0x00RRGGBB words are the pictures' visual's own pixels (24-bit RGB, or
  // 32 with alpha, which `opaque` then fills).
  bool DirectVisual() const;
  // Puts [x0, x0 + rw) x [y0, y0 + rh) of a w x h picture of 0x00RRGGBB words
  // at the same place on `to`, in one request; converted pixel by pixel for
  // other visuals.
  void PutPicture(Window to, const std::uint32_t* px, int w, int h, int x0, int y0, int rw, int rh);

  // Waits for the next event or timer tick and handles what arrived.
  void Step();
  void HandleEvent(XEvent& ev);
  void Tick();
  TPoint QueryPointer(bool withPixels = false);

  // In a Wayland session (x11_xwayland.cpp): the portal asked for and
  // followed, the keyboard window.
  // wlroots' window manager for X11 (sway and the other wlroots desktops):
  // its portal gives no pointer, it lets no X11 program give its windows the
  // keyboard, and a tiling one lays any window it manages over the output.
  bool wlroots = false;
  bool WlrootsDesktop();
  void StartPortal();
  void PortalEvents();  // something came on the portal's descriptors
  void KeyboardAfterDialog();
  void AskForKeyboard(Time when);
  bool PortalRunning() const { return xwayland.PortalRunning(); }

  // A screen that shows a move late (x11_vacated.h).
  void Vacate(const TRect& rect);  // called just before the request that moves or hides them
  bool ShowsScreen(int rx, int ry) { return vacated.ShowsScreen(rx, ry); }
  bool PortalPixel(int rx, int ry, std::uint32_t& rgb) { return vacated.PortalPixel(*xwayland.portal, rx, ry, rgb); }
  void OnDamage(const XEvent& ev);  // the root's damages: the places left, and the resting pointer's pixel
  void OnCompositorChange(const XEvent& ev);
  // While the pointer rests, what lies under it may still change (a window
  // repaints, the ruler moved away): a second damage on the root, reporting
  // only what is painted that was not painted since the last look, so that a
  // video elsewhere wakes the ruler once, not at every frame. A paint that
  // covers the pointer asks for a look at its pixel, at most every
  // kPixelLookMs; the look empties the damage first. None in a Wayland
  // session (its root shows nothing of the Wayland desktop).
  static constexpr int kPixelLookMs = 250;
  Damage pixelDamage = 0;
  // The pointer's pixel as a region (XFixes), so that a look empties the
  // damage there alone: what else was painted stays told.
  XID pixelRegion = 0;
  std::int64_t pixelLookDue = -1;  // ms, monotonic; -1: none due
  std::int64_t pixelLookAt = 0;
  void WatchPixel(bool on);
  // The form reads the pixel under the pointer again; the damage is emptied
  // first, everywhere (as the pointer comes to rest) or at the pointer.
  void LookAtPixel(bool everywhere = false);
  void ForgetPaintAtPointer(bool everywhere);
  bool OnRuler(TPoint rootPoint) const;  // on the ruler's own face
  bool PointerMoving() const { return input.Timer().Moving(); }
  void TakeDamage();  // the paints told of so far, taken from the queue

  // Keys from any program (x11_global_keys.cpp): each grabbed on the root
  // with every combination of Lock and NumLock, so that they work whatever
  // those are; in a Wayland session, through the desktop's portal instead.
  struct GlobalGrab {
    KeyCode code = 0;
    unsigned modifiers = 0;
    int which = 0;  // in the form's list
    bool down = false;  // held: its repeats are not presses
  };
  std::vector<GlobalGrab> globalGrabs;
  std::vector<KeyChord> globalKeyChords;  // as the form asked for them
  unsigned lockModifiers = 0;  // Lock and NumLock's modifier
  Time globalKeyTime = CurrentTime;  // of the last press, for the keyboard it gives
  void GrabGlobalKeys(const std::vector<KeyChord>& keys);
  bool OnGlobalKey(const XEvent& ev);  // false when it was no global key
  std::unique_ptr<GlobalShortcutsPortal> shortcuts;
  void ShortcutEvents();  // something came on the portal's connection, or its time is up

  // Stacking: keep the ruler (and an open box) above the others.
  void OnRootEvent(XEvent& ev);
  bool OrdinaryWindowAbove();  // a mapped window the window manager stacks lies above the ruler
  bool MayLieAbove(const XConfigureEvent& c);  // the window moved may now lie above the ruler
  struct {
    Window window = 0, above = 0;
  } lastConfigured;  // the last ConfigureNotify of another window
  void RaiseAboveOthers();
  // The ruler window's own events, one handler per kind.
  void OnExpose(XEvent& ev);
  void OnMap(XEvent& ev);
  void OnUnmap(XEvent& ev);
  void OnDestroy(XEvent& ev);
  void OnFocusIn(XEvent& ev);
  void OnFocusOut(XEvent& ev);
  void OnClientMessage(XEvent& ev);
  void OnKey(XEvent& ev);
  void OnButtonPress(XEvent& ev);
  void OnButtonRelease(XEvent& ev);
  void OnMotion(XEvent& ev);
  void ShowBox(const std::string& text, bool information);

  // The pictures above the others (x11_overlays.h), shown and hidden.
  using Overlay = X11Overlays::Overlay;
  void PutOverlay(Overlay& o);
  void ShowOverlay(Overlay& o, TPoint topLeft, const TBitmap& image);
  void HideOverlay(Overlay& o);
  // Destroyed by another client: gone, and the loupe counts as closed.
  void OnOverlayDestroyed(Overlay& o);
  bool IsDoubleClick(const XButtonEvent& b);

  // The measure mode's frozen screen (x11_frozen.cpp).
  X11FrozenScreen frozen;
  void OnFrozenEvent(XEvent& ev);
};

// An event that another client made up and sent (XSendEvent) and that is
// believed only from the server: a window of ours destroyed, unmapped,
// reparented or mapped, and the buttons and moves that drag the ruler (a
// forged drag could put it anywhere, far off the screen). A window manager's
// synthetic ConfigureNotify is legitimate, and keys sent to the ruler are
// taken (as by most programs), so neither is one of these.
bool ForgedEvent(const XEvent& ev);

}  // namespace ruler
