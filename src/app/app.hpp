#pragma once
// The running application: shared state, start-up, the commands, and the handlers
// of the hotkey, the tray and the panel window. Copies of `App` are cheap handles onto one
// shared application, as the insertion threads need.
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/desktop.hpp"

namespace charvex {

struct AppState;
class StoreFiles;

class App {
 public:
  // `store_files`: the file operations of the store; nothing for the system's own (tests
  // pass theirs to make saving fail).
  explicit App(platform::Desktop& desktop, std::shared_ptr<StoreFiles> store_files = nullptr);

  // Installs the hotkey handler, the command handler and the panel's window-event handler
  // with the desktop. Call once, before the event loop runs.
  void install_handlers();

  // Runs once on the UI thread when the event loop is ready: loads the store, builds the
  // sheets, starts the warm-up thread, registers the hotkey and builds the tray.
  Status set_up();

  // The command channel: runs a command by name with its JSON arguments and answers once
  // on the UI thread. Call on the UI thread; "search" goes to the worker pool.
  void invoke(const std::string& name, const std::string& args_json,
              std::function<void(platform::CommandReply)> reply);

  // Handlers (UI thread).
  void on_hotkey(platform::HotkeyState state);
  platform::CloseReply on_panel_event(std::string_view label, platform::WindowEvent event);
  void on_tray_event(const platform::TrayEvent& event);
  void on_menu_event(const std::string& id);

  void show_panel();
  void hide_panel();

  // Blocks until every insertion thread started so far has ended (tools and tests).
  void wait_for_insertions();
  // Blocks until every change to the store so far is written; how the last write went
  // (tools and tests). Success before set_up.
  Status wait_for_saving();

  platform::Desktop& desktop() const;

 private:
  std::shared_ptr<AppState> m_state;
};

}  // namespace charvex
