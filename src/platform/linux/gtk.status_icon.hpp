#pragma once
// The tray icon as an XEmbed system-tray icon (GtkStatusIcon), for desktops whose tray has
// no StatusNotifierWatcher. Lives on the GTK main loop.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

class StatusIcon {
 public:
  // The handlers of the spec receive the mouse events and menu choices.
  StatusIcon(GdkPixbuf* image, const platform::TrayIconSpec& spec);
  ~StatusIcon();
  StatusIcon(const StatusIcon&) = delete;
  StatusIcon& operator=(const StatusIcon&) = delete;

  void set_visible(bool visible);
  void set_tooltip(const std::string& tooltip);
  void set_checked(const std::string& id, bool checked);

  // Whether an XEmbed tray holds the icon now.
  bool embedded() const;
  // Whether the screen has an XEmbed tray at all (a manager of the system-tray selection).
  bool tray_present() const;
  // Called whenever the icon is embedded in a tray or taken out of one.
  void set_embedded_handler(std::function<void()> handler);

  struct Parts;  // the GTK objects and handlers, opaque to callers

 private:
  std::unique_ptr<Parts> m_parts;
};

}  // namespace charvex::linux_desktop
