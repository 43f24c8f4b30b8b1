#pragma once
// Reading a command's JSON arguments. A missing argument or one of the wrong JSON type
// rejects the call before the command runs, with a text naming the argument and command.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/store.hpp"

namespace charvex {

class CommandArgs {
 public:
  // Arguments as the page sends them: a JSON object, or nothing at all (empty text or
  // null) for commands without arguments.
  static Result<CommandArgs> parse(const std::string& command, const std::string& args_json);

  Result<std::string> string(const char* name) const;
  Result<bool> boolean(const char* name) const;
  Result<std::vector<std::string>> string_list(const char* name) const;
  Result<Settings> settings(const char* name) const;

 private:
  CommandArgs(std::string command, nlohmann::json object)
      : m_command(std::move(command)), m_object(std::move(object)) {}
  Result<const nlohmann::json*> member(const char* name) const;
  Error wrong_type(const char* name, const char* expected) const;

  std::string m_command;
  nlohmann::json m_object;
};

}  // namespace charvex
