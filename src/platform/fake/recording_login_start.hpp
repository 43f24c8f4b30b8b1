#pragma once
// The fake desktop's start at login: the state it holds, and what was asked of it.
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace charvex::platform {

class RecordingLoginStart final : public LoginStart {
 public:
  Result<LoginStartState> state() override {
    if (failure) return Error{*failure};
    return current;
  }
  Status set_on(bool on) override {
    log.push_back(on ? "login_start on" : "login_start off");
    if (failure) return Error{*failure};
    current = on ? LoginStartState::on : LoginStartState::off;
    return {};
  }

  LoginStartState current = LoginStartState::off;
  std::optional<std::string> failure;  // every request fails with this text
  std::vector<std::string> log;
};

}  // namespace charvex::platform
