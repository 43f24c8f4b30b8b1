#include "platform/linux/gtk.shell.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

// malloc_trim is glibc's own.
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/locale_chain.hpp"
#include "platform/linux/fc.coverage.hpp"
#include "platform/linux/gio.start_env.hpp"
#include "platform/linux/gtk.clipboard.hpp"
#include "platform/linux/portal.global_shortcuts.hpp"
#include "platform/linux/portal.restore_token.hpp"
#include "platform/linux/sni.tray.hpp"
#include "platform/linux/wl.virtual_keyboard.hpp"
#include "platform/linux/x11.errors.hpp"
#include "platform/linux/x11.focus.hpp"
#include "platform/linux/x11.include.hpp"
#include "platform/linux/x11.input.hpp"
#include "platform/linux/x11.spares.hpp"
#include "platform/linux/xdg_folders.hpp"

namespace charvex::linux_desktop {

namespace {

// Searches are short and CPU-bound; a few threads let a new one start while an older one,
// which the page will drop anyway, is still running.
constexpr std::size_t pool_threads = 4;
// How long an insertion waits for the UI thread to tell where the focus is.
constexpr auto focus_query_limit = std::chrono::milliseconds(500);
// How long the panel stays hidden before the heap is trimmed.
constexpr guint trim_delay_s = 5;

// The hotkey's facility for the session's choice: the portal's global shortcuts where
// chosen and reachable, else the X key grab.
std::unique_ptr<platform::HotkeyFacility> create_hotkeys(
    GdkDisplay* display, const SessionChoice& choice,
    std::function<void(platform::HotkeyState)> report) {
  if (choice.hotkey == HotkeyChannel::portal_global_shortcuts) {
    auto portal = create_portal_global_shortcuts(report);
    if (portal) return std::move(*portal);
    std::fprintf(stderr, "charvex: %s; the hotkey is an X key grab\n", portal.error().c_str());
  }
  return std::make_unique<X11Hotkeys>(display, std::move(report));
}

}  // namespace

GtkShell::GtkShell(GdkDisplay* display, platform::ShellConfig config, SessionChoice choice)
    : m_config(std::move(config)),
      m_screen(display),
      m_hotkeys(create_hotkeys(display, choice,
                               [this](platform::HotkeyState state) { report_hotkey(state); })),
      m_tray(create_linux_tray()),
      m_notifications(create_gio_notifications()),
      m_clipboard(create_gtk_clipboard(
          [this](std::function<void()> work) { run_on_ui_thread(std::move(work)); },
          GDK_SELECTION_CLIPBOARD)),
      m_primary(create_gtk_clipboard(
          [this](std::function<void()> work) { run_on_ui_thread(std::move(work)); },
          GDK_SELECTION_PRIMARY)),
      m_choice(choice),
      m_pool(pool_threads) {
  if (m_choice.typing == TypingChannel::wayland_virtual_keyboard) {
    m_wl_keyboard = create_wl_keyboard_device();
  }
}

GtkShell::~GtkShell() {
  if (m_trim_timer != 0) g_source_remove(m_trim_timer);
  m_view.reset();
  m_panel.reset();
  // The keycodes remapped for insertions get their empty map back before the program ends,
  // after the rest their targets may need.
  restore_spare_keycodes();
}

platform::Window* GtkShell::panel() {
  m_ui_thread.check("Desktop::panel");
  if (m_panel == nullptr || m_panel_closed) return nullptr;
  return m_panel.get();
}

platform::Screen& GtkShell::screen() {
  m_ui_thread.check("Desktop::screen");
  return m_screen;
}

platform::HotkeyFacility& GtkShell::hotkeys() {
  m_ui_thread.check("Desktop::hotkeys");
  return *m_hotkeys;
}

platform::Tray& GtkShell::tray() {
  m_ui_thread.check("Desktop::tray");
  return *m_tray;
}

std::unique_ptr<platform::KeyboardSynthesiser> GtkShell::create_synthesiser() {
  if (m_choice.typing == TypingChannel::portal_remote_desktop) {
    std::lock_guard lock(m_portal_keyboard_mutex);
    if (m_portal_keyboard == nullptr) {
      Result<std::filesystem::path> folder = config_folder();
      auto keyboard = folder ? create_portal_keyboard(*folder / restore_token_file_name)
                             : Result<std::shared_ptr<PortalKeyboard>>(Error{folder.error()});
      if (keyboard) {
        m_portal_keyboard = *keyboard;
      } else {
        std::fprintf(stderr, "charvex: %s; typing goes through XTest\n", keyboard.error().c_str());
      }
    }
    if (m_portal_keyboard != nullptr) return create_portal_synthesiser(m_portal_keyboard);
  }
  if (m_wl_keyboard) return create_wl_synthesiser(m_wl_keyboard);
  return create_x11_synthesiser();
}

template <typename Answer>
Answer GtkShell::ask_ui_thread(std::function<Answer()> question, Answer unknown) {
  if (g_main_context_is_owner(g_main_context_default())) return question();
  // The question goes through GDK's connection, where X errors are trapped; an answer
  // that does not come in time counts as unknown.
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  run_on_ui_thread([answer, question = std::move(question)] { answer->set_value(question()); });
  if (future.wait_for(focus_query_limit) != std::future_status::ready) return unknown;
  return future.get();
}

std::optional<platform::WindowClass> GtkShell::focused_window_class() {
  return ask_ui_thread<std::optional<platform::WindowClass>>(
      [] { return linux_desktop::focused_window_class(gdk_display_get_default()); }, std::nullopt);
}

platform::FocusState GtkShell::focus_state(const std::optional<platform::FocusTarget>& asked) {
  return ask_ui_thread<platform::FocusState>(
      [this, asked] {
        GdkWindow* panel = m_panel != nullptr ? gtk_widget_get_window(m_panel->widget()) : nullptr;
        platform::FocusState state = linux_desktop::focus_state(gdk_display_get_default(), panel, asked);
        // Under Wayland, XWayland sees no focus while a Wayland-native window has it: some
        // window that X cannot name, which the virtual keyboard reaches.
        if (m_choice.kind == SessionKind::wayland && state.holder == platform::FocusHolder::nobody) {
          state.holder = platform::FocusHolder::window;
        }
        return state;
      },
      // A busy UI thread that cannot tell in time says nothing about the focus: not yet.
      platform::FocusState{platform::FocusHolder::panel, std::nullopt, true});
}

Status GtkShell::emit(std::string_view event, std::string_view payload_json) {
  m_ui_thread.check("Desktop::emit");
  if (m_view == nullptr || m_panel_closed) return Error{"the panel page is not loaded"};
  return m_view->emit(event, payload_json);
}

Status GtkShell::notify(const platform::Notification& notification) {
  m_ui_thread.check("Desktop::notify");
  return m_notifications->show(notification);
}

void GtkShell::run_on_ui_thread(std::function<void()> work) {
  // One queue drained by one idle source keeps the work in the order it was posted, also
  // when it is posted from the UI thread itself.
  std::lock_guard lock(m_queue_mutex);
  m_queue.push_back(std::move(work));
  if (!m_drain_scheduled) {
    m_drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::drain_ui_queue, this, nullptr);
  }
}

