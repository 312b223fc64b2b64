// The loop and the resting timer: poll() on the connection and the signal
// pipe, the form's 32 ms ticks while the pointer moves, and sleep while it
// rests (RECORD, or else XInput 2 raw motion, wakes it; a slow poll is the
// safety net; a damage on the root says when what lies under it changed).
#include "platform/x11/x11_platform.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/x11/error_box.h"
#include "platform/linux/loaded_library.h"
#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

namespace {

// libXtst, loaded at the first rest (an X11 start pays nothing for it).
struct RecordApi {
  XRecordRange* (*AllocRange)() = nullptr;
  XRecordContext (*CreateContext)(Display*, int, XRecordClientSpec*, int, XRecordRange**, int) = nullptr;
  Status (*EnableContextAsync)(Display*, XRecordContext, XRecordInterceptProc, XPointer) = nullptr;
  void (*ProcessReplies)(Display*) = nullptr;
  Status (*DisableContext)(Display*, XRecordContext) = nullptr;
  void (*FreeData)(XRecordInterceptData*) = nullptr;
  Status (*FreeContext)(Display*, XRecordContext) = nullptr;
} recordApi;

bool LoadRecordApi() {
  static const bool loaded = [] {
    void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    RecordApi& a = recordApi;
    return LoadFunction(lib, a.AllocRange, "XRecordAllocRange") &&
           LoadFunction(lib, a.CreateContext, "XRecordCreateContext") &&
           LoadFunction(lib, a.EnableContextAsync, "XRecordEnableContextAsync") &&
           LoadFunction(lib, a.ProcessReplies, "XRecordProcessReplies") &&
           LoadFunction(lib, a.DisableContext, "XRecordDisableContext") &&
           LoadFunction(lib, a.FreeData, "XRecordFreeData") && LoadFunction(lib, a.FreeContext, "XRecordFreeContext");
  }();
  return loaded;
}

// A motion the server made (moved by a hand or warped by anyone), or the
// end of a flow switched off.
void OnRecord(XPointer self, XRecordInterceptData* data) {
  auto& x = *reinterpret_cast<X11Platform::State*>(self);
  if (data->category == XRecordFromServer) x.recordMoved = true;
  if (data->category == XRecordEndOfData) x.recordFlow = X11Platform::State::RecordFlow::Off;
  recordApi.FreeData(data);
}

}  // namespace

bool X11Platform::State::OpenRecord() {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(dpy, "RECORD", &opcode, &event, &error) || !LoadRecordApi()) return false;
  // Its flow comes on a connection of its own; this one stays in charge of it.
  recordDpy = XOpenDisplay(DisplayString(dpy));
  if (!recordDpy) return false;
  XRecordRange* range = recordApi.AllocRange();
  if (range) {
    range->device_events.first = MotionNotify;  // nothing else: no keys, no clicks
    range->device_events.last = MotionNotify;
    XRecordClientSpec clients = XRecordAllClients;
    recordContext = recordApi.CreateContext(dpy, 0, &clients, 1, &range, 1);
    XFree(range);
  }
  XSync(dpy, False);  // the context exists before the other connection asks for it
  if (!recordContext) {
    XCloseDisplay(recordDpy);
    recordDpy = nullptr;
    return false;
  }
  return true;
}

void X11Platform::State::CloseRecord() {
  if (!recordDpy) return;
  if (recordFlow == RecordFlow::On) recordApi.DisableContext(dpy, recordContext);
  recordApi.FreeContext(dpy, recordContext);
  XCloseDisplay(recordDpy);
  recordDpy = nullptr;
  recordFlow = RecordFlow::Off;
}

void X11Platform::State::RecordReplies() {
  recordApi.ProcessReplies(recordDpy);
  if (recordMoved) {
    recordMoved = false;
    input.PointerMoved();
  }
}

// The form's 32 ms timer, run only while it can matter. The ruler sleeps
// while the pointer rests: any pointer motion wakes it (RECORD reports every
// one the server makes, warps by other programs included; XInput 2's raw
// motion, the fallback, only real moves), it then ticks every 32 ms as the
// form asks, and once the pointer has been still for a few ticks it goes back
// to sleep, listening again. A poll while asleep is the safety net (often,
// with raw motion only, for warps). With neither the timer simply runs. The
// rule is ui/input.h's (core/resting_timer.h); this is its system.
void X11Platform::State::Tick() {
  const std::int64_t now = NowMs();
  if (!timerOn || now < nextDue) return;
  // NOTE: a monitor laid out with RandR 1.5 (xrandr --setmonitor) is announced
  // to no one, so the layout is also read again now and then.
  if (now - monitorsReadAt >= kMonitorCheckMs) RefreshMonitor();
  // The next one, unless the tick itself sets another period.
  if (!input.Timer().Ticking()) {
    nextDue = now + period;
  } else {
    nextDue += period;
    if (nextDue <= now) nextDue = now + period;  // late: no burst of ticks to catch up
  }
  input.TimerFired();
}

