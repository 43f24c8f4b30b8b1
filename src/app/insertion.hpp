#pragma once
// Putting a picked text into the application that has the keyboard focus, by typing it
// or by pasting it through the clipboard, on the insertion worker.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace charvex {

using namespace std::chrono_literals;

// Lets the system hand the focus back to the application under the hidden panel.
inline constexpr auto FOCUS_DELAY = 90ms;
// A window manager on a busy machine can give the focus on seconds later than that, and
// keys sent meanwhile reach the wrong window or none: the insertion waits for the focus to
// come back to the application the panel was opened over, at most this much longer, and
// else types nothing and leaves the text on the clipboard.
inline constexpr auto FOCUS_RETURN_LIMIT = 5000ms;
inline constexpr auto FOCUS_POLL_INTERVAL = 10ms;
// Lets the target read the clipboard after Ctrl+V before the previous text returns.
inline constexpr auto PASTE_SETTLE_DELAY = 150ms;
inline constexpr auto RESTORE_DELAY = 50ms;
// A slow target may take the pasted text later than the settle delay; wait for it at
// most this much longer where the clipboard can tell.
inline constexpr auto PASTE_TAKEN_LIMIT = 1000ms;
// How much of the previous clipboard a paste keeps to put back, all formats together: a
// screenshot of a large screen as PNG with room to spare. Formats beyond it are lost.
inline constexpr std::size_t CLIPBOARD_KEEP_LIMIT = 32u << 20;
// The hotkey or a modifier key held longer than this no longer holds up an insertion.
inline constexpr auto HOTKEY_RELEASE_LIMIT = 1000ms;
inline constexpr auto MODIFIER_POLL_INTERVAL = 5ms;

struct InsertionRequest {
  std::shared_ptr<App> app;
  std::string text;
  std::string mode;  // "paste" pastes; every other value types
  bool pinned = false;
  bool keep = false;
  // The window that had the focus when the panel opened; nothing: any window but the panel.
  std::optional<platform::FocusTarget> target;
};

// Runs one insertion to its end on the calling thread; failures go to standard error.
void insert_text(const InsertionRequest& request);

Status type_text(platform::Desktop& desktop, std::string_view text);
Status paste_text(platform::Desktop& desktop, std::string_view text);

// Any thread. Queues the insertion behind those under way: one worker runs them in pick
// order.
void start_insertion(InsertionRequest request);

// Any thread. Puts the text on the clipboard once the insertions queued before it have
// ended, then calls `done` with the outcome on the insertion worker. A paste under way
// puts the previous clipboard back at its end; a copy that ran meanwhile would be lost.
void copy_when_free(App& app, std::string text, std::function<void(Status)> done);

// Any thread but the insertion worker's. Blocks until every insertion queued so far has
// ended (tools and tests).
void wait_for_insertions(App& app);

// UI thread. Opens the panel (show_panel) at once, or, while insertions are under way,
// once the last of them has ended: the panel takes the focus, and keys sent before would
// land in it instead of the application they were picked for.
void open_panel_when_free(App& app);

// UI thread. Whether an opening waits for the insertions; cancelling it is what a second
// hotkey press does to a panel that is about to open.
bool cancel_waiting_opening(App& app);

// UI thread. Runs `quit` once the insertions under way have ended, waiting at most `limit`
// (without blocking the UI thread, which the insertions may need); an insertion that has
// not ended by then is reported as failed.
void quit_when_insertions_end(App& app, std::function<void()> quit,
                              std::chrono::milliseconds limit = QUIT_WAIT_LIMIT);

}  // namespace charvex
