// The session's facts: its kind from the environment, and on Wayland the compositor's
// globals, read on a connection of their own that is closed again at once.
#include <wayland-client.h>

#include <cstdlib>

#include "platform/linux/portal.request.hpp"
#include "platform/linux/session_choice.hpp"

namespace charvex::linux_desktop {

namespace {

void on_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
  static_cast<std::set<std::string>*>(data)->insert(interface);
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener registry_listener = {on_global, on_global_remove};

}  // namespace

SessionFacts read_session_facts() {
  SessionFacts facts;
  facts.kind = session_kind(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
  if (facts.kind != SessionKind::wayland) return facts;
  // The desktop's portal, where the session bus has one (it starts on the first call).
  if (Result<GDBusConnection*> bus = portal_bus()) {
    for (const char* interface :
         {portal_global_shortcuts_interface, portal_remote_desktop_interface}) {
      if (portal_interface_version(*bus, interface)) facts.portal_interfaces.insert(interface);
    }
    g_object_unref(*bus);
  }
  wl_display* display = wl_display_connect(nullptr);
  // A Wayland session whose compositor cannot be reached offers no Wayland channel.
  if (display == nullptr) return facts;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &facts.wayland_globals);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return facts;
}

}  // namespace charvex::linux_desktop
