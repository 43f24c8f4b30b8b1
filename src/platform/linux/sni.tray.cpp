/*
 * Puts the application's icon in the tray by one of two routes: a StatusNotifierItem on the
 * session bus, or an XEmbed icon. build prepares both and starts watching for the
 * StatusNotifierWatcher, and from then on the bus callbacks choose. When a watcher appears, the
 * XEmbed icon is hidden and the item registered; when it refuses or vanishes, the XEmbed icon is
 * shown. Both routes read the same m_spec and end in report_shown, which tells the application
 * whether the icon can be seen. The public methods belong to the thread that made the tray.
 */
#include "platform/linux/sni.tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/linux/dbusmenu.menu.hpp"
#include "platform/linux/gtk.status_icon.hpp"
#include "platform/linux/x11.errors.hpp"
#include "platform/ui_thread_check.hpp"
// x11.errors.hpp brings Xlib, whose Status macro would hide charvex::Status.
#undef Status

namespace charvex::linux_desktop {
namespace {

using platform::ButtonState;
using platform::MouseButton;
using platform::TrayEvent;

constexpr const char* item_path = "/StatusNotifierItem";
// The item's Menu property and the DbusMenu object must name the same path, or the host would look
// for the menu where nothing is exported.
constexpr const char* menu_path = "/MenuBar";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// GDBus checks incoming calls and property reads against this description before it calls the
// handlers. A property added here needs a branch in on_get_property that returns exactly the type
// given, and a branch there without an entry here is not reached.
constexpr const char* item_introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

struct PixbufDeleter {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// Returns an image that always has an alpha channel, so pixmaps_of can count on four bytes per
// pixel.
Result<Pixbuf> decode_png(std::span<const unsigned char> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  // Closing is part of the check, since a truncated image may show only there. The || keeps close
  // from running after a failed write, so at most one call sets the error.
  if (loader == nullptr || !gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    if (loader != nullptr) g_object_unref(loader);
    return error_from_gerror("cannot read the tray icon", error);
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns the decoded image, so the copy must be made before the loader is released.
  // FALSE means that no colour is turned transparent.
  Pixbuf image(decoded != nullptr ? gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0) : nullptr);
  g_object_unref(loader);
  if (!image) return Error{"cannot read the tray icon"};
  return image;
}

// The icon as StatusNotifierItem wants it: one image, ARGB32 in network byte order.
GVariant* pixmaps_of(GdkPixbuf* image) {
  const int width = gdk_pixbuf_get_width(image);
  const int height = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  std::string argb;
  argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows may be padded, so they are found by the stride and not by width * 4.
      const guchar* rgba = pixels + y * stride + x * 4;
      // GdkPixbuf stores R, G, B, A and the item wants A, R, G, B: the bytes 10 20 30 FF become FF
      // 10 20 30. Writing single bytes gives network order on any processor.
      argb += static_cast<char>(rgba[3]);
      argb += static_cast<char>(rgba[0]);
      argb += static_cast<char>(rgba[1]);
      argb += static_cast<char>(rgba[2]);
    }
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  // The @ inserts the byte array as it is, and the builder takes over its floating reference.
  g_variant_builder_add(&builder, "(ii@ay)", width, height, bytes);
  return g_variant_builder_end(&builder);
}

class LinuxTray final : public platform::Tray {
 public:
  ~LinuxTray() override {
    // An id of zero means that build did not get that far; without a session bus they are all
    // zero. The connection is released last because unregistering the object still needs it.
    if (m_watch != 0) g_bus_unwatch_name(m_watch);
    if (m_owner != 0) g_bus_unown_name(m_owner);
    if (m_registration != 0) g_dbus_connection_unregister_object(m_bus, m_registration);
    if (m_bus != nullptr) g_object_unref(m_bus);
  }

