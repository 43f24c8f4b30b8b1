#include "platform/linux/portal.global_shortcuts.hpp"

#include <gio/gio.h>

#include <chrono>
#include <string>

#include "platform/linux/portal.request.hpp"
#include "platform/linux/portal.trigger.hpp"
#include "platform/ui_thread_check.hpp"

namespace charvex::linux_desktop {

namespace {

constexpr const char* interface = "org.freedesktop.portal.GlobalShortcuts";
// The one shortcut this program binds, by the id the portal reports it under.
constexpr const char* shortcut_id = "open-panel";
constexpr const char* shortcut_description = "Open the Charvex panel";
// The same session name at every start: KDE names the shortcuts' group after it, and
// keeps there the key the user gave the shortcut, which a new name would lose (and a
// second group would then hold the same key against the first).
constexpr const char* session_token = "charvex_hotkey";
// The portal may show a dialog that waits for the user.
constexpr auto answer_limit = std::chrono::seconds(30);

// The one shortcut, with the combination as its preferred trigger.
GVariant* shortcuts(const std::string& trigger) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "description",
                        g_variant_new_string(shortcut_description));
  g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                        g_variant_new_string(trigger.c_str()));
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&list, "(sa{sv})", shortcut_id, &properties);
  return g_variant_builder_end(&list);
}

// Whether a portal's results list the shortcut as bound.
bool lists_the_shortcut(GVariant* results) {
  GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  if (list == nullptr) return false;
  bool found = false;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const gchar* id = nullptr;
  while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, nullptr)) {
    if (g_strcmp0(id, shortcut_id) == 0) found = true;
  }
  g_variant_unref(list);
  return found;
}

class PortalGlobalShortcuts final : public platform::HotkeyFacility {
 public:
  PortalGlobalShortcuts(GDBusConnection* bus, std::function<void(platform::HotkeyState)> report)
      : m_bus(bus), m_report(std::move(report)) {}
  ~PortalGlobalShortcuts() override {
    close_session();
    g_object_unref(m_bus);
  }
  PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
  PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;

  Status register_hotkey(const KeyCombination& combination) override {
    m_ui_thread.check("HotkeyFacility::register_hotkey");
    // A session binds its shortcuts once: a new combination gets a new session.
    close_session();
    const std::string trigger = portal_trigger(combination);
    Result<VariantPtr> created = portal_request(
        m_bus, interface, "CreateSession",
        [&trigger](const std::string& token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
          g_variant_builder_add(&options, "{sv}", "handle_token",
                                g_variant_new_string(token.c_str()));
          g_variant_builder_add(&options, "{sv}", "session_handle_token",
                                g_variant_new_string(session_token));
          // KDE Plasma 5.27 takes the shortcuts here, as an early form of the interface
          // did, and binds nothing given to BindShortcuts; others ignore the option.
          g_variant_builder_add(&options, "{sv}", "shortcuts", shortcuts(trigger));
          return g_variant_new("(a{sv})", &options);
        },
        answer_limit);
    if (!created) return Error{"the desktop's shortcut portal: " + created.error()};
    const gchar* session = nullptr;
    if (!g_variant_lookup(created->get(), "session_handle", "&s", &session)) {
      return Error{"the desktop's shortcut portal made no session"};
    }
    m_session = session;
    subscribe();
    if (lists_the_shortcut(created->get())) {
      // Bound with the session already (KDE 5.27), whose BindShortcuts would open the
      // desktop's shortcut settings at every start.
      m_combination = combination;
      return Status::success();
    }

    Result<VariantPtr> bound = portal_request(
        m_bus, interface, "BindShortcuts",
        [this, &trigger](const std::string& token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
          g_variant_builder_add(&options, "{sv}", "handle_token",
                                g_variant_new_string(token.c_str()));
          return g_variant_new("(o@a(sa{sv})sa{sv})", m_session.c_str(), shortcuts(trigger), "",
                               &options);
        },
        answer_limit);
    if (!bound) {
      close_session();
      return Error{"the desktop's shortcut portal: " + bound.error()};
    }
    m_combination = combination;
    return Status::success();
  }

  Status unregister_hotkey(const KeyCombination& combination) override {
    m_ui_thread.check("HotkeyFacility::unregister_hotkey");
    if (m_session.empty() || !(combination == m_combination)) {
      return Error{"the combination is not registered"};
    }
    close_session();
    return Status::success();
  }

 private:
  void subscribe() {
    // Activated and Deactivated carry the session first: only this session's are ours.
    // The session is an object path, which GLib before 2.76 cannot match as arg0 (its
    // own check of the argument drops every such signal), so it is compared here.
    const auto on_signal = +[](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* signal, GVariant* parameters, gpointer data) {
      auto* self = static_cast<PortalGlobalShortcuts*>(data);
      const gchar* session = nullptr;
      const gchar* id = nullptr;
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
      g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
      if (self->m_session != session || g_strcmp0(id, shortcut_id) != 0) return;
      const bool pressed = g_strcmp0(signal, "Activated") == 0;
      if (pressed) {
        // Not every desktop says when the keys are let go (KDE's own "invoke" of a
        // shortcut activates it alone): a press after a press lets the first one go.
        if (self->m_down) self->m_report(platform::HotkeyState::released);
        self->m_down = true;
        self->m_report(platform::HotkeyState::pressed);
      } else if (self->m_down) {
        // A release without a press (a shortcut rebound while held) is dropped, as the X
        // grab would never report it.
        self->m_down = false;
        self->m_report(platform::HotkeyState::released);
      }
    };
    for (const char* signal : {"Activated", "Deactivated"}) {
      m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
          m_bus, portal_service, interface, signal, portal_object, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr));
    }
  }

  void close_session() {
    for (guint subscription : m_subscriptions) {
      g_dbus_connection_signal_unsubscribe(m_bus, subscription);
    }
    m_subscriptions.clear();
    if (!m_session.empty()) close_portal_session(m_bus, m_session);
    m_session.clear();
    m_down = false;
  }

  platform::UiThreadCheck m_ui_thread;
  GDBusConnection* m_bus;
  std::function<void(platform::HotkeyState)> m_report;
  std::string m_session;  // empty while nothing is bound
  KeyCombination m_combination;
  std::vector<guint> m_subscriptions;
  bool m_down = false;
};

}  // namespace

Result<std::unique_ptr<platform::HotkeyFacility>> create_portal_global_shortcuts(
    std::function<void(platform::HotkeyState)> report) {
  Result<GDBusConnection*> bus = portal_bus();
  if (!bus) return Error{bus.error()};
  Result<std::uint32_t> version = portal_interface_version(*bus, interface);
  if (!version) {
    g_object_unref(*bus);
    return Error{"the desktop portal offers no global shortcuts (" + version.error() + ")"};
  }
  return std::unique_ptr<platform::HotkeyFacility>(
      std::make_unique<PortalGlobalShortcuts>(*bus, std::move(report)));
}

}  // namespace charvex::linux_desktop
