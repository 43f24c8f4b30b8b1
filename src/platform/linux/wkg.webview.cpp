#include "platform/linux/wkg.webview.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/json_write.hpp"


namespace charvex::linux_desktop {

namespace {

constexpr const char* scheme = "charvex";
constexpr const char* channel_name = "charvex";

bool from_page_origin(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(page_origin);
}

void refuse_request(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// A pending answer to one call of the page. WebKit keeps the page's promise open for as
// long as the reply object lives, so it is held until the application answers.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_reply(webkit_script_message_reply_ref(reply)),
        m_context(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(m_reply);
    g_object_unref(m_context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const platform::CommandReply& reply) {
    if (m_answered) return;
    m_answered = true;
    // In ASCII the reply is a string of one byte a character on both sides: quicker to
    // make, to copy to the web process and to parse there than the same text with
    // characters beyond Latin-1, which takes two bytes a character throughout. That counts
    // for the boot answer (every sheet with its names, about 359 KB).
    std::string text = R"({"ok":)";
    text += reply.ok ? "true" : "false";
    text += R"(,"value":)";
    append_json_as_ascii(text, reply.json.empty() ? "null" : reply.json);
    text += '}';
    JSCValue* result = jsc_value_new_string(m_context, text.c_str());
    webkit_script_message_reply_return_value(m_reply, result);
    g_object_unref(result);
  }

 private:
  WebKitScriptMessageReply* m_reply;
  JSCContext* m_context;
  bool m_answered = false;
};

}  // namespace

WebKitPanelView::WebKitPanelView(const platform::ShellConfig& config,
                                 platform::CommandHandler on_command)
    : m_on_command(std::move(on_command)),
      m_find_page_file(config.find_page_file),
      m_content_security_policy(config.content_security_policy) {
  // Nothing of the page is kept on disk: an ephemeral data manager, no disk cache.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  // The web process keeps what a burst of searches built up (JavaScript heap, caches, font
  // data) long after the panel is hidden: about 40 MiB more after a few hundred openings.
  // WebKit sheds it when the process's own anonymous memory passes a threshold, which it
  // checks every poll. The page settles at about 13 MiB after the first opening, so the
  // thresholds sit above that (24 and 32 MiB). What it cannot shed still grows with varied
  // searches (29-37 MiB after 1,000-3,000 openings with a search each), so a process that
  // has been used a lot stays above them and sheds again at each idle poll, for little:
  // about 0.5 ms of CPU a second. While the panel is in use above them, each poll sheds
  // again (JIT code, font data) and costs the rebuilding: polls 15 s apart cost about 15 %
  // more CPU over 200 quick openings with a search each; 5 s apart a further 10 % over
  // 1,000, for no less memory (bench/desktop_latency.py --only memory).
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 80);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.3);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.4);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 15);
  m_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                              data, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The web process runs in a bubblewrap sandbox; WebKit checks for bwrap itself.
  webkit_web_context_set_sandbox_enabled(m_context, TRUE);

  webkit_web_context_register_uri_scheme(m_context, scheme, &WebKitPanelView::serve, this,
                                         nullptr);
  // Secure and CORS-enabled, so that the page's scripts, fetches and the content-security
  // policy's 'self' treat charvex://app as an ordinary origin; local, so that no other
  // origin may load it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  webkit_security_manager_register_uri_scheme_as_local(security, scheme);

  m_content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(m_content,
                                                                          channel_name, nullptr);
  g_signal_connect(m_content, "script-message-with-reply-received::charvex",
                   G_CALLBACK(&WebKitPanelView::on_message), this);

  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                        "user-content-manager", m_content, nullptr));
  g_object_ref_sink(m_view);

  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // A small panel of text: drawn on the CPU it paints sooner and the web process needs
  // about half the memory (measured with bench/desktop_latency.py: 130 against 65 MiB),
  // since no GL context, which on machines without a GPU is a software one, is set up.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(m_view, "context-menu", G_CALLBACK(&WebKitPanelView::on_context_menu),
                   nullptr);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif

  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(m_view, &transparent);

  g_signal_connect(m_view, "decide-policy", G_CALLBACK(&WebKitPanelView::on_decide_policy),
                   nullptr);
  g_signal_connect(m_view, "create", G_CALLBACK(&WebKitPanelView::on_create), nullptr);
  g_signal_connect(m_view, "web-process-terminated",
                   G_CALLBACK(&WebKitPanelView::on_web_process_terminated), this);
  // Files dropped on the panel would navigate it away from the page: no drop target.
  gtk_drag_dest_unset(GTK_WIDGET(m_view));
}

WebKitPanelView::~WebKitPanelView() {
  g_signal_handlers_disconnect_by_data(m_content, this);
  g_signal_handlers_disconnect_by_data(m_view, this);
  g_object_unref(m_view);
  g_object_unref(m_content);
  g_object_unref(m_context);
}

