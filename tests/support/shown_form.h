// The form shown on a platform in memory, as the form's tests start it: its
// settings file given, the screen 1024 x 768 and the pointer at (500, 400)
// unless `arrange` says otherwise (it runs before the form is shown), and
// the first face painted.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "support/fake_platform.h"
#include "support/memory_settings.h"
#include "ui/form.h"

namespace ruler::testing {

struct ShownForm {
  FakePlatform platform;
  MemorySettingsStore settings;
  TFMain form{platform, settings};

  explicit ShownForm(std::string file, const std::function<void(FakePlatform&)>& arrange = {})
      : settings(std::move(file)) {
    platform.screen = {1024, 768};
    platform.cursor = {500, 400};
    if (arrange) arrange(platform);
    platform.form = &form;
    form.FormShow();
    form.FormPaint();
  }
  // The pointer moved to `p`, and the tick that follows it.
  void MoveTo(TPoint p) {
    platform.cursor = p;
    form.MouseTimerTimer();
  }
};

}  // namespace ruler::testing
