// A platform in memory: a scripted cursor and screen, and a record of what the
// form did to its window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "face/bitmap.h"
#include "ui/form.h"
#include "ui/platform.h"

namespace ruler::testing {

struct Bounds {
  int left, top, width, height;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

class FakePlatform : public Platform {
 public:
  // --- Script
  TPoint cursor{0, 0};
  TSize screen{1920, 1080};
  std::function<TColor(TPoint)> pixel = [](TPoint) { return Rgb(0x12, 0x34, 0x56); };
  bool timersLeft = true;
  TFMain* form = nullptr;               // gets the release a cancelled capture delivers
  bool captured = false;

  // --- Record
  std::vector<Bounds> bounds;
  std::vector<std::string> captions;
  std::vector<bool> translucent;
  int presents = 0;
  std::vector<std::uint32_t> lastFrame;
  int lastFrameWidth = 0, lastFrameHeight = 0;
  std::vector<TPoint> cursorSets;
  bool timerRunning = false;
  int timerInterval = 0;
  std::vector<std::string> errors;
  bool terminated = false;
  bool terminatedBeforeError = false;  // a quit posted before the box would close it at once

  int cursorReads = 0;
  TPoint GetCursorPos() override {
    ++cursorReads;
    return cursor;
  }
  void SetCursorPos(TPoint p) override {
    cursor = p;
    cursorSets.push_back(p);
  }
  int pixelReads = 0;
  TColor GetPixel(TPoint p) override {
    ++pixelReads;
    return pixel(p);
  }
  TSize PrimaryScreenSize() override { return screen; }
  const SystemColors& SysColors() override { return SystemColors::Classic(); }

  void SetBounds(int l, int t, int w, int h) override { bounds.push_back({l, t, w, h}); }
  void SetCaption(const std::string& c) override { captions.push_back(c); }
  void SetTranslucent(bool on, std::uint8_t alpha) override {
    translucent.push_back(on);
    lastAlpha = alpha;
  }
  void Present(const TBitmap& face) override {
    ++presents;
    lastFrameWidth = face.Width();
    lastFrameHeight = face.Height();
    lastFrame.assign(face.Pixels(), face.Pixels() + static_cast<size_t>(face.Width()) * face.Height());
  }
  void CancelMouseCapture() override {
    if (!captured) return;
    captured = false;
    if (form) form->RunHandler([&] { form->FormMouseUp(TMouseButton::mbLeft, 0, -1, -1); });
  }
  bool StartTimer(int ms) override {
    if (!timersLeft) return false;
    timerRunning = true;
    timerInterval = ms;
    return true;
  }
  void StopTimer() override { timerRunning = false; }
  void ShowError(const std::string& text) override {
    errors.push_back(text);
    terminatedBeforeError = terminated;
  }
  void Terminate() override { terminated = true; }
  void ShowInformation(const std::string& text) override { information.push_back(text); }
  void CopyText(const std::string& utf8) override { copied.push_back(utf8); }

