// Reading and writing the JSON of "state.json" and of the settings record.
//
// The reader is a SAX handler rather than a document parse: a document would silently keep
// one of two repeated members and turn 1e2 into an integer, while the file's rules make
// both invalid. The handler sees every member and the written form of every number.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json_write.hpp"
#include "store.hpp"
#include "utf8.hpp"

namespace charvex {
namespace {

using nlohmann::json;

// What the next JSON value stands for. A skin tone of any other type than a known text
// reads as none, as a member nobody reads would: a later version's value loses nothing.
enum class Role {
  stored_state,  // the whole file
  counts,
  count,         // one value inside `counts`
  settings,
  hotkey,
  insert_mode,
  sheets,
  sheet_id,
  skin_tone,
  ignored,       // a member nobody reads, or anything inside one
  refused,       // an element beyond the last field of an array form
};

// An open object or array, and which of its members have been seen.
struct Frame {
  enum class Kind { state_object, state_array, counts, settings_object, settings_array,
                    sheets, ignored };
  Kind kind;
  std::size_t index = 0;  // elements read so far, for the array forms
  unsigned seen = 0;      // bit per known member, to find repeats
  // For an ignored value: how many containers deep inside it the parse is. A counter rather
  // than a frame each, so that a file nested millions deep costs no memory.
  std::size_t depth = 0;
};

class StateReader final : public nlohmann::json_sax<json> {
 public:
  explicit StateReader(Role root) : m_root(root) {}

  StoredState& state() { return m_state; }
  const std::string& error() const { return m_error; }

  bool null() override {
    const Role role = next_role();
    if (role == Role::ignored || role == Role::skin_tone) return true;
    if (role == Role::sheets) {
      m_state.settings.sheets.reset();
      return true;
    }
    return wrong_type(role);
  }

  bool boolean(bool) override { return scalar_only_if_ignored(); }

  // nlohmann reports a number with a minus sign here; no count is ever negative, and "-0"
  // is not a plain decimal either.
  bool number_integer(number_integer_t) override { return number_out_of_range(); }

  bool number_unsigned(number_unsigned_t value) override {
    const Role role = next_role();
    if (role == Role::ignored || role == Role::skin_tone) return true;
    if (role != Role::count) return wrong_type(role);
    if (value > std::numeric_limits<std::uint32_t>::max()) return number_out_of_range();
    // A key that occurs twice keeps its later value.
    m_state.counts[m_count_key] = static_cast<std::uint32_t>(value);
    return true;
  }

  // A fraction, an exponent, or an integer too long for 64 bits: never a count.
  bool number_float(number_float_t, const string_t&) override { return number_out_of_range(); }

  bool string(string_t& value) override {
    const Role role = next_role();
    switch (role) {
      case Role::ignored: return true;
      case Role::hotkey: m_state.settings.hotkey = std::move(value); return true;
      case Role::insert_mode: m_state.settings.insert_mode = std::move(value); return true;
      case Role::sheet_id: m_state.settings.sheets->push_back(std::move(value)); return true;
      case Role::skin_tone:
        // A tone this version does not know (a later one's, a typo) reads as none.
        m_state.settings.skin_tone = skin_tone_from_id(value).value_or(SkinTone::none);
        return true;
      default: return wrong_type(role);
    }
  }

  bool binary(binary_t&) override { return fail("unexpected binary value"); }

  bool start_object(std::size_t) override {
    const Role role = next_role();
    switch (role) {
      case Role::ignored:
      case Role::skin_tone: return push(Frame::Kind::ignored);
      case Role::stored_state: return push(Frame::Kind::state_object);
      case Role::counts: return push(Frame::Kind::counts);
      case Role::settings: return push(Frame::Kind::settings_object);
      default: return wrong_type(role);
    }
  }

  bool start_array(std::size_t) override {
    const Role role = next_role();
    switch (role) {
      case Role::ignored:
      case Role::skin_tone: return push(Frame::Kind::ignored);
      case Role::stored_state: return push(Frame::Kind::state_array);
      case Role::settings: return push(Frame::Kind::settings_array);
      case Role::sheets:
        m_state.settings.sheets.emplace();
        return push(Frame::Kind::sheets);
      default: return wrong_type(role);
    }
  }

  bool end_object() override { return pop(); }
  bool end_array() override { return pop(); }

  bool key(string_t& name) override {
    Frame& frame = m_frames.back();
    switch (frame.kind) {
      case Frame::Kind::state_object:
        if (name == "counts") return member(frame, 0, Role::counts, name);
        if (name == "settings") return member(frame, 1, Role::settings, name);
        break;
      case Frame::Kind::settings_object:
        if (name == "hotkey") return member(frame, 0, Role::hotkey, name);
        if (name == "insert_mode") return member(frame, 1, Role::insert_mode, name);
        if (name == "sheets") return member(frame, 2, Role::sheets, name);
        if (name == "skin_tone") return member(frame, 3, Role::skin_tone, name);
        break;
      case Frame::Kind::counts:
        m_count_key = std::move(name);
        m_member_role = Role::count;
        return true;
      default:
        break;
    }
    // Members with other names are skipped whole, however often they occur.
    m_member_role = Role::ignored;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    if (m_error.empty()) m_error = "not valid JSON at byte " + std::to_string(position);
    return false;
  }

