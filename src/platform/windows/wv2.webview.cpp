/*
 * Shows the panel page in a WebView2 control that fills a child window, and carries calls and
 * events between page and application. Creation runs in steps on the UI thread's message loop:
 * create makes the host window and asks for an environment, on_environment asks for a controller,
 * and on_controller configures it and navigates. After that, serve answers the page's file
 * requests, receive passes its calls to the command handler, and post and emit send JSON back.
 * Late callbacks are sorted out by m_alive (the object still exists), m_views (the same attempt at
 * a view) and m_pages (the same page). When a process fails, recover reloads the page, builds a
 * new view or gives the view up.
 */
#include "platform/windows/wv2.webview.hpp"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.message_window.hpp"
#include "platform/windows/wv2.bridge.hpp"
#include "platform/windows/wv2.environment.hpp"

namespace charvex::windows_desktop {
namespace {

constexpr wchar_t host_class[] = L"CharvexWebViewHost";
// Posted to the host with a failed process's kind, so that the view is taken apart outside
// the event that reported it.
constexpr UINT recover_message = WM_APP + 1;

// The browser's own tools and shortcuts (inspector, reload, find, print) belong to a
// development build only.
#ifdef NDEBUG
constexpr BOOL browser_tools = FALSE;
#else
constexpr BOOL browser_tools = TRUE;
#endif

// Any success code passes, S_FALSE included; a failure carries the name of the call that gave it.
Status checked(HRESULT result, std::string_view what) {
  if (FAILED(result)) return hresult_error(what, result);
  return {};
}

// Takes over a string that a WebView2 getter allocated, and frees it after converting it. Null
// gives an empty string. The caller's pointer is dead afterwards, so each string can be passed
// here once.
std::string taken_text(LPWSTR text) {
  std::string utf8 = text != nullptr ? to_utf8(text) : std::string();
  CoTaskMemFree(text);
  return utf8;
}

// Names a folder of the application's own under the user's local data: the identifier "demo" gives
// "demo\WebView2" below it.
Result<std::wstring> user_data_folder(const std::string& identifier) {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(result)) {
    CoTaskMemFree(folder);
    return hresult_error("the local application-data folder has no path", result);
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  path = path / to_utf16(identifier) / L"WebView2";
  // The runtime makes the folder itself; making it first only gives a clearer error.
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return path.wstring();
}

}  // namespace

WebView2PanelView::WebView2PanelView(const platform::ShellConfig& config,
                                     platform::CommandHandler on_command,
                                     ViewFailureSink on_failure)
    : m_config(config), m_on_command(std::move(on_command)), m_on_failure(std::move(on_failure)) {}

// Returns while the view is still empty, since the environment arrives later. Errors up to that
// point come back in the result; later ones go to on_failure. An early return destroys `view`,
// whose destructor removes whatever window and brush were already made.
Result<std::unique_ptr<WebView2PanelView>> WebView2PanelView::create(
    HWND parent, const platform::ShellConfig& config, platform::CommandHandler on_command,
    ViewFailureSink on_failure) {
  // WebView2 calls back on the thread that created it, which must be a single-threaded
  // apartment; the UI thread is one for the rest of the process.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, for a thread that is already a single-threaded apartment, is a success and passes. A
  // thread set up earlier as multithreaded fails here.
  if (FAILED(apartment)) return hresult_error("the UI thread cannot host WebView2", apartment);

  std::unique_ptr<WebView2PanelView> view(
      new WebView2PanelView(config, std::move(on_command), std::move(on_failure)));
  const std::uint32_t colour = config.panel_background;
  // The configured colour is 0xRRGGBB, while a COLORREF keeps red in its lowest byte, so the
  // channels are taken apart: 0x1E2030 gives red 0x1E, green 0x20 and blue 0x30.
  view->m_background = CreateSolidBrush(RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  info.lpfnWndProc = &WebView2PanelView::window_proc;
  info.hInstance = instance;
  info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  info.lpszClassName = host_class;
  // A window class lasts as long as the process, so a second view finds it registered and uses it
  // as it is.
  if (!RegisterClassExW(&info) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return win32_error("RegisterClassExW (webview host)");
  RECT client{};
  GetClientRect(parent, &client);
  // The view goes along as the creation parameter, from which window_proc gets its owner. Messages
  // sent during this call arrive before m_host is set; a WM_SIZE among them does nothing, because
  // there is no controller yet.
  HWND host = CreateWindowExW(0, host_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              client.right, client.bottom, parent, nullptr, instance, view.get());
  if (host == nullptr) return win32_error("CreateWindowExW (webview host)");
  view->m_host = host;

  auto folder = user_data_folder(config.identifier);
  if (!folder) return Error{folder.error()};
  view->m_user_data = std::move(*folder);
  if (Status started = view->start_environment(); !started) return Error{started.error()};
  return view;
}

// Begins a new attempt at a view. The number is raised as the callback is made, so an environment
// that arrives for an earlier attempt is dropped: if attempt 1 is restarted, close_view moves the
// count to 2 and this to 3, and a late answer for 1 no longer matches. `alive` has to be tested
// first, because m_views cannot be read once the object is gone.
Status WebView2PanelView::start_environment() {
  std::weak_ptr<char> alive = m_alive;
  return create_environment(
      m_user_data, [alive, this, view = ++m_views](Result<ComRef<ICoreWebView2Environment>> environment) {
        if (!alive.expired() && view == m_views) on_environment(std::move(environment));
      });
}

WebView2PanelView::~WebView2PanelView() {
  // Comes first, so that a callback that runs during the teardown below finds the view expired and
  // leaves it alone.
  m_alive.reset();
  if (m_controller) m_controller->Close();
  m_webview.reset();
  m_controller.reset();
  m_environment.reset();
  if (m_host != nullptr) {
    // DestroyWindow sends messages to window_proc. With the owner cleared they get the default
    // handling and do not reach an object that is half destroyed.
    SetWindowLongPtrW(m_host, GWLP_USERDATA, 0);
    DestroyWindow(m_host);
  }
  if (m_background != nullptr) DeleteObject(m_background);
}

// The common end of a failed attempt, whether the environment, the controller or the configuration
// failed. m_shown is never cleared here once set, so a failed remake takes the first branch even
// though no page is up at that moment.
void WebView2PanelView::fail(const std::string& error) {
  // Once the panel has had its page, a view that cannot be made again is lost, and the
  // program goes on without it; before, the program cannot start.
  if (m_shown) {
    std::fprintf(stderr, "charvex: the web view could not be made again: %s\n", error.c_str());
    close_view();
    return lose();
  }
  // on_failure hears of the first failure only.
  if (m_failed) return;
  m_failed = true;
  if (m_on_failure) m_on_failure(error);
}

// The environment is kept for as long as the view, because serve also needs it to build its
// responses. The controller belongs to the same attempt, so its callback captures m_views without
// raising it.
void WebView2PanelView::on_environment(Result<ComRef<ICoreWebView2Environment>> environment) {
  if (!environment) return fail(environment.error());
  m_environment = std::move(*environment);
  std::weak_ptr<char> alive = m_alive;
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [alive, this, view = m_views](HRESULT result, ICoreWebView2Controller* controller) {
        if (!alive.expired() && view == m_views) on_controller(result, controller);
        return S_OK;
      });
  const HRESULT result = m_environment->CreateCoreWebView2Controller(m_host, handler.get());
  if (FAILED(result)) fail(hresult_error("the WebView2 runtime could not start a view", result).text);
}

void WebView2PanelView::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr)
    return fail(hresult_error("the WebView2 runtime could not create the panel's view", result).text);
  // The runtime lends the controller for the length of the callback, so the view needs a reference
  // of its own.
  m_controller = ComRef<ICoreWebView2Controller>::share(controller);
  if (Status ready = configure(); !ready) return fail(ready.error());
  // Set once navigation has been accepted, which is before the page has loaded or painted.
  m_shown = true;
}

