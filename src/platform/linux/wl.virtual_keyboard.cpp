// The virtual keyboard types with a keymap made for the characters being typed: one key per
// character, uploaded before the keys, so that any character arrives whatever the user's
// layout. The compositor hands that keymap to the focused client with the first key of
// this keyboard, and the user's own keyboard's keymap again with the next real key.
#include "platform/linux/wl.virtual_keyboard.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "platform/linux/xkb.keymap_text.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace charvex::linux_desktop {

namespace {

// wl_keyboard's key states.
constexpr std::uint32_t released = WL_KEYBOARD_KEY_STATE_RELEASED;
constexpr std::uint32_t pressed = WL_KEYBOARD_KEY_STATE_PRESSED;

struct Globals {
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  // The first seat: a desktop session has one.
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener registry_listener = {on_global, on_global_remove};

}  // namespace

// The connection and the one virtual keyboard, kept for the program's life: a keyboard
// that comes and goes makes the seat lose and regain its keyboard, and clients then bind a
// new wl_keyboard that misses the keys sent meanwhile. Calls lock; one insertion at a
// time uses it.
class WlKeyboardDevice {
 public:
  WlKeyboardDevice() {
    m_display = wl_display_connect(nullptr);
    if (m_display == nullptr) {
      m_error = "cannot connect to the Wayland compositor";
      return;
    }
    wl_registry* registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(registry, &registry_listener, &m_globals);
    wl_display_roundtrip(m_display);
    wl_registry_destroy(registry);
    if (m_globals.seat == nullptr || m_globals.manager == nullptr) {
      m_error = "the compositor offers no virtual keyboard";
      return;
    }
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_globals.manager,
                                                                          m_globals.seat);
    // A keyboard has a keymap from the start; the paste keys' one does.
    std::lock_guard lock(m_mutex);
    if (Status uploaded = use_keymap(U"v"); uploaded) (void)flush();
  }

  ~WlKeyboardDevice() {
    if (m_keyboard != nullptr) zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_globals.manager != nullptr) zwp_virtual_keyboard_manager_v1_destroy(m_globals.manager);
    if (m_globals.seat != nullptr) wl_seat_destroy(m_globals.seat);
    if (m_display != nullptr) {
      wl_display_roundtrip(m_display);
      wl_display_disconnect(m_display);
    }
  }

  std::mutex& mutex() { return m_mutex; }
  const std::string& error() const { return m_error; }
  const KeymapLayout& layout() const { return m_layout; }
  const std::u32string& characters() const { return m_characters; }

  // Makes a keymap of these characters the keyboard's. The caller holds the lock.
  Status use_keymap(const std::u32string& characters) {
    std::optional<KeymapLayout> layout = keymap_for(characters);
    if (!layout) return Error{"too many characters for one keymap"};
    const int fd = memfd_create("charvex-keymap", MFD_CLOEXEC);
    if (fd < 0) return Error{std::string("memfd_create: ") + std::strerror(errno)};
    // The compositor maps the keymap and reads it as a C string: its size counts the NUL.
    const std::size_t size = layout->text.size() + 1;
    std::size_t written = 0;
    while (written < size) {
      const ssize_t n = ::write(fd, layout->text.c_str() + written, size - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = errno;
        ::close(fd);
        return Error{std::string("cannot write the keymap: ") + std::strerror(error)};
      }
      written += static_cast<std::size_t>(n);
    }
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    ::close(fd);  // sent: the compositor has its own copy of the descriptor
    m_layout = std::move(*layout);
    m_characters = characters;
    return Status::success();
  }

  // The caller holds the lock.
  void send_key(std::uint32_t code, std::uint32_t state) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    zwp_virtual_keyboard_v1_key(m_keyboard, static_cast<std::uint32_t>(ms), code, state);
  }

  // Sends what is queued and waits until the compositor has handled it, so that an error
  // of the protocol is told here and the keys are out when the call returns. The caller
  // holds the lock.
  Status flush() {
    if (wl_display_roundtrip(m_display) < 0) {
      const int error = wl_display_get_error(m_display);
      m_error = std::string("the compositor closed the virtual keyboard's connection: ") +
                std::strerror(error);
      return Error{m_error};
    }
    return Status::success();
  }

 private:
  std::mutex m_mutex;
  wl_display* m_display = nullptr;
  Globals m_globals;
  zwp_virtual_keyboard_v1* m_keyboard = nullptr;
  KeymapLayout m_layout;
  std::u32string m_characters;  // what m_layout holds, in its order
  std::string m_error;
};

