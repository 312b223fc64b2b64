// The ruler's entry on Linux: the command line, then connect, find the
// settings, create the form and run it until it closes. Only here does the
// program decide to end early.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/settings_file.h"
#include "platform/x11/x11_platform.h"
#include "ui/form.h"

namespace {

constexpr const char* kUsage =
    "Usage: ruler [-h | --help | -v | --version]\n"
    "\n"
    "An on-screen pixel ruler: a small window that stays above the others, with a\n"
    "pixel scale, its own length, the pointer's position and the colour under it.\n"
    "Drag it, or move it with the arrow keys; Esc closes it. The keys and the mouse\n"
    "are listed in ruler(1).\n"
    "\n"
    "Settings are kept in ruler.ini beside the program, or, when its folder cannot\n"
    "be written, in $XDG_CONFIG_HOME/ruler/ruler.ini (~/.config/ruler/ruler.ini).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const char* arg = argv[1];
    if (argc == 2 && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0)) {
      std::printf("ruler %s\n", RULER_VERSION);
      return 0;
    }
    std::fprintf(stderr, "ruler: %s '%s'\n%s", argc == 2 ? "unknown option" : "too many arguments after",
                 arg, kUsage);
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
  platform.RunForm(form);
  return form.SaveFailed() ? ruler::kExitNotSaved : 0;
}
