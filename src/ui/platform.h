// What the ruler needs of the system it runs on: its window, input, the
// screen, a timer and an error box. One implementation per back end (X11,
// Win32) and a fake one for the tests; no native type crosses it. The
// settings file is not here: see core/settings_store.h.
#pragma once

#include <cstdint>
#include <string>

#include "core/color.h"
#include "core/ruler_state.h"

namespace ruler {

class TBitmap;

// Virtual-key codes, as the key handlers see them whatever the system.
namespace vk {
constexpr std::uint16_t Return = 13;
constexpr std::uint16_t Shift = 16;
constexpr std::uint16_t Control = 17;
constexpr std::uint16_t Menu = 18;  // Alt
constexpr std::uint16_t Escape = 27;
constexpr std::uint16_t Space = 32;
constexpr std::uint16_t Left = 37;
constexpr std::uint16_t Up = 38;
constexpr std::uint16_t Right = 39;
constexpr std::uint16_t Down = 40;
constexpr std::uint16_t C = 'C';
constexpr std::uint16_t F1 = 112;
}  // namespace vk

// Held modifier keys.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Screen
  virtual TPoint GetCursorPos() = 0;
  virtual void SetCursorPos(TPoint p) = 0;
  // The colour shown at a screen point, whatever lies there; kInvalidColor
  // when it cannot be read.
  virtual TColor GetPixel(TPoint p) = 0;
  virtual TSize PrimaryScreenSize() = 0;
  virtual const SystemColors& SysColors() = 0;

  // --- The ruler window
  virtual void SetBounds(int left, int top, int width, int height) = 0;
  virtual void SetCaption(const std::string& utf8) = 0;
  virtual void SetTranslucent(bool on, std::uint8_t alpha) = 0;
  // Copies the whole face onto the window at (0, 0) in one operation.
  virtual void Present(const TBitmap& face) = 0;
  // Ends a mouse capture in force; the back end then delivers a left-button
  // release at (-1, -1), as the system does when a capture is taken away.
  virtual void CancelMouseCapture() = 0;

  // --- Timer: ticks on the GUI thread between other events.
  // False when the system has no timer left.
  virtual bool StartTimer(int intervalMs) = 0;
  virtual void StopTimer() = 0;

  // --- Application
  // A modal error box owned by the application; the ruler takes no input
  // while it is open.
  virtual void ShowError(const std::string& text) = 0;
  // Ends the message loop once the current handler returns.
  virtual void Terminate() = 0;

  // --- Additions to the document's program
  // The same modal box as the error box, with the information icon.
  virtual void ShowInformation(const std::string& text) = 0;
  // Offers `utf8` on the clipboard for other programs to paste.
  virtual void CopyText(const std::string& utf8) = 0;
};

}  // namespace ruler
