#pragma once
// The application as the shell builds it: the panel window, the page files, the security
// policy and the icon, from the compiled-in configuration.
#include "platform/desktop.hpp"

namespace charvex {

platform::ShellConfig shell_config();

}  // namespace charvex
