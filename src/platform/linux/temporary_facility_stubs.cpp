// Temporary: stands in for the tray and clipboard facilities until their sources land.
#include "platform/linux/gtk.clipboard.hpp"
#include "platform/linux/sni.tray.hpp"

namespace charvex::linux_desktop {
namespace {
class NoTray final : public platform::Tray {
 public:
  Status build(platform::TrayIconSpec) override { return {}; }
  Status set_tooltip(const std::string&) override { return {}; }
};
class NoClipboard final : public platform::Clipboard {
 public:
  std::optional<std::string> read_text() override { return std::nullopt; }
  Status write_text(std::string_view) override { return Error{"no clipboard yet"}; }
};
}  // namespace
std::unique_ptr<platform::Tray> create_linux_tray() { return std::make_unique<NoTray>(); }
std::unique_ptr<platform::Clipboard> create_gtk_clipboard(UiThreadRunner) {
  return std::make_unique<NoClipboard>();
}
}  // namespace charvex::linux_desktop
