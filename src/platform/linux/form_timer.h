// The form's timer as both Linux back ends keep it: due at `nextDue` (ms,
// NowMs), every `period` while `timerOn`, its rest ruled by `input`
// (ui/input.h). `State` is the back end's state holding those four.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/linux/clock.h"

namespace ruler {

// Started: ticking until the pointer is seen resting.
template <class State>
void StartFormTimer(State& s, int intervalMs) {
  s.timerOn = true;
  s.period = intervalMs;
  s.nextDue = NowMs() + intervalMs;
  s.input.TimerStarted(intervalMs);
}

// The tick at rest changed: asleep, a look already due sooner stays as due.
template <class State>
void SetFormRestingTick(State& s, int ms) {
  const std::int64_t due = s.nextDue;
  s.input.SetRestingTick(ms);
  if (s.timerOn && !s.input.Timer().Ticking()) s.nextDue = std::min(due, s.nextDue);
}

}  // namespace ruler
