/*
 * Turns typing and key events into log lines on the desktop and remembers which named keys are
 * still down, so that the destructor can log their release. Failures for typing, named keys and
 * character keys share the one name "synthesiser", looked up after the line is logged. The desktop
 * has to outlive this object, since the destructor writes to it.
 */
#pragma once
// The fake desktop's keyboard: every batch of keys as a log line, keys left down released
// when it goes.
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"
#include "platform/fake/recording_desktop.hpp"

namespace charvex::platform {

class RecordingSynthesiser final : public KeyboardSynthesiser {
 public:
  explicit RecordingSynthesiser(RecordingDesktop& desktop) : m_desktop(desktop) {}
  ~RecordingSynthesiser() override {
    // Last pressed, first released: control then shift down gives shift release, then control
    // release.
    for (auto key = m_held.rbegin(); key != m_held.rend(); ++key) {
      m_desktop.record("key " + *key + " release");
    }
  }

  Status type_text(std::string_view utf8) override {
    m_desktop.record("type " + std::string(utf8));
    if (auto failure = m_desktop.failure_of("synthesiser")) return Error{*failure};
    return {};
  }
  Status named_key(NamedKey key, KeyDirection direction) override {
    const std::string name = key == NamedKey::control ? "control"
                             : key == NamedKey::shift ? "shift"
                                                      : "insert";
    m_desktop.record("key " + name + " " + direction_name(direction));
    if (auto failure = m_desktop.failure_of("synthesiser")) return Error{*failure};
    // Reached only on success, so a failed press isn't held. A click leaves the list alone, and
    // one release drops every entry of that name, even after two presses.
    if (direction == KeyDirection::press) m_held.push_back(name);
    if (direction == KeyDirection::release) std::erase(m_held, name);
    return {};
  }
  Status character_key(char32_t character, KeyDirection direction) override {
    m_desktop.record("key " + utf8_encode(character) + " " + direction_name(direction));
    if (auto failure = m_desktop.failure_of("synthesiser")) return Error{*failure};
    return {};
  }
  bool modifier_keys_held() override { return m_desktop.modifier_keys_held(); }

 private:
  static std::string direction_name(KeyDirection direction) {
    switch (direction) {
      case KeyDirection::press: return "press";
      case KeyDirection::release: return "release";
      case KeyDirection::click: return "click";
    }
    return "?";
  }

  RecordingDesktop& m_desktop;
  std::vector<std::string> m_held;  // named keys pressed and not released, in order
};

}  // namespace charvex::platform
