#pragma once
// The development server's routes: the embedded page, the bridge that the page finds as
// window.charvex, the command channel, the event stream and the fake desktop's record.
namespace httplib {
class Server;
}

namespace charvex {
class App;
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
};

// Installs every route; requests for anything else are answered 404.
void install_routes(httplib::Server& server, ServeContext context);

}  // namespace charvex::dev