  Status build(platform::TrayIconSpec spec) override {
    m_ui_thread.check("Tray::build");
    Result<Pixbuf> image = decode_png(spec.png);
    if (!image) return Error{image.error()};
    m_spec = std::move(spec);
    m_image = std::move(*image);
    // The XEmbed icon waits hidden until it is known that no watcher shows the item.
    m_xembed = std::make_unique<StatusIcon>(m_image.get(), m_spec);
    m_xembed->set_embedded_handler([this] { report_shown(); });

    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (m_bus == nullptr) {
      // No session bus: nobody could see a StatusNotifierItem.
      g_clear_error(&error);
      show_xembed();
      return Status::success();
    }
    // The object is exported before the name is requested, so that whoever sees the name finds the
    // item behind it.
    if (Status exported = export_item(); !exported) return exported;
    m_menu = std::make_unique<DbusMenu>(menu_path, m_spec.menu, m_spec.on_menu_event);
    // Process 4242 gets org.kde.StatusNotifierItem-4242-1. The name is kept because
    // on_watcher_appeared hands it to the watcher.
    m_bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    m_owner = g_bus_own_name_on_connection(m_bus, m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                           nullptr, nullptr, nullptr, nullptr);
    // GIO calls one of the two handlers soon after this even if nothing changes: vanished when the
    // name has no owner yet. That first call picks the route, so build shows no icon here itself.
    m_watch = g_bus_watch_name_on_connection(m_bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             on_watcher_appeared,
                                             on_watcher_vanished,
                                             this, nullptr);
    return Status::success();
  }

  Status set_tooltip(const std::string& tooltip) override {
    m_ui_thread.check("Tray::set_tooltip");
    // The new text must be stored before the signal goes out, because NewToolTip carries no text:
    // the host answers it by reading the ToolTip property, which is made from m_spec.
    m_spec.tooltip = tooltip;
    if (m_xembed) m_xembed->set_tooltip(tooltip);
    if (m_registration != 0) {
      g_dbus_connection_emit_signal(m_bus, nullptr, item_path, item_interface, "NewToolTip", nullptr, nullptr);
    }
    return Status::success();
  }

  Status set_checked(const std::string& id, bool checked) override {
    m_ui_thread.check("Tray::set_checked");
    for (auto& item : m_spec.menu) {
      if (item.id == id && item.checked) item.checked = checked;
    }
    // Both menus are updated whichever icon is showing, so the check marks still agree after a
    // change of route. m_menu is null when there is no session bus.
    if (m_xembed) m_xembed->set_checked(id, checked);
    if (m_menu) m_menu->set_checked(id, checked);
    return Status::success();
  }

 private:
  Status export_item() {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_introspection, &error);
    if (node == nullptr) return error_from_gerror("cannot describe the tray item", error);
    // There is no setter because the description declares every property as read-only.
    static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
    m_registration = g_dbus_connection_register_object(m_bus, item_path, node->interfaces[0],
                                                       &vtable, this, nullptr, &error);
    // The registration holds its own reference to the interface description, so the node can go
    // whether or not registering worked.
    g_dbus_node_info_unref(node);
    if (m_registration == 0) return error_from_gerror("cannot export the tray item", error);
    return Status::success();
  }

  void show_xembed() {
    // Cleared before reporting, or a watcher that has just gone would still count as showing the
    // icon.
    m_item_shown = false;
    m_xembed_visible = true;
    m_xembed->set_visible(true);
    report_shown();
  }

  // Tells the application whether some tray shows the icon, once that is known: the
  // watcher has taken the item, the XEmbed tray has embedded the icon, or neither a
  // watcher nor an XEmbed tray is there. An XEmbed tray that exists but has not embedded
  // the icon yet is waited for (its embedding reports again).
  void report_shown() {
    const bool shown = m_item_shown || (m_xembed_visible && m_xembed->embedded());
    const bool known = shown || (m_xembed_visible && !m_xembed->tray_present());
    // m_reported starts empty and equals neither answer, so the first known one is passed on even
    // if it is false. After that only changes are: if the watcher vanishes and no XEmbed tray is
    // present, a reported true is followed by one false.
    if (!known || m_reported == shown) return;
    m_reported = shown;
    if (m_spec.on_shown) m_spec.on_shown(shown);
  }

