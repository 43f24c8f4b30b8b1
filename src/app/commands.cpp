#include "app/commands.hpp"

#include <string_view>
#include <utility>

#include "app/command_args.hpp"
#include "app/font_coverage.hpp"
#include "app/hotkey.hpp"
#include "app/insertion.hpp"
#include "app/panel.hpp"
#include "app/tray.hpp"
#include "core/json_write.hpp"
#include "core/search.hpp"

namespace charvex {

namespace {

using platform::CommandReply;

CommandReply success(std::string json) { return {true, std::move(json)}; }
CommandReply success_null() { return {true, "null"}; }

CommandReply failure(std::string_view text) {
  std::string json;
  write_json_string(json, text);
  return {false, std::move(json)};
}

std::string favourites_json(const Store& store) {
  std::string out;
  write_json(out, store.favourites());
  return out;
}

// The cache's JSON of its sheets, written now if it is not yet. The caller holds the lock.
const std::string& sheets_json(SheetCache& cache) {
  if (cache.json.empty()) write_json(cache.json, cache.sheets);
  return cache.json;
}

CommandReply boot(App& app) {
  // The sheet cache's lock is taken before the store's, and never the other way round.
  std::lock_guard sheets_lock(app.sheets.mutex);
  std::string out = "{\"sheets\":";
  out += sheets_json(app.sheets);
  out += ",\"favourites\":";
  write_json(out, app.store->favourites());
  out += ",\"settings\":";
  out += settings_to_json(app.store->settings());
  out += ",\"catalogue\":";
  write_catalogue_json(out);
  // What carries each facility where the session chose (the settings view lists them).
  out += ",\"channels\":[";
  bool first = true;
  for (const platform::FacilityChannel& channel : app.desktop.facility_channels()) {
    if (!std::exchange(first, false)) out += ',';
    out += "{\"facility\":";
    write_json_string(out, channel.facility);
    out += ",\"channel\":";
    write_json_string(out, channel.channel);
    out += ",\"advice\":";
    write_json_string(out, channel.advice);
    out += '}';
  }
  out += ']';
  // Whether a tray shows the icon; without one the page offers its own way to quit.
  out += app.tray_shown ? ",\"tray_shown\":true" : ",\"tray_shown\":false";
  out += '}';
  return success(std::move(out));
}

CommandReply pick(App& app, std::string ch, bool keep) {
  const bool pinned = app.pinned.load();
  // Hiding first lets the system give the focus back to the application that had it.
  if (!pinned) hide_panel(app);
  app.store->record_pick(ch);
  std::string mode = app.store->settings().insert_mode;
  start_insertion({app.shared_from_this(), std::move(ch), std::move(mode), pinned, keep, app.focus_target});
  return success_null();
}

// Copying counts like a pick and leaves the panel as it is; the answer comes once the text
// is on the clipboard, behind the insertions under way.
void copy(App& app, std::string ch, std::function<void(CommandReply)> reply) {
  app.store->record_pick(ch);
  platform::Desktop& desktop = app.desktop;
  copy_when_free(app, std::move(ch), [&desktop, reply = std::move(reply)](Status copied) mutable {
    desktop.run_on_ui_thread([reply = std::move(reply), copied = std::move(copied)]() mutable {
      reply(copied ? success_null() : failure("could not copy: " + copied.error()));
    });
  });
}

CommandReply set_pinned(App& app, bool on) {
  app.pinned.store(on);
  if (Status applied = apply_pin_mode(app, on); !applied) return failure(applied.error());
  return success_null();
}

CommandReply set_sheets(App& app, std::vector<std::string> ids) {
  Settings settings = app.store->settings();
  std::vector<Sheet> built = build_sheets(ids);
  settings.sheets = std::move(ids);
  app.store->set_settings(std::move(settings));
  std::string out;
  write_json(out, built);
  {
    std::lock_guard lock(app.sheets.mutex);
    app.sheets.sheets = std::move(built);
    app.sheets.json = out;
  }
  return success(std::move(out));
}

CommandReply save_settings(App& app, Settings next) {
  const Settings old = app.store->settings();
  if (next.hotkey != old.hotkey) {
    if (auto refused = rebind_hotkey(app, old.hotkey, next.hotkey)) return failure(*refused);
    (void)app.desktop.tray().set_tooltip(tray_tooltip(next.hotkey));
  }
  // The settings hold for this run whether or not they reach the file; the page is told
  // when they did not, since the next start would not have them.
  app.store->set_settings(std::move(next));
  if (Status saved = app.store->flush(); !saved) return failure(saved.error());
  return success_null();
}

// Runs a command whose arguments have been read; every command but "search" is here.
using Runner = std::function<CommandReply()>;

Result<Runner> prepare(App& state, const std::string& name, const CommandArgs& args) {
  if (name == "boot") return Runner([&state] { return boot(state); });
  if (name == "favourites") {
    return Runner([&state] { return success(favourites_json(*state.store)); });
  }
  if (name == "pick") {
    auto ch = args.string("ch");
    if (!ch) return Error{ch.error()};
    auto keep = args.boolean("keep");
    if (!keep) return Error{keep.error()};
    return Runner([&state, ch = *ch, keep = *keep] { return pick(state, ch, keep); });
  }
  if (name == "set_pinned") {
    auto on = args.boolean("on");
    if (!on) return Error{on.error()};
    return Runner([&state, on = *on] { return set_pinned(state, on); });
  }
  if (name == "close") {
    return Runner([&state] {
      hide_panel(state);
      return success_null();
    });
  }
  if (name == "clear_favourites") {
    return Runner([&state] {
      state.store->clear_counts();
      return success_null();
    });
  }
  if (name == "set_sheets") {
    auto ids = args.string_list("ids");
    if (!ids) return Error{ids.error()};
    return Runner([&state, ids = *ids] { return set_sheets(state, ids); });
  }
  if (name == "quit") {
    return Runner([&state] {
      quit_program(state);
      return success_null();
    });
  }
  if (name == "hotkey_types") {
    auto hotkey = args.string("hotkey");
    if (!hotkey) return Error{hotkey.error()};
    return Runner([&state, hotkey = *hotkey] {
      std::string out = "null";
      if (auto typed = hotkey_typed_text(state, hotkey)) {
        out.clear();
        write_json_string(out, *typed);
      }
      return success(std::move(out));
    });
  }
  if (name == "save_settings") {
    auto settings = args.settings("settings");
    if (!settings) return Error{settings.error()};
    return Runner([&state, settings = *settings] { return save_settings(state, settings); });
  }
  return Error{"unknown command " + name};  // is_command() has ruled this out
}

constexpr std::string_view command_names[] = {
    "boot", "favourites", "search", "pick", "set_pinned",
    "close", "clear_favourites", "set_sheets", "save_settings",
    "quit",  // the page's way out where no tray shows the icon
    "copy",  // puts a character on the clipboard instead of inserting it
    "font_coverage",  // which code points the installed fonts can draw
    "hotkey_types",   // the character a hotkey text's combination types (AltGr), or null
};

bool is_command(const std::string& name) {
  for (std::string_view known : command_names) {
    if (known == name) return true;
  }
  return false;
}

}  // namespace

void prepare_boot_answer(App& app) {
  std::lock_guard lock(app.sheets.mutex);
  (void)sheets_json(app.sheets);
}

void invoke(App& app, const std::string& name, const std::string& args_json,
            std::function<void(CommandReply)> reply) {
  if (!is_command(name)) {
    reply(failure("unknown command " + name));
    return;
  }
  if (name != "search" && !app.store) {
    // Commands run after set_up; a page that calls earlier is told so.
    reply(failure("command " + name + ": the application is still starting"));
    return;
  }
  auto parsed = CommandArgs::parse(name, args_json);
  if (!parsed) {
    reply(failure(parsed.error()));
    return;
  }
  if (name == "search") {
    auto query = parsed->string("query");
    if (!query) {
      reply(failure(query.error()));
      return;
    }
    // The name search is too slow for the UI thread: it runs on the worker pool, and its
    // answer comes back to the UI thread.
    platform::Desktop& desktop = app.desktop;
    desktop.run_in_background([&desktop, query = *query, reply = std::move(reply)]() mutable {
      std::string out;
      write_json(out, search_characters(query));
      desktop.run_on_ui_thread([reply = std::move(reply), out = std::move(out)]() mutable {
        reply(success(std::move(out)));
      });
    });
    return;
  }
  if (name == "copy") {
    auto ch = parsed->string("ch");
    if (!ch) {
      reply(failure(ch.error()));
      return;
    }
    copy(app, *ch, std::move(reply));
    return;
  }
  if (name == "font_coverage") {
    // Built off the UI thread at start-up; a call that comes first waits for it.
    answer_font_coverage(app, std::move(reply));
    return;
  }
  auto runner = prepare(app, name, *parsed);
  if (!runner) {
    reply(failure(runner.error()));
    return;
  }
  reply((*runner)());
}

}  // namespace charvex
