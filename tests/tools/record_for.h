// What the tools that count requests at the X server share: a RECORD context
// run for a while. Enabled on `data` (a connection of its own, as RECORD
// wants), "ready" is printed once the server says it records, then every
// reply goes to `callback` until `ms` milliseconds have passed; the context
// is then ended and what it still held is handled. `started` is the flag the
// callback sets on XRecordStartOfData. False when the server refuses.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <chrono>
#include <cstdio>

inline bool RecordFor(Display* control, Display* data, XRecordContext context, XRecordInterceptProc callback,
                      XPointer closure, const bool& started, long ms) {
  if (!context || !XRecordEnableContextAsync(data, context, callback, closure)) return false;
  XFlush(data);
  for (int i = 0; !started && i < 500; ++i) {
    pollfd fd{ConnectionNumber(data), POLLIN, 0};
    if (poll(&fd, 1, 10) > 0) XRecordProcessReplies(data);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{ConnectionNumber(data), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) > 0) XRecordProcessReplies(data);
  }
  XRecordDisableContext(control, context);
  XSync(control, False);
  XRecordProcessReplies(data);
  return true;
}
