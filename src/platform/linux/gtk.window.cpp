#include "platform/linux/gtk.window.hpp"

#include <unistd.h>

#include <climits>
#include <cmath>

#include "platform/linux/x11.include.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace charvex::linux_desktop {

namespace {

// How long the window manager gets to honour an ordinary activation request before the
// panel asks again as a pager.
constexpr guint focus_check_ms = 120;

// How long after mapping the panel the window manager gets to put it in place before the
// panel checks where it landed.
constexpr guint position_check_ms = 150;

// Physical to window-manager coordinates: X11 GDK divides by the window scale.
int to_logical(std::int32_t physical, int scale) {
  return static_cast<int>(std::floor(static_cast<double>(physical) / scale));
}

bool has_property(Display* display, ::Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, 1, False,
                                        AnyPropertyType, &type, &format, &count, &left, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != None;
}

// Window managers find a window's process by _NET_WM_PID (to offer killing one that stopped
// answering, and for focus-stealing prevention), which is only meaningful together with
// WM_CLIENT_MACHINE. GTK leaves the process id out where it believes it runs in a sandbox.
void name_the_process(GdkWindow* gdk_window) {
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const ::Window window = GDK_WINDOW_XID(gdk_window);
  GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
  gdk_x11_display_error_trap_push(gdk_display);
  const Atom machine = XInternAtom(display, "WM_CLIENT_MACHINE", False);
  if (!has_property(display, window, machine)) {
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
      char* list[] = {host};
      XTextProperty text{};
      if (XStringListToTextProperty(list, 1, &text) != 0) {
        XSetWMClientMachine(display, window, &text);
        XFree(text.value);
      }
    }
  }
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  if (!has_property(display, window, pid_atom)) {
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display, window, pid_atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

// Every toplevel of the program (the panel, the tray icon's window, its menu) names the
// process as soon as it has its X window, before it is mapped, when window managers read
// it. An emission hook runs after the class handler of a run-first signal such as realize.
gboolean on_any_widget_realize(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  auto* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (GTK_IS_WINDOW(object) && gtk_widget_get_realized(GTK_WIDGET(object)))
    name_the_process(gtk_widget_get_window(GTK_WIDGET(object)));
  return TRUE;  // stay installed
}

void name_the_process_of_every_window() {
  static const gulong hook = g_signal_add_emission_hook(
      g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, &on_any_widget_realize, nullptr, nullptr);
  (void)hook;
}

::Window active_window(Display* display) {
  const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  ::Window active = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &left, &data) == Success &&
      data != nullptr && type == XA_WINDOW && format == 32 && count == 1)
    active = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
  if (data != nullptr) XFree(data);
  return active;
}

}  // namespace

GtkPanelWindow::GtkPanelWindow(const platform::ShellConfig& config, EventSink on_event)
    : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)), m_on_event(std::move(on_event)) {
  g_object_ref_sink(m_window);
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_set_title(window, config.panel_title.c_str());
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_widget_set_size_request(m_window, config.panel_width, config.panel_height);
  gtk_window_set_default_size(window, config.panel_width, config.panel_height);

  // The page draws its own rounded panel: the window itself paints nothing, on a visual
  // with an alpha channel where the screen offers one (a compositor then blends it).
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window)))
    gtk_widget_set_visual(m_window, rgba);
  gtk_widget_set_app_paintable(m_window, TRUE);
  g_signal_connect(m_window, "draw", G_CALLBACK(&GtkPanelWindow::on_draw), nullptr);

  g_signal_connect(m_window, "delete-event", G_CALLBACK(&GtkPanelWindow::on_delete), this);
  g_signal_connect(m_window, "focus-out-event", G_CALLBACK(&GtkPanelWindow::on_focus_out),
                   this);
  g_signal_connect(m_window, "map-event", G_CALLBACK(&GtkPanelWindow::on_map), this);
  // Realized now, hidden, so that the first opening only maps it.
  gtk_widget_realize(m_window);
  name_the_process(gtk_widget_get_window(m_window));
  name_the_process_of_every_window();
}

GtkPanelWindow::~GtkPanelWindow() {
  if (m_focus_check != 0) g_source_remove(m_focus_check);
  if (m_focus_idle != 0) g_source_remove(m_focus_idle);
  if (m_withdraw_idle != 0) g_source_remove(m_withdraw_idle);
  if (m_palette_turn != 0) g_source_remove(m_palette_turn);
  if (m_position_idle != 0) g_source_remove(m_position_idle);
  g_signal_handlers_disconnect_by_data(m_window, this);
  gtk_widget_destroy(m_window);
  g_object_unref(m_window);
}