// The form's own read of the pointer in its tick: no round trip more.
TPoint X11Platform::State::TimerSystem::PointerSeen() { return x.lastPointer; }

TPoint X11Platform::State::TimerSystem::Pointer() { return x.QueryPointer(); }

bool X11Platform::State::TimerSystem::ListenForMotion(bool on) {
  x.WatchMotion(on);
  // Awake, the ticks read the pixel under the pointer themselves: the
  // server's word of every paint on the screen (hundreds a second while our
  // own windows follow the pointer) would only be read and dropped, and
  // Xlib keeps the memory of its deepest queue of events for good. The
  // next rest watches again (AtRest).
  if (!on) x.WatchPixel(false);
  return true;
}

bool X11Platform::State::TimerSystem::MaySleep() { return x.Watching(); }

// At rest: from now on the server says when what lies under the pointer is
// painted; one look first, for what was painted since the last tick that read it.
bool X11Platform::State::TimerSystem::AtRest() {
  x.WatchPixel(true);
  x.LookAtPixel(true);
  return x.timerOn;
}

int X11Platform::State::TimerSystem::SafetyPollMs() {
  return x.watch == Watch::Record ? x.safetyPollMs : x.warpPollMs;
}

void X11Platform::State::TimerSystem::SetPeriod(int ms) {
  x.period = ms;
  x.nextDue = NowMs() + ms;
}

void X11Platform::State::TimerSystem::TickSoon() { x.nextDue = NowMs(); }

// With no damage to say when what lies under the pointer changed (no such
// extension, or a Wayland session's screen), this look reads it.
void X11Platform::State::TimerSystem::LookAtRest() {
  if (!x.pixelDamage) x.LookAtPixel();
}

bool X11Platform::State::Watching() {
  // Asked the first time the pointer rests, not at start: no round trip and
  // no library more before the first frame.
  if (watch == Watch::NotAskedYet) {
    int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
    if (recordAllowed && OpenRecord()) {
      watch = Watch::Record;
    } else if (XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) &&
               XIQueryVersion(dpy, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2))) {
      // 2.2, so that raw motion keeps coming while another client holds a grab.
      watch = Watch::RawMotion;
      xiOpcode = opcode;
    } else {
      watch = Watch::Nothing;
    }
  }
  return watch == Watch::Record || watch == Watch::RawMotion;
}

void X11Platform::State::WatchMotion(bool on) {
  if (watch == Watch::RawMotion) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(dpy, root, &mask, 1);
  }
  if (watch != Watch::Record) return;
  if (!on) {
    if (recordFlow == RecordFlow::On) {
      recordApi.DisableContext(dpy, recordContext);
      recordFlow = RecordFlow::Ending;  // until the data connection says so
    }
    return;
  }
  // A flow just switched off must have ended before it can start again; its
  // end is already on the way.
  for (int i = 0; recordFlow == RecordFlow::Ending && i < 50; ++i) {
    XFlush(dpy);
    pollfd fd{ConnectionNumber(recordDpy), POLLIN, 0};
    if (poll(&fd, 1, 10) > 0) RecordReplies();
  }
  if (recordFlow != RecordFlow::Off) return;
  recordMoved = false;
  if (!recordApi.EnableContextAsync(recordDpy, recordContext, OnRecord, reinterpret_cast<XPointer>(this))) return;
  XFlush(recordDpy);
  recordFlow = RecordFlow::On;
}

