// The one clock of the Linux back ends: milliseconds that only go forward.
#pragma once

#include <cstdint>
#include <ctime>

namespace ruler {

inline std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace ruler