// The order matters: Navigate comes last because settings take effect at the next navigation, and
// because the handlers and the filter must be in place when the page's first request is made. The
// first step that fails ends the sequence, and on_controller hands its error to fail.
Status WebView2PanelView::configure() {
  if (Status got = checked(m_controller->get_CoreWebView2(m_webview.put()), "get_CoreWebView2"); !got)
    return got;
  ComRef<ICoreWebView2Settings> settings;
  if (Status got = checked(m_webview->get_Settings(settings.put()), "get_Settings"); !got) return got;
  if (Status locked = lock_down(settings.get()); !locked) return locked;

  // The view shows its default background until the page paints, and where the page is
  // transparent: the page's own colour, never the runtime's white. The window's region
  // cuts the panel's rounded corners.
  if (auto controller2 = m_controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const std::uint32_t colour = m_config.panel_background;
    // The fields are alpha, red, green and blue. Each cast keeps the low byte, so 0x1E2030 gives
    // 0x1E, 0x20 and 0x30, with an alpha of 255 for full opacity.
    const COREWEBVIEW2_COLOR background{255, static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 8),
                                        static_cast<BYTE>(colour)};
    if (Status set = checked(controller2->put_DefaultBackgroundColor(background),
                             "put_DefaultBackgroundColor");
        !set)
      return set;
  }
  // A file dropped on the panel would navigate it away from the page.
  if (auto controller4 = m_controller.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
    if (Status set = checked(controller4->put_AllowExternalDrop(FALSE), "put_AllowExternalDrop"); !set)
      return set;
  }
  if (Status added = add_handlers(); !added) return added;
  // WebResourceRequested is raised only for addresses that match a filter; without this one serve
  // would never be asked for the page's files.
  const std::wstring filter = to_utf16(page_origin) + L"/*";
  if (Status set = checked(m_webview->AddWebResourceRequestedFilter(filter.c_str(),
                                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
                           "AddWebResourceRequestedFilter");
      !set)
    return set;
  // Any WM_SIZE that came before the controller existed was ignored, so the host's present size
  // has to be applied here.
  fit_bounds();
  m_controller->put_IsVisible(TRUE);
  // A new page begins: replies to calls made under an earlier number are dropped.
  ++m_pages;
  const std::wstring page = to_utf16(std::string(page_origin) + "/" + m_config.panel_page);
  return checked(m_webview->Navigate(page.c_str()), "Navigate");
}

