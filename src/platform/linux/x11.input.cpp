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
#include <mutex>
#include <semaphore>
#include <utility>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/utf8.hpp"
#include "platform/linux/x11.input.hpp"
#include "platform/linux/x11.keymap.hpp"
#include "platform/linux/x11.modifiers.hpp"

namespace charvex::linux_desktop {
namespace {

using platform::KeyDirection;
using Clock = std::chrono::steady_clock;

// A client looks a keysym up when it handles the key event, not when the event is sent:
// if the keycode is remapped again (or restored) before the target got to the event, it
// reads the newer symbol and types the wrong character or none. A quiet xterm is done
// within 10 ms, but one on a busy machine lagged by more than 50 ms, so a remapped keycode
// rests a generous while before it changes again. Several spare keycodes in turn let a
// text go on while each rests, and the final restore runs after the insertion has ended.
constexpr auto remap_rest = std::chrono::milliseconds(200);
constexpr std::size_t max_spares = 16;

// Spare keycodes are shared by every synthesiser of the process (two insertions may run at
// once), so one synthesiser at a time reads the map and remaps keys, from its first remap
// until its spares are restored.
// A semaphore rather than a mutex: the turn ends on the thread that restores the spares.
std::binary_semaphore g_remap_turn{1};

// This synthesiser's turn at remapping, held from the keymap read to the restore.
class RemapTurn {
 public:
  RemapTurn() = default;
  RemapTurn(RemapTurn&& other) noexcept : m_held(std::exchange(other.m_held, false)) {}
  RemapTurn& operator=(RemapTurn&& other) noexcept {
    end();
    m_held = std::exchange(other.m_held, false);
    return *this;
  }
  ~RemapTurn() { end(); }

  void begin() {
    if (m_held) return;
    g_remap_turn.acquire();
    m_held = true;
  }
  void end() {
    if (m_held) g_remap_turn.release();
    m_held = false;
  }

 private:
  bool m_held = false;
};

// The thread that gives the last synthesiser's spare keycodes their empty map back once
// the targets are done with them. It is joined, never detached: a restore still waiting
// when the program ends would otherwise be cut off, leaving the spare keycode mapped, or
// would call Xlib while the process tears down. At most one runs at a time: a synthesiser
// only remaps after the turn that the previous restore gives back at its very end.
// Should the process end through exit() from elsewhere, the restore is waited for there.
struct Restorer {
  std::thread thread;
  ~Restorer() {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();
    else thread.join();
  }
};
std::mutex g_restorer_mutex;
Restorer g_restorer;  // guarded by g_restorer_mutex

// Locked modifiers (Caps Lock's Lock, Shift Lock's Shift, Num Lock's Mod2) are part of the
// state that a target reads a key event with: the key of "é" would arrive as "É" under Caps
// Lock. So they are let go for the keys of one call and locked again right after them. The
// X server stamps each key event with the state of its moment, in request order, so the
// events keep the unlocked state whatever comes after. One synthesiser at a time does it,
// or two insertions could lock again what the other had let go.
std::binary_semaphore g_lock_turn{1};

class LocksReleased {
 public:
  explicit LocksReleased(Display* display) : m_display(display) {
    g_lock_turn.acquire();
    XkbStateRec state{};
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) == Success) m_locked = state.locked_mods;
    if (m_locked != 0) XkbLockModifiers(m_display, XkbUseCoreKbd, m_locked, 0);
  }
  ~LocksReleased() {
    if (m_locked != 0) XkbLockModifiers(m_display, XkbUseCoreKbd, m_locked, m_locked);
    XSync(m_display, False);
    g_lock_turn.release();
  }
  LocksReleased(const LocksReleased&) = delete;
  LocksReleased& operator=(const LocksReleased&) = delete;

 private:
  Display* m_display;
  unsigned m_locked = 0;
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
    const bool remapped = std::ranges::any_of(m_spares, [](const Spare& spare) { return spare.remapped; });
    if (!remapped) {
      XCloseDisplay(m_display);
      return;
    }
    // The targets may still have to look the last symbols up: restore them later, on a
    // thread of their own, so that the insertion can end now.
    struct Restore {
      Display* display;
      std::vector<Spare> spares;
      RemapTurn turn;
      void operator()() {
        restore_spares(display, spares);
        XCloseDisplay(display);
        turn.end();
      }
    };
    auto restore = std::make_shared<Restore>(m_display, std::move(m_spares), std::move(m_remap_turn));
    std::lock_guard lock(g_restorer_mutex);
    // The previous restore has given the turn back, so it is ending: the join is at once.
    if (g_restorer.thread.joinable()) g_restorer.thread.join();
    try {
      g_restorer.thread = std::thread([restore] { (*restore)(); });
    } catch (const std::system_error&) {
      (*restore)();  // no thread to spare: the insertion waits out the rest instead
    }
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

