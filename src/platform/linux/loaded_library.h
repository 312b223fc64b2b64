// Functions of a library loaded only when a run needs it (dlopen), so that
// an ordinary X11 start pays nothing for it: the error box's fonts, RECORD,
// the Wayland screen source.
#pragma once

#include <dlfcn.h>

namespace ruler {

// Sets `fn` to the library's function `name`; false when it has none.
template <class F>
bool LoadFunction(void* lib, F& fn, const char* name) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

}  // namespace ruler
