// What the back ends tell of the user's input, in neutral terms, and the
// rules that hold whatever the system, kept here once: a back end only
// translates its events into these calls and arms what the rules ask for
// (its timer, its listener for motion). The form's handlers are run from here.
//   keys      a key acts on its release only if it went down on the ruler:
//             one held when the keyboard arrived (the Enter that started the
//             ruler) is not the ruler's, nor are its repeats; keys down when
//             the keyboard leaves are forgotten
//   wheel     one handler call per full notch (120 units); partial turns add up
//   drag      the left button's release ends the drag it began; a capture
//             taken away ends it with a release at (-1, -1), and the release
//             that comes after is dropped
//   resting   the form's timer ticks while the pointer moves and sleeps
//             after four still ticks, with the look at rest
//             (core/resting_timer.h is the rule; the back end is its system)
#pragma once

#include <bitset>
#include <cstdint>

#include "core/resting_timer.h"
#include "ui/platform.h"

namespace ruler {

class TFMain;

class Input {
 public:
  // The system's side of the resting timer, and the look at a resting pointer.
  class System : public TRestingTimer::System {
   public:
    // Asleep, a look that finds the pointer where it was: what lies under
    // it may have changed all the same.
    virtual void LookAtRest() = 0;
  };
  // The system's codes for keys, below this: X11's keycodes, Windows' virtual keys.
  static constexpr unsigned kKeyCodes = 256;
  static constexpr int kWheelNotch = 120;

  explicit Input(System& system) : timer_(system), system_(system) {}
  void SetForm(TFMain* form) { form_ = form; }

  // --- Keys: `code` is the system's, `key` the virtual key the form knows it
  // by, `shift` the modifiers held once it has gone down or up. `repeat` is
  // the system's own flag for a key held down (false where it has none).
  void KeyDown(unsigned code, std::uint16_t key, TShiftState shift, bool repeat);
  void KeyUp(unsigned code, std::uint16_t key, TShiftState shift);
  // The keyboard came, with the keys the system says are down (a system
  // without a repeat flag tells them so that their repeats are known).
  void FocusGained(const std::bitset<kKeyCodes>& down);
  // The keyboard went elsewhere: keys down on the ruler come up there.
  void FocusLost();

  // --- The mouse, in the window's coordinates.
  void ButtonDown(TMouseButton b, TShiftState shift, int x, int y, bool doubleClick = false);
  void ButtonUp(TMouseButton b, TShiftState shift, int x, int y);
  void Motion(TShiftState shift, int x, int y);
  void Wheel(int delta, TShiftState shift);  // up positive, kWheelNotch a notch
  // The system took the capture away, or the form asked to end it: a drag
  // under way ends with a release at (-1, -1). False when none was.
  bool CaptureLost(TShiftState shift);
  bool Dragging() const { return leftHeld_; }

  // --- The timer and the screen.
  void TimerStarted(int intervalMs) { timer_.Start(intervalMs); }
  void TimerStopped() { timer_.Stop(); }
  void TimerFired();
  void PointerMoved() { timer_.Wake(); }  // the system saw it move, or the ruler moved it
  void SetRestingTick(int ms) { timer_.SetRestingTick(ms); }
  const TRestingTimer& Timer() const { return timer_; }
  void ScreenChanged();

 private:
  TFMain* form_ = nullptr;
  TRestingTimer timer_;
  System& system_;
  std::bitset<kKeyCodes> keysDown_;       // went down on the ruler, not up yet
  std::bitset<kKeyCodes> heldElsewhere_;  // down when the keyboard came
  bool leftHeld_ = false;
  int wheel_ = 0;  // rotation not yet a full notch
};

}  // namespace ruler
