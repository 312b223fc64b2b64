// One output's picture through ext-image-copy-capture-v1, with the output's
// source from ext-image-capture-source-v1: a source for the output, a session
// for it (the pointer not painted), its buffer constraints, a shared-memory
// buffer of their size in a format the ruler reads, one frame captured into
// it, all let go again. It needs nothing of the back end but the globals and
// a way to wait on the display, so that the tests run it against a model
// compositor (tests/wayland_capture_test.cpp).
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "ext-image-capture-source-v1-client-protocol.h"
#include "ext-image-copy-capture-v1-client-protocol.h"

namespace ruler {

struct ExtCapturers {
  wl_shm* Shm = nullptr;
  ext_output_image_capture_source_manager_v1* Sources = nullptr;
  ext_image_copy_capture_manager_v1* Copies = nullptr;
};

// Handles the display's events until `done` is set (true) or `ms` pass, or
// the connection fails (false).
using DisplayWait = std::function<bool(const bool& done, int ms)>;

// The picture of `output` as it shows it (wayland_picture.h): w x h pixels
// of `part` of it (in its pixels; all of it when null) into `out`. False with
// the reason when no picture came (none offered in a format the ruler reads,
// the capture failed or stopped, no answer within `timeoutMs`). Everything
// made for it is destroyed before it returns, whatever happened.
bool CaptureOutputExt(const ExtCapturers& with, wl_output* output, const DisplayWait& wait, int timeoutMs,
                      const TRect* part, int w, int h, std::vector<std::uint32_t>& out, std::string& why);

}  // namespace ruler
