// A picture kept on a window of ours (the face, an overlay's): what the
// window shows now, and the shared image it goes through when the server
// offers one. Sent by x11_frames.cpp, only the cells that changed.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <vector>

namespace ruler {

struct X11Picture {
  std::vector<std::uint32_t> shown;  // 0x00RRGGBB, w x h
  int w = 0, h = 0;
  bool wholeNeeded = true;  // after an exposure, a new window or a resize
  long sent = 0;
  XShmSegmentInfo shm{};
  XImage* shmImage = nullptr;
  bool shmAttached = false;
  bool shmBusy = false;  // the server may still be reading the shared image
  unsigned long shmSerial = 0;  // the last request that reads it
};

}  // namespace ruler