void X11Platform::State::Step() {
  // NOTE: XPending reads the socket every time it is asked; an idle ruler
  // wakes 31 times a second, so the queue is asked first and the socket is
  // read only when poll() says something came.
  XFlush(dpy);
  ClipboardEvents(false);  // what a round trip there read meanwhile
  if (XEventsQueued(dpy, QueuedAlready) == 0) {
    int timeout = -1;
    if (timerOn) timeout = static_cast<int>(std::max<std::int64_t>(0, nextDue - NowMs()));
    // One slot each; poll() passes over the descriptors of -1.
    enum Slot { kDisplay, kSignals, kRecord, kClipboard, kBus, kPipeWire, kShortcuts, kSlots };
    const PortalScreen::Descriptors portalFds = portal ? portal->Fds() : PortalScreen::Descriptors{};
    const std::int64_t shortcutsDue = shortcuts ? shortcuts->DueMs() : -1;
    if (shortcutsDue >= 0) {
      const int left = static_cast<int>(std::max<std::int64_t>(0, shortcutsDue - NowMs()));
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    if (pixelLookDue >= 0) {  // a look at the pixel under the resting pointer
      const int lookTimeout = static_cast<int>(std::max<std::int64_t>(0, pixelLookDue - NowMs()));
      timeout = timeout < 0 ? lookTimeout : std::min(timeout, lookTimeout);
    }
    if (portalFds.dueMs >= 0) {  // a portal's call or request not answered in time
      const int portalTimeout = static_cast<int>(std::max<std::int64_t>(0, portalFds.dueMs - NowMs()));
      timeout = timeout < 0 ? portalTimeout : std::min(timeout, portalTimeout);
    }
    pollfd fds[kSlots] = {};
    fds[kDisplay].fd = ConnectionNumber(dpy);
    fds[kSignals].fd = signalPipe[0];
    fds[kRecord].fd = recordDpy ? ConnectionNumber(recordDpy) : -1;
    fds[kClipboard].fd = ClipboardFd();
    fds[kBus].fd = portalFds.bus;
    fds[kPipeWire].fd = portalFds.pipewire;
    fds[kShortcuts].fd = shortcuts ? shortcuts->Fd() : -1;
    for (pollfd& f : fds) f.events = POLLIN;
    if (portalFds.busEvents) fds[kBus].events = portalFds.busEvents;
    if (shortcuts && shortcuts->Events()) fds[kShortcuts].events = shortcuts->Events();
    int r = poll(fds, kSlots, timeout);
    if (r < 0 && errno != EINTR) {
      std::perror("ruler: poll");
      quit = true;
      return;
    }
    if (r > 0 && (fds[kSignals].revents & POLLIN)) {
      char buf[16];
      while (read(signalPipe[0], buf, sizeof buf) > 0) {
      }
      // SIGINT or SIGTERM: open boxes give way first, then the ruler closes as on Esc.
      closeRequested = true;
    }
    constexpr short kReady = POLLIN | POLLHUP | POLLERR;
    if (r > 0 && (fds[kDisplay].revents & kReady)) XEventsQueued(dpy, QueuedAfterReading);
    if (r > 0 && (fds[kRecord].revents & kReady)) RecordReplies();
    if (r > 0 && (fds[kClipboard].revents & kReady)) ClipboardEvents(true);
    if ((r > 0 && ((fds[kBus].revents | fds[kPipeWire].revents) & (kReady | POLLOUT))) ||
        (portalFds.dueMs >= 0 && NowMs() >= portalFds.dueMs))
      PortalEvents();
    if ((r > 0 && (fds[kShortcuts].revents & (kReady | POLLOUT))) || (shortcutsDue >= 0 && NowMs() >= shortcutsDue))
      ShortcutEvents();
  }
  if (closeRequested) {
    if (!box && !quit) {
      closeRequested = false;
      form->RunHandler([&] { form->Close(); });
    }
    return;
  }
  Tick();
  if (timerOn && pixelLookDue >= 0 && NowMs() >= pixelLookDue) LookAtPixel();
  // Once the application is ending only an open error box still takes events.
  while ((box || !quit) && XEventsQueued(dpy, QueuedAlready) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ForgedEvent(ev)) continue;
    if (box && box->Handle(ev)) continue;
    HandleEvent(ev);
  }
}

bool X11Platform::StartTimer(int intervalMs) {
  State& x = *x_;
  x.timerOn = true;
  x.period = intervalMs;
  x.nextDue = NowMs() + intervalMs;
  x.input.TimerStarted(intervalMs);  // ticking until the pointer is seen resting
  return true;
}

void X11Platform::StopTimer() {
  State& x = *x_;
  x.timerOn = false;
  x.WatchPixel(false);
  x.input.TimerStopped();
}

void X11Platform::SetRestingTick(int ms) {
  State& x = *x_;
  // Asleep, a look already due sooner stays as due.
  const std::int64_t due = x.nextDue;
  x.input.SetRestingTick(ms);
  if (x.timerOn && !x.input.Timer().Ticking()) x.nextDue = std::min(due, x.nextDue);
}

}  // namespace ruler