    // After the keymap's turn is taken, never before: the two turns are always taken in
    // this order.
    const LocksReleased locks(m_display);
    Status outcome = Status::success();
    for (const char32_t code_point : code_points) {
      outcome = type_character(code_point);
      if (!outcome) break;
    }
    XSync(m_display, False);
    return outcome;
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
        Result<KeyCode> spare = remap_spare(keysym, character);
        if (!spare) return Error{spare.error()};
        keycode = *spare;
      }
      known = m_character_keys.emplace(character, keycode).first;
    }
    const LocksReleased locks(m_display);
    return send_key(known->second, direction);
  }

 private:
  struct Spare {
    KeyCode keycode = 0;
    bool remapped = false;
    Clock::time_point last_sent{};
  };

  Status load_keymap() {
    if (m_keymap) return Status::success();
    // Under the lock: another synthesiser's spares must be restored before this one
    // reads the map, or it would take them for ordinary keys.
    m_remap_turn.begin();
    m_keymap = Keymap::read(m_display);
    if (!m_keymap) return Error{"cannot read the keyboard map (no XKB)"};
    const std::vector<KeyCode>& spares = m_keymap->spare_keycodes();
    // The highest keycodes are the least likely to be on any physical keyboard.
    for (auto code = spares.rbegin(); code != spares.rend() && m_spares.size() < max_spares; ++code) {
      m_spares.push_back(Spare{*code});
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

  Status send_key(KeyCode keycode, KeyDirection direction) {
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

  Status type_character(char32_t code_point) {
    if (std::optional<KeyStroke> keys = m_keymap->stroke_for(code_point)) return stroke(*keys);
    Result<KeyCode> spare = remap_spare(keysym_for(code_point), code_point);
    if (!spare) return Error{spare.error()};
    Status sent = stroke(KeyStroke{*spare, {}});
    // The rest of a spare counts from the moment its events have reached the server.
    XSync(m_display, False);
    m_spares[m_last_spare].last_sent = Clock::now();
    return sent;
  }

  // Puts the keysym on the next spare keycode, after that keycode has rested.
  Result<KeyCode> remap_spare(KeySym keysym, char32_t code_point) {
    if (m_spares.empty()) return Error{"no spare keycode to type " + code_point_text(code_point)};
    m_last_spare = m_next_spare;
    m_next_spare = (m_next_spare + 1) % m_spares.size();
    Spare& spare = m_spares[m_last_spare];
    if (spare.remapped) std::this_thread::sleep_until(spare.last_sent + remap_rest);
    // Both shift levels carry the symbol, so a held Shift changes nothing.
    KeySym symbols[2] = {keysym, keysym};
    XChangeKeyboardMapping(m_display, spare.keycode, 2, symbols, 1);
    XSync(m_display, False);
    spare.remapped = true;
    spare.last_sent = Clock::now();
    return spare.keycode;
  }

  // Gives every remapped spare its empty map back, once the targets are done with it.
  static void restore_spares(Display* display, std::vector<Spare>& spares) {
    for (Spare& spare : spares) {
      if (!spare.remapped) continue;
      std::this_thread::sleep_until(spare.last_sent + remap_rest);
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(display, spare.keycode, 1, &none, 1);
      spare.remapped = false;
    }
    XSync(display, False);
  }

  Display* m_display = nullptr;
  std::string m_failure;
  std::optional<Keymap> m_keymap;
  std::vector<Spare> m_spares;
  std::size_t m_next_spare = 0;
  std::size_t m_last_spare = 0;
  std::vector<KeyCode> m_held;
  std::map<char32_t, KeyCode> m_character_keys;
  RemapTurn m_remap_turn;
};

}  // namespace

std::unique_ptr<platform::KeyboardSynthesiser> create_x11_synthesiser() {
  return std::make_unique<X11Synthesiser>();
}

void wait_for_key_restores() {
  std::lock_guard lock(g_restorer_mutex);
  if (g_restorer.thread.joinable()) g_restorer.thread.join();
}

}  // namespace charvex::linux_desktop
