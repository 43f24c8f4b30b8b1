#include "serve_guard.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace charvex::dev {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// ":PORT". Appended rather than written `":" + std::to_string(port)`: GCC 12 warns
// (-Wrestrict, a false positive) about the libstdc++ insert that a literal followed by a
// temporary string inlines to.
std::string port_suffix(int port) {
  std::string suffix = ":";
  suffix += std::to_string(port);
  return suffix;
}

// The names the server is reached by: its address, and localhost, which a browser never
// asks DNS for. Any other name in Host is one that resolved here by someone else's say.
bool own_host(std::string_view host, int port) {
  const std::string value = lower(host);
  const std::string suffix = port_suffix(port);
  return value == "127.0.0.1" + suffix || value == "localhost" + suffix;
}

bool own_origin(std::string_view origin, int port) {
  const std::string value = lower(origin);
  const std::string suffix = port_suffix(port);
  return value == "http://127.0.0.1" + suffix || value == "http://localhost" + suffix;
}

// The media type of a Content-Type value, without its parameters ("; charset=utf-8").
std::string media_type(std::string_view content_type) {
  return lower(trimmed(content_type.substr(0, content_type.find(';'))));
}

bool reads_only(const std::string& method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

}  // namespace

std::optional<Refusal> refusal(const httplib::Request& request, int port) {
  // A repeated header could say one thing to this check and another to a proxy or the
  // handler: there is only ever one of each from a browser.
  if (request.get_header_value_count("Host") != 1 ||
      !own_host(request.get_header_value("Host"), port)) {
    return Refusal{403, "refused: the request is not addressed to 127.0.0.1:" +
                            std::to_string(port)};
  }
  const std::size_t origins = request.get_header_value_count("Origin");
  if (origins > 1 || (origins == 1 && !own_origin(request.get_header_value("Origin"), port))) {
    return Refusal{403, "refused: requests from other origins are not answered"};
  }
  // Browsers send no Origin with a plain read (a script or image tag of another page), but
  // say where it comes from: "none" is an address the user typed.
  if (request.has_header("Sec-Fetch-Site")) {
    const std::string site = lower(request.get_header_value("Sec-Fetch-Site"));
    if (site != "same-origin" && site != "none") {
      return Refusal{403, "refused: requests from other sites are not answered"};
    }
  }
  // Only JSON, which a page of another origin cannot send without asking first.
  if (!reads_only(request.method) &&
      media_type(request.get_header_value("Content-Type")) != "application/json") {
    return Refusal{415, "command bodies must be application/json"};
  }
  return std::nullopt;
}

}  // namespace charvex::dev
