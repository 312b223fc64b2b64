// Writes 0x00RRGGBB pixels as an uncompressed PNG, so a failing face can be looked at.
#pragma once

#include <cstdint>
#include <string>

namespace ruler::testing {

bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height);

}  // namespace ruler::testing