void GtkPanelWindow::set_icon_png(const unsigned char* bytes, std::size_t size) {
  if (bytes == nullptr || size == 0) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  const bool written = gdk_pixbuf_loader_write(loader, bytes, size, nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  if (written && closed)
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
      gtk_window_set_icon(GTK_WINDOW(m_window), icon);
  g_object_unref(loader);
}

gboolean GtkPanelWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;  // the web view draws on top
}

gboolean GtkPanelWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* panel = static_cast<GtkPanelWindow*>(self);
  const auto reply = panel->m_on_event(platform::WindowEvent::close_requested);
  return reply == platform::CloseReply::refuse ? TRUE : FALSE;
}

namespace {
// Two seconds of looking again after a focus-out that left the focus here.
constexpr int focus_recheck_count = 20;
constexpr guint focus_recheck_interval_ms = 100;
}  // namespace

gboolean GtkPanelWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  // GDK also reports a focus-out while any client holds a keyboard grab (NotifyGrab),
  // which is exactly what pressing the global hotkey does; the X focus itself stays
  // where it was. So the loss is decided from where the focus really is, once the
  // pending events are through.
  auto* panel = static_cast<GtkPanelWindow*>(self);
  panel->m_focus_rechecks = 0;
  if (gtk_widget_get_mapped(panel->m_window) && panel->m_focus_idle == 0)
    panel->m_focus_idle = g_idle_add(&GtkPanelWindow::check_focus_lost, panel);
  return FALSE;
}

bool GtkPanelWindow::owns(unsigned long xwindow) const {
  GdkWindow* gdk_window = gtk_widget_get_window(m_window);
  if (gdk_window == nullptr || xwindow == None || xwindow == PointerRoot) return false;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const ::Window toplevel = GDK_WINDOW_XID(gdk_window);
  ::Window current = xwindow;
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdk_window));
  while (current != 0 && current != toplevel) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) parent = 0;
    if (children != nullptr) XFree(children);
    current = parent == root ? 0 : parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk_window));
  return current == toplevel;
}

gboolean GtkPanelWindow::check_focus_lost(gpointer self) {
  auto* panel = static_cast<GtkPanelWindow*>(self);
  panel->m_focus_idle = 0;
  GdkWindow* gdk_window = gtk_widget_get_window(panel->m_window);
  if (gdk_window == nullptr || !gtk_widget_get_mapped(panel->m_window)) return G_SOURCE_REMOVE;
  ::Window focused = 0;
  int revert = 0;
  XGetInputFocus(GDK_WINDOW_XDISPLAY(gdk_window), &focused, &revert);
  if (!panel->owns(focused)) {
    panel->m_on_event(platform::WindowEvent::focus_lost);
  } else if (panel->m_focus_rechecks < focus_recheck_count) {
    // A window manager that grabs the keyboard while it handles a click elsewhere sends the
    // focus-out at its grab, while the focus is still here, and moves the focus on under
    // the grab without another one: look again a few times.
    ++panel->m_focus_rechecks;
    panel->m_focus_idle = g_timeout_add(focus_recheck_interval_ms, &GtkPanelWindow::check_focus_lost, panel);
  }
  return G_SOURCE_REMOVE;
}

int GtkPanelWindow::scale() const {
  const int factor = gtk_widget_get_scale_factor(m_window);
  return factor > 0 ? factor : 1;
}

Result<bool> GtkPanelWindow::is_visible() {
  m_ui_thread.check("Window::is_visible");
  return gtk_widget_get_visible(m_window) != FALSE && m_withdraw_idle == 0;
}

