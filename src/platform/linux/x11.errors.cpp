/*
 * Turns GLib and Xlib failures into owned strings, with a fallback wording where the library gives
 * no message.
 */
#include "platform/linux/x11.errors.hpp"

#include <array>

#include "platform/linux/x11.include.hpp"

namespace charvex::linux_desktop {

Error error_from_gerror(std::string_view what, GError* error) {
  std::string text(what);
  if (error == nullptr) {
    text += " failed";
    return Error{text};
  }
  text += ": ";
  text += error->message != nullptr ? error->message : "unknown error";
  // Freed only now, because the message copied into text belongs to the error.
  g_error_free(error);
  return Error{text};
}

std::string x_error_text(_XDisplay* display, int error_code) {
  std::array<char, 256> buffer{};
  XGetErrorText(display, error_code, buffer.data(), static_cast<int>(buffer.size()));
  std::string text = buffer.data();
  // The zeroed buffer stays empty if nothing was written; code 200 then gives "X error 200".
  if (text.empty()) text = "X error " + std::to_string(error_code);
  return text;
}

}  // namespace charvex::linux_desktop
