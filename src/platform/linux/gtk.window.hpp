#pragma once
// The panel: an undecorated, transparent, always-on-top GTK toplevel without a taskbar
// button. Created hidden once and never destroyed; every request runs on the UI thread.
#include <functional>

#include <gtk/gtk.h>

#include "platform/desktop.hpp"
#include "platform/ui_thread_check.hpp"

namespace charvex::linux_desktop {

class GtkPanelWindow final : public platform::Window {
 public:
  // `on_event` receives the window's close requests and focus losses.
  using EventSink = std::function<platform::CloseReply(platform::WindowEvent)>;

  // Titled and sized as the configuration says.
  GtkPanelWindow(const platform::ShellConfig& config, EventSink on_event);
  ~GtkPanelWindow() override;
  GtkPanelWindow(const GtkPanelWindow&) = delete;
  GtkPanelWindow& operator=(const GtkPanelWindow&) = delete;

  GtkWidget* widget() const { return m_window; }
  // Sets the window's icon from the bytes of a PNG image; ignored when they do not decode.
  void set_icon_png(const unsigned char* bytes, std::size_t size);

  Result<bool> is_visible() override;
  Result<platform::WindowSize> outer_size() override;
  Status set_position(IntPoint position) override;
  Status show() override;
  Status hide() override;
  Status give_focus() override;
  Status set_focusable(bool focusable) override;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer);
  static gboolean check_focus(gpointer self);
  static gboolean check_focus_lost(gpointer self);
  static gboolean withdraw(gpointer self);
  static gboolean end_palette_turn(gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean check_position(gpointer self);
  // Whether the X window is the panel or one of its descendants (GDK keeps the focus on
  // an input-only child of the panel).
  bool owns(unsigned long xwindow) const;
  int scale() const;
  // Asks the window manager to activate a window as a pager would, which focus-stealing
  // prevention does not refuse.
  void activate_as_pager(unsigned long xwindow);
  // Whether the keyboard focus is in the panel.
  bool holds_focus() const;
  // Notes which window is active before the panel takes the focus.
  void remember_active_window();
  // What a withdraw of the active panel makes the window manager do: the focus goes to
  // the window that was active before the panel.
  void hand_focus_back();

  platform::UiThreadCheck m_ui_thread;  // the thread that made the window
  GtkWidget* m_window;
  EventSink m_on_event;
  guint m_focus_check = 0;
  guint m_focus_idle = 0;
  // Later looks at where the focus is, after a focus-out that found it still here.
  int m_focus_rechecks = 0;
  // Set during the turn of the event loop in which the shown panel became a palette; a
  // hide in that turn waits for the end of the turn (see hide()).
  guint m_palette_turn = 0;
  guint m_withdraw_idle = 0;
  unsigned long m_previous_active = 0;
  // Where set_position last put the panel, in X pixels, until the window manager has shown
  // it there.
  bool m_position_pending = false;
  int m_requested_x = 0;
  int m_requested_y = 0;
  guint m_position_idle = 0;
};

}  // namespace charvex::linux_desktop
