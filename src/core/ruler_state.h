// The variables that describe the ruler, their defaults and the commands
// that change them. Plain data: the form owns one and the face draws from it.
#pragma once

#include <cstdint>

#include "core/color.h"
#include "core/geometry.h"

namespace ruler {

// Defaults for values missing from the settings file.
constexpr std::int32_t kDefaultLength = 320;
constexpr bool kDefaultHorizon = true;
constexpr bool kDefaultOrient = true;
constexpr bool kDefaultAlphaBlend = false;
constexpr TColor kDefaultBgColor = Rgb(235, 200, 60);  // 3983595

constexpr std::int32_t kMinLength = 20;
constexpr std::int32_t kThickness = 80;    // the ruler's short side
constexpr std::uint8_t kAlphaBlendValue = 192;  // opacity while translucent

struct TRulerState {
  std::int32_t RulerLength = 0;  // along the ruler's direction, pixels
  bool Horizon = false;          // true: horizontal
  bool Orient = false;           // true: scale on the bottom / right edge
  TColor BgColor = 0;
  bool Dragging = false;         // left button went down on the face
  std::int32_t DragX = 0;        // client point where it went down
  std::int32_t DragY = 0;
  std::int32_t LastCursorX = 0;  // cursor seen at the last timer tick
  std::int32_t LastCursorY = 0;

  void Turn() { Horizon = !Horizon; }
  void FlipScale() { Orient = !Orient; }
  // Unlimited here; ClampLength brings it into range at the next layout.
  // Wraps like the 32-bit integer it is rather than overflowing.
  void ChangeLength(std::int32_t delta) {
    RulerLength = static_cast<std::int32_t>(static_cast<std::uint32_t>(RulerLength) +
                                            static_cast<std::uint32_t>(delta));
  }
  void BeginDrag(std::int32_t x, std::int32_t y) {
    Dragging = true;
    DragX = x;
    DragY = y;
  }
  void EndDrag() { Dragging = false; }

  // 20 up to the primary screen's width (horizontal) or height (vertical);
  // the result stays in RulerLength.
  void ClampLength(TSize screen) {
    if (RulerLength < kMinLength) RulerLength = kMinLength;
    std::int32_t limit = Horizon ? screen.Width : screen.Height;
    if (limit < RulerLength) RulerLength = limit;
  }

  // The window's size for the current direction, at the face's scale (the
  // thickness grows with it; the length is the length).
  TSize WindowSize(int scale = 1) const {
    return Horizon ? TSize{RulerLength, kThickness * scale} : TSize{kThickness * scale, RulerLength};
  }
};

}  // namespace ruler
