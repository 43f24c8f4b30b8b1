#include "serve_routes.hpp"

#include <httplib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/config.hpp"
#include "app/page_assets.hpp"
#include "platform/fake/recording_desktop.hpp"
#include "serve_events.hpp"

namespace charvex::dev {

namespace {

using namespace std::chrono_literals;

constexpr const char* json_type = "application/json";
constexpr const char* script_type = "text/javascript; charset=utf-8";

// The page's bridge in a browser: commands as POST /invoke/NAME with the arguments as the
// JSON body (200: the result, 400: the error as a JSON string), events over server-sent
// events from /events.
constexpr std::string_view bridge_script = R"js(// charvex-dev serve: the page's bridge over HTTP.
(() => {
  let events = null;
  window.charvex = {
    async invoke(name, args) {
      const response = await fetch('/invoke/' + encodeURIComponent(name), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args ?? {}),
      });
      const value = await response.json();
      if (!response.ok) throw value;
      return value;
    },
    listen(event, handler) {
      events ??= new EventSource('/events');
      events.addEventListener(event, (message) => handler(JSON.parse(message.data)));
    },
  };
  window.dispatchEvent(new Event('charvex-bridge-ready'));
})();
)js";

// How often an idle event stream writes a comment line: a page that has gone away is
// noticed by the failed write, and its stream closed, within this time.
constexpr auto stream_heartbeat = 250ms;

// A page that has just loaded may not have opened its event stream yet.
constexpr auto stream_wait_limit = 5s;

void send_json(httplib::Response& response, int status, const nlohmann::json& value) {
  response.status = status;
  response.set_content(value.dump(), json_type);
}

void no_caching(httplib::Response& response) { response.set_header("Cache-Control", "no-store"); }

// Runs a command on the fake desktop's UI thread, as the shell's command channel does, and
// waits for its one answer (which "search" gives later, from the worker pool).
platform::CommandReply call_command(ServeContext& context, std::string name, std::string args) {
  auto answer = std::make_shared<std::promise<platform::CommandReply>>();
  auto reply = answer->get_future();
  App app = context.app;
  context.desktop.run_on_ui_thread([app, name = std::move(name), args = std::move(args),
                                    answer]() mutable {
    app.invoke(name, args,
               [answer](platform::CommandReply result) { answer->set_value(std::move(result)); });
  });
  return reply.get();
}

void run_on_ui_thread_and_wait(ServeContext& context, std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  context.desktop.run_on_ui_thread([work = std::move(work), done] {
    work();
    done->set_value();
  });
  finished.get();
}

void serve_asset(const httplib::Request& request, httplib::Response& response) {
  const auto asset = find_page_asset(request.path);
  if (!asset) {
    response.status = 404;
    return;
  }
  response.set_header("Content-Security-Policy", std::string(config::content_security_policy));
  no_caching(response);
  response.set_content(asset->bytes.data(), asset->bytes.size(), std::string(asset->mime_type));
}

void serve_invoke(ServeContext& context, const httplib::Request& request,
                  httplib::Response& response) {
  const std::string name = request.matches[1];
  const std::string body = request.body.empty() ? std::string("{}") : request.body;
  const auto args = nlohmann::json::parse(body, nullptr, false);
  if (args.is_discarded()) {
    send_json(response, 400, "the body of /invoke/" + name + " is not valid JSON");
    return;
  }
  if (!args.is_object()) {
    send_json(response, 400, "the body of /invoke/" + name + " must be a JSON object of arguments");
    return;
  }
  const platform::CommandReply reply = call_command(context, name, body);
  response.status = reply.ok ? 200 : 400;
  response.set_content(reply.json, json_type);
}

void serve_events(ServeContext& context, httplib::Response& response) {
  EventHub& hub = context.events;
  const std::size_t stream = hub.open();
  no_caching(response);
  response.set_chunked_content_provider(
      "text/event-stream",
      [&hub, stream](std::size_t, httplib::DataSink& sink) {
        const auto records = hub.take(stream, stream_heartbeat);
        if (!records) {
          sink.done();
          return true;
        }
        const std::string text = records->empty() ? std::string(": idle\n\n") : *records;
        return sink.is_writable() && sink.write(text.data(), text.size());
      },
      [&hub, stream](bool) { hub.close(stream); });
}

}  // namespace

void install_routes(httplib::Server& server, ServeContext context) {
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/index.html");
  });
  server.Get("/bridge.js", [](const httplib::Request&, httplib::Response& response) {
    no_caching(response);
    response.set_content(bridge_script.data(), bridge_script.size(), script_type);
  });
  server.Get("/events", [context](const httplib::Request&, httplib::Response& response) mutable {
    serve_events(context, response);
  });
  server.Get("/recorded", [context](const httplib::Request&, httplib::Response& response) {
    send_json(response, 200, context.desktop.log());
  });
  server.Get(R"(/[^/]+)", serve_asset);
  server.Post(R"(/invoke/([^/]+))",
              [context](const httplib::Request& request, httplib::Response& response) mutable {
                serve_invoke(context, request, response);
              });
  // Opens the panel as the hotkey does, so the page hears "panel-opened" over its stream.
  server.Post("/emit/panel-opened",
              [context](const httplib::Request&, httplib::Response& response) mutable {
                if (!context.events.wait_for_stream(stream_wait_limit)) {
                  send_json(response, 400, "no page is listening for events");
                  return;
                }
                App app = context.app;
                run_on_ui_thread_and_wait(context, [app]() mutable { app.show_panel(); });
                send_json(response, 200, nullptr);
              });
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (response.status == 404 && response.body.empty()) {
      send_json(response, 404, "nothing at " + request.path);
    }
  });
}

}  // namespace charvex::dev
