#pragma once
// The tray icon as an XEmbed system-tray icon (GtkStatusIcon), for desktops whose tray has
// no StatusNotifierWatcher. Lives on the GTK main loop.
#include <gdk-pixbuf/gdk-pixbuf.h>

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

  struct Parts;  // the GTK objects and handlers, opaque to callers

 private:
  std::unique_ptr<Parts> m_parts;
};

}  // namespace charvex::linux_desktop
