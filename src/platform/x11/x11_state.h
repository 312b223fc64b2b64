// What the X11 back end keeps: every handle, the window's geometry as set,
// the timer's system, the input's rules (ui/input.h) and the mouse's recent
// history (for double-clicks). Shared by the loop and the error box.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>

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
#include "platform/x11/x11_frozen.h"
#include "platform/x11/x11_platform.h"
#include "ui/input.h"

namespace ruler {

class TFMain;
class ErrorBox;

struct X11Platform::State {
  Display* dpy = nullptr;
  int screen = 0;
  Window root = 0;
  Window win = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  TFMain* form = nullptr;

  // The window's geometry as last set.
  int left = 0, top = 0, width = 0, height = 0;
  // While the desktop's sharing dialog may be up the window (and its note)
  // stands this far from there, out of the middle of its monitor where the
  // dialog shows; the form's place, the one saved, stays as it was.
  int asideX = 0, asideY = 0;
  int WindowX() const;  // where the window really stands
  int WindowY() const;
  void StandAside(bool aside);
  bool mapped = false;
  bool focusedOnce = false;
  bool winGone = false;  // destroyed by another client

  // The primary monitor, refreshed when the screen's layout changes, and
  // every monitor (root coordinates; the whole root when RandR lists none),
  // with its scale, size and identity.
  int monX = 0, monY = 0, monW = 0, monH = 0;
  int rootW = 0, rootH = 0;  // the whole desktop, as the server last said
  std::vector<TMonitorInfo> monitors;
  int primary = 0;  // in monitors
  int randrEventBase = -1;
  std::int64_t monitorsReadAt = 0;  // ms, monotonic
  Atom edidAtom = 0;
  // Xft.dpi / 96 (else GDK_SCALE, else 1): the desktop's one scale.
  double desktopScale = 1;
  int textScale = 1;  // the boxes' text, as the face's
  void ReadDesktopScale();
  void ScaleMonitors();  // each monitor's scale, from the desktop's and the densities
  std::string MonitorId(const XRRMonitorInfo& m);
  void OnResourcesChanged();

  // Timer: on while the form wants it; ticking while the pointer moves.
  // Asleep, the pointer is still asked this often: seldom when RECORD shows
  // every move (warps included), often enough to catch a warp when only
  // raw motion does.
  static constexpr int kSafetyPollMs = 2000;
  static constexpr int kWarpPollMs = 500;
  int safetyPollMs = kSafetyPollMs, warpPollMs = kWarpPollMs;  // the test build may stretch both
  bool recordAllowed = true;  // the test build may act as on a server without RECORD
  static constexpr int kMonitorCheckMs = 4000;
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
  int period = 32;
  std::int64_t nextDue = 0;  // ms, monotonic: the next tick, or the next look while asleep
  TimerSystem timerSystem{*this};
  // The input's rules: keys, the wheel, the drag and the timer's rest.
  Input input{timerSystem};
  // What wakes the sleeping ruler: every pointer motion the server makes,
  // seen through RECORD on a connection of its own, or else XInput 2.2's raw
  // motion (real moves only), or nothing (then the timer simply runs).
  enum class Watch { NotAskedYet, Record, RawMotion, Nothing };
  Watch watch = Watch::NotAskedYet;
  bool Watching();  // asks the server the first time
  int xiOpcode = -1;  // XInput's major opcode, once raw motion is used
  Display* recordDpy = nullptr;
  unsigned long recordContext = 0;
  enum class RecordFlow { Off, On, Ending } recordFlow = RecordFlow::Off;
  bool recordMoved = false;
  bool OpenRecord();
  void CloseRecord();
  void RecordReplies();
  TPoint lastPointer;         // root coordinates, as last asked

  bool quit = false;
  bool closeRequested = false;  // by a signal: open boxes give way, then the ruler closes
  int signalPipe[2] = {-1, -1};
  ErrorBox* box = nullptr;  // the open error box, if any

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

  Atom wmProtocols = 0, wmDeleteWindow = 0, utf8String = 0, netWmName = 0, netWmOpacity = 0;

  // Colour of a 0x00RRGGBB value as a pixel of the default visual, and back.
  unsigned long PixelOf(std::uint32_t rgb) const;
  std::uint32_t RgbOf(unsigned long pixel) const;

