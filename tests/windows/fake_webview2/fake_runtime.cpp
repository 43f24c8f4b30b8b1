// A fake WebView2 runtime for the tests under wine, where no real one runs. It is built as
// the runtime's own library (EBWebView\x64\EmbeddedBrowserWebView.dll) in a folder that
// the tests name in WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, so the program finds and starts it
// exactly as it would a fixed-version runtime. Its objects implement, from the SDK's own
// header, just the methods the program calls (the rest answer E_NOTIMPL).
//
// It plays a page: it asks the program's resource handler for the page the program
// navigates to and for every script and style sheet that page names, then runs the steps
// of a script file, each as a page (or a user) would cause them: web messages to the
// program, waits for its replies and events, navigations, new windows, drops. Everything
// it sees goes as JSON lines into a log file for the test to read.
//
//   CHARVEX_FAKE_WEBVIEW2_SCRIPT  a JSON array of steps (see Player::run_step)
//   CHARVEX_FAKE_WEBVIEW2_LOG     the log file, rewritten at start
//
// The steps: {"do": "wait_page"} waits until the program's page has loaded;
// {"do": "post", "message": M, "source": URI, "await_reply": true} posts M as the page at
// URI (the page shown, unless given) and waits for the reply to M's id; {"do":
// "wait_event", "event": E, "count": N} waits until the program has sent E N times in all;
// {"do": "wait_key", "key": "Escape" | "Enter"} waits until the view's window gets that
// key; {"do": "wait_file", "path": P} waits until the file P exists; {"do": "request", "uri": U}
// asks for U as the page would; {"do": "navigate" | "frame_navigate" | "new_window" |
// "drop", "uri": U} as the page or a user would; {"do": "report"} logs the view's settings;
// {"do": "fail", "kind": "render_exited" | "render_unresponsive" | "browser_exited"} ends
// (or hangs) a process of the runtime as a crash would: the page is gone, and after the
// browser's end every object of that environment is dead, until the program makes a new
// one through the entry point. Each new document starts with no messages posted to it.
// The log also records NotifyParentWindowPositionChanged with where the panel is then.
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_stubs.hpp"
#include "platform/windows/win32.errors.hpp"
#include "platform/windows/wv2.com.hpp"

using charvex::windows_desktop::ComRef;
using charvex::windows_desktop::to_utf16;
using charvex::windows_desktop::to_utf8;
using json = nlohmann::ordered_json;

namespace {

// --- COM plumbing -----------------------------------------------------------------------

// A reference-counted object answering the IIDs of its interface chain.
template <class Stub>
class Object : public Stub {
 public:
  Object(std::initializer_list<const IID*> iids) : m_iids(iids) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (const IID* each : m_iids) known = known || IsEqualIID(iid, *each);
    if (!known) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Stub*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() = default;

