// The loop and the resting timer: poll() on the connection and the signal
// pipe, the form's 32 ms ticks while the pointer moves, and sleep while it
// rests (XInput 2 raw motion wakes it; a slow poll catches warps).
#include "platform/x11/x11_platform.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/x11/error_box.h"
#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

// The form's 32 ms timer, run only while it can matter. With XInput 2 the
// ruler sleeps while the pointer rests: raw motion wakes it, it then ticks
// every 32 ms as the form asks, and once the pointer has been still for a few
// ticks it goes back to sleep, listening again. Warps make no raw motion: the
// ruler's own ticks at once, and a slow poll catches other programs'.
// Without XInput 2 the timer simply runs.
void X11Platform::State::Tick() {
  const std::int64_t now = NowMs();
  if (!timerOn || now < NextDue()) return;
  const bool sleeping = xiOpcode >= 0 && !ticking;
  // NOTE: a monitor laid out with RandR 1.5 (xrandr --setmonitor) is announced
  // to no one, so the layout is also read again now and then.
  if (now - monitorsReadAt >= kMonitorCheckMs) RefreshMonitor();
  const TPoint before = lastPointer;
  form->RunHandler([&] { form->MouseTimerTimer(); });
  if (!timerOn) return;  // the handler closed the ruler
  const bool moved = lastPointer != before;
  if (sleeping) {
    nextPoll = now + RestingPoll();
    if (moved) WakeTicks(now);
    return;
  }
  nextTick += interval;
  if (nextTick <= now) nextTick = now + interval;  // late: no burst of ticks to catch up
  stillTicks = moved ? 0 : stillTicks + 1;
  if (stillTicks >= kStillTicksBeforeSleep && RawMotionAvailable()) {
    ticking = false;
    nextPoll = now + RestingPoll();
    SelectRawMotion(true);
    // A move between the last tick and listening again would go unseen.
    if (QueryPointer() != lastPointer) WakeTicks(now);
  }
}

std::int64_t X11Platform::State::NextDue() const { return xiOpcode >= 0 && !ticking ? nextPoll : nextTick; }

void X11Platform::State::WakeTicks(std::int64_t now) {
  if (!timerOn || ticking) return;
  ticking = true;
  stillTicks = 0;
  nextTick = now;
  if (xiOpcode >= 0) SelectRawMotion(false);  // the ticks poll now; raw motion would only wake us more
}

bool X11Platform::State::RawMotionAvailable() {
  // Asked the first time the pointer rests, not at start: two round trips
  // fewer before the first frame.
  if (xiOpcode == kNotAskedYet) {
    // XInput 2.2, so that raw motion keeps coming while another client holds a grab.
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &xiOpcode, &event, &error) ||
        XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
      xiOpcode = -1;
  }
  return xiOpcode >= 0;
}

void X11Platform::State::SelectRawMotion(bool on) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (on) XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(dpy, root, &mask, 1);
}

void X11Platform::State::Step() {
  // NOTE: XPending reads the socket every time it is asked; an idle ruler
  // wakes 31 times a second, so the queue is asked first and the socket is
  // read only when poll() says something came.
  XFlush(dpy);
  if (XEventsQueued(dpy, QueuedAlready) == 0) {
    int timeout = -1;
    if (timerOn) timeout = static_cast<int>(std::max<std::int64_t>(0, NextDue() - NowMs()));
    pollfd fds[4] = {{ConnectionNumber(dpy), POLLIN, 0}, {signalPipe[0], POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t n = 2;
    if (portal)
      for (int fd : portal->Fds())
        if (n < 4) fds[n++] = {fd, POLLIN, 0};
    int r = poll(fds, n, timeout);
    if (r < 0 && errno != EINTR) {
      std::perror("ruler: poll");
      quit = true;
      return;
    }
    if (r > 0 && (fds[1].revents & POLLIN)) {
      char buf[16];
      while (read(signalPipe[0], buf, sizeof buf) > 0) {
      }
      // SIGINT or SIGTERM: open boxes give way first, then the ruler closes as on Esc.
      closeRequested = true;
    }
    if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) XEventsQueued(dpy, QueuedAfterReading);
    if (r > 0 && ((fds[2].revents | fds[3].revents) & (POLLIN | POLLHUP | POLLERR))) PortalEvents();
  }
  if (closeRequested) {
    if (!box && !quit) {
      closeRequested = false;
      form->RunHandler([&] { form->Close(); });
    }
    return;
  }
  Tick();
  // Once the application is ending only an open error box still takes events.
  while ((box || !quit) && XEventsQueued(dpy, QueuedAlready) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (box && box->Handle(ev)) continue;
    HandleEvent(ev);
  }
}

bool X11Platform::StartTimer(int intervalMs) {
  State& x = *x_;
  x.timerOn = true;
  x.interval = intervalMs;
  x.nextTick = NowMs() + intervalMs;
  x.ticking = true;  // until the pointer is seen resting
  x.stillTicks = 0;
  return true;
}

void X11Platform::StopTimer() {
  State& x = *x_;
  x.timerOn = false;
  if (x.xiOpcode >= 0 && !x.ticking) x.SelectRawMotion(false);
  x.ticking = false;
}

void X11Platform::SetRestingTick(int ms) {
  State& x = *x_;
  x.restingTickMs = ms;
  if (x.timerOn && !x.ticking) x.nextPoll = std::min(x.nextPoll, NowMs() + x.RestingPoll());
}

}  // namespace ruler
