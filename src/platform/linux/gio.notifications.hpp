#pragma once
// Desktop notifications through the org.freedesktop.Notifications service on the session
// bus, the one the tray uses. Asynchronous throughout: the UI thread never waits for the
// bus, and a session without a notification server is found out by the calls' errors.
#include <memory>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

class Notifications {
 public:
  virtual ~Notifications() = default;
  // UI thread. Hands the notification to the server, if one answers; an error only when
  // the session has no bus at all.
  virtual Status show(const platform::Notification& notification) = 0;
};

std::unique_ptr<Notifications> create_gio_notifications();

}  // namespace charvex::linux_desktop
