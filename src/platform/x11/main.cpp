// The ruler's entry on Linux: the command line, then connect, find the
// settings, create the form and run it until it closes. Only here does the
// program decide to end early.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/tr.h"
#include "platform/files/settings_file.h"
#include "platform/x11/x11_platform.h"
#include "ui/form.h"
#ifdef RULER_WAYLAND
#include "platform/wayland/wayland_layout.h"
#include "platform/wayland/wayland_platform.h"
#endif

namespace {

using ruler::Tr;

// Goes to stdout when help is asked for and to stderr after a bad command line. BackendUsage is
// printed straight after it both times, so the text has to end in a newline.
const char* Usage() {
  return Tr("Usage: ruler [--globalkeys] [-h | --help | -v | --version]\n"
            "\n"
            "An on-screen pixel ruler: a small window that stays above the others, with a\n"
            "pixel scale, its own length, the pointer's position and the colour under it.\n"
            "Drag it, or move it with the arrow keys; Esc closes it. The keys and the mouse\n"
            "are listed in ruler(1).\n"
            "\n"
            "Settings are kept in ruler.ini beside the program, but a copy in a folder you\n"
            "cannot write to (/usr/bin), or in a bin folder with no ruler.ini beside it\n"
            "(~/.local/bin), keeps them in $XDG_CONFIG_HOME/ruler/ruler.ini\n"
            "(~/.config/ruler/ruler.ini).\n"
            "\n"
            "  --globalkeys  keys that work from any program for this run, as globalkeys=1\n"
            "                in the settings file's [RULER] section does: Ctrl+Alt+C copies\n"
            "                the colour under the pointer, Ctrl+Alt+R brings the ruler to\n"
            "                the pointer with the keyboard (copykey= and herekey= change them)\n");
}

// The choice of the back end, after the rest (the build may have only X11's).
const char* BackendUsage() {
#ifdef RULER_WAYLAND
  return Tr("  --wayland     run as a native Wayland program, on the desktop's overlay layer:\n"
            "                the choice on desktops that offer it (sway, Hyprland and the other\n"
            "                wlroots desktops)\n"
            "  --x11         run as an X11 program (through XWayland in a Wayland session): the\n"
            "                choice elsewhere, GNOME and KDE included\n"
            "                (RULER_BACKEND=wayland or RULER_BACKEND=x11 chooses the same way)\n");
#else
  // main prints this result in either build without testing it, so this branch too must return a
  // string that fputs can take, not null.
  return "";
#endif
}

// Connects, finds the settings, creates the form and runs it until it closes.
template <typename Platform>
int Run(bool globalKeys) {
  // Locals are destroyed in reverse order, the form first and the platform last, so the form never
  // outlives the platform and settings it was given.
  Platform platform;
  std::string why;
  if (!platform.Open(why)) {
    std::fprintf(stderr, "ruler: %s\n", why.c_str());
    return 1;
  }
  ruler::files::FileSettingsStore settings(ruler::files::SettingsFileForThisUser());
  ruler::TFMain form(platform, settings);
  // Done before the form runs. Without the option nothing is called, so its absence does not
  // switch the keys off.
  if (globalKeys) form.EnableGlobalKeys();
  platform.RunForm(form);
  // Asked only after RunForm has returned, so that a save that failed while the ruler was closing
  // can still reach the exit status.
  return form.SaveFailed() ? ruler::kExitNotSaved : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The language the user reads, from the variables themselves: a locale the
  // C library has not been given still chooses it.
  ruler::ChooseLanguage(ruler::LanguagesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                                        std::getenv("LC_MESSAGES"), std::getenv("LANG")));
  bool globalKeys = false;
  const char* backend = "";
  // Takes the leading options by shifting argv, and stops at the first argument it does not know.
  // For "ruler --x11 --help" one pass brings argc from 3 to 2 and leaves --help in argv[1]. Of
  // several back end options the last one wins.
  for (; argc > 1; --argc, ++argv) {
    if (std::strcmp(argv[1], "--globalkeys") == 0) globalKeys = true;
    else if (std::strcmp(argv[1], "--wayland") == 0) backend = "wayland";
    else if (std::strcmp(argv[1], "--x11") == 0) backend = "x11";
    else break;
  }
  if (argc > 1) {
    const char* arg = argv[1];
    // Help must be the last argument: "ruler --help --x11" stops the loop above with argc still 3,
    // and so ends in the "too many arguments after" message with status 2.
    if (argc == 2 && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
      std::fputs(Usage(), stdout);
      std::fputs(BackendUsage(), stdout);
      return 0;
    }
    if (argc == 2 && (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0)) {
      std::printf("ruler %s\n", RULER_VERSION);
      return 0;
    }
    std::fprintf(stderr, "ruler: %s '%s'\n%s", argc == 2 ? Tr("unknown option") : Tr("too many arguments after"),
                 arg, Usage());
    std::fputs(BackendUsage(), stderr);
    return 2;
  }
  // Only the character type category follows the user's locale; numbers keep the C locale's
  // decimal point in printf and the like.
  std::setlocale(LC_CTYPE, "");
  const char* variable = std::getenv("RULER_BACKEND");
#ifdef RULER_WAYLAND
  const ruler::BackendWish wish = ruler::WishOf(variable ? variable : "");
  if (wish == ruler::BackendWish::Unknown) {
    std::fprintf(stderr, "ruler: RULER_BACKEND=%s: %s\n", variable, Tr("neither wayland nor x11; ignored"));
  }
  const char* display = std::getenv("WAYLAND_DISPLAY");
  // An unknown RULER_BACKEND counts as Auto after its warning, and a WAYLAND_DISPLAY that is set
  // but empty counts as no display. The compositor check is handed over as a function, so main
  // itself does not run it.
  const ruler::Backend chosen = ruler::ChooseBackend(
      ruler::WishOf(backend), wish == ruler::BackendWish::Unknown ? ruler::BackendWish::Auto : wish,
      display && *display, [] { return ruler::WaylandPlatform::CompositorSuitsNativeRuler(); });
  if (chosen == ruler::Backend::Wayland) return Run<ruler::WaylandPlatform>(globalKeys);
#else
  // A request for Wayland ends the run with status 1 here instead of quietly falling back to X11.
  if (std::strcmp(backend, "wayland") == 0 || (variable && std::strcmp(variable, "wayland") == 0)) {
    std::fprintf(stderr, "ruler: %s\n", Tr("built without the native Wayland back end"));
    return 1;
  }
#endif
  return Run<ruler::X11Platform>(globalKeys);
}
