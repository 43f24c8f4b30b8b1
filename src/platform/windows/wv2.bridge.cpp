/*
 * Tells the page's own addresses from others, builds the headers its files are served with, and
 * converts between the bridge's JSON text and the program's types. An incoming message becomes
 * either a call or an error that carries the call's id where one was found, and the id returns
 * unchanged in the reply. The functions share no state, and payloads pass through as JSON text.
 */
#include "platform/windows/wv2.bridge.hpp"

namespace charvex::windows_desktop {

bool is_page_address(std::string_view uri) {
  if (!uri.starts_with(page_origin)) return false;
  const std::string_view rest = uri.substr(page_origin.size());
  return rest.empty() || rest.front() == '/';
}

std::optional<std::string> page_path(std::string_view uri) {
  if (!is_page_address(uri)) return std::nullopt;
  std::string_view path = uri.substr(page_origin.size());
  // Without a query or fragment find_first_of gives npos, and substr then keeps the whole path.
  // "/a.html?x=1#top" becomes "/a.html".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) return std::string("/");
  return std::string(path);
}

std::string page_file_headers(std::string_view mime_type,
                              std::string_view content_security_policy) {
  std::string headers = "Content-Type: " + std::string(mime_type);
  headers += "\r\nContent-Security-Policy: " + std::string(content_security_policy);
  // The files are part of the program: nothing of them is kept between runs.
  headers += "\r\nCache-Control: no-store";
  headers += "\r\nX-Content-Type-Options: nosniff";
  return headers;
}

// The page bridge's transport in WebView2 (see ui/bridge.js): the page posts each call as
// an object, and the shell's replies and events arrive as message events whose data the
// runtime has already parsed.
const std::string_view transport_script = R"js((() => {
  "use strict";
  const webview = window.chrome.webview;
  window.charvexTransport = {
    post(message) {
      webview.postMessage(message);
    },
    receive(handler) {
      webview.addEventListener("message", (event) => handler(event.data));
    },
  };
})();
)js";

std::variant<PageCall, UnreadableCall> read_page_call(std::string_view message_json) {
  // The false turns exceptions off: malformed text gives a discarded value, which fails the object
  // test below.
  const auto message = nlohmann::json::parse(message_json, nullptr, false);
  if (!message.is_object()) return UnreadableCall{nullptr, "the message is not a JSON object"};
  const auto id = message.find("id");
  if (id == message.end() || !(id->is_number_integer() || id->is_string()))
    return UnreadableCall{nullptr, "the message has no call id"};
  const auto name = message.find("name");
  if (name == message.end() || !name->is_string())
    return UnreadableCall{*id, "unreadable command call"};
  PageCall call{*id, name->get<std::string>(), "{}"};
  if (const auto args = message.find("args"); args != message.end() && !args->is_null())
    call.args_json = args->dump();
  return call;
}

std::string reply_message(const nlohmann::json& id, const platform::CommandReply& reply) {
  // The value is inserted as it stands, so reply.json must already be valid JSON. Id 7 with ok and
  // no JSON gives {"id":7,"ok":true,"value":null}.
  return R"({"id":)" + id.dump() + R"(,"ok":)" + (reply.ok ? "true" : "false") +
         R"(,"value":)" + (reply.json.empty() ? std::string("null") : reply.json) + "}";
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  return R"({"event":)" + nlohmann::json(std::string(event)).dump() + R"(,"payload":)" +
         (payload_json.empty() ? std::string("null") : std::string(payload_json)) + "}";
}

}  // namespace charvex::windows_desktop
