#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib names its int return type Status with a macro, which hides charvex::Status.
#undef Status

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <semaphore>
#include <utility>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.hpp"
#include "platform/linux/x11.input.hpp"
#include "platform/linux/x11.keymap.hpp"
#include "platform/linux/x11.modifiers.hpp"
#include "platform/linux/x11.spares.hpp"

namespace charvex::linux_desktop {
namespace {

using platform::KeyDirection;

constexpr std::size_t max_spares = 16;

// One synthesiser at a time makes the keyboard quiet (QuietKeyboard below), or two
// insertions could lock again what the other had let go.
std::binary_semaphore g_lock_turn{1};

// How long a typing waits for keys the user holds that cannot be let go for it.
constexpr auto quiet_keyboard_limit = std::chrono::milliseconds(1000);
constexpr auto quiet_keyboard_poll = std::chrono::milliseconds(3);

bool key_down(const char (&keys)[32], KeyCode keycode) {
  return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

bool is_lock_key(Display* display, KeyCode keycode) {
  const KeySym keysym = XkbKeycodeToKeysym(display, keycode, 0, 0);
  return keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock ||
         keysym == XK_Scroll_Lock;
}

// The keys the user holds, apart from `ours` and the locks.
struct HeldKeys {
  std::vector<KeyCode> modifiers;  // bound to Shift, Control or Mod1 to Mod5
  bool others = false;             // any other key
};

HeldKeys held_keys(Display* display, const XModifierKeymap* map, const std::vector<KeyCode>& ours) {
  char keys[32] = {};
  XQueryKeymap(display, keys);
  HeldKeys held;
  bool modifier[256] = {};
  for (int slot = 0; map != nullptr && slot < 8 * map->max_keypermod; ++slot) {
    modifier[map->modifiermap[slot]] = true;
  }
  for (int code = 8; code < 256; ++code) {
    const auto keycode = static_cast<KeyCode>(code);
    if (!key_down(keys, keycode) || std::ranges::find(ours, keycode) != ours.end()) continue;
    if (is_lock_key(display, keycode)) continue;
    if (modifier[code]) {
      held.modifiers.push_back(keycode);
    } else {
      held.others = true;
    }
  }
  return held;
}

// While it lives, the X server serves this connection alone (a server grab), and the
// keyboard is as plain keys need it: no lock on (Caps Lock would turn "é" into "É"), no
// modifier held (a Control pressed a moment before would turn "a" into Ctrl+A), no other
// key down (the hotkey's key, whose grab takes every key event while it is down). What it
// changes it puts back at its end, still inside the grab, so no one sees the keyboard in
// between; the X server stamps each key event with the state of its moment, so the events
// sent meanwhile keep the plain state, however the user's keys were timed.
//
// Modifiers held through XTest (other synthesisers, xdotool) are let go and pressed again.
// The X server refuses to let go of a key that another device (a real keyboard) holds, and
// a held key that no modifier can be let go of either: then it waits for them outside the
// grab, a bounded while, and at its end lets the keys go out as the keyboard stands.
class QuietKeyboard {
 public:
  QuietKeyboard(Display* display, const std::vector<KeyCode>& ours) : m_display(display) {
    g_lock_turn.acquire();
    XModifierKeymap* map = XGetModifierMapping(m_display);
    const auto deadline = std::chrono::steady_clock::now() + quiet_keyboard_limit;
    for (;;) {
      XGrabServer(m_display);
      const HeldKeys held = held_keys(m_display, map, ours);
      for (const KeyCode keycode : held.modifiers) XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
      const HeldKeys left = held.modifiers.empty() ? held : held_keys(m_display, map, ours);
      // Only the keys that did come up are pressed again: pressing one that another device
      // still holds would leave it down for good.
      std::vector<KeyCode> let_go;
      for (const KeyCode keycode : held.modifiers) {
        if (std::ranges::find(left.modifiers, keycode) == left.modifiers.end()) let_go.push_back(keycode);
      }
      const bool quiet = left.modifiers.empty() && !left.others;
      if (quiet || std::chrono::steady_clock::now() >= deadline) {
        m_let_go = std::move(let_go);
        break;
      }
      for (const KeyCode keycode : let_go) XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
      XUngrabServer(m_display);
      XFlush(m_display);
      std::this_thread::sleep_for(quiet_keyboard_poll);
    }
    if (map != nullptr) XFreeModifiermap(map);
    XkbStateRec state{};
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) == Success) m_locked = state.locked_mods;
    if (m_locked != 0) XkbLockModifiers(m_display, XkbUseCoreKbd, m_locked, 0);
  }
  ~QuietKeyboard() {
    for (const KeyCode keycode : m_let_go) XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
    if (m_locked != 0) XkbLockModifiers(m_display, XkbUseCoreKbd, m_locked, m_locked);
    XUngrabServer(m_display);
    XSync(m_display, False);
    g_lock_turn.release();
  }
  QuietKeyboard(const QuietKeyboard&) = delete;
  QuietKeyboard& operator=(const QuietKeyboard&) = delete;

