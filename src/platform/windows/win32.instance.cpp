/*
 * Makes and looks for a named mutex whose existence alone is the signal; this code never waits on
 * it or takes ownership. The marker keeps its handle open, and the system removes the mutex when
 * the last handle closes.
 */
#include "platform/windows/win32.instance.hpp"

#include <utility>

#include "platform/windows/win32.errors.hpp"

namespace charvex::windows_desktop {

std::wstring instance_mutex_name(std::string_view identifier) {
  return L"Local\\" + to_utf16(identifier);
}

InstanceMarker::InstanceMarker(const std::wstring& name) {
  m_handle = CreateMutexW(nullptr, FALSE, name.c_str());
  // CreateMutexW also succeeds for an existing mutex, so only the last error, read before another
  // call changes it, tells the two apart.
  m_another = m_handle != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

InstanceMarker::~InstanceMarker() {
  if (m_handle != nullptr) CloseHandle(m_handle);
}

InstanceMarker::InstanceMarker(InstanceMarker&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_another(other.m_another) {}

InstanceMarker& InstanceMarker::operator=(InstanceMarker&& other) noexcept {
  if (this != &other) {
    if (m_handle != nullptr) CloseHandle(m_handle);
    m_handle = std::exchange(other.m_handle, nullptr);
    m_another = other.m_another;
  }
  return *this;
}

bool instance_running(const std::wstring& name) {
  HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (handle == nullptr) return false;
  CloseHandle(handle);
  return true;
}

}  // namespace charvex::windows_desktop
