// Temporary: stands in for the tray facility until its source lands.
#include "platform/linux/sni.tray.hpp"

namespace charvex::linux_desktop {
namespace {
class NoTray final : public platform::Tray {
 public:
  Status build(platform::TrayIconSpec) override { return {}; }
  Status set_tooltip(const std::string&) override { return {}; }
};
}  // namespace
std::unique_ptr<platform::Tray> create_linux_tray() { return std::make_unique<NoTray>(); }
}  // namespace charvex::linux_desktop
