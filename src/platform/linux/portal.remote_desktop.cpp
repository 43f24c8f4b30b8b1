/*
 * Types through one RemoteDesktop portal session that the synthesisers share. PortalSynthesiser
 * turns text and keys into presses and releases, and PortalKeyboard::send passes each one on as a
 * blocking D-Bus call. Opening a session takes three requests in a fixed order, CreateSession,
 * SelectDevices and Start, since the later two name the session the first one made. An empty
 * m_session means that no session runs: send then opens one, and a failed call empties it again.
 */
#include "platform/linux/portal.remote_desktop.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/linux/portal.request.hpp"
#include "platform/linux/portal.restore_token.hpp"
#include "platform/linux/portal.trigger.hpp"
#include "platform/linux/x11.errors.hpp"

namespace charvex::linux_desktop {

namespace {

constexpr const char* interface = "org.freedesktop.portal.RemoteDesktop";
// The portal's device types: a bit mask where the keyboard is 1.
constexpr std::uint32_t device_keyboard = 1;
// Keep the permission until the user takes it back (persist_mode 2).
constexpr std::uint32_t persist_until_revoked = 2;
// Creating a session is quick; starting it may wait for the user at the portal's dialog.
constexpr auto quick_limit = std::chrono::seconds(10);
constexpr auto answer_limit = std::chrono::seconds(120);
// Applies to each press and each release on its own, not to a whole text.
constexpr int call_timeout_ms = 5000;

// The keysyms of the named keys (X11/keysymdef.h).
constexpr KeySym keysym_control_l = 0xffe3;
constexpr KeySym keysym_shift_l = 0xffe1;
constexpr KeySym keysym_insert = 0xff63;

// Returns a floating variant, which the "@a{sv}" in Start's arguments takes over.
GVariant* options_with_token(const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  return g_variant_builder_end(&options);
}

KeySym named_keysym(platform::NamedKey key) {
  switch (key) {
    case platform::NamedKey::control:
      return keysym_control_l;
    case platform::NamedKey::shift:
      return keysym_shift_l;
    case platform::NamedKey::insert:
      return keysym_insert;
  }
  // Reached only by a value that the switch does not name.
  return keysym_insert;
}

class PortalSynthesiser final : public platform::KeyboardSynthesiser {
 public:
  explicit PortalSynthesiser(std::shared_ptr<PortalKeyboard> keyboard)
      : m_keyboard(std::move(keyboard)) {}
  // Lets go of keys whose release never came; a Control left down would change what the user types
  // next. A destructor has no one to report to, so the results are dropped.
  ~PortalSynthesiser() override {
    for (KeySym keysym : m_held) (void)m_keyboard->send(keysym, false);
  }

  // The whole text is converted before the first key goes out, so text that cannot be converted
  // types nothing. Two keysyms make four calls: first down, first up, second down, second up. A
  // failure stops there, and what was typed before it stays typed.
  Status type_text(std::string_view utf8) override {
    Result<std::vector<KeySym>> keysyms = portal_keysyms(utf8);
    if (!keysyms) return Error{keysyms.error()};
    for (KeySym keysym : *keysyms) {
      if (Status pressed = m_keyboard->send(keysym, true); !pressed) return pressed;
      if (Status released = m_keyboard->send(keysym, false); !released) return released;
    }
    return Status::success();
  }

  Status named_key(platform::NamedKey key, platform::KeyDirection direction) override {
    return key_event(named_keysym(key), direction);
  }

  // Goes through keysym_for, so v is sent as 0x76 and a line feed as Return, 0xff0d.
  Status character_key(char32_t character, platform::KeyDirection direction) override {
    return key_event(keysym_for(character), direction);
  }

 private:
  // Any direction but release presses, and any but press releases, so a direction that is neither
  // does both, in that order.
  Status key_event(KeySym keysym, platform::KeyDirection direction) {
    if (direction != platform::KeyDirection::release) {
      if (Status pressed = m_keyboard->send(keysym, true); !pressed) return pressed;
      // Recorded only once the press succeeded, so the destructor does not release a key that
      // never went down.
      m_held.push_back(keysym);
    }
    if (direction != platform::KeyDirection::press) {
      // Removes every entry for the keysym, so one release also settles a repeated press. It comes
      // before the call, so the destructor does not try a failed release again.
      std::erase(m_held, keysym);
      if (Status released = m_keyboard->send(keysym, false); !released) return released;
    }
    return Status::success();
  }

  std::shared_ptr<PortalKeyboard> m_keyboard;
  std::vector<KeySym> m_held;  // pressed and not yet released, released at the end
};

}  // namespace

// Takes over the caller's reference to the bus, which the destructor gives back.
PortalKeyboard::PortalKeyboard(GDBusConnection* bus, std::filesystem::path token_file)
    : m_bus(bus), m_token_file(std::move(token_file)) {}

PortalKeyboard::~PortalKeyboard() {
  // Closing the session uses m_bus, so it has to come before the reference is dropped.
  forget_session();
  g_object_unref(m_bus);
}

void PortalKeyboard::forget_session() {
  if (!m_session.empty()) close_portal_session(m_bus, m_session);
  m_session.clear();
}

// Expects an empty m_session. Every failure after m_session is set goes through forget_session, so
// once the lock is free a non-empty m_session means a session that got through Start. Without
// that, send would use a half-opened one.
Status PortalKeyboard::start() {
  Result<VariantPtr> created = portal_request(
      m_bus, interface, "CreateSession",
      [](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(token.c_str()));
        return g_variant_new("(a{sv})", &options);
      },
      quick_limit);
  if (!created) return Error{"the desktop's remote-control portal: " + created.error()};
  const gchar* session = nullptr;
  if (!g_variant_lookup(created->get(), "session_handle", "&s", &session)) {
    return Error{"the desktop's remote-control portal made no session"};
  }
  // Copied, because "&s" only borrows the string from the reply. The two requests below read it
  // from the member.
  m_session = session;

