#include "platform/linux/gio.notifications.hpp"

#include <gio/gio.h>

#include <string>

#include "platform/linux/x11.errors.hpp"
#include "platform/ui_thread_check.hpp"
// x11.errors.hpp brings Xlib, whose Status macro would hide charvex::Status.
#undef Status

namespace charvex::linux_desktop {
namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";
// The name of the desktop entry and of the icon that the package installs.
constexpr const char* application_id = "dev.charvex.app";
constexpr const char* application_name = "Charvex";
// The Desktop Notifications Specification's "normal" urgency. "Critical" ones stay until
// the user closes them on most servers, which none of these failures calls for.
constexpr guchar urgency_normal = 1;

// One notification on its way: first the server's capabilities, which say whether the body
// is read as markup (then a picked "<" or "&" must be escaped), then the notification.
struct Pending {
  GDBusConnection* bus;
  platform::Notification notification;
  ~Pending() { g_object_unref(bus); }
};

void send_notification(Pending* pending, bool body_markup) {
  const platform::Notification& n = pending->notification;
  gchar* body = body_markup ? g_markup_escape_text(n.body.c_str(), -1) : g_strdup(n.body.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(application_id));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(urgency_normal));
  GVariant* arguments =
      g_variant_new("(susssasa{sv}i)", application_name, 0U, application_id, n.title.c_str(), body,
                    nullptr, &hints, -1);
  g_free(body);
  g_dbus_connection_call(
      pending->bus, service, object_path, interface, "Notify", arguments,
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject* bus, GAsyncResult* result, gpointer) {
        // The notification is a courtesy beside the line on standard error, which was
        // written already: a server that refuses it changes nothing.
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (reply != nullptr) g_variant_unref(reply);
        g_clear_error(&error);
      },
      nullptr);
  delete pending;
}

void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply == nullptr) {
    // No notification server on the bus (or one that cannot answer): nothing to show.
    g_clear_error(&error);
    delete pending;
    return;
  }
  bool body_markup = false;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  const gchar* capability = nullptr;
  while (g_variant_iter_loop(capabilities, "&s", &capability)) {
    if (g_strcmp0(capability, "body-markup") == 0) body_markup = true;
  }
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  send_notification(pending, body_markup);
}

class GioNotifications final : public Notifications {
 public:
  ~GioNotifications() override {
    if (m_bus != nullptr) g_object_unref(m_bus);
  }

  Status show(const platform::Notification& notification) override {
    m_ui_thread.check("Notifications::show");
    if (m_bus == nullptr) {
      // The tray connected already: this is the same shared connection, at once.
      GError* error = nullptr;
      m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (m_bus == nullptr) return error_from_gerror("no session bus", error);
    }
    auto* pending = new Pending{G_DBUS_CONNECTION(g_object_ref(m_bus)), notification};
    // A server that the bus starts on demand (as many desktops install theirs) is started
    // by this first call.
    g_dbus_connection_call(m_bus, service, object_path, interface, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           on_capabilities, pending);
    return Status::success();
  }

 private:
  platform::UiThreadCheck m_ui_thread;  // the thread that made it
  GDBusConnection* m_bus = nullptr;
};

}  // namespace

std::unique_ptr<Notifications> create_gio_notifications() {
  return std::make_unique<GioNotifications>();
}

}  // namespace charvex::linux_desktop