// Applies the settings that the page must run under, and stops at the first that cannot be set.
// The first group is in the base interface; the rest need later interfaces, and a runtime without
// any one of those is refused.
Status WebView2PanelView::lock_down(ICoreWebView2Settings* settings) {
  struct Switch {
    HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*put)(BOOL);
    BOOL on;
    const char* what;
  };
  const Switch switches[] = {
      {&ICoreWebView2Settings::put_IsScriptEnabled, TRUE, "put_IsScriptEnabled"},
      {&ICoreWebView2Settings::put_IsWebMessageEnabled, TRUE, "put_IsWebMessageEnabled"},
      {&ICoreWebView2Settings::put_AreHostObjectsAllowed, FALSE, "put_AreHostObjectsAllowed"},
      {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE, "put_IsStatusBarEnabled"},
      {&ICoreWebView2Settings::put_IsZoomControlEnabled, FALSE, "put_IsZoomControlEnabled"},
      {&ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled, FALSE, "put_IsBuiltInErrorPageEnabled"},
      {&ICoreWebView2Settings::put_AreDevToolsEnabled, browser_tools, "put_AreDevToolsEnabled"},
      {&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled, browser_tools,
       "put_AreDefaultContextMenusEnabled"},
  };
  for (const Switch& each : switches)
    if (Status set = checked((settings->*each.put)(each.on), each.what); !set) return set;

  // The newer switches exist on newer runtimes only; the target version given to the
  // environment makes an older runtime refuse to start rather than run without them.
  auto self = ComRef<ICoreWebView2Settings>::share(settings);
  auto settings3 = self.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3);
  auto settings4 = self.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4);
  auto settings5 = self.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5);
  auto settings6 = self.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6);
  if (!settings3 || !settings4 || !settings5 || !settings6)
    return Error{"the WebView2 runtime is too old for the panel's settings"};
  // The whole array is built before anything is checked, so all five calls are made even if an
  // early one fails. The loop then returns the first failure.
  const Status steps[] = {
      checked(settings3->put_AreBrowserAcceleratorKeysEnabled(browser_tools),
              "put_AreBrowserAcceleratorKeysEnabled"),
      checked(settings4->put_IsGeneralAutofillEnabled(FALSE), "put_IsGeneralAutofillEnabled"),
      checked(settings4->put_IsPasswordAutosaveEnabled(FALSE), "put_IsPasswordAutosaveEnabled"),
      checked(settings5->put_IsPinchZoomEnabled(FALSE), "put_IsPinchZoomEnabled"),
      checked(settings6->put_IsSwipeNavigationEnabled(FALSE), "put_IsSwipeNavigationEnabled"),
  };
  for (const Status& step : steps)
    if (!step) return step;
  return {};
}

