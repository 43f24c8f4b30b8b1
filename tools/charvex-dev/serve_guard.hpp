#pragma once
// What the development server lets in. It is a local tool that may be left running while
// the developer browses: any web page can send requests to a loopback port, and a name
// that a foreign DNS server points at 127.0.0.1 reaches it too. So it answers only
// requests addressed to itself by the address or localhost and its port (not a rebound
// name), from its own page or from no page at all (curl, the tests), and takes command
// bodies only as JSON of a bounded size, which no cross-origin form or simple request can
// send without the browser asking first.
#include <cstddef>
#include <optional>
#include <string>

namespace httplib {
struct Request;
}

namespace charvex::dev {

// The largest request body taken: far more than any command's arguments (every sheet id
// in "save_settings" is a few kilobytes), far less than could swell the store.
inline constexpr std::size_t most_body_bytes = 64 * 1024;

struct Refusal {
  int status;           // 403, 415
  std::string message;  // sent as the JSON string body
};

// Why `request` is refused by the server listening on 127.0.0.1:`port`; nothing when it
// may pass.
std::optional<Refusal> refusal(const httplib::Request& request, int port);

}  // namespace charvex::dev
