// One copy at a time on Linux: the running copy owns a name on the session bus (the
// application identifier) and serves a small interface on it; a later launch calls it.
// Without a session bus the copies meet at a socket in $XDG_RUNTIME_DIR instead.
#include <gio/gio.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/linux/unix.instance.hpp"
#include "platform/linux/x11.errors.hpp"

namespace charvex::linux_desktop {

namespace {

using platform::Delivery;
using platform::InstanceRequest;
using platform::Ownership;

constexpr const char* object_path = "/dev/charvex/app";
constexpr const char* interface_name = "dev.charvex.app.Instance";
constexpr const char* introspection =
    "<node><interface name='dev.charvex.app.Instance'>"
    "<method name='Open'/><method name='Toggle'/><method name='Quit'/>"
    "</interface></node>";
// A running copy answers at once from its event loop; one that takes longer is stuck.
constexpr int answer_ms = 5000;
constexpr auto gone_poll = std::chrono::milliseconds(50);

// RequestName's flag and answers (the D-Bus specification).
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;
constexpr guint32 already_owner = 4;

const char* method_name(InstanceRequest request) {
  switch (request) {
    case InstanceRequest::open_panel:
      return "Open";
    case InstanceRequest::toggle_panel:
      return "Toggle";
    case InstanceRequest::quit:
      break;
  }
  return "Quit";
}

class GioInstanceChannel final : public platform::InstanceChannel {
 public:
  explicit GioInstanceChannel(std::string_view identifier) : m_name(identifier) {}
  ~GioInstanceChannel() override {
    if (m_registration != 0) g_dbus_connection_unregister_object(m_bus, m_registration);
    if (m_bus != nullptr) g_object_unref(m_bus);
  }

  Result<Ownership> claim() override {
    if (Status connected = connect(); !connected) return Error{connected.error()};
    // The interface is served before the name is taken, so that a copy that finds the name
    // taken can call it at once.
    if (m_registration == 0) {
      GError* error = nullptr;
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
      if (node == nullptr) return error_from_gerror("cannot describe the instance interface", error);
      static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
      m_registration = g_dbus_connection_register_object(m_bus, object_path, node->interfaces[0],
                                                         &vtable, this, nullptr, &error);
      g_dbus_node_info_unref(node);
      if (m_registration == 0) return error_from_gerror("cannot serve the instance interface", error);
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", m_name.c_str(), do_not_queue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, answer_ms, nullptr, &error);
    if (reply == nullptr) return error_from_gerror("cannot ask for " + m_name, error);
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer == primary_owner || answer == already_owner) return Ownership::claimed;
    g_dbus_connection_unregister_object(m_bus, m_registration);
    m_registration = 0;
    return Ownership::taken;
  }

  void set_request_handler(std::function<void(InstanceRequest)> handler) override {
    m_handler = std::move(handler);
  }

  Result<Delivery> send(InstanceRequest request) override {
    if (Status connected = connect(); !connected) return Error{connected.error()};
    const char* method = method_name(request);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, m_name.c_str(), object_path, interface_name, method, nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, answer_ms, nullptr, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return Delivery::delivered;
    }
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
      g_clear_error(&error);
      return Delivery::nobody_running;
    }
    return error_from_gerror(std::string("cannot call ") + method, error);
  }

  bool wait_until_gone(std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (!name_has_owner()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(gone_poll);
    }
  }

  Status connect() {
    if (m_bus != nullptr) return Status::success();
    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (m_bus == nullptr) return error_from_gerror("no session bus", error);
    return Status::success();
  }

  bool name_has_owner() {
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", m_name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, answer_ms, nullptr, nullptr);
    // A bus that no longer answers cannot tell of a running copy either.
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
  }

  // On the thread whose main context was current at registration: the UI thread.
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer data) {
    auto* self = static_cast<GioInstanceChannel*>(data);
    const std::string name = method;
    // The caller is answered first: it ends as soon as the request has arrived.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (!self->m_handler) return;
    for (InstanceRequest known : {InstanceRequest::open_panel, InstanceRequest::toggle_panel,
                                  InstanceRequest::quit}) {
      if (name == method_name(known)) self->m_handler(known);
    }
  }

  std::string m_name;
  GDBusConnection* m_bus = nullptr;
  guint m_registration = 0;
  std::function<void(InstanceRequest)> m_handler;
};

// The session bus where there is one, else the socket in the runtime folder; the choice is
// made at the first claim or request and kept. Copies started alike choose alike: the bus
// and the runtime folder are both the session's. With neither, claim() fails as it did
// before there was a socket, and the copy runs beside any other.
class SessionInstanceChannel final : public platform::InstanceChannel {
 public:
  explicit SessionInstanceChannel(std::string_view identifier)
      : m_identifier(identifier), m_bus(identifier) {}

  Result<Ownership> claim() override {
    Result<platform::InstanceChannel*> channel = chosen();
    if (!channel) return Error{channel.error()};
    return (*channel)->claim();
  }

  void set_request_handler(std::function<void(InstanceRequest)> handler) override {
    m_handler = std::move(handler);
    if (m_socket) m_socket->set_request_handler(m_handler);
    m_bus.set_request_handler(m_handler);
  }

  Result<Delivery> send(InstanceRequest request) override {
    Result<platform::InstanceChannel*> channel = chosen();
    if (!channel) return Error{channel.error()};
    return (*channel)->send(request);
  }

  bool wait_until_gone(std::chrono::milliseconds limit) override {
    Result<platform::InstanceChannel*> channel = chosen();
    return !channel || (*channel)->wait_until_gone(limit);
  }

 private:
  Result<platform::InstanceChannel*> chosen() {
    if (m_chosen != nullptr) return m_chosen;
    Status connected = m_bus.connect();
    if (connected) {
      m_chosen = &m_bus;
      return m_chosen;
    }
    // The XDG base directory rules ignore a runtime folder given by a relative path.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return Error{connected.error()};
    m_socket = create_socket_instance_channel(runtime, m_identifier);
    m_socket->set_request_handler(m_handler);
    m_chosen = m_socket.get();
    return m_chosen;
  }

  std::string m_identifier;
  GioInstanceChannel m_bus;
  std::unique_ptr<platform::InstanceChannel> m_socket;
  platform::InstanceChannel* m_chosen = nullptr;
  std::function<void(InstanceRequest)> m_handler;
};

}  // namespace

}  // namespace charvex::linux_desktop

namespace charvex::platform {

std::unique_ptr<InstanceChannel> create_instance_channel(std::string_view identifier) {
  return std::make_unique<linux_desktop::SessionInstanceChannel>(identifier);
}

}  // namespace charvex::platform
