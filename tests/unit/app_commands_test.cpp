// The nine commands through the command channel, over the recording desktop.
#include <nlohmann/json.hpp>

#include "app_fixture.hpp"

namespace charvex::testing {
namespace {

using nlohmann::json;

// Runs each command as text through call() against a started app whose desktop is a recorder. A
// test reads up to three kinds of evidence: the JSON reply, the ordered log of desktop calls, and
// the saved state file. ok_result and error_of turn a reply into a value or a message and fail the
// test if the outcome is the wrong one. Typing and pasting can go on after the reply, so tests
// that check them call wait_for_insertions and then run_until_idle before reading the log.
class Commands : public AppFixture {
 protected:
  // The base fixture is set up before start(), so every test body begins with a running app and
  // default settings.
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }

  // EXPECT is used because ASSERT only works in functions returning void. After a failure the
  // reply is still parsed and the test goes on; text that is not JSON makes json::parse throw.
  json ok_result(const std::string& name, const std::string& args = "{}") {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << " failed: " << reply.json;
    return json::parse(reply.json);
  }

  // A failed call carries its message as a JSON string, so get<std::string>() strips the quotes
  // and escapes. If the call succeeded with something other than a string, get throws after the
  // failure is recorded.
  std::string error_of(const std::string& name, const std::string& args) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply.ok) << name << " should have failed";
    return json::parse(reply.json).get<std::string>();
  }
};

TEST_F(Commands, BootOnAFirstRunGivesTheDefaults) {
  json boot = ok_result("boot");
  // nlohmann's object sorts keys; the written order is checked on the raw text below.
  EXPECT_EQ(boot["favourites"], json::array());
  EXPECT_EQ(boot["settings"], json::parse(R"({"hotkey":"Ctrl+Alt+U","insert_mode":"type","sheets":null})"));
  EXPECT_EQ(boot["catalogue"].size(), 54u);
  // A session that chose no channels (X11) lists none.
  EXPECT_EQ(boot["channels"], json::array());
  // ASSERT, because indexing a non-const json array past its end fills it with nulls instead of
  // failing.
  ASSERT_EQ(boot["sheets"].size(), 13u);
  EXPECT_EQ(boot["sheets"][0]["id"], "arrows");
  EXPECT_EQ(boot["sheets"][12]["id"], "cyrillic");

  const std::string raw = call("boot").json;
  // rfind with position 0 can match only at the very start, so this is a prefix test. With the two
  // comparisons below it fixes the order sheets, favourites, settings, catalogue.
  EXPECT_EQ(raw.rfind("{\"sheets\":[", 0), 0u);
  EXPECT_LT(raw.find(",\"favourites\":"), raw.find(",\"settings\":"));
  EXPECT_LT(raw.find(",\"settings\":"), raw.find(",\"catalogue\":"));
  // Pending saves must finish first, or a late write would slip past the check for the file.
  ASSERT_TRUE(wait_for_saving(app));
  EXPECT_FALSE(std::filesystem::exists(state_file())) << "reading never writes";
}

TEST_F(Commands, PickHidesCountsAndTypesTheText) {
  desktop.recorded_panel().visible = true;
  EXPECT_EQ(ok_result("pick", R"({"ch":"é","keep":false})"), nullptr);
  wait_for_insertions(app);
  desktop.run_until_idle();

  const auto log = desktop.log();
  // Only the first and last entries are fixed, so other calls may be logged between them. The size
  // is asserted because front() and back() need a non-empty log.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), "hide");
  EXPECT_EQ(log.back(), "type é");
  EXPECT_FALSE(desktop.recorded_panel().visible);
  // The comparison is on raw text, so key order and spacing count. The settings are written out in
  // full although the user never saved any.
  EXPECT_EQ(saved_state(),
            R"({"counts":{"é":1},"settings":{"hotkey":"Ctrl+Alt+U","insert_mode":"type","sheets":null}})");
  // The field u is the code point in decimal: é is U+00E9, which is 233.
  EXPECT_EQ(ok_result("favourites"),
            json::parse(R"([{"c":"é","n":"latin small letter e with acute","u":233,"k":false}])"));
}

