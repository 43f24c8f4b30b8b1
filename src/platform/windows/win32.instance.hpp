#pragma once
// A named mutex that marks a running copy of the program for as long as it lives, in the
// session's namespace. Installers and scripts ask for it by name to learn whether Charvex
// runs (the usual Windows way, e.g. an installer's "application mutex"); the program
// itself starts also when another copy holds it.
#include <string>
#include <string_view>

#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop {

// The mutex's name: "Local\" and the application identifier.
std::wstring instance_mutex_name(std::string_view identifier);

class InstanceMarker {
 public:
  InstanceMarker() = default;
  explicit InstanceMarker(const std::wstring& name);
  ~InstanceMarker();
  InstanceMarker(InstanceMarker&& other) noexcept;
  InstanceMarker& operator=(InstanceMarker&& other) noexcept;
  InstanceMarker(const InstanceMarker&) = delete;
  InstanceMarker& operator=(const InstanceMarker&) = delete;

  // Whether the mutex could be made or opened at all.
  bool held() const { return m_handle != nullptr; }
  // Whether another copy had made it before this one.
  bool another_was_running() const { return m_another; }

 private:
  HANDLE m_handle = nullptr;
  bool m_another = false;
};

// Whether a copy of the program holds the named marker now.
bool instance_running(const std::wstring& name);

}  // namespace charvex::windows_desktop