 private:
  std::vector<const IID*> m_iids;
  ULONG m_references = 1;
};

template <class T, class... Args>
ComRef<T> make(Args&&... args) {
  return ComRef<T>::adopt(new T(std::forward<Args>(args)...));
}

HRESULT give_text(const std::string& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::wstring wide = to_utf16(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  memcpy(*out, wide.c_str(), bytes);
  return S_OK;
}

HRESULT give_bool(BOOL value, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += digits[(n >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// A '*' matches any run of characters, as in WebView2's resource filters.
bool matches(const std::string& pattern, const std::string& text) {
  std::size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// --- the log and the UI thread's queue ----------------------------------------------------

class Log {
 public:
  void open() {
    if (auto path = environment_variable(L"CHARVEX_FAKE_WEBVIEW2_LOG")) m_file = _wfopen(path->c_str(), L"wb");
  }
  void write(const json& line) {
    if (m_file == nullptr) return;
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), m_file);
    std::fflush(m_file);
  }

 private:
  FILE* m_file = nullptr;
};
Log g_log;

constexpr UINT run_message = WM_APP + 7;
constexpr UINT_PTR player_timer = 1;
HWND g_queue = nullptr;

void advance();

LRESULT CALLBACK queue_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_message) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  if (message == WM_TIMER && wparam == player_timer) {
    advance();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Runs work later on the thread that made the runtime, as the real one completes its calls.
void later(std::function<void()> work) {
  PostMessageW(g_queue, run_message, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
}

// --- event arguments ----------------------------------------------------------------------

class NavigationArgs final : public Object<StubICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::string uri)
      : Object({&IID_ICoreWebView2NavigationStartingEventArgs}), m_uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give_bool(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return give_bool(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give_bool(m_cancel, value); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    m_cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }
  bool cancelled() const { return m_cancel != FALSE; }

 private:
  std::string m_uri;
  BOOL m_cancel = FALSE;
};

class NewWindowArgs final : public Object<StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::string uri)
      : Object({&IID_ICoreWebView2NewWindowRequestedEventArgs}), m_uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give_bool(TRUE, value); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    m_window_given = window != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return give_bool(m_handled, value); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    m_handled = value;
    return S_OK;
  }
  bool handled() const { return m_handled != FALSE; }
  bool window_given() const { return m_window_given; }

 private:
  std::string m_uri;
  BOOL m_handled = FALSE;
  bool m_window_given = false;
};

class MessageArgs final : public Object<StubICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string message_json)
      : Object({&IID_ICoreWebView2WebMessageReceivedEventArgs}),
        m_source(std::move(source)),
        m_json(std::move(message_json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return give_text(m_source, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* message) override {
    return give_text(m_json, message);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override {
    const auto parsed = json::parse(m_json, nullptr, false);
    if (!parsed.is_string()) return E_INVALIDARG;
    return give_text(parsed.get<std::string>(), message);
  }

 private:
  std::string m_source;
  std::string m_json;
};

class ProcessFailedArgs final : public Object<StubICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object({&IID_ICoreWebView2ProcessFailedEventArgs}), m_kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = m_kind;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

class Response final : public Object<StubICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::string reason, std::string headers)
      : Object({&IID_ICoreWebView2WebResourceResponse}),
        m_content(ComRef<IStream>::share(content)),
        m_status(status),
        m_reason(std::move(reason)),
        m_headers(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = m_status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return give_text(m_reason, reason); }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = ComRef<IStream>(m_content).get();
    if (*content != nullptr) (*content)->AddRef();
    return S_OK;
  }

  // What the runtime makes of the response: its status, headers and bytes.
  json describe() const {
    json headers = json::object();
    std::size_t start = 0;
    while (start < m_headers.size()) {
      std::size_t end = m_headers.find("\r\n", start);
      if (end == std::string::npos) end = m_headers.size();
      const std::string line = m_headers.substr(start, end - start);
      start = end + 2;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      headers[line.substr(0, colon)] = value;
    }
    return {{"status", m_status}, {"reason", m_reason}, {"headers", headers}, {"body", base64(body())}};
  }
  std::string body() const {
    std::string bytes;
    if (!m_content) return bytes;
    LARGE_INTEGER zero{};
    m_content->Seek(zero, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG read = 0;
    while (SUCCEEDED(m_content->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.append(buffer, read);
    return bytes;
  }

 private:
  ComRef<IStream> m_content;
  int m_status;
  std::string m_reason;
  std::string m_headers;
};

class Request final : public Object<StubICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::string uri) : Object({&IID_ICoreWebView2WebResourceRequest}), m_uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return give_text("GET", method); }

 private:
  std::string m_uri;
};

