// Keys from any program: on X11 each is grabbed on the root window, once
// for every combination of Lock and NumLock (a grab names the modifiers held
// exactly), so that it works whatever those are; a key another client holds
// already is refused by the server (BadAccess) and said once. In a Wayland
// session the X server sees keys only while an X11 window has the keyboard:
// the desktop's GlobalShortcuts portal is asked there instead.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>

#include "platform/x11/x11_state.h"
#include "ui/form.h"

namespace ruler {

namespace {

KeySym KeySymOf(std::uint16_t vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 0x70 && vk < 0x70 + 24) return XK_F1 + (vk - 0x70);
  switch (vk) {
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x13: return XK_Pause;
    default: return NoSymbol;
  }
}

unsigned X11Modifiers(unsigned m) {
  unsigned out = 0;
  if (m & KeyChord::kShift) out |= ShiftMask;
  if (m & KeyChord::kCtrl) out |= ControlMask;
  if (m & KeyChord::kAlt) out |= Mod1Mask;
  if (m & KeyChord::kSuper) out |= Mod4Mask;
  return out;
}

// The modifier NumLock sets, as the server's modifier map says (Mod2 mostly).
unsigned NumLockMask(Display* dpy) {
  const KeyCode numLock = XKeysymToKeycode(dpy, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(dpy);
  unsigned mask = 0;
  if (map && numLock) {
    for (int mod = 0; mod < 8; ++mod)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[mod * map->max_keypermod + k] == numLock) mask = 1u << mod;
  }
  if (map) XFreeModifiermap(map);
  return mask;
}

}  // namespace

void X11Platform::GrabGlobalKeys(const std::vector<KeyChord>& keys) { x_->GrabGlobalKeys(keys); }

void X11Platform::State::GrabGlobalKeys(const std::vector<KeyChord>& keys) {
  globalKeyChords = keys;
  if (xwayland.waylandSession) {
    std::vector<GlobalShortcutsPortal::Shortcut> wanted;
    for (size_t i = 0; i < keys.size(); ++i)
      wanted.push_back({i == 0 ? "copy-colour" : "ruler-here",
                        i == 0 ? "Copy the colour under the pointer" : "Bring the ruler to the pointer", keys[i]});
    std::string why;
    shortcuts = GlobalShortcutsPortal::Open(wanted, why);
    if (!shortcuts) form->RunHandler([&] { form->GlobalKeyRefused(-1, why); });
    return;
  }
  const unsigned numLock = NumLockMask(dpy);
  lockModifiers = LockMask | numLock;
  const unsigned locks[] = {0, LockMask, numLock, LockMask | numLock};
  for (size_t i = 0; i < keys.size(); ++i) {
    const KeySym sym = KeySymOf(keys[i].Key);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    const std::string name = KeyChordText(keys[i]);
    if (!code) {
      form->RunHandler([&] { form->GlobalKeyRefused(static_cast<int>(i), name + ": no such key on this keyboard"); });
      continue;
    }
    const unsigned modifiers = X11Modifiers(keys[i].Modifiers);
    XSync(dpy, False);
    g_lastXError = 0;
    for (unsigned lock : locks) {
      if (lock == numLock && numLock == 0) continue;  // no NumLock: two combinations, not four
      if (lock == (LockMask | numLock) && numLock == 0) continue;
      XGrabKey(dpy, code, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(dpy, False);
    if (g_lastXError == BadAccess) {
      // Another client holds it, in one combination at least: the ones we
      // got are let go, so that the key stays wholly the other program's.
      for (unsigned lock : locks) XUngrabKey(dpy, code, modifiers | lock, root);
      XFlush(dpy);
      form->RunHandler([&] {
        form->GlobalKeyRefused(static_cast<int>(i), name + " is held by another program; it stays that program's");
      });
      continue;
    }
    globalGrabs.push_back({code, modifiers, static_cast<int>(i)});
  }
}

bool X11Platform::State::OnGlobalKey(const XEvent& ev) {
  if ((ev.type != KeyPress && ev.type != KeyRelease) || ev.xkey.window != root || ev.xany.send_event) return false;
  const unsigned modifiers = ev.xkey.state & ~lockModifiers & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
  for (GlobalGrab& g : globalGrabs) {
    if (g.code != ev.xkey.keycode) continue;
    if (ev.type == KeyRelease) {
      g.down = false;
      continue;
    }
    if (g.modifiers != modifiers || g.down || box) continue;
    g.down = true;  // until it comes up, its repeats are not presses
    globalKeyTime = ev.xkey.time;
    form->RunHandler([&] { form->GlobalKeyPressed(g.which); });
  }
  return true;
}

void X11Platform::TakeKeyboard() {
  State& x = *x_;
  x.RaiseAboveOthers();
  if (x.xwayland.waylandSession) x.AskForKeyboard(x.globalKeyTime);
  else XSetInputFocus(x.dpy, x.win, RevertToPointerRoot, x.globalKeyTime);
  XFlush(x.dpy);
}

void X11Platform::LogLine(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void X11Platform::State::ShortcutEvents() {
  if (!shortcuts) return;
  const GlobalShortcutsPortal::News news = shortcuts->Dispatch();
  for (int which : news.activated) form->RunHandler([&] { form->GlobalKeyPressed(which); });
  if (news.bound) {
    std::string keys;
    for (size_t i = 0; i < shortcuts->Triggers().size(); ++i)
      keys += (i ? ", " : "") + KeyChordText(globalKeyChords[i]) + " as " + shortcuts->Triggers()[i];
    std::fprintf(stderr, "ruler: keys from other programs bound by the desktop: %s\n", keys.c_str());
  }
  if (!news.refused.empty() && news.refused.size() == globalKeyChords.size()) {
    // None at all: a desktop that offers the portal but gives this program no keys (KDE Plasma 5.27 with
    // xdg-desktop-portal 1.16 names no application for a program it did not start itself).
    form->RunHandler([&] {
      form->GlobalKeyRefused(-1, "the desktop's GlobalShortcuts portal bound none of the ruler's keys; they work "
                                 "while the ruler has the keyboard");
    });
  } else {
    for (int which : news.refused)
      form->RunHandler([&] {
        form->GlobalKeyRefused(which, KeyChordText(globalKeyChords[static_cast<size_t>(which)]) +
                                          ": the desktop bound it to no key");
      });
  }
  if (news.failed) {
    form->RunHandler([&] { form->GlobalKeyRefused(-1, shortcuts->Why()); });
    shortcuts.reset();
  }
}

}  // namespace ruler
