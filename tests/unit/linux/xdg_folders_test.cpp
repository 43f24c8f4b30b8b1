/*
 * Checks how the configuration folder is derived from the values of XDG_CONFIG_HOME and HOME,
 * which are passed in as arguments, so the tests never touch the real environment.
 */
#include "platform/linux/xdg_folders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace charvex::linux_desktop {
namespace {

struct FolderCase {
  const char* what;
  const char* config_home;  // null: unset
  const char* home;
  // None stands for an error result, not for an empty path.
  std::optional<std::string> expected;  // none: no folder
};

// Only a path that starts with a slash counts, for either variable. "~/conf" is therefore
// relative, and the answer falls back to HOME with /.config added; without an absolute HOME there
// is no answer.
const std::vector<FolderCase> cases = {
    {"unset XDG_CONFIG_HOME means HOME/.config", nullptr, "/home/ann", "/home/ann/.config"},
    {"an empty one counts as unset", "", "/home/ann", "/home/ann/.config"},
    {"a relative one is ignored", "conf", "/home/ann", "/home/ann/.config"},
    {"a dot-relative one is ignored", "./conf", "/home/ann", "/home/ann/.config"},
    {"a tilde is no home folder to the rules", "~/conf", "/home/ann", "/home/ann/.config"},
    {"an absolute one is taken as it is", "/srv/conf", "/home/ann", "/srv/conf"},
    {"an absolute one needs no HOME", "/srv/conf", nullptr, "/srv/conf"},
    {"neither set", nullptr, nullptr, std::nullopt},
    {"an empty HOME", nullptr, "", std::nullopt},
    {"a relative HOME", "", "ann", std::nullopt},
};

TEST(XdgFolders, FindTheConfigurationFolderByTheBaseDirectoryRules) {
  for (const auto& c : cases) {
    auto folder = xdg_config_home(c.config_home, c.home);
    if (c.expected) {
      ASSERT_TRUE(folder) << c.what << ": " << folder.error();
      EXPECT_EQ(folder->string(), *c.expected) << c.what;
    } else {
      EXPECT_FALSE(folder) << c.what;
    }
  }
}

}  // namespace
}  // namespace charvex::linux_desktop
