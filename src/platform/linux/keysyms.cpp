#include "platform/linux/keysyms.hpp"

#include <algorithm>
#include <span>

namespace charvex::linux_desktop {
namespace {

bool latin1_printable(unsigned long value) {
  return (value >= 0x20 && value <= 0x7e) || (value >= 0xa0 && value <= 0xff);
}

constexpr KeySym unicode_keysym_base = 0x1000000;

}  // namespace

KeySym keysym_for(char32_t code_point) {
  if (latin1_printable(code_point)) return code_point;
  // Line ends and tabs are keys of their own; a Unicode keysym for them types nothing.
  if (code_point == U'\n' || code_point == U'\r') return keysym_return;
  if (code_point == U'\t') return keysym_tab;
  return unicode_keysym_base | code_point;
}

std::optional<char32_t> character_of(KeySym keysym) {
  if (latin1_printable(keysym)) return static_cast<char32_t>(keysym);
  // Below U+0100 the Unicode keysyms are not used: those characters have Latin-1 keysyms,
  // or are controls that no key types.
  if (keysym >= unicode_keysym_base + 0x100 && keysym <= unicode_keysym_base + 0x10ffff) {
    return static_cast<char32_t>(keysym - unicode_keysym_base);
  }
  const std::span table(legacy_keysyms, legacy_keysym_count);
  const auto found = std::ranges::lower_bound(table, keysym, {}, &LegacyKeysym::keysym);
  if (found != table.end() && found->keysym == keysym) return found->code_point;
  return std::nullopt;
}

}  // namespace charvex::linux_desktop
