#include "serve_routes.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/config.hpp"
#include "app/page_assets.hpp"
#include "app/panel.hpp"
#include "platform/fake/recording_desktop.hpp"
#include "serve_events.hpp"
#include "serve_guard.hpp"

namespace charvex::dev {

namespace {

using namespace std::chrono_literals;

constexpr const char* json_type = "application/json";
constexpr const char* script_type = "text/javascript; charset=utf-8";

// The page bridge's transport in a browser (see ui/bridge.js): a command is a POST of its
// arguments as JSON to /invoke/NAME, answered 200 with the result or 400 with the error as
// a JSON string; events come over the server-sent-event stream /events, one record
// {"event": NAME, "payload": VALUE} each.
constexpr std::string_view transport_script = R"js(// charvex-dev serve: the page bridge over HTTP.
window.charvexTransport = {
  async call(name, args) {
    const response = await fetch('/invoke/' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    return { ok: response.ok, value: await response.json() };
  },
  events(emit) {
    new EventSource('/events').onmessage = (message) => {
      const { event, payload } = JSON.parse(message.data);
      emit(event, payload);
    };
  },
};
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
  App& app = context.app;
  context.desktop.run_on_ui_thread([&app, name = std::move(name), args = std::move(args),
                                    answer]() mutable {
    invoke(app, name, args,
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

// A refused body is still read, up to this much, and thrown away: closing a connection
// with data unread makes the kernel reset it, and the reset can reach the client before it
// has read the answer, so that it sees a broken connection instead of the 413. A client
// that sends more than this is cut off.
constexpr std::size_t most_drained_bytes = 16 * 1024 * 1024;

// The request's body, read up to most_body_bytes. The server's own limit applies only to
// a body that states its length (and reading such a body discards it); one sent in chunks
// is counted here as it arrives.
std::optional<std::string> read_body(const httplib::Request& request,
                                     const httplib::ContentReader& reader,
                                     httplib::Response& response) {
  std::string body;
  const auto stated_length =
      std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10);
  bool too_large = stated_length > most_body_bytes;
  std::size_t arrived = 0;
  const bool read = stated_length <= most_drained_bytes &&
                    reader([&](const char* data, std::size_t length) {
                      arrived += length;
                      too_large = too_large || arrived > most_body_bytes;
                      if (!too_large) body.append(data, length);
                      return arrived <= most_drained_bytes;
                    });
  const bool complete = read && !too_large;
  if (complete) return body;
  // The rest of the body may still be on its way: the connection cannot carry another
  // request.
  response.set_header("Connection", "close");
  if (too_large) {
    send_json(response, 413,
              "request bodies are limited to " + std::to_string(most_body_bytes) + " bytes");
  } else {
    send_json(response, 400, "the request body could not be read");
  }
  return std::nullopt;
}

void serve_invoke(ServeContext& context, const httplib::Request& request,
                  httplib::Response& response, const httplib::ContentReader& reader) {
  const std::string name = request.matches[1];
  auto received = read_body(request, reader, response);
  if (!received) return;
  const std::string body = received->empty() ? std::string("{}") : *received;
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
  const auto opened = hub.open();
  if (!opened) {
    send_json(response, 503, "too many event streams are open");
    return;
  }
  const std::size_t stream = *opened;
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
  server.set_pre_routing_handler(
      [port = context.port](const httplib::Request& request, httplib::Response& response) {
        const auto refused = refusal(request, port);
        if (!refused) return httplib::Server::HandlerResponse::Unhandled;
        send_json(response, refused->status, refused->message);
        return httplib::Server::HandlerResponse::Handled;
      });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/index.html");
  });
  server.Get("/transport.js", [](const httplib::Request&, httplib::Response& response) {
    no_caching(response);
    response.set_content(transport_script.data(), transport_script.size(), script_type);
  });
  server.Get("/events", [context](const httplib::Request&, httplib::Response& response) mutable {
    serve_events(context, response);
  });
  server.Get("/recorded", [context](const httplib::Request&, httplib::Response& response) {
    send_json(response, 200, context.desktop.log());
  });
  server.Get(R"(/[^/]+)", serve_asset);
  server.Post(R"(/invoke/([^/]+))",
              [context](const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader) mutable {
                serve_invoke(context, request, response, reader);
              });
  // Opens the panel as the hotkey does, so the page hears "panel-opened" over its stream.
  server.Post("/emit/panel-opened",
              [context](const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader) mutable {
                if (!read_body(request, reader, response)) return;
                if (!context.events.wait_for_stream(stream_wait_limit)) {
                  send_json(response, 400, "no page is listening for events");
                  return;
                }
                App& app = context.app;
                run_on_ui_thread_and_wait(context, [&app] { show_panel(app); });
                send_json(response, 200, nullptr);
              });
  // The fake tray's report that a tray shows the icon, or that none does.
  server.Post(R"(/tray/(shown|gone))",
              [context](const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader) mutable {
                if (!read_body(request, reader, response)) return;
                const bool shown = request.matches[1] == "shown";
                platform::RecordingDesktop& desktop = context.desktop;
                run_on_ui_thread_and_wait(context,
                                          [&desktop, shown] { desktop.report_tray_shown(shown); });
                send_json(response, 200, nullptr);
              });
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!response.body.empty()) return;
    if (response.status == 404) send_json(response, 404, "nothing at " + request.path);
    if (response.status == 413) {
      send_json(response, 413,
                "request bodies are limited to " + std::to_string(most_body_bytes) + " bytes");
    }
  });
}

}  // namespace charvex::dev
