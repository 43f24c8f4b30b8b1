#pragma once
// Putting a picked text into the application that has the keyboard focus, by typing it
// or by pasting it through the clipboard, on a thread of its own.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.hpp"

namespace charvex {

using namespace std::chrono_literals;

// Lets the system hand the focus back to the application under the hidden panel.
inline constexpr auto FOCUS_DELAY = 90ms;
// Lets the target read the clipboard after Ctrl+V before the previous text returns.
inline constexpr auto PASTE_SETTLE_DELAY = 150ms;
inline constexpr auto RESTORE_DELAY = 50ms;
// A slow target may take the pasted text later than the settle delay; wait for it at
// most this much longer where the clipboard can tell.
inline constexpr auto PASTE_TAKEN_LIMIT = 1000ms;

struct InsertionRequest {
  std::shared_ptr<AppState> app;
  std::string text;
  std::string mode;  // "paste" pastes; every other value types
  bool pinned = false;
  bool keep = false;
};

// Runs one insertion to its end on the calling thread; failures go to standard error.
void insert_text(const InsertionRequest& request);

Status type_text(platform::Desktop& desktop, std::string_view text);
Status paste_text(platform::Desktop& desktop, std::string_view text);

// Starts a detached thread that runs insert_text.
void start_insertion(InsertionRequest request);

}  // namespace charvex
