// The CLIPBOARD selection (x11_clipboard.h): the text offered, requests answered (TARGETS,
// UTF8_STRING, STRING, TEXT), a clear believed only from the server when the
// ruler no longer owns it, and the text handed to a clipboard manager at exit.
//
// The clipboard has a connection of its own, opened at the first copy, with
// a hidden window that owns the selection. Its requests are read there a
// bounded batch at a time (one read of the socket), so that a client asking a
// million times costs a bounded amount of memory, and the ruler's own events
// never queue behind them. (On the window's own connection Xlib reads all
// that has arrived whenever it looks, and keeps the memory of its longest
// queue until the end.)
#include "platform/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/clock.h"
#include "platform/x11/x11_platform.h"
#include "platform/x11/x11_state.h"

namespace ruler {

namespace {

constexpr std::uint8_t kSynthetic = 0x80;  // set in the type of an event sent by a client

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return atom;
}

}  // namespace

bool X11Clipboard::OpenClipboard() {
  Display* dpy = x11.dpy;
  if (clip) return true;
  if (clipFailed) return false;
  xcb_connection_t* c = xcb_connect(DisplayString(dpy), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    clipFailed = true;
    std::fprintf(stderr, "ruler: cannot open a connection for the clipboard; Ctrl+C copies nothing\n");
    return false;
  }
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  clipWin = xcb_generate_id(c);
  // Hidden and taking no input: it only owns the selection.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, clipWin, s->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  clip = c;
  return true;
}

void X11Clipboard::CloseClipboard() {
  if (!clip) return;
  xcb_disconnect(clip);
  clip = nullptr;
  clipWin = 0;
}

int X11Clipboard::ClipboardFd() const { return clip ? xcb_get_file_descriptor(clip) : -1; }

bool X11Clipboard::OwnClipboard() {
  xcb_get_selection_owner_reply_t* r =
      xcb_get_selection_owner_reply(clip, xcb_get_selection_owner(clip, clipboard), nullptr);
  const bool own = r && r->owner == clipWin;
  std::free(r);
  return own;
}

void X11Platform::CopyText(const std::string& utf8) { x_->clipboard.CopyText(utf8); }

void X11Clipboard::CopyText(const std::string& utf8) {
  if (!OpenClipboard()) return;
  clipboardText = utf8;
  xcb_set_selection_owner(clip, clipWin, clipboard, XCB_CURRENT_TIME);
  if (!OwnClipboard()) clipboardText.clear();
}

// One batch: the events already read, and with `readable` what one more
// read of the socket brings (at most 4 KB), handled and answered. The loop
// comes back while more waits. True when one of them ended a hand-over.
bool X11Clipboard::ClipboardEvents(bool readable) {
  if (!clip) return false;
  bool ended = false;
  auto handle = [&](xcb_generic_event_t* e) {
    ended = OnClipboardEvent(e) || ended;
    std::free(e);
  };
  if (readable)
    if (xcb_generic_event_t* e = xcb_poll_for_event(clip)) handle(e);
  while (xcb_generic_event_t* e = xcb_poll_for_queued_event(clip)) handle(e);
  xcb_flush(clip);
  if (xcb_connection_has_error(clip)) {
    std::fprintf(stderr, "ruler: the clipboard's connection was lost; Ctrl+C copies nothing\n");
    CloseClipboard();
    clipboardText.clear();
    clipFailed = true;
    return true;
  }
  return ended;
}

// Returns whether the event ends a hand-over to a clipboard manager (its
// answer, or the clipboard taken over by another program).
bool X11Clipboard::OnClipboardEvent(const xcb_generic_event_t* e) {
  const std::uint8_t type = e->response_type & ~kSynthetic;
  if (type == XCB_SELECTION_REQUEST) {
    AnswerSelectionRequest(*reinterpret_cast<const xcb_selection_request_event_t*>(e));
  } else if (type == XCB_SELECTION_CLEAR) {
    // A clear sent by a client rather than the server says nothing, and
    // neither does one for a selection the ruler still owns.
    const auto& clear = *reinterpret_cast<const xcb_selection_clear_event_t*>(e);
    if (!(e->response_type & kSynthetic) && clear.selection == clipboard && !OwnClipboard()) {
      clipboardText.clear();
      return true;
    }
  } else if (type == XCB_SELECTION_NOTIFY) {
    return reinterpret_cast<const xcb_selection_notify_event_t*>(e)->selection == clipboardManager;
  }
  return false;  // errors (a requestor gone meanwhile) and the rest
}

