// A build without libsystemd's headers: no GlobalShortcuts portal.
#include "platform/linux/global_shortcuts.h"

namespace ruler {

// Empty, but it must be a complete type before the destructor below, where unique_ptr deletes it.
struct GlobalShortcutsPortal::Impl {};

// Gives no object on any path, so the members below serve to satisfy the linker, and callers need
// only handle the null and its reason.
std::unique_ptr<GlobalShortcutsPortal> GlobalShortcutsPortal::Open(const std::vector<Shortcut>&, std::string& why) {
  why = "this ruler was built without the desktop's portal: no keys from other programs in a Wayland session";
  return nullptr;
}

GlobalShortcutsPortal::GlobalShortcutsPortal(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
GlobalShortcutsPortal::~GlobalShortcutsPortal() = default;
// poll() ignores a negative descriptor.
int GlobalShortcutsPortal::Fd() const { return -1; }
short GlobalShortcutsPortal::Events() const { return 0; }
std::int64_t GlobalShortcutsPortal::DueMs() const { return -1; }
GlobalShortcutsPortal::News GlobalShortcutsPortal::Dispatch() { return {}; }
const std::string& GlobalShortcutsPortal::Why() const {
  // Static because the caller gets a reference, which must outlive the call.
  static const std::string none;
  return none;
}
const std::vector<std::string>& GlobalShortcutsPortal::Triggers() const {
  static const std::vector<std::string> none;
  return none;
}
std::string GlobalShortcutsPortal::PortalTrigger(const KeyChord&) { return {}; }

}  // namespace ruler
