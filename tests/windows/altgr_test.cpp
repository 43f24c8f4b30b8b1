// What a hotkey's combination types with Ctrl+Alt as AltGr, on keyboard layouts that give
// AltGr characters (the settings point such a hotkey out).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/accelerator.hpp"
#include "platform/windows/win32.hotkey.hpp"
#include "win32_fixture.hpp"

namespace charvex::windows_desktop {
namespace {

// The layouts' ids of the registry's Keyboard Layouts key; the expected characters from
// Microsoft's layout charts of Polish (Programmers) and Hungarian.
constexpr wchar_t polish_programmers[] = L"00000415";
constexpr wchar_t hungarian[] = L"0000040E";
constexpr wchar_t us[] = L"00000409";

// Whether ToUnicodeEx follows the layout it is given: on the German layout the key at the
// us Y types z. Wine 8 answers from the X server's keymap whatever the layout, and gives
// nothing for Ctrl+Alt even under an X keymap with AltGr, so the layouts' cases need
// Windows itself.
bool system_follows_layouts() {
  HKL german = LoadKeyboardLayoutW(L"00000407", KLF_NOTELLSHELL);
  if (german == nullptr) return false;
  BYTE keys[256] = {};
  wchar_t typed[4] = {};
  const int count = ToUnicodeEx('Y', MapVirtualKeyExW('Y', MAPVK_VK_TO_VSC, german), keys, typed, 4,
                                0x4, german);
  return count == 1 && typed[0] == L'z';
}

#define SKIP_WHERE_LAYOUTS_ARE_IGNORED()                                                   \
  if (!system_follows_layouts())                                                         \
  GTEST_SKIP() << "ToUnicodeEx here ignores the keyboard layout it is given (wine); "    \
                  "these cases need Windows"

struct AltGrCase {
  const char* what;
  const wchar_t* layout;
  UINT virtual_key;
  bool shift;
  std::optional<std::string> typed;
};

const AltGrCase altgr_cases[] = {
    {"Polish programmers': AltGr+E types e with ogonek", polish_programmers, 'E', false, "\xc4\x99"},
    {"Polish programmers': AltGr+Shift+E types the capital", polish_programmers, 'E', true, "\xc4\x98"},
    {"Polish programmers': AltGr+U types the euro sign", polish_programmers, 'U', false, "\xe2\x82\xac"},
    {"Polish programmers': AltGr+J types nothing", polish_programmers, 'J', false, std::nullopt},
    {"Hungarian: AltGr+U types the euro sign", hungarian, 'U', false, "\xe2\x82\xac"},
    {"US: Ctrl+Alt+U types nothing", us, 'U', false, std::nullopt},
};

TEST(AltGr, TheKeysCharacterOnEachLayout) {
  SKIP_WHERE_LAYOUTS_ARE_IGNORED();
  for (const AltGrCase& c : altgr_cases) {
    SCOPED_TRACE(c.what);
    HKL layout = LoadKeyboardLayoutW(c.layout, KLF_NOTELLSHELL);
    ASSERT_NE(layout, nullptr) << "LoadKeyboardLayout";
    EXPECT_EQ(altgr_text(c.virtual_key, c.shift, layout), c.typed);
  }
}

TEST(AltGr, TheHotkeyFacilityAsksTheActiveLayout) {
  SKIP_WHERE_LAYOUTS_ARE_IGNORED();
  auto facility = Win32Hotkeys::create([](platform::HotkeyState) {});
  ASSERT_TRUE(facility) << facility.error();
  HKL before = GetKeyboardLayout(0);
  HKL polish = LoadKeyboardLayoutW(polish_programmers, KLF_NOTELLSHELL);
  ASSERT_NE(polish, nullptr);
  ASSERT_NE(ActivateKeyboardLayout(polish, 0), nullptr);
  struct Case {
    const char* hotkey;
    std::optional<std::string> typed;
  };
  for (const Case& c : {Case{"Ctrl+Alt+E", "\xc4\x99"}, Case{"Ctrl+Alt+Shift+E", "\xc4\x98"},
                        Case{"Ctrl+Alt+U", "\xe2\x82\xac"}, Case{"Ctrl+Alt+J", std::nullopt},
                        // Not AltGr: Ctrl alone, Alt alone, or with the Windows key.
                        Case{"Ctrl+E", std::nullopt}, Case{"Alt+E", std::nullopt},
                        Case{"Ctrl+Alt+Super+E", std::nullopt}, Case{"Ctrl+Alt+F5", std::nullopt}}) {
    auto combination = read_accelerator(c.hotkey);
    ASSERT_TRUE(combination) << c.hotkey;
    EXPECT_EQ((*facility)->typed_text(*combination), c.typed) << c.hotkey;
  }
  ActivateKeyboardLayout(before, 0);
}

}  // namespace
}  // namespace charvex::windows_desktop