TEST_F(Commands, PickWhilePinnedLeavesThePanelUp) {
  desktop.recorded_panel().visible = true;
  ok_result("set_pinned", R"({"on":true})");
  // Drops whatever pinning itself logged, so the exact comparison below sees the pick alone.
  desktop.clear_log();
  ok_result("pick", R"({"ch":"→","keep":true})");
  wait_for_insertions(app);
  desktop.run_until_idle();
  // No hide, show or focus may appear: while pinned, keep has nothing to bring back.
  EXPECT_EQ(desktop.log(), std::vector<std::string>{"type →"});
  EXPECT_TRUE(desktop.recorded_panel().visible);
}

// Unpinned, the panel has to leave before the text is typed and returns only afterwards. The whole
// log is compared, so any additional call, such as a reset, would fail the test.
TEST_F(Commands, PickWithKeepShowsThePanelAgainWithoutReset) {
  desktop.recorded_panel().visible = true;
  ok_result("pick", R"({"ch":"x","keep":true})");
  wait_for_insertions(app);
  desktop.run_until_idle();
  EXPECT_EQ(desktop.log(), (std::vector<std::string>{"hide", "type x", "show", "focus"}));
}

TEST_F(Commands, PickOfTheEmptyTextCountsItButShowsNoFavourite) {
  ok_result("pick", R"({"ch":"","keep":false})");
  wait_for_insertions(app);
  desktop.run_until_idle();
  // Looks only for entries starting with "type", since the pick may still log other calls such as
  // hiding the panel.
  for (const auto& line : desktop.log()) EXPECT_NE(line.rfind("type", 0), 0u) << line;
  // The empty text is a real key in the stored counts; it is left out only when favourites are
  // listed.
  EXPECT_NE(saved_state().find(R"("counts":{"":1})"), std::string::npos);
  EXPECT_EQ(ok_result("favourites"), json::array());
}

TEST_F(Commands, CopyPutsTheTextOnTheClipboardCountsItAndLeavesThePanelUp) {
  desktop.recorded_panel().visible = true;
  EXPECT_EQ(ok_result("copy", R"({"ch":"→"})"), nullptr);
  wait_for_insertions(app);
  desktop.run_until_idle();
  // The exact list shows that a copy neither hides the panel nor types anything.
  EXPECT_EQ(desktop.log(), std::vector<std::string>{"clipboard_write →"});
  EXPECT_EQ(desktop.clipboard_text(), "→");
  EXPECT_TRUE(desktop.recorded_panel().visible);
  EXPECT_EQ(saved_state(),
            R"({"counts":{"→":1},"settings":{"hotkey":"Ctrl+Alt+U","insert_mode":"type","sheets":null}})");
  EXPECT_EQ(ok_result("favourites"),
            json::parse(R"([{"c":"→","n":"rightwards arrow","u":8594,"k":false}])"));
}

TEST_F(Commands, ACopyWaitsForThePasteUnderWaySoItsRestoreCannotUndoIt) {
  ok_result("save_settings", R"({"settings":{"insert_mode":"paste"}})");
  ok_result("set_pinned", R"({"on":true})");
  // Seeds the clipboard so that a restore running too late would be visible as "previous" in the
  // final text.
  desktop.set_clipboard_text("previous");
  desktop.clear_log();
  // Pinned, the paste starts at once and is still waiting for the target when the copy
  // comes; it puts "previous" back at its end.
  ok_result("pick", R"({"ch":"é","keep":false})");
  EXPECT_EQ(ok_result("copy", R"({"ch":"→"})"), nullptr);
  wait_for_insertions(app);
  desktop.run_until_idle();
  EXPECT_EQ(desktop.clipboard_text(), "→");
  const auto log = desktop.log();
  ASSERT_FALSE(log.empty());
  // The copy's write must be the last call. Had it run in the middle of the paste, the restore
  // would come after it and the clipboard would end as "previous".
  EXPECT_EQ(log.back(), "clipboard_write →");
}

TEST_F(Commands, AFailedCopySaysWhyAndLeavesThePanelUp) {
  desktop.recorded_panel().visible = true;
  desktop.fail_clipboard_write("another program holds the clipboard");
  // The failure arrives in the reply itself, so the command answers only after the write was
  // tried. The desktop's reason is appended to a fixed prefix.
  EXPECT_EQ(error_of("copy", R"({"ch":"→"})"),
            "could not copy: another program holds the clipboard");
  EXPECT_TRUE(desktop.recorded_panel().visible);
}

