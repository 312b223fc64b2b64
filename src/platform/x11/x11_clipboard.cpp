// The CLIPBOARD selection: the text offered, requests answered (TARGETS,
// UTF8_STRING, STRING, TEXT), a clear believed only from the server when the
// ruler no longer owns it, and the text handed to a clipboard manager at exit.
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include "platform/x11/x11_state.h"

namespace ruler {

// Another program asks for the clipboard's text. It gets it as UTF8_STRING,
// STRING or TEXT, or the list of those; anything else is refused, as is a
// request for a selection the ruler does not hold. A requestor that vanished
// meanwhile only makes an X error, which is ignored.
void X11Platform::State::OnSelectionRequest(XEvent& ev) {
  const XSelectionRequestEvent& req = ev.xselectionrequest;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = dpy;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  reply.property = req.property != None ? req.property : req.target;  // an old client names no property
  if (req.selection != clipboard || clipboardText.empty()) {
    reply.property = None;
  } else if (req.target == targets) {
    const Atom offered[] = {targets, utf8String, XA_STRING, textAtom};
    XChangeProperty(dpy, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 4);
  } else if (req.target == utf8String || req.target == XA_STRING || req.target == textAtom) {
    // The text is "#RRGGBB": the same bytes in every one of these.
    XChangeProperty(dpy, req.requestor, reply.property, req.target == XA_STRING ? XA_STRING : utf8String, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(clipboardText.data()),
                    static_cast<int>(clipboardText.size()));
  } else {
    reply.property = None;
  }
  XSendEvent(dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy);
}

// Another program copied since: the text is no longer ours to offer. A clear
// sent by a client rather than the server says nothing, and neither does one
// for a selection the ruler still owns.
void X11Platform::State::OnSelectionClear(XEvent& ev) {
  if (ClipboardTakenOver(ev)) clipboardText.clear();
}

bool X11Platform::State::ClipboardTakenOver(const XEvent& ev) {
  return !ev.xany.send_event && ev.xselectionclear.selection == clipboard &&
         XGetSelectionOwner(dpy, clipboard) != win;
}

void X11Platform::CopyText(const std::string& utf8) {
  State& x = *x_;
  x.clipboardText = utf8;
  XSetSelectionOwner(x.dpy, x.clipboard, x.win, CurrentTime);
  if (XGetSelectionOwner(x.dpy, x.clipboard) != x.win) x.clipboardText.clear();
}

// The freedesktop clipboard manager convention: the manager is asked to
// convert CLIPBOARD_MANAGER to SAVE_TARGETS, naming the targets to keep; it
// then asks the ruler for them and answers when it has them. The ruler waits
// for that answer a moment, serving the requests meanwhile.
void X11Platform::State::SaveClipboard() {
  if (clipboardText.empty() || XGetSelectionOwner(dpy, clipboard) != win) return;
  char* names[] = {const_cast<char*>("CLIPBOARD_MANAGER"), const_cast<char*>("SAVE_TARGETS"),
                   const_cast<char*>("RULER_SAVE_TARGETS")};
  Atom atoms[3] = {};
  XInternAtoms(dpy, names, 3, False, atoms);
  if (XGetSelectionOwner(dpy, atoms[0]) == None) return;  // no manager: the text goes with the ruler
  const Atom keep[] = {utf8String, XA_STRING};
  XChangeProperty(dpy, win, atoms[2], XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(keep), 2);
  XConvertSelection(dpy, atoms[0], atoms[1], atoms[2], win, CurrentTime);
  XFlush(dpy);
  const std::int64_t deadline = NowMs() + 2000;
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == SelectionRequest && ev.xselectionrequest.owner == win) OnSelectionRequest(ev);
      else if (ev.type == SelectionNotify && ev.xselection.selection == atoms[0]) return;
      else if (ev.type == SelectionClear && ClipboardTakenOver(ev)) return;
    }
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
}

}  // namespace ruler
