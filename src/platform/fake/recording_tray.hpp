/*
 * Holds the tray spec from the last successful build and applies later tooltip and tick changes to
 * it, so that a scenario can look at the result as well as the log. A build that fails is logged
 * but leaves the earlier spec and built as they were.
 */
#pragma once
// The fake desktop's tray icon: what was built, and its tooltip.
#include <mutex>

#include "platform/fake/recording_desktop.hpp"

namespace charvex::platform {

class RecordingTray final : public Tray {
 public:
  explicit RecordingTray(RecordingDesktop& desktop) : m_desktop(desktop) {}

  Status build(TrayIconSpec tray_spec) override {
    m_desktop.check_ui_thread("Tray::build");
    m_desktop.record("tray_build " + tray_spec.tooltip);
    if (auto failure = m_desktop.failure_of("tray_build")) return Error{*failure};
    std::lock_guard lock(m_mutex);
    spec = std::move(tray_spec);
    built = true;
    return {};
  }
  Status set_tooltip(const std::string& tooltip) override {
    m_desktop.check_ui_thread("Tray::set_tooltip");
    m_desktop.record("tray_tooltip " + tooltip);
    std::lock_guard lock(m_mutex);
    spec.tooltip = tooltip;
    return {};
  }

  Status set_checked(const std::string& id, bool checked) override {
    m_desktop.check_ui_thread("Tray::set_checked");
    m_desktop.record("tray_checked " + id + (checked ? " on" : " off"));
    std::lock_guard lock(m_mutex);
    // Every item with this id is changed; an unknown id changes nothing and still returns success.
    for (TrayMenuItem& item : spec.menu) {
      if (item.id == id) item.checked = checked;
    }
    return {};
  }

  RecordingDesktop& m_desktop;
  std::mutex m_mutex;
  TrayIconSpec spec;
  bool built = false;
};

}  // namespace charvex::platform
