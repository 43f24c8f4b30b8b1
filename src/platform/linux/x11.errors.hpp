#pragma once
// The one place where the Linux backend turns native failures (GError, X protocol errors)
// into the error texts that the application shows or logs.
#include <string>
#include <string_view>

#include <glib.h>

struct _XDisplay;

#include "core/result.hpp"

namespace charvex::linux_desktop {

// "<what>: <message>" from a GError, which it frees. A null error gives "<what> failed".
Error error_from_gerror(std::string_view what, GError* error);

// A readable text for an X protocol error code (BadAccess, BadValue, ...).
std::string x_error_text(_XDisplay* display, int error_code);

// The text of a refused key grab: another client already holds the combination.
inline constexpr std::string_view hotkey_taken_text =
    "the key combination is already taken by another application";

}  // namespace charvex::linux_desktop
