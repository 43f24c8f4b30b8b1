// The WebView2 host's own rules, without a runtime: which addresses are the page's, how
// the page's messages are read and answered, and where the runtime is looked for.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/windows/wv2.bridge.hpp"
#include "platform/windows/win32.errors.hpp"
#include "platform/windows/wv2.runtime.hpp"

namespace charvex::windows_desktop {
namespace {

// Both functions are asked about the same address and have to agree: a path comes back exactly
// when the address is the page's. The origin without a path counts as "/".
TEST(PageOrigin, OnlyTheOriginAndItsPathsAreThePages) {
  struct Case {
    const char* what;
    const char* uri;
    bool page;
    std::optional<std::string> path;
  };
  // Several refused addresses begin with the very text of the origin, such as the longer host
  // name, the user part and the other port, so a plain prefix comparison would accept them. What
  // follows the host decides. For accepted addresses the query and fragment are cut:
  // "/app.js?v=1#top" becomes "/app.js".
  const Case cases[] = {
      {"the page", "https://charvex.example/index.html", true, "/index.html"},
      {"the origin alone", "https://charvex.example", true, "/"},
      {"the origin's root", "https://charvex.example/", true, "/"},
      {"a query and a fragment", "https://charvex.example/app.js?v=1#top", true, "/app.js"},
      {"a longer host name", "https://charvex.example.elsewhere.example/index.html", false, {}},
      {"a user part that names the origin", "https://charvex.example@elsewhere.example/", false, {}},
      {"another port", "https://charvex.example:8443/index.html", false, {}},
      {"plain http", "http://charvex.example/index.html", false, {}},
      {"another origin", "https://elsewhere.example/", false, {}},
      {"a dropped file", "file:///C:/users/dropped.html", false, {}},
      {"nothing", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_page_address(c.uri), c.page);
    EXPECT_EQ(page_path(c.uri), c.path);
  }
}

// The lines are joined by CRLF with none after the last, and both arguments appear verbatim. The
// comparison is on the whole text, so a header added or moved has to be changed here too.
TEST(PageFileHeaders, NameTheTypeAndThePolicyOnTheirOwnLines) {
  EXPECT_EQ(page_file_headers("text/css; charset=utf-8", "default-src 'self'"),
            "Content-Type: text/css; charset=utf-8\r\n"
            "Content-Security-Policy: default-src 'self'\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff");
}

// The reader returns one of two types: a call, or an unreadable message that still carries
// whatever id could be recovered. That id lets a failure be answered to its caller: {"id":5} has
// no name, yet 5 is kept.
TEST(PageCalls, AreReadFromTheMessagesThePageBridgePosts) {
  struct Case {
    const char* what;
    const char* message;
    // Compared with the dumped JSON, so a text id keeps its quotes and cannot be confused with a
    // number. An id that is neither, such as an object, is treated like a missing one.
    const char* id;    // the id as JSON, "null" when it cannot be answered
    const char* name;  // nullptr when the message is no readable call
    // Arguments stay JSON text. Missing and null arguments both become "{}", while any other value
    // passes through unchanged even when it is no object, as [1] does.
    const char* args;
  };
  const Case cases[] = {
      {"a call", R"({"id":1,"name":"search","args":{"query":"é"}})", "1", "search",
       R"({"query":"é"})"},
      {"a call without arguments", R"({"id":2,"name":"boot"})", "2", "boot", "{}"},
      {"null arguments", R"({"id":3,"name":"boot","args":null})", "3", "boot", "{}"},
      {"arguments that are no object", R"({"id":4,"name":"pick","args":[1]})", "4", "pick", "[1]"},
      {"a text id", R"({"id":"a","name":"boot"})", R"("a")", "boot", "{}"},
      {"no name", R"({"id":5})", "5", nullptr, nullptr},
      {"a name that is no text", R"({"id":6,"name":7})", "6", nullptr, nullptr},
      {"no id", R"({"name":"boot"})", "null", nullptr, nullptr},
      {"an id that is an object", R"({"id":{},"name":"boot"})", "null", nullptr, nullptr},
      {"a text message", R"("boot")", "null", nullptr, nullptr},
      {"no JSON", "{", "null", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto call = read_page_call(c.message);
    // The expected name selects the branch: a row with nullptr must give an UnreadableCall, and
    // its args are not looked at.
    if (c.name != nullptr) {
      ASSERT_TRUE(std::holds_alternative<PageCall>(call));
      const auto& read = std::get<PageCall>(call);
      EXPECT_EQ(read.id.dump(), c.id);
      EXPECT_EQ(read.name, c.name);
      EXPECT_EQ(read.args_json, c.args);
    } else {
      ASSERT_TRUE(std::holds_alternative<UnreadableCall>(call));
      EXPECT_EQ(std::get<UnreadableCall>(call).id.dump(), c.id);
    }
  }
}

// The value and the payload arrive as JSON text and are embedded as they are, not quoted again;
// that is why the error row passes a text that already has its quotes. An empty text stands for no
// value and becomes null, which keeps the message valid JSON.
TEST(PageMessages, CarryTheReplyOrTheEventAsThePageBridgeReadsThem) {
  struct Case {
    const char* what;
    // Built while the table is initialised, so the loop below merely compares texts.
    std::string message;
    const char* expected;
  };
  const Case cases[] = {
      {"a result", reply_message(7, {true, R"([{"c":"é"}])"}), R"({"id":7,"ok":true,"value":[{"c":"é"}]})"},
      {"no result", reply_message("x", {true, ""}), R"({"id":"x","ok":true,"value":null})"},
      {"an error", reply_message(8, {false, R"("could not claim Ctrl+Alt+U: taken")"}),
       R"({"id":8,"ok":false,"value":"could not claim Ctrl+Alt+U: taken"})"},
      {"an event", event_message("panel-opened", ""), R"({"event":"panel-opened","payload":null})"},
      {"an event with a payload", event_message("tray-changed", R"({"shown":true})"),
       R"({"event":"tray-changed","payload":{"shown":true}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.message, c.expected);
  }
}

// A made-up machine: environment variables, registry values and files.
struct Machine {
  // An entry with an empty text differs from no entry: the lookup returns an empty string for the
  // first and nothing for the second.
  std::map<std::wstring, std::wstring> environment;
  // "HKCU|key|value", "HKLM32|..." (the 32-bit view), "HKLM64|..." (the native one) -> text
  std::map<std::wstring, std::wstring> registry;
  // Full paths, matched exactly, including letter case and backslashes, unlike a real Windows file
  // system. An expected path must therefore be spelled just as the search builds it.
  std::set<std::wstring> files;

  // Turns the maps into the lookups that find_runtime asks, so a test touches neither the real
  // registry nor the disk. The lambdas hold a pointer to this Machine, which must outlive the
  // returned search; in the tests it lives in the table of cases.
  RuntimeSearch search() const {
    RuntimeSearch search;
    search.environment = [this](std::wstring_view name) -> std::optional<std::wstring> {
      auto found = environment.find(std::wstring(name));
      if (found == environment.end()) return std::nullopt;
      return found->second;
    };
    search.registry = [this](HKEY root, RegistryView view, std::wstring_view key,
                             std::wstring_view value) -> std::optional<std::wstring> {
      // The view matters for the machine's hive alone: under HKEY_CURRENT_USER it is ignored. A
      // query of the 32-bit view for value "pv" under key K is looked up as "HKLM32|K|pv".
      const wchar_t* hive = root == HKEY_CURRENT_USER        ? L"HKCU|"
                            : view == RegistryView::wow6432 ? L"HKLM32|"
                                                            : L"HKLM64|";
      const std::wstring name = hive + std::wstring(key) + L"|" + std::wstring(value);
      auto found = registry.find(name);
      if (found == registry.end()) return std::nullopt;
      return found->second;
    };
    search.file_exists = [this](const std::wstring& path) { return files.count(path) > 0; };
    // The folders expected in the tests spell out these two roots, so they change together.
    search.program_files_x86 = L"C:\\Program Files (x86)";
    search.local_app_data = L"C:\\Users\\u\\AppData\\Local";
    return search;
  }
};

// Ends with the separator, so appending a value name such as "pv" completes a name in the form
// Machine::registry uses.
const std::wstring client = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}|";
const std::wstring client_state =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}|";
// EdgeUpdate is a 32-bit program: its machine-wide client key is in the 32-bit view.
const std::wstring machine_key = L"HKLM32|" + client;
// The per-user counterpart of the machine key; Machine ignores the view for this hive, so one name
// is enough.
const std::wstring user_key = L"HKCU|" + client;
// Here the value name is already appended: the entry's text is the runtime's folder itself,
// version included, where the client key gives a version to build the folder from.
const std::wstring user_state = L"HKCU|" + client_state + L"EBWebView";
const std::wstring machine_state32 = L"HKLM32|" + client_state + L"EBWebView";
// The same key and value as the line above in the other registry view, so a test can fill either
// or both and see which is read first.
const std::wstring machine_state64 = L"HKLM64|" + client_state + L"EBWebView";
// The file whose presence makes a folder count as a runtime. It begins with a backslash, so it is
// appended to folders without a trailing one.
const std::wstring library = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// The order is the environment variable, then the machine's client key, then the user's. A
// variable that names a folder without the library ends the search with an error instead of
// falling back to an installed runtime, whereas an empty variable counts as unset.
TEST(RuntimeSearch, FindsAFixedVersionFirstThenTheMachinesThenTheUsersRuntime) {
  struct Case {
    const char* what;
    Machine machine;
    std::optional<RuntimeLocation::Kind> kind;  // nothing: not found
    std::wstring folder;                        // or a part of the error text
  };
  // The default folder is the root plus a fixed path plus the "pv" version, so the version here
  // must equal the "pv" text in the rows. The machine's and the user's versions differ, which
  // shows whose runtime was chosen.
  const std::wstring machine_folder = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.1.2";
  const std::wstring user_folder = L"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.0.1";
  const Case cases[] = {
      {"a fixed-version runtime",
       {{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\wv2\\"}}, {{machine_key + L"pv", L"120.0.1.2"}},
        {L"D:\\wv2" + library, machine_folder + library}},
       RuntimeLocation::Kind::fixed_version, L"D:\\wv2"},
      {"a fixed-version folder without the runtime, even with Evergreen installed",
       {{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\wv2"}}, {{machine_key + L"pv", L"120.0.1.2"}},
        {machine_folder + library}},
       std::nullopt, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"},
      {"an empty variable is no fixed version",
       {{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L""}}, {{machine_key + L"pv", L"120.0.1.2"}},
        {machine_folder + library}},
       RuntimeLocation::Kind::evergreen, machine_folder},
      {"the machine's runtime in its default folder",
       {{}, {{machine_key + L"pv", L"120.0.1.2"}, {user_key + L"pv", L"121.0.0.1"}},
        {machine_folder + library, user_folder + library}},
       RuntimeLocation::Kind::evergreen, machine_folder},
      {"the machine's runtime where its key says",
       {{}, {{machine_key + L"pv", L"120.0.1.2"}, {machine_key + L"location", L"E:\\Edge\\"}},
        {L"E:\\Edge\\120.0.1.2" + library}},
       RuntimeLocation::Kind::evergreen, L"E:\\Edge\\120.0.1.2"},
      {"an uninstalled machine runtime leaves 0.0.0.0: the user's",
       {{}, {{machine_key + L"pv", L"0.0.0.0"}, {user_key + L"pv", L"121.0.0.1"}},
        {user_folder + library}},
       RuntimeLocation::Kind::evergreen, user_folder},
      {"only the user's runtime", {{}, {{user_key + L"pv", L"121.0.0.1"}}, {user_folder + library}},
       RuntimeLocation::Kind::evergreen, user_folder},
      {"registered, but its files are gone", {{}, {{machine_key + L"pv", L"120.0.1.2"}}, {}},
       std::nullopt, L"registered but missing"},
      {"nothing installed", {}, std::nullopt, L"is not installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = find_runtime(c.machine.search());
    // A row without a kind expects failure, and its folder text is then searched for in the
    // message.
    if (c.kind) {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->kind, *c.kind);
      EXPECT_EQ(found->folder, c.folder);
    } else {
      ASSERT_FALSE(found);
      // The message is UTF-8 while the table is wide, hence the conversion. Besides the reason,
      // the error has to name the page where the runtime can be had.
      EXPECT_NE(found.error().find(to_utf8(c.folder)), std::string::npos) << found.error();
      EXPECT_NE(found.error().find("https://developer.microsoft.com/microsoft-edge/webview2/"),
                std::string::npos)
          << found.error();
    }
  }
}

// Candidates are tried in turn: the user's state, the machine's state in the 32-bit view, the same
// in the native view, then the client key. One that is empty or whose folder lacks the library is
// skipped, unlike the environment variable, which settles the search by itself.
TEST(RuntimeSearch, ReadsTheClientStatesFolderFirstPerUserThenPerMachineAsMicrosoftsLoaderDoes) {
  struct Case {
    const char* what;
    Machine machine;
    std::optional<std::wstring> folder;  // nothing: not found
  };
  // The four folders carry different versions, so the one returned tells which source the search
  // used.
  const std::wstring user_runtime = L"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\122.0.1.1";
  const std::wstring machine_runtime = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\122.0.2.2";
  const std::wstring native_runtime = L"C:\\Program Files\\Microsoft\\EdgeWebView\\Application\\122.0.3.3";
  const std::wstring client_runtime = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.1.2";
  // Rows about precedence register several runtimes and list the library of each as present, so
  // the order alone decides. Rows about fallback leave out the library of the earlier candidate.
  // One state ends in a backslash and is expected back without it.
  const Case cases[] = {
      {"the user's state, before the machine's and the client key",
       {{},
        {{user_state, user_runtime}, {machine_state32, machine_runtime}, {machine_key + L"pv", L"120.0.1.2"}},
        {user_runtime + library, machine_runtime + library, client_runtime + library}},
       user_runtime},
      {"the machine's state in the 32-bit view, before the native view",
       {{}, {{machine_state32, machine_runtime + L"\\"}, {machine_state64, native_runtime}},
        {machine_runtime + library, native_runtime + library}},
       machine_runtime},
      {"the machine's state in the native view",
       {{}, {{machine_state64, native_runtime}}, {native_runtime + library}}, native_runtime},
      {"the state before the client key's version, whoever installed it",
       {{}, {{machine_state32, machine_runtime}, {user_key + L"pv", L"121.0.0.1"}},
        {machine_runtime + library, L"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.0.1" +
                                        library}},
       machine_runtime},
      {"a user's state whose folder is gone: the machine's",
       {{}, {{user_state, user_runtime}, {machine_state32, machine_runtime}}, {machine_runtime + library}},
       machine_runtime},
      {"states whose folders are gone: the client key",
       {{}, {{user_state, user_runtime}, {machine_key + L"pv", L"120.0.1.2"}}, {client_runtime + library}},
       client_runtime},
      {"an empty state: the client key",
       {{}, {{user_state, L""}, {machine_key + L"pv", L"120.0.1.2"}}, {client_runtime + library}},
       client_runtime},
      {"a fixed version before every state",
       {{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\wv2"}}, {{user_state, user_runtime}},
        {L"D:\\wv2" + library, user_runtime + library}},
       L"D:\\wv2"},
      {"only states whose folders are gone", {{}, {{user_state, user_runtime}}, {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = find_runtime(c.machine.search());
    if (c.folder) {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->folder, *c.folder);
      // The kind is derived from the row: in this table an environment entry occurs only where a
      // fixed version is meant, so an empty environment means Evergreen.
      EXPECT_EQ(found->kind, c.machine.environment.empty() ? RuntimeLocation::Kind::evergreen
                                                           : RuntimeLocation::Kind::fixed_version);
    } else {
      ASSERT_FALSE(found);
      // The one failing row registers the user's state, so the message must name that folder. This
      // ties the search to reporting where it looked rather than saying that nothing is installed.
      EXPECT_NE(found.error().find("registered but missing from " + to_utf8(user_runtime)), std::string::npos)
          << found.error();
    }
  }
}

}  // namespace
}  // namespace charvex::windows_desktop
