// The screen of a Wayland session, as the desktop's ScreenCast portal shows
// it: one stream per monitor, cursor position as metadata, frames in shared
// memory. Under XWayland the X server sees neither the pixels of Wayland
// windows nor the pointer over them; this does.
//
// libsystemd (sd-bus) and libpipewire are loaded only when a session is asked
// for, so an X11 session pays nothing for them; a build without their headers
// has no portal source (Available() is false).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ruler {

class PortalScreen {
 public:
  enum class Phase {
    Asking,   // waiting for the desktop's answer (its dialog may be open)
    Running,  // streams connected
    Failed,   // refused, no portal, or the sharing ended; Why() says which
  };

  // Whether this program was built with the portal source.
  static bool Available();
  // How long a call, or a request that shows the user nothing, may go
  // unanswered before the ruler goes on without the portal (5 s; the tests
  // wait longer for a portal that is stuck).
  static void SetAnswerTimeout(std::int64_t ms);
  // A Wayland session: WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland.
  static bool WaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::string_view(type) == "wayland");
  }

  // Loads the libraries and begins to ask the portal for every monitor, with
  // the cursor as metadata and the permission kept (`restoreToken` from an
  // earlier run, empty for none). Nothing waits for the portal: the
  // conversation goes on through Dispatch(), so that a slow or stuck portal
  // holds nothing up. Returns nothing, with the reason, when it cannot even ask.
  static std::unique_ptr<PortalScreen> Open(const std::string& restoreToken, std::string& why);
  ~PortalScreen();
  PortalScreen(const PortalScreen&) = delete;
  PortalScreen& operator=(const PortalScreen&) = delete;

  // The descriptors to wait on, -1 where there is none yet, and the handling
  // of what arrived on them. A new frame alone wakes no one; what Dispatch()
  // found worth a look is in its News.
  struct Descriptors {
    int bus = -1;          // D-Bus, where the portal answers
    short busEvents = 0;   // what to wait for on it (poll's events)
    int pipewire = -1;     // PipeWire's loop, where the frames come
    std::int64_t dueMs = -1;  // when Dispatch() must run even if nothing came (CLOCK_MONOTONIC, ms); -1: never
  };
  Descriptors Fds() const;
  struct News {
    bool changed = false;  // the pointer moved, or the state changed
    bool shown = false;    // a monitor no frame showed until now has one: what was unread there can be read
  };
  News Dispatch();

  Phase State() const;
  // While it asks with no permission kept from an earlier run: the desktop
  // shows (or is about to show) its sharing dialog.
  bool DialogMayShow() const;
  const std::string& Why() const;
  // The token that lets the next run skip the dialog; empty until the portal gave one.
  const std::string& RestoreToken() const;

  // The pointer in the desktop's coordinates (those of the X root window), when
  // a stream has said where it is.
  bool Cursor(int& x, int& y) const;
  // The colour (0x00RRGGBB) at a point in the desktop's coordinates, from the
  // latest frame of the monitor showing it; false when no frame shows it.
  bool Pixel(int x, int y, std::uint32_t& rgb) const;
  // When the latest frame of the monitor showing (x, y) came (CLOCK_MONOTONIC,
  // ms); -1 while none has.
  std::int64_t FrameTime(int x, int y) const;
  // The screen's pixels to one desktop point on the monitor at (x, y): its
  // frames' width over its width on the desktop (2 where the desktop draws
  // X11 windows at half size and enlarges them); 1 while no frame says.
  double PixelsPerPoint(int x, int y) const;

  struct Impl;

 private:
  explicit PortalScreen(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> d_;
};

}  // namespace ruler
