#include "platform/linux/xkb.keymap_text.hpp"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace charvex::linux_desktop {

namespace {

// The named keys sit where a pc105 keyboard has them (evdev KEY_LEFTCTRL, KEY_LEFTSHIFT,
// KEY_INSERT), so that programs that look at key codes find them where they expect them.
constexpr std::uint32_t xkb_offset = 8;
constexpr std::uint32_t control_code = 29 + xkb_offset;
constexpr std::uint32_t shift_code = 42 + xkb_offset;
constexpr std::uint32_t insert_code = 110 + xkb_offset;
// The characters' keys: above every key of a pc105 keyboard but the multimedia ones, and
// within the 255 that X clients can read.
constexpr std::uint32_t first_character_code = 130;

std::string keysym_name(char32_t character) {
  const xkb_keysym_t keysym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(character));
  char name[64] = {};
  if (keysym != XKB_KEY_NoSymbol && xkb_keysym_get_name(keysym, name, sizeof name) > 0) return name;
  // No keysym (a surrogate, or beyond Unicode): its Unicode keysym all the same.
  std::snprintf(name, sizeof name, "0x%x", 0x1000000u + static_cast<std::uint32_t>(character));
  return name;
}

std::string symbols_of(char32_t character) {
  // A lowercase Latin letter gets its capital on the second level, as a real key has it:
  // Ctrl+Shift+V with Shift held then still reads as the V key.
  if (character >= U'a' && character <= U'z') {
    const std::string lower(1, static_cast<char>(character));
    const std::string upper(1, static_cast<char>(character - U'a' + U'A'));
    return "type= \"ALPHABETIC\", [ " + lower + ", " + upper + " ]";
  }
  return "[ " + keysym_name(character) + " ]";
}

}  // namespace

std::optional<KeymapLayout> keymap_for(const std::u32string& characters) {
  std::map<char32_t, std::uint32_t> codes;  // xkb keycode of each distinct character
  std::vector<char32_t> order;
  for (char32_t character : characters) {
    if (codes.contains(character)) continue;
    if (codes.size() == keymap_capacity) return std::nullopt;
    codes[character] = first_character_code + static_cast<std::uint32_t>(codes.size());
    order.push_back(character);
  }
  const std::uint32_t maximum = first_character_code + static_cast<std::uint32_t>(keymap_capacity);

  std::string text = "xkb_keymap {\n";
  text += "xkb_keycodes \"charvex\" {\n";
  text += "  minimum = 8;\n  maximum = " + std::to_string(maximum) + ";\n";
  text += "  <LCTL> = " + std::to_string(control_code) + ";\n";
  text += "  <LFSH> = " + std::to_string(shift_code) + ";\n";
  text += "  <INS> = " + std::to_string(insert_code) + ";\n";
  for (char32_t character : order) {
    const std::string code = std::to_string(codes[character]);
    text += "  <C" + code + "> = " + code + ";\n";
  }
  text += "};\n";
  text += "xkb_types \"charvex\" { include \"complete\" };\n";
  text += "xkb_compatibility \"charvex\" { include \"complete\" };\n";
  text += "xkb_symbols \"charvex\" {\n";
  text += "  key <LCTL> { [ Control_L ] };\n";
  text += "  key <LFSH> { [ Shift_L ] };\n";
  text += "  key <INS> { [ Insert ] };\n";
  // The modifier keys carry their modifiers, which the compositor then tells the client.
  text += "  modifier_map Control { <LCTL> };\n";
  text += "  modifier_map Shift { <LFSH> };\n";
  for (char32_t character : order) {
    text += "  key <C" + std::to_string(codes[character]) + "> { " + symbols_of(character) + " };\n";
  }
  text += "};\n};\n";

  KeymapLayout layout;
  layout.text = std::move(text);
  layout.control = control_code - xkb_offset;
  layout.shift = shift_code - xkb_offset;
  layout.insert = insert_code - xkb_offset;
  for (char32_t character : characters) layout.character_keys.push_back(codes[character] - xkb_offset);
  return layout;
}

}  // namespace charvex::linux_desktop