  // A picture kept on a window: what the window shows now, and the shared
  // image it goes through when the server offers one. Only the rectangle
  // that changed is sent.
  struct Picture {
    std::vector<std::uint32_t> shown;  // 0x00RRGGBB, w x h
    int w = 0, h = 0;
    bool wholeNeeded = true;  // after an exposure, a new window or a resize
    long sent = 0;
    XShmSegmentInfo shm{};
    XImage* shmImage = nullptr;
    bool shmAttached = false;
    bool shmBusy = false;  // the server may still be reading the shared image
  };
  // Sends what differs between the picture shown and `px` (w x h) to `to`,
  // in one request; false when the window shows it already.
  bool SendPicture(Window to, Picture& p, const std::uint32_t* px, int w, int h);
  bool SharedImage(Picture& p, int w, int h);  // sized and free to be written
  void FreeSharedImage(Picture& p, bool detach = true);
  void OnShmCompletion(const XEvent& ev);
  Picture face;
  bool shmAvailable = false;
  int shmCompletionType = -1;
  // Whether 0x00RRGGBB words are the visual's own pixels (24-bit RGB).
  bool DirectVisual() const;
  // Puts [x0, x0 + rw) x [y0, y0 + rh) of a w x h picture of 0x00RRGGBB words
  // at the same place on `to`, in one request; converted pixel by pixel for
  // other visuals.
  void PutPicture(Window to, const std::uint32_t* px, int w, int h, int x0, int y0, int rw, int rh);

  void RefreshMonitor();
  // Waits for the next event or timer tick and handles what arrived.
  void Step();
  void HandleEvent(XEvent& ev);
  void Tick();
  void WatchMotion(bool on);
  TPoint QueryPointer();

  // In a Wayland session, the screen and the pointer as the desktop's
  // ScreenCast portal shows them (asked for once a run, after the first
  // frame), and the token that spares the user its dialog next time.
  std::unique_ptr<PortalScreen> portal;
  bool waylandSession = false;
  // wlroots' window manager for X11 (sway and the other wlroots desktops):
  // its portal gives no pointer, it lets no X11 program give its windows the
  // keyboard, and a tiling one lays any window it manages over the output.
  bool wlroots = false;
  bool WlrootsDesktop();
  std::string portalToken;
  bool portalTokenNew = false;  // given by the portal this run, so saved
  void StartPortal();
  void PortalEvents();  // something came on the portal's descriptors
  // GNOME and KDE give the keyboard of a Wayland session only to a window
  // they manage: the ruler showing, and a click on it, activate this one (a
  // pixel, under the ruler, no frame, no taskbar entry), which keeps the
  // keyboard and passes its keys on to the ruler.
  Window keyHelper = 0;
  bool keyboardWanted = false;  // asked for once no sharing dialog may be up
  void KeyboardAfterDialog();
  void AskForKeyboard(Time when);
  bool PortalRunning() const { return portal && portal->State() == PortalScreen::Phase::Running; }
  // A screen that shows a move late (x11_screen.cpp). Under a compositor,
  // X11's own or the Wayland desktop's through the portal, the screen shows
  // a window's move only once the compositor has painted it: where the loupe
  // or the note stood a moment ago it may still show them. Such a place is
  // read only once the screen has shown it again: from a portal frame that
  // came well after they left, or once X11's compositor has painted it since
  // (a damage on the root); or, with none of that, once that has surely
  // happened.
  struct Vacated {
    TRect rect;                  // root coordinates
    std::int64_t at = 0;         // when they left it (ms)
    unsigned long serial = 0;    // the request that took them away
    Region repainted = nullptr;  // painted by X11's compositor since
  };
  std::vector<Vacated> vacated;
  void Vacate(const TRect& rect);  // called just before the request that moves or hides them
  void ForgetVacated(std::int64_t now, bool all = false);
  bool ShowsScreen(int rx, int ry);  // false while the point may still show one of ours
  // The portal's colour at a point, unless the point is such a place not yet seen again.
  bool PortalPixel(int rx, int ry, std::uint32_t& rgb);
  // X11's compositor: whether one runs (it owns _NET_WM_CM_S<screen>; asked
  // at the first move of an overlay, then followed), and while a place waits
  // to be painted again, the damage that says where the root was painted.
  int composited = -1;  // -1: not asked yet
  Atom compositorSelection = 0;
  int damageEventBase = -1, fixesEventBase = -1;
  bool damageAsked = false;
  bool DamageExtension();  // asked once: false when the server has none
  Damage rootDamage = 0;
  bool Composited();
  void OnDamage(const XEvent& ev);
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
  void OnCompositorChange(const XEvent& ev);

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

