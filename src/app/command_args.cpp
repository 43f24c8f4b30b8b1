/*
 * Turns the JSON text of a command's arguments into typed values, reporting bad input as an Error
 * that names the command. parse yields an object to read from, and the typed getters find their
 * value through member before converting it.
 */
#include "app/command_args.hpp"

namespace charvex {

Result<CommandArgs> CommandArgs::parse(const std::string& command, const std::string& args_json) {
  // Blank text means no arguments; the JSON parser would reject it.
  if (args_json.find_first_not_of(" \t\r\n") == std::string::npos) {
    return CommandArgs(command, nlohmann::json::object());
  }
  // With exceptions off, a syntax error comes back as a discarded value.
  auto parsed = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    return Error{"command " + command + ": the arguments are not valid JSON"};
  }
  if (parsed.is_null()) return CommandArgs(command, nlohmann::json::object());
  if (!parsed.is_object()) {
    return Error{"command " + command + ": the arguments must be a JSON object"};
  }
  return CommandArgs(command, std::move(parsed));
}

// The pointer refers into m_object, so it must not outlive this CommandArgs. A member set to null
// counts as present and then fails the getter's type check.
Result<const nlohmann::json*> CommandArgs::member(const char* name) const {
  auto it = m_object.find(name);
  if (it == m_object.end()) {
    return Error{"command " + m_command + ": missing argument " + name};
  }
  return &*it;
}

Error CommandArgs::wrong_type(const char* name, const char* expected) const {
  return Error{"command " + m_command + ": argument " + name + " must be " + expected};
}

Result<std::string> CommandArgs::string(const char* name) const {
  auto value = member(name);
  if (!value) return Error{value.error()};
  if (!(*value)->is_string()) return wrong_type(name, "a string");
  return (*value)->get<std::string>();
}

Result<bool> CommandArgs::boolean(const char* name) const {
  auto value = member(name);
  if (!value) return Error{value.error()};
  if (!(*value)->is_boolean()) return wrong_type(name, "a boolean");
  return (*value)->get<bool>();
}

Result<std::vector<std::string>> CommandArgs::string_list(const char* name) const {
  auto value = member(name);
  if (!value) return Error{value.error()};
  if (!(*value)->is_array()) return wrong_type(name, "an array of strings");
  std::vector<std::string> list;
  for (const auto& item : **value) {
    // One wrong item refuses the whole list: ["a", 1] gives an error, not ["a"]. An empty array
    // gives an empty list.
    if (!item.is_string()) return wrong_type(name, "an array of strings");
    list.push_back(item.get<std::string>());
  }
  return list;
}

Result<Settings> CommandArgs::settings(const char* name) const {
  auto value = member(name);
  if (!value) return Error{value.error()};
  // settings_from_json takes text, so the value is written out again; its error is passed on
  // behind the argument's name.
  auto settings = settings_from_json((*value)->dump());
  if (!settings) {
    return Error{"command " + m_command + ": argument " + name + ": " + settings.error()};
  }
  return *settings;
}

}  // namespace charvex
