#include "platform/linux/gtk.status_icon.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/x11.include.hpp"

namespace charvex::linux_desktop {

using platform::ButtonState;
using platform::MouseButton;
using platform::TrayEvent;

struct StatusIcon::Parts {
  GtkStatusIcon* icon = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void(const TrayEvent&)> on_tray_event;
  std::function<void(const std::string&)> on_menu_event;
  bool menu_on_left_click = false;
  std::vector<std::unique_ptr<std::string>> ids;
  std::function<void()> on_embedded;
  // The check items, by id; `updating` while the program itself ticks one, which GTK
  // reports as an activation too.
  std::vector<std::pair<std::string, GtkWidget*>> checks;
  bool updating = false;
};

namespace {

std::optional<MouseButton> button_of(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY: return MouseButton::left;
    case GDK_BUTTON_MIDDLE: return MouseButton::middle;
    case GDK_BUTTON_SECONDARY: return MouseButton::right;
    default: return std::nullopt;
  }
}

gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* parts = static_cast<StatusIcon::Parts*>(data);
  const std::optional<MouseButton> button = button_of(event->button);
  if (!button) return FALSE;
  TrayEvent tray_event;
  tray_event.button = *button;
  if (event->type == GDK_2BUTTON_PRESS) {
    tray_event.kind = TrayEvent::Kind::double_click;
  } else if (event->type == GDK_3BUTTON_PRESS) {
    return TRUE;
  } else {
    tray_event.state = event->type == GDK_BUTTON_PRESS ? ButtonState::down : ButtonState::up;
  }
  if (parts->on_tray_event) parts->on_tray_event(tray_event);
  // Like the notification area of other systems, the menu opens when the button is let go.
  const bool opens_menu = *button == MouseButton::right ||
                          (*button == MouseButton::left && parts->menu_on_left_click);
  if (opens_menu && event->type == GDK_BUTTON_RELEASE) {
    gtk_menu_popup_at_pointer(GTK_MENU(parts->menu), reinterpret_cast<GdkEvent*>(event));
  }
  return TRUE;
}

// GDK freezes a toplevel's updates when it sees the window unmapped and thaws them when it
// sees it mapped. An XEmbed tray that maps the icon's window while it reparents it can make
// GDK see two maps in a row, and the second thaw fails an assertion; nothing else goes wrong,
// the icon is drawn. Only that one message is dropped; every other one goes out as before.
constexpr const char* unbalanced_thaw =
    "gdk_window_thaw_toplevel_updates: assertion "
    "'window->update_and_descendants_freeze_count > 0' failed";

void drop_unbalanced_thaw(const gchar* domain, GLogLevelFlags level, const gchar* message,
                          gpointer) {
  if (message != nullptr && std::strcmp(message, unbalanced_thaw) == 0) return;
  g_log_default_handler(domain, level, message, nullptr);
}

void filter_gdk_criticals_once() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    g_log_set_handler("Gdk", G_LOG_LEVEL_CRITICAL, drop_unbalanced_thaw, nullptr);
  });
}

}  // namespace

StatusIcon::StatusIcon(GdkPixbuf* image, const platform::TrayIconSpec& spec)
    : m_parts(std::make_unique<Parts>()) {
  m_parts->on_tray_event = spec.on_tray_event;
  m_parts->on_menu_event = spec.on_menu_event;
  m_parts->menu_on_left_click = spec.menu_on_left_click;

  m_parts->menu = gtk_menu_new();
  g_object_ref_sink(m_parts->menu);
  for (const platform::TrayMenuItem& item : spec.menu) {
    GtkWidget* entry = item.checked ? gtk_check_menu_item_new_with_label(item.text.c_str())
                                    : gtk_menu_item_new_with_label(item.text.c_str());
    if (item.checked) {
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), *item.checked);
      m_parts->checks.emplace_back(item.id, entry);
    }
    gtk_widget_set_sensitive(entry, item.enabled);
    auto& id = m_parts->ids.emplace_back(std::make_unique<std::string>(item.id));
    g_object_set_data(G_OBJECT(entry), "charvex-id", id.get());
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                       auto* parts = static_cast<Parts*>(data);
                       if (parts->updating) return;
                       auto* chosen_id = static_cast<std::string*>(g_object_get_data(G_OBJECT(chosen), "charvex-id"));
                       if (chosen_id != nullptr && parts->on_menu_event) parts->on_menu_event(*chosen_id);
                     }),
                     m_parts.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(m_parts->menu), entry);
  }
  gtk_widget_show_all(m_parts->menu);

  // GtkStatusIcon is deprecated because the XEmbed tray is, yet it is the tray that
  // window managers without a StatusNotifierWatcher still offer.
  // It is made hidden, so that its tray window is not realized yet when it is named: naming
  // a realized one unrealizes and shows it again, which trips a Gdk-CRITICAL about thawing
  // updates and leaves a blank icon in the tray until the next repaint.
  filter_gdk_criticals_once();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  m_parts->icon = GTK_STATUS_ICON(g_object_new(GTK_TYPE_STATUS_ICON, "visible", FALSE, nullptr));
  gtk_status_icon_set_name(m_parts->icon, "dev.charvex.app");
  gtk_status_icon_set_from_pixbuf(m_parts->icon, image);
  gtk_status_icon_set_tooltip_text(m_parts->icon, spec.tooltip.c_str());
  gtk_status_icon_set_title(m_parts->icon, "Charvex");
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(m_parts->icon, "button-press-event", G_CALLBACK(on_button), m_parts.get());
  g_signal_connect(m_parts->icon, "notify::embedded",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     auto* parts = static_cast<Parts*>(data);
                     if (parts->on_embedded) parts->on_embedded();
                   }),
                   m_parts.get());
  g_signal_connect(m_parts->icon, "button-release-event", G_CALLBACK(on_button), m_parts.get());
}

StatusIcon::~StatusIcon() {
  g_signal_handlers_disconnect_by_data(m_parts->icon, m_parts.get());
  g_object_unref(m_parts->icon);
  gtk_widget_destroy(m_parts->menu);
  g_object_unref(m_parts->menu);
}

void StatusIcon::set_visible(bool visible) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(m_parts->icon, visible ? TRUE : FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

bool StatusIcon::embedded() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return gtk_status_icon_is_embedded(m_parts->icon) != FALSE;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

bool StatusIcon::tray_present() const {
  // The XEmbed system-tray protocol: a tray owns the selection _NET_SYSTEM_TRAY_S<screen>.
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
  const Atom selection = gdk_x11_get_xatom_by_name_for_display(display, name.c_str());
  return XGetSelectionOwner(xdisplay, selection) != None;
}

void StatusIcon::set_embedded_handler(std::function<void()> handler) {
  m_parts->on_embedded = std::move(handler);
}

void StatusIcon::set_checked(const std::string& id, bool checked) {
  for (auto& [check_id, entry] : m_parts->checks) {
    if (check_id != id) continue;
    m_parts->updating = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), checked);
    m_parts->updating = false;
  }
}

void StatusIcon::set_tooltip(const std::string& tooltip) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_tooltip_text(m_parts->icon, tooltip.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace charvex::linux_desktop
