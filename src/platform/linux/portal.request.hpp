#pragma once
// What the xdg-desktop-portal interfaces share: the portal's bus name and object, the
// version check that tells whether an interface is offered, and the Request pattern, where
// a method returns at once and its answer comes later as the Response signal of a Request
// object (the portal may show a dialog in between).
#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace charvex::linux_desktop {

inline constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
inline constexpr const char* portal_object = "/org/freedesktop/portal/desktop";

// A GVariant owned by its holder.
struct VariantDeleter {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// The session bus, with a reference for the caller; an error without one.
Result<GDBusConnection*> portal_bus();

// The interface's "version" property, or an error when the portal (or the interface)
// is not there: xdg-desktop-portal offers an interface only where a backend of the
// desktop implements it.
Result<std::uint32_t> portal_interface_version(GDBusConnection* bus, const char* interface);

// A new token for a handle_token or session_handle_token option, unique in this process.
std::string portal_token();

// Calls `method` of `interface`, whose arguments `arguments` makes from a new handle token
// (which it puts in the options), and waits for the Request's Response, at most `limit`.
// Returns the response's results (a{sv}); an error when the call fails, the user refused
// (response 1), the portal ended the request (2) or no answer came in time. Any thread:
// the wait runs a main context of its own, so the thread's other sources do not run.
Result<VariantPtr> portal_request(GDBusConnection* bus, const char* interface,
                                  const char* method,
                                  const std::function<GVariant*(const std::string& token)>& arguments,
                                  std::chrono::milliseconds limit);

// Closes a portal session (org.freedesktop.portal.Session.Close), without waiting.
void close_portal_session(GDBusConnection* bus, const std::string& session);

}  // namespace charvex::linux_desktop