class ResourceArgs final : public Object<StubICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::string uri)
      : Object({&IID_ICoreWebView2WebResourceRequestedEventArgs}), m_request(make<Request>(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = m_request.get();
    m_request->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    *response = m_response.get();
    if (*response != nullptr) (*response)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    m_response = ComRef<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  ICoreWebView2WebResourceResponse* response() const { return m_response.get(); }

 private:
  ComRef<Request> m_request;
  ComRef<ICoreWebView2WebResourceResponse> m_response;
};

// --- the runtime's objects ----------------------------------------------------------------

class Settings final : public Object<StubICoreWebView2Settings6> {
 public:
  Settings()
      : Object({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6}) {}
  // The runtime's documented defaults.
  std::map<std::string, BOOL> values{
      {"IsScriptEnabled", TRUE},          {"IsWebMessageEnabled", TRUE},
      {"AreDefaultScriptDialogsEnabled", TRUE}, {"IsStatusBarEnabled", TRUE},
      {"AreDevToolsEnabled", TRUE},       {"AreDefaultContextMenusEnabled", TRUE},
      {"AreHostObjectsAllowed", TRUE},    {"IsZoomControlEnabled", TRUE},
      {"IsBuiltInErrorPageEnabled", TRUE}, {"AreBrowserAcceleratorKeysEnabled", TRUE},
      {"IsPasswordAutosaveEnabled", FALSE}, {"IsGeneralAutofillEnabled", TRUE},
      {"IsPinchZoomEnabled", TRUE},       {"IsSwipeNavigationEnabled", TRUE},
  };
#define CHARVEX_FAKE_SETTING(name)                                                               \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { return give_bool(values[#name], value); } \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {                                    \
    values[#name] = value;                                                                       \
    return S_OK;                                                                                 \
  }
  CHARVEX_FAKE_SETTING(IsScriptEnabled)
  CHARVEX_FAKE_SETTING(IsWebMessageEnabled)
  CHARVEX_FAKE_SETTING(AreDefaultScriptDialogsEnabled)
  CHARVEX_FAKE_SETTING(IsStatusBarEnabled)
  CHARVEX_FAKE_SETTING(AreDevToolsEnabled)
  CHARVEX_FAKE_SETTING(AreDefaultContextMenusEnabled)
  CHARVEX_FAKE_SETTING(AreHostObjectsAllowed)
  CHARVEX_FAKE_SETTING(IsZoomControlEnabled)
  CHARVEX_FAKE_SETTING(IsBuiltInErrorPageEnabled)
  CHARVEX_FAKE_SETTING(AreBrowserAcceleratorKeysEnabled)
  CHARVEX_FAKE_SETTING(IsPasswordAutosaveEnabled)
  CHARVEX_FAKE_SETTING(IsGeneralAutofillEnabled)
  CHARVEX_FAKE_SETTING(IsPinchZoomEnabled)
  CHARVEX_FAKE_SETTING(IsSwipeNavigationEnabled)
#undef CHARVEX_FAKE_SETTING
};

class WebView;

// The state of the one view, shared by the objects and the player.
struct View {
  ComRef<Settings> settings = make<Settings>();
  std::vector<ComRef<ICoreWebView2NavigationStartingEventHandler>> on_navigation;
  std::vector<ComRef<ICoreWebView2NavigationStartingEventHandler>> on_frame_navigation;
  std::vector<ComRef<ICoreWebView2NewWindowRequestedEventHandler>> on_new_window;
  std::vector<ComRef<ICoreWebView2WebResourceRequestedEventHandler>> on_resource;
  std::vector<ComRef<ICoreWebView2WebMessageReceivedEventHandler>> on_message;
  std::vector<ComRef<ICoreWebView2ProcessFailedEventHandler>> on_process_failed;
  std::vector<std::string> filters;
  std::string document;  // the address of the page shown, once one has loaded
  std::string address;   // the address last loaded, which a reload loads again
  bool loading = false;
  std::vector<json> posted;  // every message the program posted, in order
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  bool allow_external_drop = true;
  bool visible = false;
  HWND parent = nullptr;
  HWND widget = nullptr;  // the view's own window, which takes the keyboard focus
  bool closed = false;
  std::string user_data;
  int runtime_kind = -1;
  std::string target_version;
  ICoreWebView2* webview = nullptr;  // not owned
  ICoreWebView2Environment* environment = nullptr;  // not owned
  bool browser_gone = false;  // the browser process ended: the objects are dead
};
View g_view;
// Environments made so far; the objects of an earlier one are dead.
unsigned g_browser = 0;

// Why a call on an object of an ended browser fails, and the log's note of it.
HRESULT dead_object(const char* call) {
  g_log.write({{"dead_call", call}});
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

template <class Handler, class Args>
void raise(const std::vector<ComRef<Handler>>& handlers, Args* args) {
  for (const auto& handler : std::vector<ComRef<Handler>>(handlers)) handler->Invoke(g_view.webview, args);
}

template <class Handler>
HRESULT keep(std::vector<ComRef<Handler>>& handlers, Handler* handler, EventRegistrationToken* token) {
  if (handler == nullptr) return E_INVALIDARG;
  handlers.push_back(ComRef<Handler>::share(handler));
  if (token != nullptr) token->value = static_cast<__int64>(handlers.size());
  return S_OK;
}

// What the program answered to one request: described for the log, and its bytes.
struct Fetched {
  json description;
  std::string body;
};

// Asks the program for one resource, as the runtime does for every request its filters
// match; nothing when no filter matches (the request would go to the network).
std::optional<Fetched> request(const std::string& uri) {
  bool filtered = false;
  for (const auto& filter : g_view.filters) filtered = filtered || matches(filter, uri);
  if (!filtered) return std::nullopt;
  auto args = make<ResourceArgs>(uri);
  raise(g_view.on_resource, args.get());
  Fetched fetched{{{"uri", uri}}, {}};
  if (auto* response = static_cast<Response*>(args->response())) {
    fetched.description.update(response->describe());
    fetched.body = response->body();
  } else {
    fetched.description["status"] = nullptr;
  }
  return fetched;
}

std::string resolve(const std::string& document, const std::string& reference) {
  if (reference.find("://") != std::string::npos) return reference;
  const std::size_t slash = document.rfind('/');
  if (!reference.empty() && reference.front() == '/') {
    const std::size_t host_end = document.find('/', document.find("://") + 3);
    return document.substr(0, host_end) + reference;
  }
  return document.substr(0, slash + 1) + reference;
}

// The scripts and style sheets a page names, in the order it names them.
std::vector<std::string> subresources(const std::string& html) {
  std::vector<std::string> found;
  for (std::size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    const std::size_t end = html.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = html.substr(at, end - at);
    for (const char* attribute : {" src=\"", " href=\""}) {
      const std::size_t start = tag.find(attribute);
      if (start == std::string::npos) continue;
      const std::size_t value = start + std::strlen(attribute);
      found.push_back(tag.substr(value, tag.find('"', value) - value));
    }
  }
  return found;
}

// A navigation as the runtime carries it out: NavigationStarting may cancel it; then the
// document and what it names are requested.
void navigate(const std::string& uri, const std::string& cause) {
  auto args = make<NavigationArgs>(uri);
  raise(g_view.on_navigation, args.get());
  g_log.write({{"navigation", uri}, {"cause", cause}, {"cancelled", args->cancelled()}});
  if (args->cancelled()) return;
  g_view.document = uri;
  g_view.address = uri;
  g_view.posted.clear();
  auto document = request(uri);
  if (!document) {
    g_log.write({{"left_for_the_network", uri}});
    return;
  }
  g_log.write({{"response", document->description}});
  if (document->description["status"] != 200) return;
  for (const auto& reference : subresources(document->body)) {
    const std::string address = resolve(uri, reference);
    auto resource = request(address);
    g_log.write({{"response", resource ? resource->description
                                        : json{{"uri", address}, {"intercepted", false}}}});
  }
}

class WebView final : public Object<StubICoreWebView2> {
 public:
  WebView() : Object({&IID_ICoreWebView2}), m_browser(g_browser) {}
  bool dead() const { return m_browser != g_browser || g_view.browser_gone; }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (dead()) return dead_object("Reload");
    const std::string address = g_view.address;
    g_log.write({{"reload", address}});
    g_view.loading = true;
    later([address] {
      navigate(address, "reload");
      g_view.loading = false;
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = g_view.settings.get();
    g_view.settings->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return give_text(g_view.document, uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (uri == nullptr) return E_INVALIDARG;
    const std::string address = to_utf8(uri);
    g_view.loading = true;
    later([address] {
      navigate(address, "program");
      g_view.loading = false;
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return keep(g_view.on_navigation, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                        EventRegistrationToken* token) override {
    return keep(g_view.on_frame_navigation, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return keep(g_view.on_new_window, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return keep(g_view.on_resource, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return keep(g_view.on_message, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return keep(g_view.on_process_failed, handler, token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    if (uri == nullptr) return E_INVALIDARG;
    g_view.filters.push_back(to_utf8(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
    if (dead()) return dead_object("PostWebMessageAsJson");
    if (message == nullptr) return E_INVALIDARG;
    auto parsed = json::parse(to_utf8(message), nullptr, false);
    // The runtime refuses text that is not JSON.
    if (parsed.is_discarded()) return E_INVALIDARG;
    g_log.write({{"posted", parsed}});
    g_view.posted.push_back(std::move(parsed));
    return S_OK;
  }

 private:
  unsigned m_browser;
};

// The keys the view's window received, as the page's keydown handlers would see them.
std::vector<std::string> g_keys;

LRESULT CALLBACK widget_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
  if (message == WM_KEYDOWN) {
    const std::string key = wparam == VK_ESCAPE ? "Escape" : wparam == VK_RETURN ? "Enter" : "other";
    g_keys.push_back(key);
    g_log.write({{"key", key}});
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(window, message, wparam, lparam);
}

class Controller final : public Object<StubICoreWebView2Controller4> {
 public:
  Controller()
      : Object({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2, &IID_ICoreWebView2Controller3,
                &IID_ICoreWebView2Controller4}),
        m_webview(make<WebView>()),
        m_browser(g_browser) {
    g_view.webview = m_webview.get();
  }
  bool dead() const { return m_browser != g_browser || g_view.browser_gone; }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    if (g_view.closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    *webview = m_webview.get();
    m_webview->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override { return give_bool(g_view.visible, visible); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    g_view.visible = visible != FALSE;
    ShowWindow(g_view.widget, visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    GetClientRect(g_view.widget, bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    MoveWindow(g_view.widget, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    SetFocus(g_view.widget);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (dead()) return dead_object("NotifyParentWindowPositionChanged");
    // Where the panel is as the runtime hears of it: it places the page's popups there.
    RECT panel{};
    GetWindowRect(GetAncestor(g_view.parent, GA_ROOT), &panel);
    g_log.write({{"parent_moved", {panel.left, panel.top}}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = g_view.parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (dead()) {
      // What the program lets go of after a crash; the page's script plays on.
      g_log.write({{"closed", "dead"}});
      return S_OK;
    }
    g_log.write({{"closed", "live"}});
    g_view.closed = true;
    KillTimer(g_queue, player_timer);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    *color = g_view.background;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    // The runtime takes no partial transparency: alpha is 0 or 255.
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    g_view.background = color;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override {
    return give_bool(g_view.allow_external_drop, allow);
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
    g_view.allow_external_drop = allow != FALSE;
    return S_OK;
  }

 private:
  ComRef<WebView> m_webview;
  unsigned m_browser;
};

class Environment final : public Object<StubICoreWebView2Environment> {
 public:
  Environment() : Object({&IID_ICoreWebView2Environment}), m_browser(g_browser) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (handler == nullptr || !IsWindow(parent)) return E_INVALIDARG;
    if (m_browser != g_browser || g_view.browser_gone) return dead_object("CreateCoreWebView2Controller");
    auto done = ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    later([parent, done] {
      WNDCLASSEXW info{};
      info.cbSize = sizeof info;
      info.lpfnWndProc = widget_proc;
      info.hInstance = GetModuleHandleW(nullptr);
      info.lpszClassName = L"FakeWebView2Widget";
      RegisterClassExW(&info);
      RECT client{};
      GetClientRect(parent, &client);
      g_view.parent = parent;
      g_view.widget = CreateWindowExW(0, L"FakeWebView2Widget", L"", WS_CHILD, 0, 0, client.right,
                                      client.bottom, parent, nullptr, info.hInstance, nullptr);
      auto controller = make<Controller>();
      done->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    *response = new Response(content, status, reason != nullptr ? to_utf8(reason) : "",
                             headers != nullptr ? to_utf8(headers) : "");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return give_text("0.0.0.0-fake", version);
  }

 private:
  unsigned m_browser;
};

// --- the page's script --------------------------------------------------------------------

class Player {
 public:
  void load() {
    auto path = environment_variable(L"CHARVEX_FAKE_WEBVIEW2_SCRIPT");
    if (!path) return;
    FILE* file = _wfopen(path->c_str(), L"rb");
    if (file == nullptr) return;
    std::string text;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, read);
    std::fclose(file);
    auto steps = json::parse(text, nullptr, false);
    if (steps.is_array()) m_steps = std::move(steps);
    else g_log.write({{"error", "the script is not a JSON array"}});
  }

  // Runs the steps that can run now, in order.
  void advance() {
    while (!g_view.closed && m_next < m_steps.size()) {
      if (!run_step(m_steps[m_next])) return;
      g_log.write({{"step", m_next}, {"done", m_steps[m_next].value("do", "")}});
      ++m_next;
      m_started = false;
    }
  }

 private:
  static bool replied(const json& id) {
    for (const auto& message : g_view.posted)
      if (message.is_object() && message.contains("id") && message["id"] == id) return true;
    return false;
  }
  static std::size_t events(const std::string& name) {
    std::size_t count = 0;
    for (const auto& message : g_view.posted)
      if (message.is_object() && message.value("event", "") == name) ++count;
    return count;
  }

  // One step; false while it waits for something.
  bool run_step(const json& step) {
    const std::string kind = step.value("do", "");
    if (kind == "wait_page") {
      // The page has loaded from the program's navigation.
      return !g_view.loading && !g_view.document.empty();
    }
    if (kind == "post") {
      // A web message from the page (or from "source", another document).
      if (!m_started) {
        m_started = true;
        const std::string source = step.value("source", g_view.document);
        auto args = make<MessageArgs>(source, step["message"].dump());
        raise(g_view.on_message, args.get());
      }
      const json& message = step["message"];
      if (!step.value("await_reply", true) || !message.is_object() || !message.contains("id")) return true;
      return replied(message["id"]);
    }
    if (kind == "wait_event") {
      return events(step.value("event", "")) >= step.value("count", std::size_t{1});
    }
    if (kind == "wait_key") {
      // The user presses a key in the page: keys before it that the page ignores go.
      const std::string key = step.value("key", "");
      while (m_keys_read < g_keys.size())
        if (g_keys[m_keys_read++] == key) return true;
      return false;
    }
    if (kind == "wait_file") {
      // The test's signal that what it waited for outside the program has happened.
      const std::wstring path = to_utf16(step.value("path", ""));
      return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    if (kind == "request") {
      // A request the page makes (a fetch, an image) for an address.
      const std::string uri = step.value("uri", "");
      auto resource = request(uri);
      g_log.write({{"response", resource ? resource->description
                                          : json{{"uri", uri}, {"intercepted", false}}}});
      return true;
    }
    if (kind == "navigate") {
      // The page tries to go elsewhere (a link, a script).
      navigate(step.value("uri", ""), "page");
      return true;
    }
    if (kind == "frame_navigate") {
      auto args = make<NavigationArgs>(step.value("uri", ""));
      raise(g_view.on_frame_navigation, args.get());
      g_log.write({{"frame_navigation", step.value("uri", "")}, {"cancelled", args->cancelled()}});
      return true;
    }
    if (kind == "new_window") {
      auto args = make<NewWindowArgs>(step.value("uri", ""));
      raise(g_view.on_new_window, args.get());
      // Unhandled, the runtime would open a window of its own.
      g_log.write({{"new_window", step.value("uri", "")},
                   {"opened", !args->handled() || args->window_given()}});
      return true;
    }
    if (kind == "drop") {
      // A file dragged from another program onto the view: the runtime takes it only
      // when external drops are allowed, and then opens the file in the view.
      const std::string uri = step.value("uri", "");
      if (!g_view.allow_external_drop) {
        g_log.write({{"drop", uri}, {"taken", false}});
      } else {
        g_log.write({{"drop", uri}, {"taken", true}});
        navigate(uri, "drop");
      }
      return true;
    }
    if (kind == "fail") {
      const std::string which = step.value("kind", "");
      const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds{
          {"render_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
          {"render_unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
          {"browser_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED}};
      const auto found = kinds.find(which);
      if (found == kinds.end()) {
        g_log.write({{"error", "unknown failure"}, {"step", step}});
        return true;
      }
      // The page is gone with its process; with the browser, the view's window too.
      g_view.document.clear();
      if (found->second == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        g_view.browser_gone = true;
        DestroyWindow(g_view.widget);
        g_view.widget = nullptr;
      }
      g_log.write({{"process_failed", which}});
      auto args = make<ProcessFailedArgs>(found->second);
      raise(g_view.on_process_failed, args.get());
      return true;
    }
    if (kind == "report") {
      json settings = json::object();
      for (const auto& [name, value] : g_view.settings->values) settings[name] = value != FALSE;
      const auto& color = g_view.background;
      g_log.write({{"report",
                    {{"settings", settings},
                     {"background", {color.A, color.R, color.G, color.B}},
                     {"allow_external_drop", g_view.allow_external_drop},
                     {"visible", g_view.visible},
                     {"filters", g_view.filters},
                     {"user_data", g_view.user_data},
                     {"runtime_kind", g_view.runtime_kind},
                     {"target_version", g_view.target_version},
                     {"document", g_view.document},
                     {"host_background", host_background()}}}});
      return true;
    }
    g_log.write({{"error", "unknown step"}, {"step", step}});
    return true;
  }

  // The colour the program's host window erases its background with, which shows until
  // the page paints.
  static json host_background() {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all{0, 0, 4, 4};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const bool erased = SendMessageW(g_view.parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0) != 0;
    const COLORREF pixel = GetPixel(memory, 1, 1);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return {{"erased", erased}, {"rgb", {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)}}};
  }

  json m_steps = json::array();
  std::size_t m_next = 0;
  bool m_started = false;
  std::size_t m_keys_read = 0;
};
Player g_player;

void advance() { g_player.advance(); }

}  // namespace

// The runtime library's entry point, which the SDK's loader calls.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  // The first environment starts the page's script; a later one (after the browser's
  // end) starts a fresh view, and the script plays on.
  const bool first = g_queue == nullptr;
  if (first) {
    g_log.open();
    g_player.load();
  } else {
    g_view = View{};
  }
  ++g_browser;
  g_view.runtime_kind = runtime_kind;
  g_view.user_data = user_data_folder != nullptr ? to_utf8(user_data_folder) : "";
  if (options != nullptr) {
    ComRef<ICoreWebView2EnvironmentOptions> read;
    if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions,
                                          reinterpret_cast<void**>(read.put())))) {
      LPWSTR version = nullptr;
      if (SUCCEEDED(read->get_TargetCompatibleBrowserVersion(&version)) && version != nullptr)
        g_view.target_version = to_utf8(version);
      CoTaskMemFree(version);
    }
  }
  if (first) {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpfnWndProc = queue_proc;
    info.hInstance = GetModuleHandleW(nullptr);
    info.lpszClassName = L"FakeWebView2Runtime";
    RegisterClassExW(&info);
    g_queue = CreateWindowExW(0, info.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              info.hInstance, nullptr);
    if (g_queue == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  }
  SetTimer(g_queue, player_timer, 25, nullptr);
  // Microsoft's loader, when the program went through it, is loaded by then.
  g_log.write({{"environment", {{"runtime_kind", runtime_kind},
                                {"user_data", g_view.user_data},
                                {"number", g_browser},
                                {"loader", GetModuleHandleW(L"WebView2Loader.dll") != nullptr}}}});
  auto done = ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  later([done] {
    auto environment = make<Environment>();
    g_view.environment = environment.get();
    done->Invoke(S_OK, environment.get());
  });
  return S_OK;
}