// Connects the runtime's events to this view. Handlers that use `this` carry `alive` and the
// number of the attempt, and do nothing once either is out of date; the two that only look at
// their arguments need neither.
Status WebView2PanelView::add_handlers() {
  std::weak_ptr<char> alive = m_alive;
  const unsigned view = m_views;
  // Each registration overwrites the token. None is kept because no handler is removed singly.
  EventRegistrationToken token{};

  // Only the page's own origin; the page itself links nowhere else.
  auto stay_home = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        // An address that cannot be read counts as foreign, so the navigation is cancelled.
        const bool home = SUCCEEDED(args->get_Uri(&uri)) && is_page_address(taken_text(uri));
        if (!home) args->put_Cancel(TRUE);
        return S_OK;
      });
  if (Status added = checked(m_webview->add_NavigationStarting(stay_home.get(), &token),
                             "add_NavigationStarting");
      !added)
    return added;
  // Frames inside the page are held to the same rule by the same handler.
  if (Status added = checked(m_webview->add_FrameNavigationStarting(stay_home.get(), &token),
                             "add_FrameNavigationStarting");
      !added)
    return added;

  // Handled without a new window: the runtime opens none.
  auto no_windows = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        return S_OK;
      });
  if (Status added = checked(m_webview->add_NewWindowRequested(no_windows.get(), &token),
                             "add_NewWindowRequested");
      !added)
    return added;

  auto files = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [alive, this, view](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return alive.expired() || view != m_views ? S_OK : serve(args);
      });
  if (Status added = checked(m_webview->add_WebResourceRequested(files.get(), &token),
                             "add_WebResourceRequested");
      !added)
    return added;

  auto calls = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [alive, this, view](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        return alive.expired() || view != m_views ? S_OK : receive(args);
      });
  if (Status added = checked(m_webview->add_WebMessageReceived(calls.get(), &token),
                             "add_WebMessageReceived");
      !added)
    return added;

  auto crashes = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [alive, this, view](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        // The order of the tests matters: m_views is a member, and can be read only after `alive`
        // has shown that the object still exists.
        if (alive.expired() || view != m_views || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        // The page is gone, or about to be replaced: replies still on their way are not
        // for the next one.
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
            kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE ||
            kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
          ++m_pages;
        // The attempt's number travels in lparam, so window_proc can ignore the message if the
        // view has been replaced before it is handled. Kinds that need no action are posted too,
        // and recover drops them.
        PostMessageW(m_host, recover_message, static_cast<WPARAM>(kind), m_views);
        return S_OK;
      });
  return checked(m_webview->add_ProcessFailed(crashes.get(), &token), "add_ProcessFailed");
}

// Chooses the smallest repair that can work. A page process that exited leaves page_only true, so
// the page is reloaded; a browser process that exited sets it to false and goes straight to
// restart. When m_restarts refuses another try, the view is given up.
void WebView2PanelView::recover(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const char* what = nullptr;
  bool page_only = true;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      what = "the web view's page process ended";
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      what = "the web view's page stopped responding";
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The view is closed with its browser: only a new environment makes another.
      what = "the web view's browser process ended";
      page_only = false;
      break;
    default:
      return;  // the runtime starts its other helpers (GPU, utilities) again itself
  }
  // A view already given up stays so until emit revives it; further failure reports must not
  // restart it or announce the loss again.
  if (m_lost) return;
  if (!m_restarts.allow(RestartLimit::Clock::now())) {
    std::fprintf(stderr, "charvex: %s\n", what);
    // After a page failure the view is left open; restart closes it if emit tries again later.
    if (!page_only) close_view();
    return lose();
  }
  if (page_only && m_webview) {
    std::fprintf(stderr, "charvex: %s; reloading the panel page\n", what);
    // Raised again, although the event did so already: a call received between the event and this
    // message carries the newer number, and its reply must not reach the reloaded page.
    ++m_pages;
    // If the reload cannot be started, control falls through to a complete restart.
    if (SUCCEEDED(m_webview->Reload())) return;
  }
  std::fprintf(stderr, "charvex: %s; making the web view again\n", what);
  restart();
}

