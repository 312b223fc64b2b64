// The ruler's entry on Linux: connect, find the settings, create the form and
// run it until it closes. Only here does the program decide to end early.
#include <clocale>
#include <cstdio>
#include <string>

#include "platform/files/settings_file.h"
#include "platform/x11/x11_platform.h"
#include "ui/form.h"

int main() {
  std::setlocale(LC_CTYPE, "");
  ruler::X11Platform platform;
  std::string why;
  if (!platform.Open(why)) {
    std::fprintf(stderr, "ruler: %s\n", why.c_str());
    return 1;
  }
  ruler::files::FileSettingsStore settings(ruler::files::SettingsFilePath());
  ruler::TFMain form(platform, settings);
  platform.RunForm(form);
  return 0;
}
