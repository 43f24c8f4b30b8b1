#pragma once
// Typing through the desktop portal's RemoteDesktop interface, where a Wayland desktop
// offers it (KDE Plasma, GNOME): the compositor types keysyms into whichever window has
// the focus, Wayland-native or not. The portal asks the user once for the keyboard; its
// restore token, kept in a file beside state.json, lets later sessions (and later starts
// of the program) have it without asking again.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <gio/gio.h>

#include "core/result.hpp"
#include "platform/desktop.hpp"
#include "platform/linux/keysyms.hpp"

namespace charvex::linux_desktop {

// One remote-desktop session for the program, started at the first key and kept: every
// synthesiser types through it. Any thread; calls are serialised.
class PortalKeyboard {
 public:
  PortalKeyboard(GDBusConnection* bus, std::filesystem::path token_file);
  ~PortalKeyboard();
  PortalKeyboard(const PortalKeyboard&) = delete;
  PortalKeyboard& operator=(const PortalKeyboard&) = delete;

  // Starts the session unless it runs (which may wait for the user's answer to the
  // portal's dialog, up to 2 minutes): so that the user is asked before the first key.
  Status start_session();
  // Presses or releases the key of a keysym, starting the session first if need be.
  // Keysyms that no key of the active layout carries are dropped by some desktops (KDE
  // Plasma 5.27) without a word.
  Status send(KeySym keysym, bool press);

 private:
  Status start();  // with m_mutex held
  void forget_session();

  std::mutex m_mutex;
  GDBusConnection* m_bus;
  std::filesystem::path m_token_file;
  std::string m_session;  // empty until started
};

// The keyboard, when the portal on the session bus offers RemoteDesktop with a keyboard;
// the error says why not. `token_file` is where the restore token is kept
// (restore_token_file_name in the configuration folder).
Result<std::shared_ptr<PortalKeyboard>> create_portal_keyboard(std::filesystem::path token_file);

// A synthesiser over the shared session.
std::unique_ptr<platform::KeyboardSynthesiser> create_portal_synthesiser(
    std::shared_ptr<PortalKeyboard> keyboard);

}  // namespace charvex::linux_desktop