Result<platform::WindowSize> GtkPanelWindow::outer_size() {
  m_ui_thread.check("Window::outer_size");
  // Undecorated and without client-side shadows, the outer rectangle is the window's own.
  GdkWindow* gdk_window = gtk_widget_get_window(m_window);
  int width = 0;
  int height = 0;
  if (gdk_window != nullptr && gtk_widget_get_mapped(m_window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    width = frame.width;
    height = frame.height;
  } else {
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
  }
  if (width <= 0 || height <= 0) return Error{"the panel window has no size yet"};
  return platform::WindowSize{width * scale(), height * scale()};
}

Status GtkPanelWindow::set_position(IntPoint position) {
  m_ui_thread.check("Window::set_position");
  // gtk_window_move places the frame's top-left corner (north-west gravity), which for an
  // undecorated window is the outer corner; it neither activates nor restacks.
  const int x = to_logical(position.x, scale());
  const int y = to_logical(position.y, scale());
  gtk_window_move(GTK_WINDOW(m_window), x, y);
  m_requested_x = x * scale();
  m_requested_y = y * scale();
  // Only the first map is in question; a shown panel's moves land where asked.
  m_position_pending = !gtk_widget_get_mapped(m_window);
  return {};
}

gboolean GtkPanelWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  auto* panel = static_cast<GtkPanelWindow*>(self);
  // Looked at once the window manager has settled the new window: a move while it is
  // still taking the window on disturbs some (under openbox, characters picked right after
  // an opening went missing).
  if (panel->m_position_pending && panel->m_position_idle == 0)
    panel->m_position_idle =
        g_timeout_add(position_check_ms, &GtkPanelWindow::check_position, panel);
  return FALSE;
}

gboolean GtkPanelWindow::check_position(gpointer self) {
  // Some window managers (i3 among the tiling ones) take the position a window has when it
  // is first mapped as that of their frame and place the window inside by the size of the
  // decoration it would have had, although they leave it undecorated. A move of the mapped
  // window is taken as the window's own position, as the rules for clients say, so the
  // panel is moved once more where it lands elsewhere. Once only: a window manager that
  // keeps windows off some area keeps its say.
  auto* panel = static_cast<GtkPanelWindow*>(self);
  panel->m_position_idle = 0;
  panel->m_position_pending = false;
  GdkWindow* gdk_window = gtk_widget_get_window(panel->m_window);
  if (gdk_window == nullptr || !gtk_widget_get_mapped(panel->m_window)) return G_SOURCE_REMOVE;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const ::Window window = GDK_WINDOW_XID(gdk_window);
  int x = 0;
  int y = 0;
  ::Window child = 0;
  GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
  gdk_x11_display_error_trap_push(gdk_display);
  const bool known = XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0,
                                           &x, &y, &child) != 0;
  if (known && (x != panel->m_requested_x || y != panel->m_requested_y)) {
    XMoveWindow(display, window, panel->m_requested_x, panel->m_requested_y);
    XFlush(display);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return G_SOURCE_REMOVE;
}

Status GtkPanelWindow::show() {
  m_ui_thread.check("Window::show");
  if (m_withdraw_idle != 0) {
    // Hidden and shown again in one turn (pin mode does that to hand the focus back):
    // the panel stays mapped, keeping its place in the stacking order and its states, and
    // only the focus moves as the withdraw would have moved it.
    g_source_remove(m_withdraw_idle);
    m_withdraw_idle = 0;
    if (!gtk_window_get_accept_focus(GTK_WINDOW(m_window)) && holds_focus()) hand_focus_back();
    return {};
  }
  if (!gtk_widget_get_mapped(m_window)) remember_active_window();
  gtk_widget_show(m_window);
  return {};
}

Status GtkPanelWindow::hide() {
  m_ui_thread.check("Window::hide");
  if (m_focus_check != 0) {
    g_source_remove(m_focus_check);
    m_focus_check = 0;
  }
  // A look at the focus still to come belongs to this showing: the next one, before the
  // window manager has given it the focus, must not take it for a loss.
  if (m_focus_idle != 0) {
    g_source_remove(m_focus_idle);
    m_focus_idle = 0;
  }
  if (m_palette_turn == 0) {
    gtk_widget_hide(m_window);
    return {};
  }
  // The panel has just become a palette, and pin mode hides and shows it to hand the focus
  // back. Here the withdraw waits for the end of this turn of the event loop, so that the
  // show can cancel it: a withdraw followed at once by a map races the window manager's
  // handling of the withdraw, which may drop the panel's states (above, no taskbar entry)
  // as it finishes the withdraw after the new map, stack it below the application, mark it
  // as asking for attention, or leave it unmapped.
  if (gtk_widget_get_visible(m_window) && m_withdraw_idle == 0)
    m_withdraw_idle = g_idle_add_full(G_PRIORITY_HIGH, &GtkPanelWindow::withdraw, this, nullptr);
  return {};
}

gboolean GtkPanelWindow::end_palette_turn(gpointer self) {
  static_cast<GtkPanelWindow*>(self)->m_palette_turn = 0;
  return G_SOURCE_REMOVE;
}

