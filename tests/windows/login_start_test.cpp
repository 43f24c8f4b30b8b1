// Start at login on Windows: the Run value "Charvex" that the tray's "Start at login" and
// the installer's choice share.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/desktop.hpp"
#include "platform/windows/win32.include.hpp"

namespace charvex::windows_desktop {
namespace {

using platform::LoginStartState;

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::wstring> run_value() {
  wchar_t value[2048];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, run_key, L"Charvex", RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

void write_run_value(const std::wstring& value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run_key, L"Charvex", REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

TEST(LoginStart, TheRunValueHoldsTheQuotedExePathAndIsRemovedAgain) {
  const std::optional<std::wstring> before = run_value();
  auto login = platform::create_login_start("dev.charvex.app");
  wchar_t own[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);

  ASSERT_TRUE(login->set_on(false).ok());
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_EQ(*login->state(), LoginStartState::off);

  ASSERT_TRUE(login->set_on(true).ok());
  EXPECT_EQ(run_value(), L"\"" + std::wstring(own) + L"\"");
  EXPECT_EQ(*login->state(), LoginStartState::on);

  // The installer wrote it for the exe at another place: the program was moved.
  write_run_value(L"\"C:\\Elsewhere\\charvex.exe\"");
  EXPECT_EQ(*login->state(), LoginStartState::on_elsewhere);

  ASSERT_TRUE(login->set_on(false).ok());
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_EQ(*login->state(), LoginStartState::off);
  // Removing what is not there is no failure.
  EXPECT_TRUE(login->set_on(false).ok());

  if (before) write_run_value(*before);
}

}  // namespace
}  // namespace charvex::windows_desktop
