// The motion watch (x11_motion_watch.cpp): what wakes the sleeping ruler.
// Every pointer motion the server makes, seen through RECORD on a connection
// of its own (libXtst loaded the first time), or else XInput 2.2's raw motion
// (real moves only), or nothing (then the timer simply runs).
#pragma once

#include <X11/Xlib.h>

#include <functional>

#include "platform/x11/x11_connection.h"

namespace ruler {

struct X11MotionWatch {
  explicit X11MotionWatch(X11Connection& x11) : x11(x11) {}

  enum class Watch { NotAskedYet, Record, RawMotion, Nothing };
  Watch watch = Watch::NotAskedYet;
  bool recordAllowed = true;  // the test build may act as on a server without RECORD
  // Told of every move the watch reports.
  std::function<void()> moved;
  // Opens the watch the first time it is asked (a second X connection for
  // RECORD, or XInput 2 raw motion on this one); true when one watches.
  bool OpenMotionWatch();
  // Moves are reported from now on, or no more.
  void WatchMotion(bool on);
  int xiOpcode = -1;  // XInput's major opcode, once raw motion is used
  Display* recordDpy = nullptr;
  unsigned long recordContext = 0;
  enum class RecordFlow { Off, On, Ending } recordFlow = RecordFlow::Off;
  bool recordMoved = false;
  bool OpenRecord();
  void CloseRecord();
  void RecordReplies();  // something came on RECORD's connection
  int RecordFd() const { return recordDpy ? ConnectionNumber(recordDpy) : -1; }

  X11Connection& x11;
};

}  // namespace ruler
