// Placeholder until the icon set is embedded.
#include "app/app_icon.hpp"

namespace charvex {
std::span<const unsigned char> app_icon_png_32() { return {}; }
}  // namespace charvex
