#pragma once
// The global hotkey on X11: a passive key grab on the root window, for the combination
// with every state of the lock modifiers, watched through a GDK filter on the root window.
// The grab is on the keys that type the combination's key on the active layout group, and
// moves with them when the keyboard map or the group changes. Lives on the GTK main loop.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gdk/gdk.h>

struct _XDisplay;

#include "platform/desktop.hpp"
#include "platform/ui_thread_check.hpp"

namespace charvex::linux_desktop {

// The X keysym of a key of the accelerator table.
unsigned long keysym_of(Key key);

class X11Hotkeys final : public platform::HotkeyFacility {
 public:
  // `report` receives presses and releases, on the UI thread, from the event filter.
  X11Hotkeys(GdkDisplay* display, std::function<void(platform::HotkeyState)> report);
  ~X11Hotkeys() override;
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  Status register_hotkey(const KeyCombination& combination) override;
  Status unregister_hotkey(const KeyCombination& combination) override;
  void set_lost_handler(
      std::function<void(const KeyCombination&, const std::string&)> handler) override;

 private:
  struct Grab {
    KeyCombination combination;
    std::vector<unsigned char> keycodes;  // empty while the layout has no such key
    unsigned int modifiers = 0;  // X modifier mask, without the lock modifiers
    bool down = false;
  };

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  static GdkFilterReturn keyboard_filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  static gboolean regrab_on_idle(gpointer self);
  GdkFilterReturn on_xevent(const void* xevent);
  void on_keyboard_event(const void* xevent);
  // Every combination of Caps Lock, Num Lock and Scroll Lock, none included.
  std::vector<unsigned int> lock_combinations() const;
  unsigned int lock_mask() const;
  // The keys that carry the combination's key on the active group now.
  Result<std::vector<unsigned char>> resolve(const KeyCombination& combination) const;
  Status grab(const Grab& grab);
  void ungrab(const Grab& grab);
  // Moves every grab to the keys that carry its key on the current map and group.
  void regrab();

  platform::UiThreadCheck m_ui_thread;  // the thread that made the facility
  GdkDisplay* m_display;
  _XDisplay* m_xdisplay;
  unsigned long m_root;  // the root window
  std::function<void(platform::HotkeyState)> m_report;
  std::function<void(const KeyCombination&, const std::string&)> m_lost;
  int m_xkb_event = -1;  // the first event code of XKB, -1 without it
  guint m_regrab_source = 0;
  unsigned int m_num_lock = 0;
  unsigned int m_scroll_lock = 0;
  std::vector<Grab> m_grabs;
};

}  // namespace charvex::linux_desktop
