/*
 * Chooses the configuration folder by putting both values through one absolute-path test, in
 * order, without checking that the folder exists.
 */
#include "platform/linux/xdg_folders.hpp"

#include <optional>

namespace charvex::linux_desktop {
namespace {

std::optional<std::filesystem::path> absolute_folder(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

Result<std::filesystem::path> xdg_config_home(const char* config_home, const char* home) {
  if (auto configured = absolute_folder(config_home)) return *configured;
  // Only this fallback gains a suffix: a home of "/home/u" gives "/home/u/.config", while a
  // configured folder is returned unchanged.
  if (auto home_folder = absolute_folder(home)) return *home_folder / ".config";
  return Error{"neither XDG_CONFIG_HOME nor HOME names a folder for the configuration"};
}

}  // namespace charvex::linux_desktop