  void deliver(TrayEvent event) const {
    if (m_spec.on_tray_event) m_spec.on_tray_event(event);
  }

  // A host's activation is one whole click: the press and the release it stands for.
  void click(MouseButton button) const {
    deliver(TrayEvent{TrayEvent::Kind::click, button, ButtonState::down});
    deliver(TrayEvent{TrayEvent::Kind::click, button, ButtonState::up});
  }

  // GIO runs this in the main context of the thread that registered the object, with the tray
  // itself as data. The coordinates that the host sends are not used.
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer data) {
    auto* tray = static_cast<LinuxTray*>(data);
    // Answer first: the handlers may open the panel, and the host should not wait for it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const std::string name = method;
    if (name == "Activate") tray->click(MouseButton::left);
    if (name == "SecondaryActivate") tray->click(MouseButton::middle);
    // ContextMenu: the host shows the exported menu itself. Scroll: nothing to do.
  }

  // GIO takes over the returned floating variant. A null return must come with the error set, as
  // at the end.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer data) {
    auto* tray = static_cast<LinuxTray*>(data);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string("dev.charvex.app");
    if (name == "Title") return g_variant_new_string("Charvex");
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    // The pixels are converted anew for each read, which is why m_image is kept after build.
    if (name == "IconPixmap") return pixmaps_of(tray->m_image.get());
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
      return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    }
    if (name == "IconName" || name == "IconThemePath" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (name == "ToolTip") {
      GVariant* no_pixmaps = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
      return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps, tray->m_spec.tooltip.c_str(), "");
    }
    // False tells the host that the item handles activation itself, so a left click can arrive as
    // Activate instead of opening the menu.
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(menu_path);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data) {
    auto* tray = static_cast<LinuxTray*>(data);
    // The XEmbed icon is hidden before the watcher has answered, so that the two do not show side
    // by side. Nothing is reported until on_registered runs.
    tray->m_xembed_visible = false;
    tray->m_xembed->set_visible(false);
    // The call goes to the owner's unique name, so it reaches the very watcher that appeared and
    // not a later holder of the name.
    g_dbus_connection_call(bus, owner, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", tray->m_bus_name.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_registered, tray);
  }

  static void on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    auto* tray = static_cast<LinuxTray*>(data);
    if (reply != nullptr) {
      g_variant_unref(reply);
      tray->m_item_shown = true;
      tray->report_shown();
      return;
    }
    // A watcher that refuses the item shows nothing: fall back to the XEmbed tray.
    g_clear_error(&error);
    tray->show_xembed();
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<LinuxTray*>(data)->show_xembed();
  }

  platform::UiThreadCheck m_ui_thread;  // the thread that made the tray
  platform::TrayIconSpec m_spec;
  // Declared before m_xembed, which was given a bare pointer to it: members are destroyed in
  // reverse order, so the image outlives the icon.
  Pixbuf m_image;
  std::unique_ptr<StatusIcon> m_xembed;
  std::unique_ptr<DbusMenu> m_menu;
  GDBusConnection* m_bus = nullptr;
  std::string m_bus_name;
  guint m_registration = 0;
  guint m_owner = 0;
  guint m_watch = 0;
  bool m_item_shown = false;      // a watcher has taken the StatusNotifierItem
  bool m_xembed_visible = false;  // the XEmbed icon is offered to an XEmbed tray
  std::optional<bool> m_reported;
};

}  // namespace

std::unique_ptr<platform::Tray> create_linux_tray() { return std::make_unique<LinuxTray>(); }

}  // namespace charvex::linux_desktop