gboolean GtkShell::drain_ui_queue(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(shell->m_queue_mutex);
    batch.swap(shell->m_queue);
    shell->m_drain_scheduled = false;
  }
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

void GtkShell::run_in_background(std::function<void()> work) {
  m_pool.post(std::move(work));
}

Result<std::optional<std::vector<CodeRange>>> GtkShell::font_coverage() {
  // The page's web process draws with the fonts that fontconfig offers it.
  auto coverage = installed_font_coverage();
  if (!coverage) return Error{coverage.error()};
  return std::optional(std::move(*coverage));
}

Result<std::filesystem::path> GtkShell::config_folder() {
  auto base = xdg_config_home(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (!base) return Error{base.error()};
  return *base / m_config.identifier;
}

// The locale of messages, as the C library chooses it for this process.
std::string GtkShell::user_locale() { return messages_locale_from_environment(); }

Status GtkShell::quit(int status) {
  m_status = status;
  m_quit_requested = true;
  if (gtk_main_level() > 0 && g_main_context_is_owner(g_main_context_default())) {
    gtk_main_quit();
    return {};
  }
  run_on_ui_thread([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
  return {};
}

void GtkShell::set_hotkey_handler(std::function<void(platform::HotkeyState)> handler) {
  m_ui_thread.check("Desktop::set_hotkey_handler");
  m_hotkey_handler = std::move(handler);
}

void GtkShell::set_window_event_handler(
    std::function<platform::CloseReply(std::string_view, platform::WindowEvent)> handler) {
  m_ui_thread.check("Desktop::set_window_event_handler");
  m_window_handler = std::move(handler);
}

void GtkShell::set_command_handler(platform::CommandHandler handler) {
  m_ui_thread.check("Desktop::set_command_handler");
  m_command_handler = std::move(handler);
}

void GtkShell::set_view_lost_handler(std::function<void(const std::string&)> handler) {
  m_ui_thread.check("Desktop::set_view_lost_handler");
  m_view_lost_handler = std::move(handler);
}

void GtkShell::report_hotkey(platform::HotkeyState state) {
  // Out of the X event filter first: the handler moves and maps windows, which is better
  // done from a plain main-loop turn than from inside GDK's event translation.
  run_on_ui_thread([this, state] {
    if (m_hotkey_handler) m_hotkey_handler(state);
  });
}

platform::CloseReply GtkShell::report_window_event(platform::WindowEvent event) {
  if (!m_window_handler) return platform::CloseReply::allow;
  return m_window_handler(m_config.panel_label, event);
}

void GtkShell::forward_command(const std::string& name, const std::string& args,
                               std::function<void(platform::CommandReply)> reply) {
  if (!m_command_handler) {
    reply({false, R"("no command handler is installed")"});
    return;
  }
  m_command_handler(name, args, std::move(reply));
}

Status GtkShell::create_panel() {
  m_panel = std::make_unique<GtkPanelWindow>(
      m_config, [this](platform::WindowEvent event) { return report_window_event(event); });
  m_panel->set_icon_png(m_config.icon_png.data(), m_config.icon_png.size());
  // A close that the application allows destroys the window; from then on it is gone.
  g_signal_connect_swapped(m_panel->widget(), "destroy",
                           G_CALLBACK(+[](gpointer self) {
                             static_cast<GtkShell*>(self)->m_panel_closed = true;
                           }),
                           this);
  m_view = std::make_unique<WebKitPanelView>(
      m_config, [this](const std::string& name, const std::string& args,
             std::function<void(platform::CommandReply)> reply) {
        forward_command(name, args, std::move(reply));
      });
  m_view->set_lost_handler([this](const std::string& what) {
    if (m_view_lost_handler) {
      m_view_lost_handler(what);
    } else {
      std::fprintf(stderr, "charvex: %s\n", what.c_str());
    }
  });
  gtk_container_add(GTK_CONTAINER(m_panel->widget()), m_view->widget());
  gtk_widget_show(m_view->widget());
  g_signal_connect_swapped(m_panel->widget(), "focus-in-event",
                           G_CALLBACK(+[](gpointer self) -> gboolean {
                             static_cast<GtkShell*>(self)->m_view->discard_handed_back_key();
                             return FALSE;
                           }),
                           this);
  // A hidden panel waits, often for hours: a few seconds after it hides, the free pages
  // that searches and openings left in malloc's arenas go back to the system (about
  // 1 MiB, bench/desktop_latency.py --only memory). Showing it again first skips that.
  g_signal_connect_swapped(m_panel->widget(), "unmap",
                           G_CALLBACK(+[](gpointer self) {
                             auto* shell = static_cast<GtkShell*>(self);
                             if (shell->m_trim_timer == 0)
                               shell->m_trim_timer = g_timeout_add_seconds(
                                   trim_delay_s, &GtkShell::trim_heap, shell);
                           }),
                           this);
  g_signal_connect_swapped(m_panel->widget(), "map", G_CALLBACK(+[](gpointer self) {
                             auto* shell = static_cast<GtkShell*>(self);
                             if (shell->m_trim_timer != 0) g_source_remove(shell->m_trim_timer);
                             shell->m_trim_timer = 0;
                           }),
                           this);
  m_view->load_page(m_config.panel_page);
  return {};
}

gboolean GtkShell::trim_heap(gpointer self) {
  static_cast<GtkShell*>(self)->m_trim_timer = 0;
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  return G_SOURCE_REMOVE;
}

int GtkShell::run(std::function<Status()> set_up) {
  m_ui_thread.check("Shell::run");
  if (Status created = create_panel(); !created) {
    std::fprintf(stderr, "failed to start charvex: %s\n", created.error().c_str());
    return 1;
  }
  struct Start {
    GtkShell* shell;
    std::function<Status()> set_up;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* start = static_cast<Start*>(data);
        if (Status ready = start->set_up(); !ready) {
          std::fprintf(stderr, "failed to start charvex: %s\n", ready.error().c_str());
          start->shell->m_status = 1;
          gtk_main_quit();
        }
        return G_SOURCE_REMOVE;
      },
      new Start{this, std::move(set_up)}, +[](gpointer data) { delete static_cast<Start*>(data); });
  if (!m_quit_requested) gtk_main();
  return m_status;
}

Result<std::unique_ptr<platform::Shell>> create_shell_on_x11(platform::ShellConfig config) {
  prepare_start_environment();
  // The hotkey, the focus tracking and the window placement are X11 requests; under
  // Wayland the program runs through XWayland (session_choice.hpp says why), and only the
  // facilities that reach Wayland-native windows talk to the compositor.
  const SessionChoice choice = choose_channels(read_session_facts());
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* name = std::getenv("DISPLAY");
    return Error{std::string("cannot open the X display") +
                 (name != nullptr && *name != '\0' ? std::string(" ") + name
                                                   : std::string(" (DISPLAY is not set)"))};
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
    return Error{"the display is not an X11 display"};
  return std::unique_ptr<platform::Shell>(std::make_unique<GtkShell>(display, std::move(config), choice));
}

}  // namespace charvex::linux_desktop

namespace charvex::platform {

Result<std::unique_ptr<Shell>> create_shell(ShellConfig config) {
  return linux_desktop::create_shell_on_x11(std::move(config));
}

}  // namespace charvex::platform
