#pragma once
// The development server's routes: the embedded page, the page bridge's transport, the
// command channel, the event stream and the fake desktop's record, behind the guard of
// serve_guard.hpp.
namespace httplib {
class Server;
}

namespace charvex {
struct App;
namespace platform {
class RecordingDesktop;
}
}  // namespace charvex

namespace charvex::dev {

class EventHub;

struct ServeContext {
  App& app;
  platform::RecordingDesktop& desktop;
  EventHub& events;
  int port;  // where the server listens on 127.0.0.1
};

// Installs every route; requests for anything else are answered 404.
void install_routes(httplib::Server& server, ServeContext context);

}  // namespace charvex::dev