// Until the new environment and controller arrive there is no m_webview: post drops its messages
// and emit returns an error. The host window stays, so the panel keeps its background meanwhile.
void WebView2PanelView::restart() {
  close_view();
  if (Status started = start_environment(); !started) fail(started.error());
}

// Drops the runtime's objects but keeps the host window, the brush and m_alive, so that
// start_environment can follow. The counters go up first, which makes callbacks and replies that
// belong to the old view stale before Close runs. Calling it with no view open is harmless.
void WebView2PanelView::close_view() {
  ++m_views;
  ++m_pages;
  if (m_controller) m_controller->Close();
  m_webview.reset();
  m_controller.reset();
  m_environment.reset();
}

void WebView2PanelView::lose() {
  // Set before the callback, so that an emit made from inside on_view_lost already sees the view
  // as lost.
  m_lost = true;
  if (m_config.on_view_lost) m_config.on_view_lost();
}

// A child window gets no WM_MOVE when its parent moves across the screen, so the host cannot
// notice this itself and has to be told.
void WebView2PanelView::parent_moved() {
  // The runtime places the page's popups by the panel's position on the screen.
  if (m_controller) m_controller->NotifyParentWindowPositionChanged();
}

// Answers one request for a page file, either from the built-in script or through find_page_file.
// An address without a usable path, a missing lookup function and an unknown file all end in the
// same 404.
HRESULT WebView2PanelView::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR raw_uri = nullptr;
  if (FAILED(request->get_Uri(&raw_uri))) return S_OK;
  const auto path = page_path(taken_text(raw_uri));

  std::optional<platform::PageFile> file;
  // The built-in transport script is tested first, so find_page_file is never asked for this path.
  if (path == "/transport.js")
    file = platform::PageFile{transport_script, "text/javascript; charset=utf-8"};
  else if (path && m_config.find_page_file)
    file = m_config.find_page_file(*path);

  ComRef<ICoreWebView2WebResourceResponse> response;
  if (!file) {
    // A missing file gets an explicit answer, since a request left without a response would go on
    // to the network. "no-store" keeps the 404 from being cached.
    m_environment->CreateWebResourceResponse(nullptr, 404, L"Not Found",
                                             L"Content-Type: text/plain; charset=utf-8\r\n"
                                             L"Cache-Control: no-store",
                                             response.put());
  } else {
    // The stream holds its own copy of the bytes, so `file` may go out of scope while the runtime
    // is still reading. A null stream means that memory ran out.
    auto content = ComRef<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(file->bytes.data()),
                          static_cast<UINT>(file->bytes.size())));
    if (!content) return E_OUTOFMEMORY;
    const std::wstring headers =
        to_utf16(page_file_headers(file->mime_type, m_config.content_security_policy));
    m_environment->CreateWebResourceResponse(content.get(), 200, L"OK", headers.c_str(),
                                             response.put());
  }
  if (response) args->put_Response(response.get());
  return S_OK;
}