 private:
  Display* m_display;
  unsigned m_locked = 0;
  std::vector<KeyCode> m_let_go;
};

std::string code_point_text(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

class X11Synthesiser final : public platform::KeyboardSynthesiser {
 public:
  X11Synthesiser() {
    m_display = XOpenDisplay(nullptr);
    if (m_display == nullptr) {
      const char* name = std::getenv("DISPLAY");
      m_failure = std::string("cannot open the X display ") + (name != nullptr ? name : "(DISPLAY unset)");
      return;
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_display, &event_base, &error_base, &major, &minor)) {
      m_failure = "the X server has no XTEST extension";
    }
  }

  ~X11Synthesiser() override {
    if (m_display == nullptr) return;
    for (auto held = m_held.rbegin(); held != m_held.rend(); ++held) {
      XTestFakeKeyEvent(m_display, *held, False, CurrentTime);
    }
    XSync(m_display, False);
    // The targets may still have to look the last symbols up: the spares keep them.
    m_spare_hold.give_back(std::move(m_spares));
    XCloseDisplay(m_display);
  }

  X11Synthesiser(const X11Synthesiser&) = delete;
  X11Synthesiser& operator=(const X11Synthesiser&) = delete;

  bool modifier_keys_held() override {
    return m_failure.empty() && modifier_keys_down(m_display);
  }

  Status type_text(std::string_view utf8) override {
    if (!m_failure.empty()) return Error{m_failure};
    std::vector<char32_t> code_points;
    for (std::size_t pos = 0; pos < utf8.size();) {
      const std::optional<char32_t> code_point = utf8_next(utf8, pos);
      if (!code_point) return Error{"the text is not valid UTF-8"};
      code_points.push_back(*code_point);
    }
    if (code_points.empty()) return Status::success();
    if (Status status = load_keymap(); !status) return status;

    // The keys are chosen, and spares remapped, before the keyboard is made quiet: a remap
    // may wait for the spare's rest, which must not hold up the whole X server.
    std::vector<KeyStroke> batch;
    std::vector<std::size_t> batch_spares;
    for (const char32_t code_point : code_points) {
      const KeySym keysym = keysym_for(code_point);
      // A spare that carries the symbol already is typed as it is: nothing changes under a
      // target that has yet to read it. It comes before the map, which shows a remapped
      // spare as an ordinary key.
      std::optional<std::size_t> spare = spare_carrying(keysym);
      if (!spare) {
        if (std::optional<KeyStroke> keys = m_keymap->stroke_for(code_point)) {
          batch.push_back(*keys);
          continue;
        }
        if (m_spares.empty()) {
          Status sent = send_batch(batch, batch_spares);
          if (!sent) return sent;
          return Error{"no spare keycode to type " + code_point_text(code_point)};
        }
        const std::size_t oldest = least_recently_used();
        // Every spare is in this batch already: those keys go out before one is remapped.
        if (std::ranges::find(batch_spares, oldest) != batch_spares.end()) {
          if (Status sent = send_batch(batch, batch_spares); !sent) return sent;
          batch.clear();
          batch_spares.clear();
        }
        remap(oldest, keysym);
        spare = oldest;
      }
      // Marked as used now, so that the rest of this text takes other spares first.
      m_spares[*spare].last_sent = SpareClock::now();
      batch_spares.push_back(*spare);
      batch.push_back(KeyStroke{m_spares[*spare].keycode, {}});
    }
    return send_batch(batch, batch_spares);
  }

  Status named_key(platform::NamedKey key, KeyDirection direction) override {
    if (!m_failure.empty()) return Error{m_failure};
    struct Named {
      KeySym keysym;
      const char* missing;
    };
    const Named named = key == platform::NamedKey::control ? Named{XK_Control_L, "no Control key on the keyboard map"}
                        : key == platform::NamedKey::shift ? Named{XK_Shift_L, "no Shift key on the keyboard map"}
                                                           : Named{XK_Insert, "no Insert key on the keyboard map"};
    const KeyCode keycode = XKeysymToKeycode(m_display, named.keysym);
    if (keycode == 0) return Error{named.missing};
    return send_key(keycode, direction);
  }

  Status character_key(char32_t character, KeyDirection direction) override {
    if (!m_failure.empty()) return Error{m_failure};
    // The key keeps its code from press to release even if it had to be remapped.
    auto known = m_character_keys.find(character);
    if (known == m_character_keys.end()) {
      const KeySym keysym = keysym_for(character);
      KeyCode keycode = XKeysymToKeycode(m_display, keysym);
      if (keycode == 0) {
        if (Status status = load_keymap(); !status) return status;
        Result<std::size_t> spare = spare_for(keysym, character);
        if (!spare) return Error{spare.error()};
        keycode = m_spares[*spare].keycode;
      }
      known = m_character_keys.emplace(character, keycode).first;
    }
    return send_key(known->second, direction);
  }

 private:
  Status load_keymap() {
    if (m_keymap) return Status::success();
    // Another synthesiser's changes to the spares must be over before this one reads the
    // map, or it would take them half-way.
    m_spares = m_spare_hold.take();
    m_keymap = Keymap::read(m_display);
    if (!m_keymap) return Error{"cannot read the keyboard map (no XKB)"};
    const std::vector<KeyCode>& spares = m_keymap->spare_keycodes();
    // A remapped spare that lost its symbol got a map of its own meanwhile (a new layout),
    // and so did an empty one that is empty no more: they are no longer ours, unless the
    // new map leaves them empty again.
    std::erase_if(m_spares, [&](Spare& spare) {
      const bool empty = std::ranges::find(spares, spare.keycode) != spares.end();
      if (spare.remapped && !carries(m_display, spare.keycode, spare.keysym)) {
        if (!empty) return true;
        spare.remapped = false;
      }
      return !spare.remapped && !empty;
    });
    // The highest keycodes are the least likely to be on any physical keyboard.
    for (auto code = spares.rbegin(); code != spares.rend() && m_spares.size() < max_spares; ++code) {
      const bool known = std::ranges::any_of(m_spares, [&](const Spare& spare) { return spare.keycode == *code; });
      if (!known) m_spares.push_back(Spare{*code});
    }
    return Status::success();
  }

  bool fake_key(KeyCode keycode, bool down) {
    if (!XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime)) return false;
    if (down) {
      m_held.push_back(keycode);
    } else {
      std::erase(m_held, keycode);
    }
    return true;
  }

