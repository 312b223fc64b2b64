// When the form's timer ticks on a system that says when the mouse moves (the
// Windows back end's raw input, X11's RECORD or raw motion): every
// `interval` while the pointer moves; once it has been still for a few
// ticks, asleep, listening for motion, with a slower look as the safety net
// for pointers moved by other programs. The system's side (its timer, its
// listener, the pointer) is behind `System`; this is the rule, for every back
// end (ui/input.h runs the form's ticks through it). No OS calls.
#pragma once

#include <algorithm>

#include "core/geometry.h"

namespace ruler {

class TRestingTimer {
 public:
  class System {
   public:
    virtual ~System() = default;
    virtual TPoint Pointer() = 0;  // where the pointer is now
    // A system whose every read is a round trip may keep where the form's
    // tick read the pointer (true here, PointerSeen() giving it); else the
    // timer reads it itself, as the tick comes.
    virtual bool TickSeesPointer() { return false; }
    virtual TPoint PointerSeen() { return Pointer(); }
    virtual bool ListenForMotion(bool on) = 0;  // false when the system refused
    // Whether the ruler may sleep at all (false: nothing would wake it, the
    // timer simply runs). Asked each time the pointer has come to rest.
    virtual bool MaySleep() { return true; }
    // The pointer has just come to rest; false when the ruler stopped meanwhile.
    virtual bool AtRest() { return true; }
    // Asleep, the slowest look at the pointer.
    virtual int SafetyPollMs() { return kSafetyPollMs; }
    virtual void SetPeriod(int ms) = 0;  // the timer ticks every `ms` from now on
    virtual void TickSoon() = 0;         // a tick at once, after what is being handled
  };
  static constexpr int kStillTicksBeforeSleep = 4;
  static constexpr int kSafetyPollMs = 500;

  explicit TRestingTimer(System& system) : system_(system) {}

  // The timer started, ticking every `intervalMs` until the pointer is seen resting.
  void Start(int intervalMs) {
    running_ = true;
    interval_ = intervalMs;
    stillTicks_ = 0;
    ticking_ = true;
    lastPointer_ = system_.TickSeesPointer() ? system_.PointerSeen() : system_.Pointer();
  }
  void Stop() {
    running_ = false;
    ticking_ = false;
    Listen(false);
  }
  // A tick: `handle` runs the form's tick and says whether the timer still
  // runs; `lookAtRest` runs at a look while asleep that finds the pointer
  // where it was (what lies under it may have changed all the same).
  template <typename Handle, typename Look>
  void Tick(Handle handle, Look lookAtRest) {
    const bool seen = system_.TickSeesPointer();
    TPoint p = seen ? TPoint{} : system_.Pointer();
    if (!handle()) return;  // the handler closed the ruler
    if (seen) p = system_.PointerSeen();
    const bool moved = !(p == lastPointer_);
    lastPointer_ = p;
    if (!ticking_) {  // a look while asleep
      if (moved) Wake();
      else lookAtRest();
      return;
    }
    stillTicks_ = moved ? 0 : stillTicks_ + 1;
    if (stillTicks_ == kStillTicksBeforeSleep && !system_.AtRest()) return;
    if (stillTicks_ >= kStillTicksBeforeSleep && system_.MaySleep()) Rest();
  }
  // The pointer moved (the system said so, or the ruler moved it itself).
  void Wake() {
    if (!running_ || ticking_) return;
    ticking_ = true;
    stillTicks_ = 0;
    Listen(false);  // the ticks look now; motion would only wake us more
    system_.SetPeriod(interval_);
    system_.TickSoon();
  }
  // Asleep, the timer still ticks at least every `ms` (0: the safety poll alone).
  void SetRestingTick(int ms) {
    restingTickMs_ = ms;
    if (running_ && !ticking_) system_.SetPeriod(RestingPoll());
  }
  bool Running() const { return running_; }
  bool Ticking() const { return ticking_; }
  // Ticking with the pointer not yet at rest.
  bool Moving() const { return ticking_ && stillTicks_ < kStillTicksBeforeSleep; }
  bool Listening() const { return listening_; }
  // Where the pointer was at the last look.
  TPoint LastPointer() const { return lastPointer_; }

 private:
  void Rest() {
    ticking_ = false;
    Listen(true);
    system_.SetPeriod(RestingPoll());
    // A move between the last tick and listening would go unseen.
    if (!(system_.Pointer() == lastPointer_)) Wake();
  }
  void Listen(bool on) {
    if (on != listening_ && system_.ListenForMotion(on)) listening_ = on;
  }
  int RestingPoll() const {
    const int safety = system_.SafetyPollMs();
    return restingTickMs_ > 0 ? std::min(restingTickMs_, safety) : safety;
  }

  System& system_;
  int interval_ = 32;
  int stillTicks_ = 0;
  int restingTickMs_ = 0;
  bool running_ = false;
  bool ticking_ = false;
  bool listening_ = false;
  TPoint lastPointer_;
};

}  // namespace ruler
