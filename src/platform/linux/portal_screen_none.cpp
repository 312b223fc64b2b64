// The screen of a Wayland session, in a build without the headers of
// libsystemd and libpipewire: there is none, and the ruler says why.
#include "platform/linux/portal_screen.h"

#include <utility>

namespace ruler {

struct PortalScreen::Impl {
  std::string none;
};

bool PortalScreen::Available() { return false; }
void PortalScreen::SetAnswerTimeout(std::int64_t) {}
std::unique_ptr<PortalScreen> PortalScreen::Open(const std::string&, std::string& why) {
  why = "this build has no screen sharing support (built without libpipewire and libsystemd)";
  return nullptr;
}
PortalScreen::PortalScreen(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
PortalScreen::~PortalScreen() = default;
PortalScreen::Descriptors PortalScreen::Fds() const { return {}; }
PortalScreen::News PortalScreen::Dispatch() { return {}; }
PortalScreen::Phase PortalScreen::State() const { return Phase::Failed; }
bool PortalScreen::DialogMayShow() const { return false; }
const std::string& PortalScreen::Why() const { return d_->none; }
const std::string& PortalScreen::RestoreToken() const { return d_->none; }
bool PortalScreen::Cursor(int&, int&) const { return false; }
bool PortalScreen::Pixel(int, int, std::uint32_t&) const { return false; }
std::int64_t PortalScreen::FrameTime(int, int) const { return -1; }
double PortalScreen::PixelsPerPoint(int, int) const { return 1.0; }

}  // namespace ruler