  // A token that cannot be read is no token: the portal asks again and a new one is kept.
  std::optional<std::string> restore_token;
  if (Result<std::optional<std::string>> kept = read_restore_token(m_token_file); kept) {
    // May still be empty without an error, when no token is kept; the option is then left out
    // below.
    restore_token = *kept;
  } else {
    std::fprintf(stderr, "charvex: the kept remote-control permission is not used: %s: %s\n",
                 m_token_file.c_str(), kept.error().c_str());
  }
  Result<VariantPtr> selected = portal_request(
      m_bus, interface, "SelectDevices",
      [this, &restore_token](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(device_keyboard));
        g_variant_builder_add(&options, "{sv}", "persist_mode",
                              g_variant_new_uint32(persist_until_revoked));
        if (restore_token) {
          g_variant_builder_add(&options, "{sv}", "restore_token",
                                g_variant_new_string(restore_token->c_str()));
        }
        return g_variant_new("(oa{sv})", m_session.c_str(), &options);
      },
      quick_limit);
  if (!selected) {
    forget_session();
    return Error{"the desktop's remote-control portal: " + selected.error()};
  }
  Result<VariantPtr> started = portal_request(
      m_bus, interface, "Start",
      [this](const std::string& token) {
        return g_variant_new("(os@a{sv})", m_session.c_str(), "", options_with_token(token));
      },
      answer_limit);
  if (!started) {
    forget_session();
    return Error{"the desktop's remote-control portal: " + started.error()};
  }
  guint32 devices = 0;
  // The answer is a mask of what was granted, so only the keyboard's bit is tested: 3 passes, as 3
  // & 1 is 1, while 2 fails, as 2 & 1 is 0.
  if (!g_variant_lookup(started->get(), "devices", "u", &devices) ||
      (devices & device_keyboard) == 0) {
    forget_session();
    return Error{"the desktop's remote-control portal gave no keyboard"};
  }
  // Each start hands out a new token and spends the old one.
  const gchar* new_token = nullptr;
  if (g_variant_lookup(started->get(), "restore_token", "&s", &new_token)) {
    // The configuration folder may not exist before the first save of the settings.
    std::error_code ignored;
    // The error is ignored here because a folder that could not be made shows up as a failed write
    // just below.
    std::filesystem::create_directories(m_token_file.parent_path(), ignored);
    // Not being able to keep the token is only logged: the session already runs, and this start
    // still succeeds.
    if (Status kept = write_restore_token(m_token_file, new_token); !kept) {
      std::fprintf(stderr, "charvex: could not keep the remote-control permission: %s: %s\n",
                   m_token_file.c_str(), kept.error().c_str());
    }
  }
  return Status::success();
}

Status PortalKeyboard::start_session() {
  // A second caller waits here while the first one starts the session, then finds it running and
  // returns at once.
  std::lock_guard lock(m_mutex);
  if (!m_session.empty()) return Status::success();
  return start();
}

// The lock is held through the start and the call, so while the portal's dialog waits for the
// user, keys from other threads wait too.
Status PortalKeyboard::send(KeySym keysym, bool press) {
  std::lock_guard lock(m_mutex);
  if (m_session.empty()) {
    if (Status started = start(); !started) return started;
  }
  GError* error = nullptr;
  // The null stands for an empty options dictionary. Pressing a sends keysym 97 with state 1, and
  // releasing it sends 97 with state 0.
  GVariant* reply = g_dbus_connection_call_sync(
      m_bus, portal_service, portal_object, interface, "NotifyKeyboardKeysym",
      g_variant_new("(oa{sv}iu)", m_session.c_str(), nullptr, static_cast<gint32>(keysym),
                    press ? 1U : 0U),
      nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    // A session the portal closed (the user revoked it) fails every call: the next key
    // starts a new one, which the restore token may start without asking.
    forget_session();
    // The key that met the failure is not sent again; the caller gets the error.
    return error_from_gerror("the desktop's remote-control portal", error);
  }
  g_variant_unref(reply);
  return Status::success();
}

// Opens no session, so the user is not asked here. Reading the version serves only to learn
// whether the interface is there; its value is not compared.
Result<std::shared_ptr<PortalKeyboard>> create_portal_keyboard(std::filesystem::path token_file) {
  Result<GDBusConnection*> bus = portal_bus();
  if (!bus) return Error{bus.error()};
  Result<std::uint32_t> version = portal_interface_version(*bus, interface);
  if (!version) {
    // No PortalKeyboard exists yet to own the reference, so it is given back here.
    g_object_unref(*bus);
    return Error{"the desktop portal offers no remote control (" + version.error() + ")"};
  }
  // Restore tokens came with version 2 of the interface; an older portal asks every start.
  return std::make_shared<PortalKeyboard>(*bus, std::move(token_file));
}

std::unique_ptr<platform::KeyboardSynthesiser> create_portal_synthesiser(
    std::shared_ptr<PortalKeyboard> keyboard) {
  return std::make_unique<PortalSynthesiser>(std::move(keyboard));
}

}  // namespace charvex::linux_desktop
