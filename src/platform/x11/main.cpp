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

namespace {

using ruler::Tr;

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

}  // namespace

int main(int argc, char** argv) {
  // The language the user reads, from the variables themselves: a locale the
  // C library has not been given still chooses it.
  ruler::ChooseLanguage(ruler::LanguagesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                                        std::getenv("LC_MESSAGES"), std::getenv("LANG")));
  const bool globalKeys = argc > 1 && std::strcmp(argv[1], "--globalkeys") == 0;
  if (globalKeys) {
    --argc;
    ++argv;
  }
  if (argc > 1) {
    const char* arg = argv[1];
    if (argc == 2 && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
      std::fputs(Usage(), stdout);
      return 0;
    }
    if (argc == 2 && (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0)) {
      std::printf("ruler %s\n", RULER_VERSION);
      return 0;
    }
    std::fprintf(stderr, "ruler: %s '%s'\n%s", argc == 2 ? Tr("unknown option") : Tr("too many arguments after"),
                 arg, Usage());
    return 2;
  }
  std::setlocale(LC_CTYPE, "");
  ruler::X11Platform platform;
  std::string why;
  if (!platform.Open(why)) {
    std::fprintf(stderr, "ruler: %s\n", why.c_str());
    return 1;
  }
  ruler::files::FileSettingsStore settings(ruler::files::SettingsFileForThisUser());
  ruler::TFMain form(platform, settings);
  if (globalKeys) form.EnableGlobalKeys();
  platform.RunForm(form);
  return form.SaveFailed() ? ruler::kExitNotSaved : 0;
}