TEST_F(Commands, PinThenCloseEndsPinModeAndRestoresFocusability) {
  desktop.recorded_panel().visible = true;
  ok_result("set_pinned", R"({"on":true})");
  // Pinning takes focusability away without hiding the panel; close has to undo the first and also
  // hide it.
  EXPECT_FALSE(desktop.recorded_panel().focusable);
  EXPECT_TRUE(desktop.recorded_panel().visible);
  ok_result("close");
  EXPECT_FALSE(desktop.recorded_panel().visible);
  EXPECT_TRUE(desktop.recorded_panel().focusable);
}

TEST_F(Commands, SetPinnedReportsAFailedFocusabilityChange) {
  desktop.fail_window_request("set_focusable", "the window manager said no");
  EXPECT_EQ(error_of("set_pinned", R"({"on":true})"), "the window manager said no");
  // The pin flag keeps the new value: a close now restores focusability.
  desktop.clear_log();
  ok_result("close");
  EXPECT_EQ(desktop.log().front(), "set_focusable true");
}

// The reply and the stored setting differ on purpose. Four ids go in; the sheets built are arrows
// then kana, with the unknown id skipped and the duplicate merged, while the setting keeps all
// four as sent.
TEST_F(Commands, SetSheetsBuildsInCatalogueOrderAndStoresTheIdsUnchanged) {
  json sheets = ok_result("set_sheets", R"({"ids":["kana","arrows","nope","arrows"]})");
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0]["id"], "arrows");
  EXPECT_EQ(sheets[1]["id"], "kana");
  EXPECT_EQ(ok_result("boot")["settings"]["sheets"],
            json::parse(R"(["kana","arrows","nope","arrows"])"));
  EXPECT_EQ(ok_result("boot")["sheets"].size(), 2u);

  // An empty list is not the same as null: null gives the 13 default sheets, an empty list gives
  // none.
  EXPECT_EQ(ok_result("set_sheets", R"({"ids":[]})"), json::array());
  EXPECT_EQ(ok_result("boot")["sheets"], json::array());
  EXPECT_EQ(ok_result("boot")["settings"]["sheets"], json::array());
}

TEST_F(Commands, SaveSettingsWithTheSameHotkeyMakesNoHotkeyCall) {
  ok_result("save_settings", R"({"settings":{"hotkey":"Ctrl+Alt+U","insert_mode":"paste","sheets":null}})");
  // A rebinding would log an unregister and a register, so an empty log proves the unchanged
  // hotkey was left alone.
  EXPECT_TRUE(desktop.log().empty());
  EXPECT_EQ(ok_result("boot")["settings"]["insert_mode"], "paste");
}

TEST_F(Commands, SaveSettingsRebindsAndUpdatesTheTooltip) {
  ok_result("save_settings", R"({"settings":{"hotkey":"Ctrl+Shift+K","insert_mode":"type","sheets":null}})");
  // The old hotkey is given up before the new one is claimed, and the tooltip changes last.
  EXPECT_EQ(desktop.log(), (std::vector<std::string>{"unregister Ctrl+Alt+U", "register Ctrl+Shift+K",
                                                     "tray_tooltip Charvex - Ctrl+Shift+K"}));
  EXPECT_EQ(desktop.registered_hotkeys().size(), 1u);
  EXPECT_EQ(desktop.tray_tooltip(), "Charvex - Ctrl+Shift+K");
  EXPECT_EQ(ok_result("boot")["settings"]["hotkey"], "Ctrl+Shift+K");
}

