#pragma once
// The panel's page in WebKitGTK: served from the executable over the "charvex" URI scheme,
// with a script-message channel for the page's command calls and a script call for the
// backend's events. The view loads only the application's own pages.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/restart_limit.hpp"
#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

// Where the page lives; every other address is refused.
inline constexpr std::string_view page_origin = "charvex://app/";

class WebKitPanelView {
 public:
  // Serves the page files and the security policy of the configuration. `on_command`
  // receives each call of the page (UI thread) and must answer it once.
  WebKitPanelView(const platform::ShellConfig& config, platform::CommandHandler on_command);
  ~WebKitPanelView();
  WebKitPanelView(const WebKitPanelView&) = delete;
  WebKitPanelView& operator=(const WebKitPanelView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(m_view); }
  void load_page(std::string_view page);
  // Calls the page's listeners of `event` with the JSON payload.
  Status emit(std::string_view event, std::string_view payload_json);

  // Call when the panel gets the focus. WebKitGTK hands a key that the page leaves
  // unhandled back to the window and marks the view to pass on its next key event; when
  // the panel is hidden in between (Escape, the hotkey, a click elsewhere), that event
  // never comes back, and the first key typed after the next opening would be passed on
  // instead of reaching the page. A press and release of no key (VoidSymbol) consumes
  // the mark; without one, the page sees an "Unidentified" key and ignores it.
  void discard_handed_back_key();

  // Called (UI thread) with what happened when the page's web process ended and the page
  // was not reloaded; without a handler that goes to standard error.
  void set_lost_handler(std::function<void(const std::string& what)> on_lost);

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  // Reloads the page after its web process ended, unless that happened too often lately.
  bool reload_after_crash();

  platform::CommandHandler m_on_command;
  std::function<void(const std::string&)> m_on_lost;
  std::function<std::optional<platform::PageFile>(std::string_view)> m_find_page_file;
  std::string m_content_security_policy;
  WebKitWebContext* m_context = nullptr;
  WebKitUserContentManager* m_content = nullptr;
  WebKitWebView* m_view = nullptr;
  // The page is the whole user interface, so a web process that ends is replaced; but a
  // web process that cannot run at all must not be restarted in a loop.
  RestartLimit m_reloads = web_view_restart_limit();
  bool m_page_gone = false;  // the web process ended and the page was not reloaded
};

// The script the shell serves as "/transport.js": how the page bridge reaches this shell.
extern const std::string_view transport_script;

}  // namespace charvex::linux_desktop
