#pragma once
// The application's 32 x 32 icon as PNG bytes, compiled into the program: the default
// window icon and the tray icon.
#include <span>

namespace charvex {

std::span<const unsigned char> app_icon_png_32();

}  // namespace charvex
