/*
 * Fills the panel with a child window that paints a fixed notice and the name of the last event
 * emitted to it. create() makes the window with the view as its owner, which lets window_proc
 * route messages to the object. emit() records an event and asks for a repaint, and paint() draws
 * the result. The one command that goes back to the program is close, on Escape.
 */
#include "platform/windows/win32.placeholder_view.hpp"

#include "platform/windows/win32.errors.hpp"
#include "platform/windows/win32.message_window.hpp"

namespace charvex::windows_desktop {
namespace {

constexpr wchar_t window_class[] = L"CharvexPlaceholderView";

}  // namespace

PlaceholderView::PlaceholderView(platform::CommandHandler on_command)
    : m_on_command(std::move(on_command)) {}

Result<std::unique_ptr<PlaceholderView>> PlaceholderView::create(
    HWND parent, platform::CommandHandler on_command) {
  // The view exists before its window because its address is the creation parameter. If a later
  // step fails, it is destroyed with no window to take down.
  std::unique_ptr<PlaceholderView> view(new PlaceholderView(std::move(on_command)));
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  info.lpfnWndProc = &PlaceholderView::window_proc;
  info.hInstance = instance;
  info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  info.lpszClassName = window_class;
  if (!RegisterClassExW(&info) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return win32_error("RegisterClassExW (placeholder view)");
  RECT client{};
  GetClientRect(parent, &client);
  HWND window = CreateWindowExW(0, window_class, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                                client.bottom, parent, nullptr, instance, view.get());
  if (window == nullptr) return win32_error("CreateWindowExW (placeholder view)");
  view->m_window = window;
  return view;
}

PlaceholderView::~PlaceholderView() {
  if (m_window != nullptr) {
    // Cleared first, so the messages that DestroyWindow sends go to DefWindowProcW and not to an
    // object being destroyed.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }
}

Status PlaceholderView::emit(std::string_view event, std::string_view) {
  m_last_event = to_utf16(event);
  ++m_events;
  // Only marks the window; several events before the next WM_PAINT show as the last name with the
  // full count.
  InvalidateRect(m_window, nullptr, TRUE);
  return {};
}

void PlaceholderView::paint() {
  PAINTSTRUCT paint_info{};
  // BeginPaint also validates the update region; without it WM_PAINT would keep coming.
  HDC dc = BeginPaint(m_window, &paint_info);
  RECT client{};
  GetClientRect(m_window, &client);
  HBRUSH background = CreateSolidBrush(RGB(32, 33, 40));
  FillRect(dc, &client, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(230, 230, 235));
  std::wstring text =
      L"Charvex placeholder view\n\nThis build has no WebView2, so the panel page is not "
      L"shown here.\nEscape closes the panel.";
  if (m_events > 0)
    text += L"\n\nLast event: " + m_last_event + L" (" + std::to_wstring(m_events) + L" in all)";
  RECT inner{client.left + 24, client.top + 24, client.right - 24, client.bottom - 24};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inner, DT_LEFT | DT_WORDBREAK);
  EndPaint(m_window, &paint_info);
}

LRESULT CALLBACK PlaceholderView::window_proc(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  // Comes before the lookup, so that WM_NCCREATE itself already finds its owner.
  store_window_owner(window, message, lparam);
  auto* self = window_owner<PlaceholderView>(window);
  if (self != nullptr) {
    switch (message) {
      case WM_PAINT:
        self->paint();
        return 0;
      case WM_ERASEBKGND:
        // Claims the background as erased: paint() fills the whole client area, and erasing it
        // before would flicker.
        return 1;
      case WM_GETDLGCODE:
        // Keeps dialog-style keyboard handling from taking keys such as Escape before WM_KEYDOWN
        // gets here.
        return DLGC_WANTALLKEYS;
      case WM_LBUTTONDOWN:
        // A click does not focus a child window by itself, and WM_KEYDOWN goes to the window with
        // the focus.
        SetFocus(window);
        return 0;
      case WM_KEYDOWN:
        if (wparam == VK_ESCAPE && self->m_on_command) {
          self->m_on_command("close", "{}", [](platform::CommandReply) {});
          return 0;
        }
        break;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

Result<std::unique_ptr<PanelView>> create_panel_view(HWND parent, const platform::ShellConfig&,
                                                     platform::CommandHandler on_command,
                                                     ViewFailureSink) {
  auto view = PlaceholderView::create(parent, std::move(on_command));
  if (!view) return Error{view.error()};
  return std::unique_ptr<PanelView>(std::move(*view));
}

}  // namespace charvex::windows_desktop
