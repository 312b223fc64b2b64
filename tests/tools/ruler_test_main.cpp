// The ruler as the end-to-end tests build it: the real X11 back end and the
// real settings file, with two things only a test wants. Each save pauses
// 100 ms halfway through writing and 100 ms before it replaces the old file,
// so that a test can kill the program inside one for certain; and each frame
// put on the window is noted on standard error with the time it went out, on
// the clock the tests read, so that a test can tell when frames were drawn.
// With RULER_TEST_REPEAT_LOOK_AHEAD set it looks for a repeat's press behind
// each key release, as on a server that cannot report repeats as presses;
// with RULER_TEST_RESTING_POLL_MS its polls while asleep come that seldom;
// with RULER_TEST_NO_RECORD it watches the pointer as without RECORD; with
// RULER_TEST_PORTAL_TIMEOUT_MS a Wayland session's portal may take that long.
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "core/tr.h"
#include "face/bitmap.h"
#include "platform/files/settings_file.h"
#include "platform/linux/portal_screen.h"
#include "platform/x11/x11_platform.h"
#include "ui/form.h"

namespace {

// Passes everything to the real back end and notes each frame.
class FrameNotingPlatform : public ruler::Platform {
 public:
  explicit FrameNotingPlatform(ruler::Platform& real) : real_(real) {}

  ruler::TPoint GetCursorPos() override { return real_.GetCursorPos(); }
  void SetCursorPos(ruler::TPoint p) override { real_.SetCursorPos(p); }
  ruler::TColor GetPixel(ruler::TPoint p) override { return real_.GetPixel(p); }
  ruler::TSize PrimaryScreenSize() override { return real_.PrimaryScreenSize(); }
  const ruler::SystemColors& SysColors() override { return real_.SysColors(); }
  void SetBounds(int left, int top, int width, int height) override { real_.SetBounds(left, top, width, height); }
  void SetCaption(const std::string& utf8) override { real_.SetCaption(utf8); }
  void SetTranslucent(bool on, std::uint8_t alpha) override { real_.SetTranslucent(on, alpha); }
  void Present(const ruler::TBitmap& face) override {
    real_.Present(face);
    // On the back end's own clock (monotonic, as the scenarios' is).
    std::fprintf(stderr, "ruler: frame at %lld ms\n", static_cast<long long>(real_.Milliseconds()));
  }
  void CancelMouseCapture() override { real_.CancelMouseCapture(); }
  bool StartTimer(int intervalMs) override { return real_.StartTimer(intervalMs); }
  void StopTimer() override { real_.StopTimer(); }
  void ShowError(const std::string& text) override { real_.ShowError(text); }
  void Terminate() override { real_.Terminate(); }
  void ShowInformation(const std::string& text) override { real_.ShowInformation(text); }
  void CopyText(const std::string& utf8) override { real_.CopyText(utf8); }
  std::int64_t Milliseconds() override { return real_.Milliseconds(); }
  void ReadScreen(ruler::ScreenPatch& patch) override { real_.ReadScreen(patch); }
  ruler::TMonitorInfo MonitorAt(ruler::TPoint p) override { return real_.MonitorAt(p); }
  std::vector<ruler::TRect> MonitorBounds() override { return real_.MonitorBounds(); }
  void SetTextScale(int s) override { real_.SetTextScale(s); }
  void ShowOverlay(Overlay which, ruler::TPoint topLeft, const ruler::TBitmap& image) override {
    real_.ShowOverlay(which, topLeft, image);
  }
  void HideOverlay(Overlay which) override { real_.HideOverlay(which); }
  void SetRestingTick(int ms) override { real_.SetRestingTick(ms); }
  std::string_view OwnSection() override { return real_.OwnSection(); }
  void LoadOwnSection(std::string_view text) override { real_.LoadOwnSection(text); }
  Keys OwnKeys() override { return real_.OwnKeys(); }
  std::string HelpNote() override { return real_.HelpNote(); }
  void GrabGlobalKeys(const std::vector<ruler::KeyChord>& keys) override { real_.GrabGlobalKeys(keys); }
  void TakeKeyboard() override { real_.TakeKeyboard(); }
  void LogLine(const std::string& text) override { real_.LogLine(text); }

 private:
  ruler::Platform& real_;
};

}  // namespace

int main() {
  ruler::ChooseLanguage(ruler::LanguagesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                                        std::getenv("LC_MESSAGES"), std::getenv("LANG")));
  std::setlocale(LC_CTYPE, "");
  ruler::X11Platform platform;
  std::string why;
  if (!platform.Open(why)) {
    std::fprintf(stderr, "ruler: %s\n", why.c_str());
    return 1;
  }
  if (std::getenv("RULER_TEST_REPEAT_LOOK_AHEAD")) platform.LookAheadForRepeats();
  if (const char* ms = std::getenv("RULER_TEST_RESTING_POLL_MS")) platform.SetRestingPolls(std::atoi(ms));
  if (std::getenv("RULER_TEST_NO_RECORD")) platform.WithoutRecord();
  if (const char* ms = std::getenv("RULER_TEST_PORTAL_TIMEOUT_MS")) ruler::PortalScreen::SetAnswerTimeout(std::atoll(ms));
  auto pause = [] { usleep(100 * 1000); };
  ruler::files::FileSettingsStore settings(ruler::files::SettingsFileForThisUser(), {pause, pause});
  FrameNotingPlatform noting(platform);
  ruler::TFMain form(noting, settings);
  platform.RunForm(form);
  return form.SaveFailed() ? ruler::kExitNotSaved : 0;
}
