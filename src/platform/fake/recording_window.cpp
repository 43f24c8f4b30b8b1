/*
 * Models a window as a few flags, a size and a position. Every method checks for the UI thread and
 * then asks the desktop for a failure set under its own name; those that change something log the
 * call before asking. A failed call therefore stays in the log, while the window keeps its state.
 */
#include "platform/fake/recording_desktop.hpp"

namespace charvex::platform {

Result<bool> RecordingWindow::is_visible() {
  m_desktop.check_ui_thread("Window::is_visible");
  if (auto failure = m_desktop.failure_of("is_visible")) return Error{*failure};
  return visible;
}

Result<WindowSize> RecordingWindow::outer_size() {
  m_desktop.check_ui_thread("Window::outer_size");
  if (auto failure = m_desktop.failure_of("outer_size")) return Error{*failure};
  return size;
}

Status RecordingWindow::set_position(IntPoint where) {
  m_desktop.check_ui_thread("Window::set_position");
  m_desktop.record("set_position " + std::to_string(where.x) + " " + std::to_string(where.y));
  if (auto failure = m_desktop.failure_of("set_position")) return Error{*failure};
  position = where;
  return {};
}

Status RecordingWindow::show() {
  m_desktop.check_ui_thread("Window::show");
  m_desktop.record("show");
  if (auto failure = m_desktop.failure_of("show")) return Error{*failure};
  visible = true;
  return {};
}

Status RecordingWindow::hide() {
  m_desktop.check_ui_thread("Window::hide");
  m_desktop.record("hide");
  if (auto failure = m_desktop.failure_of("hide")) return Error{*failure};
  visible = false;
  focused = false;
  return {};
}

Status RecordingWindow::give_focus() {
  m_desktop.check_ui_thread("Window::give_focus");
  // The log says "focus", but the failure is looked up as "give_focus".
  m_desktop.record("focus");
  if (auto failure = m_desktop.failure_of("give_focus")) return Error{*failure};
  // Focusing a hidden or unfocusable window succeeds and leaves focused false.
  focused = visible && focusable;
  return {};
}

Status RecordingWindow::set_focusable(bool value) {
  m_desktop.check_ui_thread("Window::set_focusable");
  m_desktop.record(value ? "set_focusable true" : "set_focusable false");
  if (auto failure = m_desktop.failure_of("set_focusable")) return Error{*failure};
  focusable = value;
  // Turning focusable back on doesn't bring the focus back; give_focus has to be called again.
  if (!value) focused = false;
  return {};
}

}  // namespace charvex::platform
