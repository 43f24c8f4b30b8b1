#pragma once
// The XDG base-directory rule for the configuration folder, on the variables' values
// rather than the environment, so that it is tested without one.
#include <filesystem>

#include "core/result.hpp"

namespace charvex::linux_desktop {

// XDG_CONFIG_HOME when it is an absolute path; otherwise HOME/.config. A relative or empty
// value counts as unset (the XDG rules say relative paths are invalid and to be ignored).
// A null pointer is an unset variable.
Result<std::filesystem::path> xdg_config_home(const char* config_home, const char* home);

}  // namespace charvex::linux_desktop
