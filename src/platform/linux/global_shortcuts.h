// Keys from any program in a Wayland session, through the desktop's
// GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts): a session,
// the ruler's shortcuts bound in it with the keys it prefers (the desktop may
// show its dialog, and may give other keys or none), then an Activated
// signal for each press. On its own D-Bus connection, run from the ruler's
// loop as the screen's portal is; libsystemd loaded only here. Desktops
// without the portal (GNOME 43, sway) answer that they have no such thing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/global_keys.h"

namespace ruler {

class GlobalShortcutsPortal {
 public:
  struct Shortcut {
    std::string id;           // the shortcut's name in the session
    std::string description;  // what the desktop's dialog says of it
    KeyChord preferred;
  };
  // Begins to ask; nothing, with the reason, when it cannot even ask.
  static std::unique_ptr<GlobalShortcutsPortal> Open(const std::vector<Shortcut>& shortcuts, std::string& why);
  ~GlobalShortcutsPortal();
  GlobalShortcutsPortal(const GlobalShortcutsPortal&) = delete;
  GlobalShortcutsPortal& operator=(const GlobalShortcutsPortal&) = delete;

  // The connection's descriptor and what to wait for on it, and when
  // Dispatch() must run even if nothing came (CLOCK_MONOTONIC ms, -1: never).
  int Fd() const;
  short Events() const;
  std::int64_t DueMs() const;
  struct News {
    std::vector<int> activated;  // shortcuts pressed, by their place in the list
    bool bound = false;          // the desktop bound them: Triggers() says with which keys
    std::vector<int> refused;    // left without a key
    bool failed = false;         // the portal refused, or has none: Why() says
  };
  News Dispatch();
  const std::string& Why() const;
  // The keys the desktop says it gave, as it words them ("Ctrl+Alt+C"), by shortcut; empty until bound.
  const std::vector<std::string>& Triggers() const;

  // The preferred key as the portal's shortcuts are written ("CTRL+ALT+c").
  static std::string PortalTrigger(const KeyChord& k);

  struct Impl;

 private:
  explicit GlobalShortcutsPortal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> d_;
};

}  // namespace ruler
