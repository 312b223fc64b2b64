// The clipboard (x11_clipboard.cpp): the text the ruler offers while it owns
// CLIPBOARD, on an XCB connection of its own opened at the first copy, and
// handed to a clipboard manager at exit.
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>

#include "platform/x11/x11_connection.h"

namespace ruler {

struct X11Clipboard {
  explicit X11Clipboard(X11Connection& x11) : x11(x11) {}

  std::string clipboardText;
  Atom clipboard = 0, targets = 0, textAtom = 0;
  xcb_connection_t* clip = nullptr;
  std::uint32_t clipWin = 0;  // hidden; owns the selection
  bool clipFailed = false;    // could not be opened, or was lost: said once
  std::uint32_t clipboardManager = 0;  // the CLIPBOARD_MANAGER atom, once asked
  static constexpr int kClipboardHandOverMs = 2000;  // the longest the exit waits for a clipboard manager
  static constexpr int kAnswersPerSecond = 1000;     // requests answered; the rest of a flood is dropped
  std::int64_t answersSince = 0;
  int answers = 0;
  void CopyText(const std::string& utf8);
  bool OpenClipboard();
  void CloseClipboard();
  int ClipboardFd() const;
  bool OwnClipboard();  // a round trip
  bool ClipboardEvents(bool readable);
  bool OnClipboardEvent(const xcb_generic_event_t* e);
  void AnswerSelectionRequest(const xcb_selection_request_event_t& req);
  // Hands the clipboard's text to a clipboard manager, if one runs, so that
  // it outlives the ruler.
  void SaveClipboard();

  X11Connection& x11;
};

}  // namespace ruler