// Another program asks for the clipboard's text. It gets it as UTF8_STRING,
// STRING or TEXT, or the list of those; anything else is refused, as is a
// request for a selection the ruler does not hold.
//
// A flood of requests is answered only up to a thousand a second; the rest
// are dropped (their requestors wait for their own timeouts, as for a busy
// owner): each answer costs the X server more than the request it answers.
void X11Clipboard::AnswerSelectionRequest(const xcb_selection_request_event_t& req) {
  const Atom utf8String = x11.utf8String;
  if (const std::int64_t now = NowMs(); now - answersSince >= 1000) {
    answersSince = now;
    answers = 0;
  }
  if (++answers > kAnswersPerSecond) return;
  xcb_selection_notify_event_t reply{};
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  reply.property = req.property != XCB_ATOM_NONE ? req.property : req.target;  // an old client names no property
  if (req.selection != clipboard || clipboardText.empty()) {
    reply.property = XCB_ATOM_NONE;
  } else if (req.target == targets) {
    const xcb_atom_t offered[] = {static_cast<xcb_atom_t>(targets), static_cast<xcb_atom_t>(utf8String), XCB_ATOM_STRING,
                                  static_cast<xcb_atom_t>(textAtom)};
    xcb_change_property(clip, XCB_PROP_MODE_REPLACE, req.requestor, reply.property, XCB_ATOM_ATOM, 32, 4, offered);
  } else if (req.target == utf8String || req.target == XCB_ATOM_STRING || req.target == textAtom) {
    // The text is "#RRGGBB": the same bytes in every one of these.
    xcb_change_property(clip, XCB_PROP_MODE_REPLACE, req.requestor, reply.property,
                        req.target == XCB_ATOM_STRING ? xcb_atom_t{XCB_ATOM_STRING} : static_cast<xcb_atom_t>(utf8String), 8,
                        static_cast<std::uint32_t>(clipboardText.size()), clipboardText.data());
  } else {
    reply.property = XCB_ATOM_NONE;
  }
  xcb_send_event(clip, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
}

// The freedesktop clipboard manager convention: the manager is asked to
// convert CLIPBOARD_MANAGER to SAVE_TARGETS, naming the targets to keep; it
// then asks the ruler for them and answers when it has them. The ruler waits
// for that answer two seconds at most, however much anyone sends meanwhile,
// serving the requests in the same bounded batches.
void X11Clipboard::SaveClipboard() {
  const Atom utf8String = x11.utf8String;
  if (!clip || clipboardText.empty() || !OwnClipboard()) return;
  clipboardManager = Intern(clip, "CLIPBOARD_MANAGER");
  const xcb_atom_t saveTargets = Intern(clip, "SAVE_TARGETS"), into = Intern(clip, "RULER_SAVE_TARGETS");
  xcb_get_selection_owner_reply_t* r =
      xcb_get_selection_owner_reply(clip, xcb_get_selection_owner(clip, clipboardManager), nullptr);
  const bool managed = r && r->owner != XCB_WINDOW_NONE;
  std::free(r);
  if (!managed) return;  // no manager: the text goes with the ruler
  const xcb_atom_t keep[] = {static_cast<xcb_atom_t>(utf8String), XCB_ATOM_STRING};
  xcb_change_property(clip, XCB_PROP_MODE_REPLACE, clipWin, into, XCB_ATOM_ATOM, 32, 2, keep);
  xcb_convert_selection(clip, clipWin, clipboardManager, saveTargets, into, XCB_CURRENT_TIME);
  xcb_flush(clip);
  const std::int64_t deadline = NowMs() + kClipboardHandOverMs;
  for (bool readable = false;; readable = true) {
    if (ClipboardEvents(readable)) return;
    std::int64_t left = deadline - NowMs();
    pollfd fd{ClipboardFd(), POLLIN, 0};
    while (left > 0 && poll(&fd, 1, static_cast<int>(left)) == 0) left = deadline - NowMs();
    if (left <= 0) return;
  }
}

}  // namespace ruler
