/*
 * Maps a key of the main block to the XKB name of its position by searching one constant table.
 * The name gives the row and the place in it: semicolon is tenth in the row that begins with a, so
 * it is AC10. The table is the only data, and nothing changes it at run time.
 */
#include "platform/linux/key_positions.hpp"

#include <cstddef>
#include <iterator>

namespace charvex::linux_desktop {
namespace {

struct Position {
  Key key;
  std::string_view name;
};

// From the "basic" map of xkeyboard-config's symbols/us: the four rows of the main block.
constexpr Position positions[] = {
    {Key::backquote, "TLDE"},
    {Key::digit1, "AE01"}, {Key::digit2, "AE02"}, {Key::digit3, "AE03"}, {Key::digit4, "AE04"},
    {Key::digit5, "AE05"}, {Key::digit6, "AE06"}, {Key::digit7, "AE07"}, {Key::digit8, "AE08"},
    {Key::digit9, "AE09"}, {Key::digit0, "AE10"}, {Key::minus, "AE11"}, {Key::equal, "AE12"},
    {Key::q, "AD01"}, {Key::w, "AD02"}, {Key::e, "AD03"}, {Key::r, "AD04"}, {Key::t, "AD05"},
    {Key::y, "AD06"}, {Key::u, "AD07"}, {Key::i, "AD08"}, {Key::o, "AD09"}, {Key::p, "AD10"},
    {Key::bracket_left, "AD11"}, {Key::bracket_right, "AD12"}, {Key::backslash, "BKSL"},
    {Key::a, "AC01"}, {Key::s, "AC02"}, {Key::d, "AC03"}, {Key::f, "AC04"}, {Key::g, "AC05"},
    {Key::h, "AC06"}, {Key::j, "AC07"}, {Key::k, "AC08"}, {Key::l, "AC09"},
    {Key::semicolon, "AC10"}, {Key::quote, "AC11"},
    {Key::z, "AB01"}, {Key::x, "AB02"}, {Key::c, "AB03"}, {Key::v, "AB04"}, {Key::b, "AB05"},
    {Key::n, "AB06"}, {Key::m, "AB07"}, {Key::comma, "AB08"}, {Key::period, "AB09"},
    {Key::slash, "AB10"},
};

}  // namespace

// The view points at a string literal in the table, so it stays valid for the whole run. A key
// without an entry falls through the loop to nullopt.
std::optional<std::string_view> us_position_name(Key key) {
  for (const Position& position : positions) {
    if (position.key == key) return position.name;
  }
  return std::nullopt;
}

}  // namespace charvex::linux_desktop
