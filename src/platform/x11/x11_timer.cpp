// The loop and the resting timer: poll() on the connection and the signal
// pipe, the form's 32 ms ticks while the pointer moves (each asked of the
// server ahead, x11_screen.cpp, so that its answer is the tick's one
// wake-up), and sleep while it rests (the motion watch wakes it,
// x11_motion_watch.cpp; a slow poll is the safety net; a damage on the root
// says when what lies under it changed).
#include "platform/x11/x11_platform.h"

#include <X11/Xlib.h>
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/linux/form_timer.h"
#include "platform/x11/x11_boxes.h"
#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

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
  AheadAnswered();
  if (!timerOn) return;
  if (ahead.pending) {
    // Its answer comes as the tick is due, by the server's clock.
    if (now < ahead.due + kAheadLateMs) return;
    ForgetAhead();
  } else if (!ahead.ready && now < nextDue) {
    return;
  }
  // NOTE: a monitor laid out with RandR 1.5 (xrandr --setmonitor) is announced
  // to no one, so the layout is also read again now and then.
  if (now - monitors.readAt >= kMonitorCheckMs) RefreshMonitor();
  // The next one, unless the tick itself sets another period.
  if (!input.Timer().Ticking()) {
    nextDue = now + period;
  } else {
    nextDue += period;
    if (nextDue <= now) nextDue = now + period;  // late: no burst of ticks to catch up
  }
  ticking = true;
  input.TimerFired();
  ticking = false;
  // Not taken by this tick: of no use to the next.
  ahead.ready = false;
  if (timerOn && input.Timer().Ticking() && !input.Dragging()) AskAhead();
}

// The form's own read of the pointer in its tick: no round trip more.
TPoint X11Platform::State::TimerSystem::PointerSeen() { return x.lastPointer; }

TPoint X11Platform::State::TimerSystem::Pointer() { return x.QueryPointer(); }

bool X11Platform::State::TimerSystem::ListenForMotion(bool on) {
  x.motion.WatchMotion(on);
  // Awake, the ticks read the pixel under the pointer themselves: the
  // server's word of every paint on the screen (hundreds a second while our
  // own windows follow the pointer) would only be read and dropped, and
  // Xlib keeps the memory of its deepest queue of events for good. The
  // next rest watches again (AtRest).
  if (!on) x.WatchPixel(false);
  return true;
}

bool X11Platform::State::TimerSystem::MaySleep() { return x.motion.OpenMotionWatch(); }

// At rest: from now on the server says when what lies under the pointer is
// painted; one look first, for what was painted since the last tick that read it.
bool X11Platform::State::TimerSystem::AtRest() {
  x.WatchPixel(true);
  x.LookAtPixel(true);
  return x.timerOn;
}

int X11Platform::State::TimerSystem::SafetyPollMs() {
  return x.motion.watch == X11MotionWatch::Watch::Record ? x.safetyPollMs : x.warpPollMs;
}

void X11Platform::State::TimerSystem::SetPeriod(int ms) {
  x.ForgetAhead();
  x.period = ms;
  x.nextDue = NowMs() + ms;
}

void X11Platform::State::TimerSystem::TickSoon() {
  x.ForgetAhead();
  x.nextDue = NowMs();
}

// With no damage to say when what lies under the pointer changed (no such
// extension, or a Wayland session's screen), this look reads it.
void X11Platform::State::TimerSystem::LookAtRest() {
  if (!x.pixelDamage) x.LookAtPixel();
}

void X11Platform::State::Step() {
  // NOTE: XPending reads the socket every time it is asked; an idle ruler
  // wakes 31 times a second, so the queue is asked first and the socket is
  // read only when poll() says something came.
  XFlush(dpy);
  clipboard.ClipboardEvents(false);  // what a round trip there read meanwhile
  if (XEventsQueued(dpy, QueuedAlready) == 0) {
    int timeout = -1;
    if (timerOn) {
      const std::int64_t due = ahead.pending ? ahead.due + kAheadLateMs : nextDue;
      timeout = static_cast<int>(std::max<std::int64_t>(0, due - NowMs()));
    }
    // One slot each; poll() passes over the descriptors of -1.
    enum Slot { kDisplay, kSignals, kRecord, kClipboard, kBus, kPipeWire, kShortcuts, kSlots };
    const PortalScreen::Descriptors portalFds = xwayland.portal ? xwayland.portal->Fds() : PortalScreen::Descriptors{};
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
    fds[kRecord].fd = motion.RecordFd();
    fds[kClipboard].fd = clipboard.ClipboardFd();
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
    if (r > 0 && (fds[kRecord].revents & kReady)) motion.RecordReplies();
    if (r > 0 && (fds[kClipboard].revents & kReady)) clipboard.ClipboardEvents(true);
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
  StartFormTimer(*x_, intervalMs);
  return true;
}

void X11Platform::StopTimer() {
  State& x = *x_;
  x.timerOn = false;
  x.ForgetAhead();
  x.WatchPixel(false);
  x.input.TimerStopped();
}

void X11Platform::SetRestingTick(int ms) { SetFormRestingTick(*x_, ms); }

}  // namespace ruler
