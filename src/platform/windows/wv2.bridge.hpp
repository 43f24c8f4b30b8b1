#pragma once
// The page's side of the WebView2 panel without WebView2 itself: the private origin the
// page is served on, the transport script, and the web messages of the bridge. A call
// comes as {"id", "name", "args"} and is answered by {"id", "ok", "value"}; an event goes
// as {"event", "payload"} (see ui/bridge.js).
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/desktop.hpp"

namespace charvex::windows_desktop {

// The page's origin. The reserved .example domain never resolves, so no request for it
// can leave the machine: the view answers every one of them itself.
inline constexpr std::string_view page_origin = "https://charvex.example";

// Whether an address is on the page's origin: the origin itself or a path below it, and
// not a longer host name that merely starts with it.
bool is_page_address(std::string_view uri);

// The path of an address on the page's origin ("/index.html"), without query or
// fragment; nothing for other addresses.
std::optional<std::string> page_path(std::string_view uri);

// The response headers of a page file, as WebView2 takes them: "Name: value" lines.
std::string page_file_headers(std::string_view mime_type, std::string_view content_security_policy);

// The script the shell serves as "/transport.js": a message channel over
// window.chrome.webview.
extern const std::string_view transport_script;

// One call of the page.
struct PageCall {
  nlohmann::json id;  // echoed in the reply; the page numbers its calls
  std::string name;
  std::string args_json;  // "{}" when the call has none
};

// Reads a web message of the page. A message without a usable id cannot be answered and
// is an error without an id; one with an id but no command name is answered with the error.
struct UnreadableCall {
  nlohmann::json id;  // null when the message has none
  std::string error;
};
std::variant<PageCall, UnreadableCall> read_page_call(std::string_view message_json);

// The reply to the call with this id.
std::string reply_message(const nlohmann::json& id, const platform::CommandReply& reply);
// An event for the page's listeners.
std::string event_message(std::string_view event, std::string_view payload_json);

}  // namespace charvex::windows_desktop