namespace {

class WlSynthesiser final : public platform::KeyboardSynthesiser {
 public:
  explicit WlSynthesiser(std::shared_ptr<WlKeyboardDevice> device) : m_device(std::move(device)) {}

  ~WlSynthesiser() override {
    // Keys held by a failed insertion are let go.
    std::lock_guard lock(m_device->mutex());
    if (!m_device->error().empty() || m_held.empty()) return;
    for (std::uint32_t key : m_held) m_device->send_key(key, released);
    (void)m_device->flush();
  }

  Status type_text(std::string_view utf8) override {
    std::lock_guard lock(m_device->mutex());
    if (!m_device->error().empty()) return Error{m_device->error()};
    std::u32string characters;
    std::size_t position = 0;
    while (position < utf8.size()) {
      const std::optional<char32_t> next = utf8_next(utf8, position);
      if (!next) return Error{"the text is not UTF-8"};
      characters.push_back(*next);
    }
    // A text of more distinct characters than a keymap holds goes out in parts, each with
    // a keymap of its own.
    std::size_t start = 0;
    while (start < characters.size()) {
      std::size_t end = start;
      std::u32string distinct;
      while (end < characters.size()) {
        if (distinct.find(characters[end]) == std::u32string::npos) {
          if (distinct.size() == keymap_capacity) break;
          distinct.push_back(characters[end]);
        }
        ++end;
      }
      if (Status uploaded = m_device->use_keymap(characters.substr(start, end - start)); !uploaded) {
        return uploaded;
      }
      for (std::uint32_t key : m_device->layout().character_keys) {
        m_device->send_key(key, pressed);
        m_device->send_key(key, released);
      }
      start = end;
    }
    return m_device->flush();
  }

  Status named_key(platform::NamedKey key, platform::KeyDirection direction) override {
    std::lock_guard lock(m_device->mutex());
    if (!m_device->error().empty()) return Error{m_device->error()};
    const KeymapLayout& layout = m_device->layout();
    std::uint32_t code = layout.control;
    if (key == platform::NamedKey::shift) code = layout.shift;
    if (key == platform::NamedKey::insert) code = layout.insert;
    return press(code, direction);
  }

  Status character_key(char32_t character, platform::KeyDirection direction) override {
    std::lock_guard lock(m_device->mutex());
    if (!m_device->error().empty()) return Error{m_device->error()};
    std::size_t index = m_device->characters().find(character);
    if (index == std::u32string::npos) {
      // A new keymap while a modifier is held would leave the compositor's modifier
      // state behind; the paste keys' keymap (V) is the one in use between insertions.
      if (!m_held.empty()) return Error{"cannot change the keymap while keys are held"};
      if (Status uploaded = m_device->use_keymap(std::u32string(1, character)); !uploaded) {
        return uploaded;
      }
      index = 0;
    }
    return press(m_device->layout().character_keys[index], direction);
  }

 private:
  // The caller holds the lock.
  Status press(std::uint32_t code, platform::KeyDirection direction) {
    if (direction != platform::KeyDirection::release) {
      m_device->send_key(code, pressed);
      m_held.push_back(code);
    }
    if (direction != platform::KeyDirection::press) {
      m_device->send_key(code, released);
      std::erase(m_held, code);
    }
    return m_device->flush();
  }

  std::shared_ptr<WlKeyboardDevice> m_device;
  std::vector<std::uint32_t> m_held;
};

}  // namespace

std::shared_ptr<WlKeyboardDevice> create_wl_keyboard_device() {
  return std::make_shared<WlKeyboardDevice>();
}

std::unique_ptr<platform::KeyboardSynthesiser> create_wl_synthesiser(
    std::shared_ptr<WlKeyboardDevice> device) {
  return std::make_unique<WlSynthesiser>(std::move(device));
}

}  // namespace charvex::linux_desktop