  // Each key of a combination goes out on a quiet keyboard: a modifier the user presses
  // between our Control and our 'v' would turn a paste into Ctrl+Alt+V. The keys this
  // synthesiser holds itself stay down.
  Status send_key(KeyCode keycode, KeyDirection direction) {
    const QuietKeyboard quiet(m_display, m_held);
    bool sent = true;
    if (direction != KeyDirection::release) sent = fake_key(keycode, true);
    if (sent && direction != KeyDirection::press) sent = fake_key(keycode, false);
    XSync(m_display, False);
    if (!sent) return Error{"the X server refused a synthesised key event"};
    return Status::success();
  }

  Status stroke(const KeyStroke& keys) {
    bool sent = true;
    for (const KeyCode modifier : keys.modifiers) sent = sent && fake_key(modifier, true);
    sent = sent && fake_key(keys.keycode, true) && fake_key(keys.keycode, false);
    for (auto modifier = keys.modifiers.rbegin(); modifier != keys.modifiers.rend(); ++modifier) {
      sent = fake_key(*modifier, false) && sent;
    }
    if (!sent) return Error{"the X server refused a synthesised key event"};
    return Status::success();
  }

  Status send_batch(const std::vector<KeyStroke>& batch, const std::vector<std::size_t>& spares) {
    if (batch.empty()) return Status::success();
    Status outcome = Status::success();
    {
      const QuietKeyboard quiet(m_display, m_held);
      for (const KeyStroke& keys : batch) {
        outcome = stroke(keys);
        if (!outcome) break;
      }
    }
    // The rest of a spare counts from the moment its events have reached the server.
    for (const std::size_t spare : spares) m_spares[spare].last_sent = SpareClock::now();
    return outcome;
  }