 private:
  // The role of the value that starts now, from the member name just read or from the
  // element's place in an array form.
  Role next_role() {
    if (m_frames.empty()) return m_root;
    Frame& frame = m_frames.back();
    switch (frame.kind) {
      case Frame::Kind::state_array: {
        constexpr Role fields[] = {Role::counts, Role::settings};
        return frame.index < std::size(fields) ? fields[frame.index++] : too_long("state");
      }
      case Frame::Kind::settings_array: {
        constexpr Role fields[] = {Role::hotkey, Role::insert_mode, Role::sheets};
        return frame.index < std::size(fields) ? fields[frame.index++] : too_long("settings");
      }
      case Frame::Kind::sheets: return Role::sheet_id;
      case Frame::Kind::ignored: return Role::ignored;
      default: return m_member_role;
    }
  }

  // An element beyond the last field: the error is remembered here, and the value's own
  // callback then stops the parse.
  Role too_long(const char* what) {
    fail(std::string(what) + " has more elements than fields");
    return Role::refused;
  }

  bool member(Frame& frame, unsigned bit, Role role, const std::string& name) {
    if ((frame.seen & (1u << bit)) != 0) return fail("duplicate field `" + name + "`");
    frame.seen |= 1u << bit;
    m_member_role = role;
    return true;
  }

  bool push(Frame::Kind kind) {
    if (kind == Frame::Kind::ignored && !m_frames.empty() &&
        m_frames.back().kind == Frame::Kind::ignored) {
      ++m_frames.back().depth;
      return true;
    }
    m_frames.push_back(Frame{kind});
    return true;
  }

  bool pop() {
    if (m_frames.back().kind == Frame::Kind::ignored && m_frames.back().depth > 0) {
      --m_frames.back().depth;
      return true;
    }
    m_frames.pop_back();
    return true;
  }

  bool scalar_only_if_ignored() {
    const Role role = next_role();
    return role == Role::ignored || role == Role::skin_tone || wrong_type(role);
  }

  bool number_out_of_range() {
    const Role role = next_role();
    if (role == Role::ignored || role == Role::skin_tone) return true;
    if (role == Role::count) {
      return fail("count of \"" + m_count_key + "\" is not an integer from 0 to 4294967295");
    }
    return wrong_type(role);
  }

  bool wrong_type(Role role) {
    switch (role) {
      case Role::stored_state: return fail("the state must be an object or an array");
      case Role::counts: return fail("invalid type for field `counts`: expected an object");
      case Role::count:
        return fail("count of \"" + m_count_key + "\" is not an integer from 0 to 4294967295");
      case Role::settings:
        return fail("invalid type for field `settings`: expected an object or an array");
      case Role::hotkey: return fail("invalid type for field `hotkey`: expected a string");
      case Role::insert_mode:
        return fail("invalid type for field `insert_mode`: expected a string");
      case Role::sheets:
        return fail("invalid type for field `sheets`: expected null or an array of strings");
      case Role::sheet_id:
        return fail("invalid type in field `sheets`: expected an array of strings");
      case Role::skin_tone: return true;  // any value that names no tone reads as none
      case Role::ignored: return true;
      case Role::refused: return false;
    }
    return fail("invalid value");
  }

  bool fail(std::string text) {
    if (m_error.empty()) m_error = std::move(text);
    return false;
  }

  Role m_root;
  StoredState m_state;
  std::vector<Frame> m_frames;
  Role m_member_role = Role::ignored;
  std::string m_count_key;
  std::string m_error;
};

// The JSON text must be UTF-8 throughout and begin with its value or JSON white space: the
// parser would otherwise step over a byte-order mark, which is neither.
Result<StoredState> read(std::string_view text, Role root) {
  if (!is_valid_utf8(text)) return Error{"not valid UTF-8"};
  if (text.starts_with("\xEF\xBB\xBF")) return Error{"not valid JSON at byte 0"};
  StateReader reader(root);
  const bool ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok || !reader.error().empty()) {
    return Error{reader.error().empty() ? "not valid JSON" : reader.error()};
  }
  return std::move(reader.state());
}

void write_settings(std::string& out, const Settings& settings) {
  out += "{\"hotkey\":";
  write_json_string(out, settings.hotkey);
  out += ",\"insert_mode\":";
  write_json_string(out, settings.insert_mode);
  out += ",\"sheets\":";
  if (!settings.sheets) {
    out += "null";
  } else {
    out += '[';
    for (std::size_t i = 0; i < settings.sheets->size(); ++i) {
      if (i > 0) out += ',';
      write_json_string(out, (*settings.sheets)[i]);
    }
    out += ']';
  }
  if (settings.skin_tone != SkinTone::none) {
    out += ",\"skin_tone\":";
    write_json_string(out, skin_tone_id(settings.skin_tone));
  }
  out += '}';
}

}  // namespace

Result<StoredState> read_stored_state(std::string_view text) {
  return read(text, Role::stored_state);
}

std::optional<StoredState> parse_stored_state(std::string_view text) {
  auto state = read(text, Role::stored_state);
  if (!state) return std::nullopt;
  return std::move(*state);
}

Result<Settings> settings_from_json(std::string_view json_text) {
  auto state = read(json_text, Role::settings);
  if (!state) return Error{state.error()};
  return std::move(state->settings);
}

std::string settings_to_json(const Settings& settings) {
  std::string out;
  write_settings(out, settings);
  return out;
}

std::string write_stored_state(const StoredState& state) {
  std::string out = "{\"counts\":{";
  bool first = true;
  for (const auto& [text, count] : state.counts) {
    if (!first) out += ',';
    first = false;
    write_json_string(out, text);
    out += ':';
    out += std::to_string(count);
  }
  out += "},\"settings\":";
  write_settings(out, state.settings);
  out += '}';
  return out;
}

}  // namespace charvex
