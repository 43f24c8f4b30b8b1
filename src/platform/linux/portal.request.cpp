/*
 * Turns the portal's asynchronous requests into blocking calls. portal_request makes a token,
 * works out from it the path where the answer will appear, listens there, calls the method and
 * then runs a private main context until the answer or the time limit comes. The other functions
 * get the session bus, read an interface's version and close a session.
 */
#include "platform/linux/portal.request.hpp"

#include <unistd.h>

#include <atomic>
#include <optional>

#include "platform/linux/x11.errors.hpp"

namespace charvex::linux_desktop {

namespace {

// How long a method call itself may take; the answer to a request may come much later.
constexpr int call_timeout_ms = 10000;

// The Request object's path that the portal will use for a token: the caller's unique
// name without its ':' and with '_' for '.', then the token.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  // For the unique name ":1.42" and the token "charvex_900_1", the path ends in
  // "/request/1_42/charvex_900_1".
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(portal_object) + "/request/" + sender + "/" + token;
}

// An empty code means that no answer has come yet, which is what the wait in portal_request tests.
struct Answer {
  std::optional<std::uint32_t> code;
  VariantPtr results;
};

}  // namespace

// The caller owns one reference to the connection and must drop it or hand it on.
Result<GDBusConnection*> portal_bus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return error_from_gerror("the session bus", error);
  return bus;
}

Result<std::uint32_t> portal_interface_version(GDBusConnection* bus, const char* interface) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, portal_service, portal_object, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error);
  if (reply == nullptr) return error_from_gerror(interface, error);
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::uint32_t> version;
  // The type is checked first because g_variant_get_uint32 must not be called on a variant of
  // another type.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  if (!version) return Error{std::string(interface) + ": its version is not a number"};
  return *version;
}

// The process id keeps programs apart and the atomic counter keeps threads and calls apart:
// process 900 gets charvex_900_1, then charvex_900_2. A repeated token would make two requests
// share one path.
std::string portal_token() {
  static std::atomic<unsigned> counter{0};
  return "charvex_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

Result<VariantPtr> portal_request(
    GDBusConnection* bus, const char* interface, const char* method,
    const std::function<GVariant*(const std::string& token)>& arguments,
    std::chrono::milliseconds limit) {
  const std::string token = portal_token();
  const std::string path = request_path(bus, token);
  // GDBus delivers a signal to the context that was the thread's default when it was subscribed.
  // With a private one the answer arrives on this thread, so Answer needs no lock, and waiting
  // does not run the sources of the caller's main loop.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Answer answer;
  // Subscribed before the call, so that an answer given at once is not missed.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, portal_service, "org.freedesktop.portal.Request", "Response", path.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
          GVariant* parameters, gpointer data) {
        auto* received = static_cast<Answer*>(data);
        // An answer of another shape is ignored, and the wait goes on until the limit.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
        guint32 code = 0;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &code, &results);
        received->code = code;
        // "@a{sv}" gave a new reference, which results now owns.
        received->results.reset(results);
      },
      &answer, nullptr);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, portal_service, portal_object, interface, method, arguments(token),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error);
  // Kept until the end instead of returned at once, so that every path unsubscribes and pops the
  // context.
  std::optional<Error> failure;
  if (reply == nullptr) {
    failure = error_from_gerror(std::string(method), error);
  } else {
    g_variant_unref(reply);
    bool timed_out = false;
    // Starts after the method call has returned, so the time that call took is not part of the
    // limit.
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timer,
        +[](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    // It must be on the private context: the loop below blocks in that context, and without an
    // answer only this timer ends the wait.
    g_source_attach(timer, context);
    while (!answer.code && !timed_out) g_main_context_iteration(context, TRUE);
    // Destroyed before timed_out, which its callback writes to, goes out of scope.
    g_source_destroy(timer);
    g_source_unref(timer);
    if (!answer.code) {
      failure = Error{std::string(method) + ": the portal gave no answer in " +
                      std::to_string(limit.count() / 1000) + " s"};
    } else if (*answer.code == 1) {
      failure = Error{std::string(method) + ": the user refused"};
    } else if (*answer.code != 0) {
      failure = Error{std::string(method) + ": the portal ended the request"};
    }
  }
  // The callback holds a pointer to the local answer, so it must not outlive this function.
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  // Let the subscription's clean-up run before the context goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (failure) return *failure;
  if (!answer.results) answer.results.reset(g_variant_ref_sink(g_variant_new("a{sv}", nullptr)));
  return std::move(answer.results);
}

// Sent to the session's own object path without waiting for a reply, so destructors and failure
// paths are not held up; a failure goes unreported.
void close_portal_session(GDBusConnection* bus, const std::string& session) {
  g_dbus_connection_call(bus, portal_service, session.c_str(), "org.freedesktop.portal.Session",
                         "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

}  // namespace charvex::linux_desktop
