#pragma once
// The tray menu exported over D-Bus as com.canonical.dbusmenu, which StatusNotifier hosts
// show when the icon is right-clicked. Lives on the GTK main loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

class DbusMenu {
 public:
  // Exports the items, in order, at `object_path` on the session bus; a chosen item's id
  // goes to `on_choice`.
  DbusMenu(const char* object_path, const std::vector<platform::TrayMenuItem>& items,
           std::function<void(const std::string&)> on_choice);
  ~DbusMenu();
  // Ticks or unticks a check item.
  void set_checked(const std::string& id, bool checked);
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  struct Parts;  // the GTK objects and handlers, opaque to callers

 private:
  std::unique_ptr<Parts> m_parts;
};

}  // namespace charvex::linux_desktop