// Handles one message from the page. The source is checked before the content is read, and a
// message from any other address is dropped without a reply.
HRESULT WebView2PanelView::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw_source = nullptr;
  if (FAILED(args->get_Source(&raw_source)) || !is_page_address(taken_text(raw_source)))
    return S_OK;
  LPWSTR raw_json = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&raw_json))) return S_OK;
  const auto call = read_page_call(taken_text(raw_json));
  if (const auto* unreadable = std::get_if<UnreadableCall>(&call)) {
    // Only a call whose id could be read can be answered; without an id the page could not match
    // the reply to a call. dump() turns the error into a quoted JSON string, because the reply
    // carries JSON text.
    if (!unreadable->id.is_null())
      post(reply_message(unreadable->id, {false, nlohmann::json(unreadable->error).dump()}));
    return S_OK;
  }
  const auto& page_call = std::get<PageCall>(call);
  std::weak_ptr<char> alive = m_alive;
  // The reply may come during this call or much later, so it carries the number of the page that
  // asked: a call from page 4 whose process fails meanwhile finds m_pages at 5 or more, and its
  // reply is dropped. The test of `alive` holds only if the reply is made on the UI thread, where
  // the view cannot be destroyed between the test and the use.
  m_on_command(page_call.name, page_call.args_json,
               [alive, this, id = page_call.id, page = m_pages](platform::CommandReply reply) {
                 if (!alive.expired() && page == m_pages) post(reply_message(id, reply));
               });
  return S_OK;
}

// Sends a reply if there is a view and otherwise drops it. Nobody waits for the outcome, so the
// result is ignored; emit reports its own.
void WebView2PanelView::post(const std::string& json) {
  if (!m_webview) return;
  const std::wstring text = to_utf16(json);
  m_webview->PostWebMessageAsJson(text.c_str());
}

// Sends an event to the page, or says why it could not. The payload must already be JSON text.
// Success means that the runtime accepted the message, or that a lost view is being made again,
// not that the page has handled it.
Status WebView2PanelView::emit(std::string_view event, std::string_view payload_json) {
  // A view lost after failures gets another chance when the application next speaks to
  // it (the panel opening); the new page boots afresh, so the event is not needed.
  if (m_lost) {
    if (!m_restarts.allow(RestartLimit::Clock::now())) return Error{"the panel page is gone"};
    // Cleared before restart, because a start that fails at once goes through fail and lose, which
    // set it again; clearing it afterwards would hide that loss.
    m_lost = false;
    restart();
    return {};
  }
  if (!m_webview) return Error{"the panel page is not loaded yet"};
  const std::wstring text = to_utf16(event_message(event, payload_json));
  return checked(m_webview->PostWebMessageAsJson(text.c_str()), "PostWebMessageAsJson");
}

// Covers the whole client area with the page's colour, so the panel has it even while no view
// exists.
void WebView2PanelView::paint_background(HDC context) {
  RECT client{};
  GetClientRect(m_host, &client);
  FillRect(context, &client, m_background);
}

// Makes the view fill the host. Bounds are relative to the host window, so its client rectangle,
// which starts at 0,0, can be used as it is. Without a controller there is nothing to size, and
// configure calls this again once there is one.
void WebView2PanelView::fit_bounds() {
  if (!m_controller) return;
  RECT bounds{};
  GetClientRect(m_host, &bounds);
  m_controller->put_Bounds(bounds);
}

// Runs on the UI thread for the host window. `self` is null until the owner has been stored and
// again after the destructor has cleared it; such messages go to DefWindowProcW.
LRESULT CALLBACK WebView2PanelView::window_proc(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  store_window_owner(window, message, lparam);
  auto* self = window_owner<WebView2PanelView>(window);
  if (self != nullptr) {
    switch (message) {
      case WM_SIZE:
        self->fit_bounds();
        return 0;
      case WM_SETFOCUS:
        // The keys belong to the page: hand the focus on to the view's own window.
        if (self->m_controller)
          self->m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
      case WM_ERASEBKGND:
        self->paint_background(reinterpret_cast<HDC>(wparam));
        // A nonzero result tells Windows that the background is done, so it does not erase it
        // again.
        return 1;
      case recover_message:
        // A failure reported by a view that has since been closed or replaced must not take down
        // its successor.
        if (static_cast<unsigned>(lparam) == self->m_views)
          self->recover(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(wparam));
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The entry point for callers that know only PanelView: it passes creation errors on and hides the
// WebView2 type behind the base class.
Result<std::unique_ptr<PanelView>> create_panel_view(HWND parent, const platform::ShellConfig& config,
                                                     platform::CommandHandler on_command,
                                                     ViewFailureSink on_failure) {
  auto view = WebView2PanelView::create(parent, config, std::move(on_command), std::move(on_failure));
  if (!view) return Error{view.error()};
  return std::unique_ptr<PanelView>(std::move(*view));
}

}  // namespace charvex::windows_desktop