TEST_F(Commands, SaveSettingsRejectsAnUnreadableHotkeyAndChangesNothing) {
  EXPECT_EQ(error_of("save_settings", R"({"settings":{"hotkey":"Ctrl+IntlBackslash"}})"),
            "Ctrl+IntlBackslash is not a shortcut this OS understands");
  EXPECT_TRUE(desktop.log().empty());
  ASSERT_TRUE(wait_for_saving(app));
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(Commands, SaveSettingsRefusesAHotkeyWithoutCtrlAltOrSuper) {
  // Shift does not count as a sufficient modifier, so Shift+A is refused just like a bare U.
  const std::vector<std::string> refused = {"U", "Shift+A", "Shift+Space", "Escape", "Numpad5"};
  for (const auto& hotkey : refused) {
    // The request also changes insert_mode, so the last check can show that a refused hotkey
    // discards the whole request and not just its own field.
    const std::string args = R"({"settings":{"hotkey":")" + hotkey + R"(","insert_mode":"paste"}})";
    EXPECT_EQ(error_of("save_settings", args),
              hotkey + " needs Ctrl, Alt or Super: without one, that key would stop working "
                       "in every other program");
  }
  EXPECT_TRUE(desktop.log().empty()) << "no hotkey call";
  EXPECT_FALSE(std::filesystem::exists(state_file())) << "nothing stored";
  EXPECT_EQ(ok_result("boot")["settings"]["insert_mode"], "type");
}

TEST_F(Commands, SaveSettingsTakesAFunctionKeyAlone) {
  for (const std::string hotkey : {"F1", "Shift+F12"}) {
    ok_result("save_settings", R"({"settings":{"hotkey":")" + hotkey + R"("}})");
    EXPECT_EQ(ok_result("boot")["settings"]["hotkey"], hotkey);
  }
  // The log covers both passes. The second gives up F1, which shows that the first really took
  // effect.
  EXPECT_EQ(desktop.log(), (std::vector<std::string>{
                               "unregister Ctrl+Alt+U", "register F1", "tray_tooltip Charvex - F1",
                               "unregister F1", "register Shift+F12",
                               "tray_tooltip Charvex - Shift+F12"}));
}

TEST_F(Commands, ARefusedRebindingKeepsTheWorkingHotkey) {
  // The leading * needs a readable combination; the text here is one.
  desktop.refuse_hotkey(*read_accelerator("Ctrl+Shift+K"), "taken by another application");
  EXPECT_EQ(error_of("save_settings", R"({"settings":{"hotkey":"Ctrl+Shift+K"}})"),
            "could not claim Ctrl+Shift+K: taken by another application");
  // The end state is checked rather than the log: exactly one hotkey is held and it is the old
  // one, with tooltip and stored setting to match.
  ASSERT_EQ(desktop.registered_hotkeys().size(), 1u);
  EXPECT_EQ(accelerator_text(desktop.registered_hotkeys()[0]), "Ctrl+Alt+U");
  EXPECT_EQ(desktop.tray_tooltip(), "Charvex - Ctrl+Alt+U");
  EXPECT_EQ(ok_result("boot")["settings"]["hotkey"], "Ctrl+Alt+U");
}

// On a layout where Ctrl+Alt+U is AltGr+U and types ū, the settings say so; the hotkey
// itself stays the user's choice.
TEST_F(Commands, HotkeyTypesSaysWhatACombinationTypesAndLeavesTheHotkeyAlone) {
  // The answer is registered for the parsed combination, not its spelling, so both spellings in
  // the table below reach it.
  desktop.set_typed_text(*read_accelerator("Ctrl+Alt+U"), "\u016b");
  desktop.clear_log();
  struct Case {
    const char* what;
    const char* hotkey;
    json expected;
  };
  // Case, order and spaces in a combination do not matter. Text that cannot be read gives null
  // here, whereas save_settings reports an error for it.
  const Case cases[] = {
      {"the combination that types a character", "Ctrl+Alt+U", "\u016b"},
      {"the same combination written otherwise", "alt + ctrl + u", "\u016b"},
      {"a combination that types nothing", "Ctrl+Shift+K", nullptr},
      {"a text that is no combination", "Ctrl+IntlBackslash", nullptr},
      {"an empty text", "", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ok_result("hotkey_types", json{{"hotkey", c.hotkey}}.dump()), c.expected) << c.what;
  }
  // A missing argument is an error, unlike the empty text above, which gives null.
  EXPECT_EQ(error_of("hotkey_types", "{}"), "command hotkey_types: missing argument hotkey");
  EXPECT_TRUE(desktop.log().empty()) << "no hotkey was registered or given up";
  ASSERT_EQ(desktop.registered_hotkeys().size(), 1u);
  EXPECT_EQ(accelerator_text(desktop.registered_hotkeys()[0]), "Ctrl+Alt+U");
  EXPECT_EQ(ok_result("boot")["settings"]["hotkey"], "Ctrl+Alt+U");
}

TEST_F(Commands, SaveSettingsWithoutAHotkeyResetsItToTheDefault) {
  ok_result("save_settings", R"({"settings":{"hotkey":"Ctrl+Shift+K"}})");
  // Saving replaces the settings as a whole: a field left out goes back to its default instead of
  // keeping its last value. This call therefore also rebinds from Ctrl+Shift+K to Ctrl+Alt+U.
  ok_result("save_settings", R"({"settings":{"insert_mode":"paste"}})");
  json settings = ok_result("boot")["settings"];
  EXPECT_EQ(settings["hotkey"], "Ctrl+Alt+U");
  EXPECT_EQ(accelerator_text(desktop.registered_hotkeys().at(0)), "Ctrl+Alt+U");
}

TEST_F(Commands, ClearFavouritesEmptiesTheCountsAndKeepsTheSettings) {
  // A value other than the default, so settings that were kept can be told from settings that were
  // reset.
  ok_result("save_settings", R"({"settings":{"insert_mode":"paste"}})");
  ok_result("pick", R"({"ch":"a","keep":false})");
  ok_result("clear_favourites");
  EXPECT_EQ(ok_result("favourites"), json::array());
  EXPECT_EQ(saved_state(),
            R"({"counts":{},"settings":{"hotkey":"Ctrl+Alt+U","insert_mode":"paste","sheets":null}})");
}

TEST_F(Commands, SearchAnswersThroughTheWorkerPool) {
  // The query is a code point in lower case: 1f600 in hexadecimal is 128512, the u of the single
  // result.
  json result = ok_result("search", R"({"query":"u+1f600"})");
  EXPECT_EQ(result, json::parse(R"([{"c":"😀","n":"grinning face","u":128512,"k":false}])"));
}

TEST_F(Commands, BadArgumentsAreRejectedBeforeTheCommandRuns) {
  struct Case {
    const char* what;
    const char* command;
    const char* args;
    const char* expected;
  };
  // Arguments are checked for being JSON, then an object, then field by field. Even boot, called
  // elsewhere without arguments, rejects text that does not parse.
  const Case cases[] = {
      {"missing query", "search", "{}", "command search: missing argument query"},
      {"query not a string", "search", R"({"query":5})", "command search: argument query must be a string"},
      {"missing ch", "pick", R"({"keep":false})", "command pick: missing argument ch"},
      {"copy without ch", "copy", "{}", "command copy: missing argument ch"},
      {"copy of a number", "copy", R"({"ch":8594})", "command copy: argument ch must be a string"},
      {"missing keep", "pick", R"({"ch":"a"})", "command pick: missing argument keep"},
      {"keep not a boolean", "pick", R"({"ch":"a","keep":1})", "command pick: argument keep must be a boolean"},
      {"on not a boolean", "set_pinned", R"({"on":"yes"})", "command set_pinned: argument on must be a boolean"},
      {"ids not a list", "set_sheets", R"({"ids":"arrows"})", "command set_sheets: argument ids must be an array of strings"},
      {"ids with a number", "set_sheets", R"({"ids":["arrows",3]})", "command set_sheets: argument ids must be an array of strings"},
      {"missing settings", "save_settings", "{}", "command save_settings: missing argument settings"},
      {"arguments not an object", "pick", "[1,2]", "command pick: the arguments must be a JSON object"},
      {"arguments not JSON", "boot", "{", "command boot: the arguments are not valid JSON"},
      {"unknown command", "explode", "{}", "unknown command explode"},
  };
  for (const auto& c : cases) {
    // Names the table row in any failure, since the checks inside error_of would otherwise report
    // the same line for every row.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(c.command, c.args), c.expected);
  }
  auto wrong_field = error_of("save_settings", R"({"settings":{"hotkey":5}})");
  // Only the prefix and the name of the bad field are fixed; the wording between them is left
  // free.
  EXPECT_NE(wrong_field.find("command save_settings: argument settings"), std::string::npos);
  EXPECT_NE(wrong_field.find("hotkey"), std::string::npos);

  // Gives a wrongly accepted pick or copy time to show up in the log before it is checked for
  // being empty.
  wait_for_insertions(app);
  desktop.run_until_idle();
  EXPECT_TRUE(desktop.log().empty()) << "a rejected call changes nothing";
  ASSERT_TRUE(wait_for_saving(app));
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(Commands, ArgumentsACommandDoesNotTakeAreIgnored) {
  EXPECT_EQ(ok_result("close", R"({"extra":1})"), nullptr);
  // An empty argument text counts as no arguments, although other text that is not JSON is
  // rejected.
  EXPECT_EQ(ok_result("favourites", ""), json::array());
}

}  // namespace
}  // namespace charvex::testing
