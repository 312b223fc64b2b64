// The loop and the form's timer: poll() on the display, the key repeat's
// timerfd and the signal pipe, with the form's ticks as its timeout; the
// ticks every 32 ms while the pointer moves over our surfaces and a sleep
// while it rests (the compositor's events wake it). Running the form, the
// boxes, the lines for whoever watches.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/tr.h"
#include "platform/linux/clock.h"
#include "platform/linux/form_timer.h"
#include "platform/wayland/wayland_box.h"
#include "platform/wayland/wayland_state.h"
#include "ui/form.h"

namespace ruler {

TPoint WaylandPlatform::State::TimerSystem::Pointer() { return w.ToScreen(w.pointerPixel); }

void WaylandPlatform::State::TimerSystem::SetPeriod(int ms) {
  w.period = ms;
  w.nextDue = NowMs() + ms;
}

void WaylandPlatform::State::TimerSystem::TickSoon() { w.nextDue = NowMs(); }

// Our own pixels under a resting pointer may have changed (a loupe shown).
void WaylandPlatform::State::TimerSystem::LookAtRest() {
  if (w.form) w.form->RunHandler([&] { w.form->LookUnderPointer(); });
}

void WaylandPlatform::State::LookAgainAfterPaint() {
  // (A tick reads nothing while the pointer rests, so this look comes
  // whether the timer ticks or sleeps; a look's own paint asks no other.)
  if (looking || !timerOn) return;
  if (pointerOn == &ruler || pointerOn == &spill) lookAgain = true;
}

void WaylandPlatform::State::Tick() {
  const std::int64_t now = NowMs();
  if (!timerOn || now < nextDue) return;
  if (!input.Timer().Ticking()) {
    nextDue = now + period;
  } else {
    nextDue += period;
    if (nextDue <= now) nextDue = now + period;  // late: no burst of ticks to catch up
  }
  input.TimerFired();
}

bool WaylandPlatform::State::Flush() {
  while (wl_display_flush(display) < 0) {
    if (errno != EAGAIN) return false;
    pollfd fd{wl_display_get_fd(display), POLLOUT, 0};
    if (poll(&fd, 1, 1000) <= 0) return false;
  }
  return true;
}

void WaylandPlatform::State::Step() {
  // Whatever came meanwhile is handled first; then one read, guarded as
  // libwayland asks.
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) break;
  }
  CommitChanges();
  if (!Flush() && errno != EAGAIN) {
    wl_display_cancel_read(display);
    lost = true;
  }
  int timeout = -1;
  if (timerOn) timeout = static_cast<int>(std::max<std::int64_t>(0, nextDue - NowMs()));
  if (!deferredKeys.empty() && !capturing) timeout = 0;  // keys that came during a read of the screen
  if (lookAgain) timeout = 0;
  if (!retired.empty()) timeout = timeout < 0 ? 100 : std::min(timeout, 100);
  enum Slot { kDisplay, kSignals, kRepeat, kSlots };
  pollfd fds[kSlots] = {};
  fds[kDisplay].fd = wl_display_get_fd(display);
  fds[kSignals].fd = signalPipe[0];
  fds[kRepeat].fd = repeatFd;
  for (pollfd& f : fds) f.events = POLLIN;
  const int r = lost ? 0 : poll(fds, kSlots, timeout);
  if (r > 0 && (fds[kDisplay].revents & (POLLIN | POLLHUP | POLLERR))) {
    if (wl_display_read_events(display) < 0) lost = true;
  } else if (!lost) {
    wl_display_cancel_read(display);
  }
  if (r < 0 && errno != EINTR) {
    std::perror("ruler: poll");
    quit = true;
    return;
  }
  if (lost || wl_display_dispatch_pending(display) < 0 || wl_display_get_error(display)) {
    // The compositor went away (or ended our connection): nothing is shown
    // any more, and the settings are left as they were.
    std::fprintf(stderr, "ruler: %s\n", Tr("the Wayland display was lost"));
    std::fflush(stderr);
    _exit(1);
  }
  if (r > 0 && (fds[kSignals].revents & POLLIN)) {
    char buf[16];
    while (read(signalPipe[0], buf, sizeof buf) > 0) {
    }
    closeRequested = true;  // SIGINT or SIGTERM: boxes give way, then the ruler closes as on Esc
  }
  if (r > 0 && (fds[kRepeat].revents & POLLIN)) RepeatFired();
  while (!capturing && !deferredKeys.empty()) {
    const DeferredKey k = deferredKeys.front();
    deferredKeys.erase(deferredKeys.begin());
    Key(k.key, k.down);
  }
  if (closeRequested) {
    if (!box && !quit) {
      closeRequested = false;
      form->RunHandler([&] { form->Close(); });
    }
    return;
  }
  if (!retired.empty()) DropRetired(false);
  Tick();  // as under X11, the readouts go on while a box is open
  if (lookAgain && !capturing && !box) {
    lookAgain = false;
    looking = true;
    timerSystem.LookAtRest();
    looking = false;
  }
}

void WaylandPlatform::State::Roundtrip() { wl_display_roundtrip(display); }

void WaylandPlatform::RunForm(TFMain& form) {
  State& w = *w_;
  w.form = &form;
  w.input.SetForm(&form);
  w.left = form.Left();
  w.top = form.Top();
  w.width = form.Width();
  w.height = form.Height();
  w.Place(w.ruler, w.ToPixels({w.left, w.top}), w.width, w.height);
  w.ruler.eventOrigin = w.ruler.at;
  w.ruler.shown = true;
  LogLine(Tr("ruler: a native Wayland ruler (layer shell): live, the pointer and the colours are known over the "
             "ruler's own windows only; F freezes the screen to measure anywhere on it; the pointer cannot be moved"));
  form.RunHandler([&] { form.FormShow(); });
  w.Commit(w.ruler);
  while (!w.quit) w.Step();
  w.DropRetired(true);
  w.Hide(w.ruler);
  w.Hide(w.spill);
  for (auto& s : w.overlays) w.Hide(s);
  for (auto& f : w.frozen) w.Hide(*f);
  w.CommitChanges();
  w.Flush();
}

bool WaylandPlatform::StartTimer(int intervalMs) {
  StartFormTimer(*w_, intervalMs);
  return true;
}

void WaylandPlatform::StopTimer() {
  State& w = *w_;
  w.timerOn = false;
  w.input.TimerStopped();
}

void WaylandPlatform::SetRestingTick(int ms) { SetFormRestingTick(*w_, ms); }

void WaylandPlatform::Terminate() { w_->quit = true; }

void WaylandPlatform::ShowError(const std::string& text) { w_->ShowBox(text, false); }

void WaylandPlatform::ShowInformation(const std::string& text) { w_->ShowBox(text, true); }

void WaylandPlatform::State::ShowBox(const std::string& text, bool information) {
  if (box) return;  // one at a time: the open one says enough
  WaylandBox b(*this, text, information);
  box = &b;
  input.FocusLost();  // the box has the keyboard now
  while (!b.Done() && !closeRequested && !quit) Step();
  box = nullptr;
}

std::string WaylandPlatform::HelpNote() {
  return Tr("On this Wayland desktop the ruler is a layer of the desktop above every window. Wayland shows a "
            "program the pointer and the screen only over its own windows: live, the position and the colour "
            "are read over the ruler and its pictures only; F freezes the screen and measures anywhere on its "
            "picture. Ctrl + arrow keys cannot move the pointer here. Keys reach the ruler after a click on it.");
}

void WaylandPlatform::LogLine(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace ruler