gboolean GtkPanelWindow::withdraw(gpointer self) {
  auto* panel = static_cast<GtkPanelWindow*>(self);
  panel->m_withdraw_idle = 0;
  gtk_widget_hide(panel->m_window);
  return G_SOURCE_REMOVE;
}

bool GtkPanelWindow::holds_focus() const {
  GdkWindow* gdk_window = gtk_widget_get_window(m_window);
  if (gdk_window == nullptr) return false;
  ::Window focused = 0;
  int revert = 0;
  XGetInputFocus(GDK_WINDOW_XDISPLAY(gdk_window), &focused, &revert);
  return owns(focused) || gtk_window_is_active(GTK_WINDOW(m_window));
}

void GtkPanelWindow::remember_active_window() {
  GdkWindow* gdk_window = gtk_widget_get_window(m_window);
  if (gdk_window == nullptr) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  ::Window active = active_window(display);
  if (active == 0) {
    int revert = 0;
    XGetInputFocus(display, &active, &revert);
  }
  if (active != None && active != PointerRoot && !owns(active)) m_previous_active = active;
}

void GtkPanelWindow::hand_focus_back() {
  GdkWindow* gdk_window = gtk_widget_get_window(m_window);
  if (gdk_window == nullptr) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  GdkDisplay* gdk_display = gdk_window_get_display(gdk_window);
  XWindowAttributes attributes{};
  gdk_x11_display_error_trap_push(gdk_display);
  const bool viewable = m_previous_active != 0 &&
                        XGetWindowAttributes(display, m_previous_active, &attributes) != 0 &&
                        attributes.map_state == IsViewable;
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  if (viewable) {
    activate_as_pager(m_previous_active);
  } else {
    // The window is gone: the focus follows the pointer, as it would with no window
    // manager, rather than staying in a panel that no longer takes keys.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XFlush(display);
  }
}

Status GtkPanelWindow::give_focus() {
  m_ui_thread.check("Window::give_focus");
  GtkWindow* window = GTK_WINDOW(m_window);
  if (!gtk_window_get_accept_focus(window)) return Error{"the panel is not focusable"};
  gtk_widget_realize(m_window);
  GdkWindow* gdk_window = gtk_widget_get_window(m_window);
  if (gdk_window == nullptr) return Error{"the panel window could not be realized"};
  if (!holds_focus()) remember_active_window();
  // A request stamped with the server's current time is newer than any user action in the
  // application in front, so focus-stealing prevention lets it through. Presenting also
  // maps a hidden panel.
  gtk_window_present_with_time(window, gdk_x11_get_server_time(gdk_window));
  if (m_focus_check == 0)
    m_focus_check = g_timeout_add(focus_check_ms, &GtkPanelWindow::check_focus, this);
  return {};
}

gboolean GtkPanelWindow::check_focus(gpointer self) {
  auto* panel = static_cast<GtkPanelWindow*>(self);
  panel->m_focus_check = 0;
  GtkWindow* window = GTK_WINDOW(panel->m_window);
  if (gtk_widget_get_visible(panel->m_window) && gtk_window_get_accept_focus(window) &&
      !gtk_window_is_active(window)) {
      panel->activate_as_pager(GDK_WINDOW_XID(gtk_widget_get_window(panel->m_window)));
  }
  return G_SOURCE_REMOVE;
}

void GtkPanelWindow::activate_as_pager(unsigned long xwindow) {
  GdkWindow* gdk_window = gtk_widget_get_window(m_window);
  if (gdk_window == nullptr) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xwindow;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source indication: pager
  event.xclient.data.l[1] = static_cast<long>(gdk_x11_get_server_time(gdk_window));
  event.xclient.data.l[2] = 0;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

Status GtkPanelWindow::set_focusable(bool focusable) {
  m_ui_thread.check("Window::set_focusable");
  // accept-focus clears the input field of WM_HINTS: the window manager then neither
  // activates the panel on map nor on a click, while clicks still reach the page.
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_set_accept_focus(window, focusable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window, focusable ? TRUE : FALSE);
  if (focusable && m_palette_turn != 0) {
    g_source_remove(m_palette_turn);
    m_palette_turn = 0;
  } else if (!focusable && m_palette_turn == 0 && gtk_widget_get_mapped(m_window)) {
    m_palette_turn =
        g_idle_add_full(G_PRIORITY_HIGH, &GtkPanelWindow::end_palette_turn, this, nullptr);
  }
  return {};
}

}  // namespace charvex::linux_desktop