  std::optional<std::size_t> spare_carrying(KeySym keysym) const {
    const auto found = std::ranges::find_if(
        m_spares, [&](const Spare& spare) { return spare.remapped && spare.keysym == keysym; });
    if (found == m_spares.end()) return std::nullopt;
    return static_cast<std::size_t>(found - m_spares.begin());
  }

  // A spare never remapped first, else the one whose symbol was typed longest ago.
  std::size_t least_recently_used() const {
    const auto oldest = std::ranges::min_element(m_spares, {}, [](const Spare& spare) {
      return std::pair(spare.remapped, spare.last_sent);
    });
    return static_cast<std::size_t>(oldest - m_spares.begin());
  }

  // Gives the spare the symbol, once its last target has had its rest.
  void remap(std::size_t index, KeySym keysym) {
    Spare& spare = m_spares[index];
    if (spare.remapped) std::this_thread::sleep_until(spare.last_sent + spare_rest);
    // Both shift levels carry the symbol, so a held Shift changes nothing.
    KeySym symbols[2] = {keysym, keysym};
    XChangeKeyboardMapping(m_display, spare.keycode, 2, symbols, 1);
    XSync(m_display, False);
    spare.remapped = true;
    spare.keysym = keysym;
    spare.last_sent = SpareClock::now();
  }

  // The spare that carries the keysym: one that carries it already, or else the least
  // recently used one, remapped.
  Result<std::size_t> spare_for(KeySym keysym, char32_t code_point) {
    if (m_spares.empty()) return Error{"no spare keycode to type " + code_point_text(code_point)};
    if (std::optional<std::size_t> carrying = spare_carrying(keysym)) return *carrying;
    const std::size_t oldest = least_recently_used();
    remap(oldest, keysym);
    return oldest;
  }

  Display* m_display = nullptr;
  std::string m_failure;
  std::optional<Keymap> m_keymap;
  std::vector<Spare> m_spares;
  std::vector<KeyCode> m_held;
  std::map<char32_t, KeyCode> m_character_keys;
  SpareHold m_spare_hold;
};

}  // namespace

std::unique_ptr<platform::KeyboardSynthesiser> create_x11_synthesiser() {
  return std::make_unique<X11Synthesiser>();
}

}  // namespace charvex::linux_desktop
