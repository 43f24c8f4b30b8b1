#include "platform/linux/gio.start_env.hpp"

#include <gio/gio.h>

namespace charvex::linux_desktop {

namespace {

// How long the accessibility bus gets to tell its address. A running one answers at once,
// and a launcher that D-Bus starts on demand does within a few tens of milliseconds.
constexpr int accessibility_answer_ms = 500;

bool is_set(const char* name) {
  const char* value = g_getenv(name);
  return value != nullptr && *value != '\0';
}

// GTK's AT-SPI bridge (during gtk_init) and WebKit (for each web process it starts) ask
// the session bus for the accessibility bus's address with a blocking call, unless
// AT_SPI_BUS_ADDRESS names it (or, for WebKit alone, WEBKIT_A11Y_BUS_ADDRESS). Where org.a11y.Bus can be activated but never claims its
// name, each of those calls waits out D-Bus's 25-second default, on the UI thread. So the
// address is asked for once here, with a short limit, and handed to both.
void settle_accessibility_bus() {
  if (is_set("AT_SPI_BUS_ADDRESS") || g_getenv("WEBKIT_A11Y_BUS_ADDRESS") != nullptr) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;  // without a session bus nothing can wait on one
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, accessibility_answer_ms, nullptr,
      nullptr);
  const gchar* address = nullptr;
  if (reply != nullptr) g_variant_get(reply, "(&s)", &address);
  if (address != nullptr && *address != '\0') {
    g_setenv("AT_SPI_BUS_ADDRESS", address, TRUE);
  } else {
    // No accessibility bus in time: GTK leaves its bridge out, and WebKit, given an empty
    // address of its own, leaves accessibility out of its web processes. Its sandbox
    // still sets up a proxy for the bus, for which it would ask the bus again: it gets an
    // address where nothing listens and nothing ever connects.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", TRUE);
    g_setenv("AT_SPI_BUS_ADDRESS", "unix:abstract=charvex-no-accessibility-bus", TRUE);
  }
  if (reply != nullptr) g_variant_unref(reply);
  g_object_unref(bus);
}

// The page is drawn on the CPU (the view's hardware acceleration policy is NEVER), so the
// UI process has no use for OpenGL, yet two things would load a GL driver into it at start:
// GDK picks its visuals through GLX when it is the first GTK program on the display, and
// WebKit opens an EGL display to find the GPU's render node for its web processes. On a
// machine without a GPU that driver is Mesa's software one with LLVM, about 15 MiB of the
// UI process's memory (bench/desktop_latency.py --only memory --mappings). Naming a render
// node answers WebKit's question without the display: with the DMA-BUF renderer off, which
// only composited drawing uses, the web process never opens it. A value the user set stays.
void leave_gl_out() {
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", FALSE);
}

}  // namespace

void prepare_start_environment() {
  // With GTK_USE_PORTAL=1 (which some desktops set for every program) or GIO_USE_PORTALS,
  // GLib routes its network monitor through org.freedesktop.portal.Desktop, and WebKit's
  // processes create that monitor at start with a blocking call that starts the portal
  // service first: 25 seconds when the service never claims its name. Charvex opens no
  // files, prints nothing and needs no network state, so the portals would only ever add
  // that wait. (Inside Flatpak GLib uses the portals regardless, and there they run.)
  g_unsetenv("GTK_USE_PORTAL");
  g_unsetenv("GIO_USE_PORTALS");
  settle_accessibility_bus();
  leave_gl_out();
}

}  // namespace charvex::linux_desktop
