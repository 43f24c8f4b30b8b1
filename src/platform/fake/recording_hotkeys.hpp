/*
 * Keeps hotkey registrations in memory so that a scenario can decide which ones fail and inspect
 * what is left. Each call first checks that it runs on the UI thread; registering and
 * unregistering then add a line to the desktop's log, and after that m_mutex guards the lists. The
 * lost handler is stored here but not called by this class.
 */
#pragma once
// The fake desktop's hotkey registrations, with the combinations a scenario refuses.
#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/recording_desktop.hpp"

namespace charvex::platform {

class RecordingHotkeys final : public HotkeyFacility {
 public:
  explicit RecordingHotkeys(RecordingDesktop& desktop) : m_desktop(desktop) {}

  Status register_hotkey(const KeyCombination& combination) override {
    m_desktop.check_ui_thread("HotkeyFacility::register_hotkey");
    const auto text = accelerator_text(combination);
    // Logged before the refusals are checked, so a refused combination leaves a register line but
    // no entry in registered.
    m_desktop.record("register " + text);
    std::lock_guard lock(m_mutex);
    for (const auto& [refused, error] : refusals) {
      if (refused == combination) return Error{error};
    }
    registered.push_back(combination);
    return {};
  }
  Status unregister_hotkey(const KeyCombination& combination) override {
    m_desktop.check_ui_thread("HotkeyFacility::unregister_hotkey");
    m_desktop.record("unregister " + accelerator_text(combination));
    std::lock_guard lock(m_mutex);
    // Removes a single entry: registration doesn't look for duplicates, so a combination
    // registered twice needs two calls.
    auto it = std::find(registered.begin(), registered.end(), combination);
    if (it == registered.end()) return Error{"not registered"};
    registered.erase(it);
    return {};
  }

  std::optional<std::string> typed_text(const KeyCombination& combination) override {
    m_desktop.check_ui_thread("HotkeyFacility::typed_text");
    std::lock_guard lock(m_mutex);
    for (const auto& [typing, text] : typing_combinations) {
      if (typing == combination) return text;
    }
    return std::nullopt;
  }

  void set_lost_handler(
      std::function<void(const KeyCombination&, const std::string&)> handler) override {
    m_desktop.check_ui_thread("HotkeyFacility::set_lost_handler");
    std::lock_guard lock(m_mutex);
    lost = std::move(handler);
  }

  RecordingDesktop& m_desktop;
  std::mutex m_mutex;
  std::vector<KeyCombination> registered;
  // The combination and the error text its registration returns; the first match wins.
  std::vector<std::pair<KeyCombination, std::string>> refusals;
  // Combinations that type a character on the scenario's keyboard layout, and the text.
  std::vector<std::pair<KeyCombination, std::string>> typing_combinations;
  std::function<void(const KeyCombination&, const std::string&)> lost;
};

}  // namespace charvex::platform
