#include "app/app.hpp"

#include "app/app_state.hpp"

namespace charvex {

App::App(platform::Desktop& desktop, std::shared_ptr<StoreFiles> store_files)
    : m_state(std::make_shared<AppState>(desktop)) {
  m_state->store_files = std::move(store_files);
}

platform::Desktop& App::desktop() const { return m_state->desktop; }

void App::install_handlers() {
  App self = *this;
  desktop().set_hotkey_handler([self](platform::HotkeyState state) mutable { self.on_hotkey(state); });
  desktop().set_command_handler(
      [self](const std::string& name, const std::string& args,
             std::function<void(platform::CommandReply)> reply) mutable {
        self.invoke(name, args, std::move(reply));
      });
  desktop().set_window_event_handler(
      [self](std::string_view label, platform::WindowEvent event) mutable {
        return self.on_panel_event(label, event);
      });
}

void App::wait_for_insertions() { m_state->insertions.wait_until_idle(); }

Status App::wait_for_saving() {
  if (!m_state->store) return {};
  return m_state->store->flush();
}

}  // namespace charvex