void WebKitPanelView::discard_handed_back_key() {
  GtkWidget* view = GTK_WIDGET(m_view);
  GdkWindow* window = gtk_widget_get_window(view);
  if (window == nullptr) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  GdkDevice* keyboard = seat != nullptr ? gdk_seat_get_keyboard(seat) : nullptr;
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_VoidSymbol;
    if (keyboard != nullptr) gdk_event_set_device(event, keyboard);
    gtk_widget_event(view, event);
    gdk_event_free(event);
  }
}

void WebKitPanelView::load_page(std::string_view page) {
  const std::string uri = std::string(page_origin) + std::string(page);
  webkit_web_view_load_uri(m_view, uri.c_str());
}

Status WebKitPanelView::emit(std::string_view event, std::string_view payload_json) {
  // A page left empty after crashes gets another chance when the application next speaks
  // to it (the panel opening); the reloaded page boots afresh, so the event is not needed.
  if (m_page_gone) {
    if (reload_after_crash()) return {};
    return Error{"the panel page is gone"};
  }
  const std::string payload = payload_json.empty() ? "null" : std::string(payload_json);
  const std::string script = "window.charvexEvent && window.charvexEvent(" +
                             nlohmann::json(std::string(event)).dump() + ", " + payload + ");";
  webkit_web_view_evaluate_javascript(m_view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

void WebKitPanelView::serve(WebKitURISchemeRequest* request, gpointer self) {
  auto* view = static_cast<WebKitPanelView*>(self);
  if (!from_page_origin(webkit_uri_scheme_request_get_uri(request)))
    return refuse_request(request, "only charvex://app/ is served");
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path != nullptr ? raw_path : "";

  std::optional<platform::PageFile> asset;
  if (path == "/transport.js")
    asset = platform::PageFile{transport_script, "text/javascript; charset=utf-8"};
  else if (view->m_find_page_file)
    asset = view->m_find_page_file(path);
  if (!asset) return refuse_request(request, "no such page file");

  // The page files are static data of the executable: the stream borrows them.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  const std::string mime(asset->mime_type);
  const std::string bare_mime = mime.substr(0, mime.find(';'));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, bare_mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              view->m_content_security_policy.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean WebKitPanelView::on_message(WebKitUserContentManager*, JSCValue* message,
                                     WebKitScriptMessageReply* reply, gpointer self) {
  auto* view = static_cast<WebKitPanelView*>(self);
  // Only the application's own page may call the backend.
  if (!from_page_origin(webkit_web_view_get_uri(view->m_view))) {
    webkit_script_message_reply_return_error_message(reply, "refused: not the Charvex page");
    return TRUE;
  }
  std::string name;
  std::string args = "{}";
  bool readable = false;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    const auto call = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (call.is_object() && call.contains("name") && call["name"].is_string()) {
      name = call["name"].get<std::string>();
      if (call.contains("args") && !call["args"].is_null()) args = call["args"].dump();
      readable = true;
    }
  }
  if (!readable) {
    webkit_script_message_reply_return_error_message(reply, "unreadable command call");
    return TRUE;
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  view->m_on_command(name, args, [pending](platform::CommandReply answer) {
    pending->answer(answer);
  });
  return TRUE;
}

gboolean WebKitPanelView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (from_page_origin(webkit_uri_request_get_uri(request)))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses of allowed navigations: WebKit's default
  }
}

GtkWidget* WebKitPanelView::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // the panel never opens other windows
}

gboolean WebKitPanelView::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                          WebKitHitTestResult*, gpointer) {
  return TRUE;  // no browser menu (reload, inspect) in the product
}

bool WebKitPanelView::reload_after_crash() {
  if (!m_reloads.allow(RestartLimit::Clock::now())) {
    m_page_gone = true;
    return false;
  }
  m_page_gone = false;
  webkit_web_view_reload(m_view);
  return true;
}

void WebKitPanelView::on_web_process_terminated(WebKitWebView*,
                                                WebKitWebProcessTerminationReason reason,
                                                gpointer self) {
  auto* view = static_cast<WebKitPanelView*>(self);
  const bool reloaded = view->reload_after_crash();
  const std::string what =
      std::string("the web process ended (") +
      (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit") + ")" +
      (reloaded ? "; reloading the panel page"
                : "; the panel page is reloaded when the panel next opens");
  if (!reloaded && view->m_on_lost) {
    // The user must know: the panel stays empty for now.
    view->m_on_lost(what);
    return;
  }
  std::fprintf(stderr, "charvex: %s\n", what.c_str());
}

void WebKitPanelView::set_lost_handler(std::function<void(const std::string&)> on_lost) {
  m_on_lost = std::move(on_lost);
}

}  // namespace charvex::linux_desktop