  std::int64_t Milliseconds() override { return now; }
  void ReadScreen(ScreenPatch& patch) override {
    ++screenReads;
    patch.Pixels.resize(static_cast<size_t>(patch.Area.Width()) * patch.Area.Height());
    for (int y = patch.Area.Top; y < patch.Area.Bottom; ++y)
      for (int x = patch.Area.Left; x < patch.Area.Right; ++x) {
        std::uint32_t& v = patch.Pixels[static_cast<size_t>(y - patch.Area.Top) * patch.Area.Width() +
                                        (x - patch.Area.Left)];
        if (!Desktop().Contains({x, y})) v = kPatchOffScreen;
        else if (readFails) v = kPatchUnread;
        else if (const TColor c = pixel({x, y}); c == kInvalidColor) v = kPatchUnread;  // as GetPixel says
        else v = ToPixel(c);
        if (!readsShowOverlays || !Desktop().Contains({x, y})) continue;
        for (const Shown& o : overlays)  // their pictures, as a screen that cannot leave them out shows them
          if (o.shown && o.Rect().Contains({x, y}))
            v = o.frame[static_cast<size_t>(y - o.at.Y) * o.width + (x - o.at.X)];
      }
  }
  // Reads show the overlays shown (as X11's do), not the screen under them.
  bool readsShowOverlays = false;
  // One monitor the size of the screen unless the test lays out others.
  std::vector<TMonitorInfo> monitors;
  TMonitorInfo MonitorAt(TPoint p) override {
    ++monitorAsks;
    for (const TMonitorInfo& m : monitors)
      if (m.Bounds.Contains(p)) return m;
    if (!monitors.empty()) return monitors.front();
    TMonitorInfo m;
    m.Bounds = Desktop();
    m.Id = "FAKE";
    return m;
  }
  std::vector<TRect> MonitorBounds() override {
    std::vector<TRect> all;
    for (const TMonitorInfo& m : monitors) all.push_back(m.Bounds);
    if (all.empty()) all.push_back(Desktop());
    return all;
  }
  void SetTextScale(int s) override { textScale = s; }
  int monitorAsks = 0;
  int textScale = 0;
  void ShowOverlay(Overlay which, TPoint topLeft, const TBitmap& image) override {
    Shown& o = overlays[static_cast<int>(which)];
    o.shown = true;
    o.at = topLeft;
    o.frame.assign(image.Pixels(), image.Pixels() + static_cast<size_t>(image.Width()) * image.Height());
    o.width = image.Width();
    o.height = image.Height();
    ++o.shows;
    if (which == Overlay::Loupe) {
      loupeShown = true;
      loupeAt = topLeft;
      loupeFrame = o.frame;
      loupeWidth = o.width;
      loupeHeight = o.height;
    }
    if (which == Overlay::Note) {
      noteShown = true;
      noteAt = topLeft;
      noteFrame = o.frame;
      noteWidth = o.width;
      noteHeight = o.height;
    }
  }
  void HideOverlay(Overlay which) override {
    overlays[static_cast<int>(which)].shown = false;
    if (which == Overlay::Loupe) loupeShown = false;
    if (which == Overlay::Note) noteShown = false;
  }
  // Every picture window as last shown.
  struct Shown {
    bool shown = false;
    TPoint at;
    std::vector<std::uint32_t> frame;
    int width = 0, height = 0;
    int shows = 0;
    TRect Rect() const { return {at.X, at.Y, at.X + width, at.Y + height}; }
  };
  Shown overlays[kOverlayCount];
  const Shown& OverlayShown(Overlay which) const { return overlays[static_cast<int>(which)]; }
  void SetRestingTick(int ms) override { restingTick = ms; }
  TRect Desktop() const { return {0, 0, screen.Width, screen.Height}; }

  std::vector<std::string> information;
  std::vector<std::string> copied;
  std::int64_t now = 1000;
  bool readFails = false;
  int screenReads = 0;
  bool loupeShown = false;
  TPoint loupeAt;
  std::vector<std::uint32_t> loupeFrame;
  int loupeWidth = 0, loupeHeight = 0;
  bool noteShown = false;
  TPoint noteAt;
  std::vector<std::uint32_t> noteFrame;
  int noteWidth = 0, noteHeight = 0;
  int restingTick = 0;

  std::uint8_t lastAlpha = 0;

  // --- The frozen screen: read from `pixel` as it is at the freeze, with no
  // overlay in it (they are left out, as Windows 10 can), over each monitor.
  std::vector<std::string> logged;
  void LogLine(const std::string& text) override { logged.push_back(text); }
  bool freezeFails = false;
  int freezes = 0;  // whole-screen reads for it
  bool frozenShown = false;
  std::vector<TRect> frozenShownOn;  // the monitors its windows cover
  bool FreezeScreen(std::vector<ScreenPatch>& shots, std::string& why) override {
    shots.clear();
    if (freezeFails) {
      why = "no picture of the screen here";
      return false;
    }
    ++freezes;
    frozenShownOn = MonitorBounds();
    for (const TRect& m : frozenShownOn) {
      ScreenPatch& s = shots.emplace_back();
      s.Area = m;
      s.Pixels.resize(static_cast<size_t>(m.Width()) * m.Height());
      for (int y = m.Top; y < m.Bottom; ++y)
        for (int x = m.Left; x < m.Right; ++x) {
          const TColor c = readFails ? kInvalidColor : pixel({x, y});
          s.Pixels[static_cast<size_t>(y - m.Top) * m.Width() + (x - m.Left)] =
              c == kInvalidColor ? kPatchUnread : ToPixel(c);
        }
    }
    frozenShown = true;
    return true;
  }
  void UnfreezeScreen() override {
    frozenShown = false;
    frozenShownOn.clear();
  }
};

}  // namespace ruler::testing