  // Stacking: keep the ruler (and an open error box) above the others.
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

  // The clipboard: the text the ruler offers while it owns CLIPBOARD, on a
  // connection of its own (x11_clipboard.cpp), opened at the first copy.
  std::string clipboardText;
  Atom clipboard = 0, targets = 0, textAtom = 0;
  xcb_connection_t* clip = nullptr;
  std::uint32_t clipWin = 0;  // hidden; owns the selection
  bool clipFailed = false;    // could not be opened, or was lost: said once
  std::uint32_t clipboardManager = 0;  // the CLIPBOARD_MANAGER atom, once asked
  static constexpr int kClipboardHandOverMs = 2000;  // the longest the exit waits for a clipboard manager
  static constexpr int kAnswersPerSecond = 1000;     // requests answered; the rest of a flood is dropped
  std::int64_t answersSince = 0;
  int answers = 0;
  bool OpenClipboard();
  void CloseClipboard();
  int ClipboardFd() const;
  bool OwnClipboard();  // a round trip
  bool ClipboardEvents(bool readable);
  bool OnClipboardEvent(const xcb_generic_event_t* e);
  void AnswerSelectionRequest(const xcb_selection_request_event_t& req);
  // Hands the clipboard's text to a clipboard manager, if one runs, so that
  // it outlives the ruler.
  void SaveClipboard();

  // A picture above the others: an override-redirect window that takes no
  // input, and the picture it shows (repainted from here when exposed). The
  // loupe, the note Ctrl+C shows while the loupe is closed, and the
  // spacing's lines and label.
  struct Overlay {
    const char* name = "";  // the end of its title
    Window window = 0;
    bool mapped = false;
    int x = 0, y = 0, w = 0, h = 0;
    Picture picture;
  };
  std::array<Overlay, Platform::kOverlayCount> overlays = [] {
    std::array<Overlay, Platform::kOverlayCount> o{};
    for (int i = 0; i < Platform::kOverlayCount; ++i) o[static_cast<size_t>(i)].name = Platform::OverlayName(i);
    return o;
  }();
  Overlay& OverlayOf(Platform::Overlay which) { return overlays[static_cast<size_t>(which)]; }
  void PutOverlay(Overlay& o);
  void CreateOverlay(Overlay& o);
  void ShowOverlay(Overlay& o, TPoint topLeft, const TBitmap& image);
  void HideOverlay(Overlay& o);
  // Destroyed by another client: gone, and the loupe counts as closed.
  void OnOverlayDestroyed(Overlay& o);
  bool IsDoubleClick(const XButtonEvent& b);

  // The measure mode's frozen screen (x11_frozen.cpp).
  X11FrozenScreen frozen;
  void OnFrozenEvent(XEvent& ev);
};

// The code of the last X error the connection's handler saw (they are all
// recorded and otherwise ignored).
extern int g_lastXError;

// A position as X can place a window: 16 bits on the wire. A position from
// the settings file may lie far beyond; the window then stands at the
// nearest place the display can put it.
inline int ToX(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767)); }
inline unsigned ToXSize(std::int64_t v) { return static_cast<unsigned>(std::clamp<std::int64_t>(v, 1, 65535)); }

// An event that another client made up and sent (XSendEvent) and that is
// believed only from the server: a window of ours destroyed, unmapped,
// reparented or mapped, and the buttons and moves that drag the ruler (a
// forged drag could put it anywhere, far off the screen). A window manager's
// synthetic ConfigureNotify is legitimate, and keys sent to the ruler are
// taken (as by most programs), so neither is one of these.
bool ForgedEvent(const XEvent& ev);

// Sets the UTF-8 window title both ways desktops read it.
void SetWindowTitle(Display* dpy, Window w, const std::string& utf8, Atom netWmName, Atom utf8String);

}  // namespace ruler
