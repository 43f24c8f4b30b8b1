"""The panel page's host in WebView2, on a wine virtual desktop with the fake runtime
(fake_webview2/): the program finds it through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, serves
it the page, and answers the page's scripted calls. The fake logs what it saw; these tests
read that log, the target's EDIT and state.json. Without the fake runtime (a build without
the WebView2 SDK) they are skipped."""

import base64
import json
import os
import pathlib
import shutil
import time
import unittest

from wine_session import START_TIMEOUT, WineSession, required_path, wait_until

REPO = pathlib.Path(__file__).resolve().parents[2]
ORIGIN = "https://charvex.example"
# The page's security policy and the files' types, as the program must send them.
POLICY = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:"
PAGE_FILES = [
    {"what": "the page", "path": "/index.html", "file": "ui/index.html",
     "type": "text/html; charset=utf-8"},
    {"what": "the style sheet", "path": "/style.css", "file": "ui/style.css",
     "type": "text/css; charset=utf-8"},
    {"what": "the transport", "path": "/transport.js", "file": None,
     "type": "text/javascript; charset=utf-8"},
    {"what": "the bridge", "path": "/bridge.js", "file": "ui/bridge.js",
     "type": "text/javascript; charset=utf-8"},
    {"what": "the page's script", "path": "/app.js", "file": "ui/app.js",
     "type": "text/javascript; charset=utf-8"},
]
TITLE = "Charvex"
# The page's background (ui/style.css, --bg): the host window's and the view's until the
# page paints.
PAGE_BACKGROUND = [0x16, 0x16, 0x1A]
POINTER_GAP = 12
RUNTIME_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_CLIENT_STATE = r"Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


def fake_runtime():
    folder = os.environ.get("CHARVEX_FAKE_WEBVIEW2")
    return pathlib.Path(folder) if folder else None


def app_data_folders(prefix):
    """The program's roaming and local folders in the prefix, for every user of it."""
    users = pathlib.Path(prefix) / "drive_c" / "users"
    return [users / user / "AppData" / kind / "dev.charvex.app"
            for user in os.listdir(users) if user != "Public"
            for kind in ("Roaming", "Local")]


def state_file(prefix):
    for folder in app_data_folders(prefix):
        if folder.parent.name == "Roaming" and (folder / "state.json").exists():
            return folder / "state.json"
    return None


class Run:
    """charvex.exe started with the fake runtime playing `steps`."""

    def __init__(self, session, name, steps, runtime=None, exe=None, extra_env=None):
        self.session = session
        self.log_path = session.workdir / f"{name}.log"
        self.script_path = session.workdir / f"{name}.script.json"
        self.script_path.write_text(json.dumps(steps, ensure_ascii=False), encoding="utf-8")
        self.stderr_path, stderr = session.output_file(f"{name}.stderr")
        env = {"CHARVEX_FAKE_WEBVIEW2_SCRIPT": session.windows_path(self.script_path),
               "CHARVEX_FAKE_WEBVIEW2_LOG": session.windows_path(self.log_path)}
        if runtime is not None:
            env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = session.windows_path(runtime)
        env.update(extra_env or {})
        self.process = session.spawn(["wine", str(exe or required_path("CHARVEX_EXE"))],
                                     extra_env=env, stderr=stderr)

    def lines(self):
        if not self.log_path.exists():
            return []
        out = []
        for line in self.log_path.read_text(encoding="utf-8", errors="replace").splitlines():
            try:
                out.append(json.loads(line))
            except json.JSONDecodeError:
                pass  # a line the fake is still writing
        return out

    def wait_step(self, number, timeout=START_TIMEOUT):
        def done():
            return any(line.get("step") == number for line in self.lines())
        try:
            wait_until(done, timeout=timeout, what=f"step {number} of the page's script")
        except TimeoutError:
            raise AssertionError(f"step {number} did not finish; the fake's log:\n"
                                 + "\n".join(json.dumps(line) for line in self.lines()[-30:])
                                 + "\nstderr:\n" + self.stderr_path.read_text(errors="replace"))

    def reply(self, call_id):
        for line in self.lines():
            posted = line.get("posted")
            if isinstance(posted, dict) and posted.get("id") == call_id:
                return posted
        return None

    def responses(self):
        return {line["response"]["uri"]: line["response"]
                for line in self.lines() if "response" in line}

    def stderr_lines(self):
        return [line for line in self.stderr_path.read_text(errors="replace").splitlines()
                if line.strip()]

    def pages(self):
        """The log cut at each failure the fake reported: one part per page shown."""
        parts = [[]]
        for line in self.lines():
            if "process_failed" in line:
                parts.append([])
            parts[-1].append(line)
        return parts

    def quit(self):
        """Ends the copy as the installer does: a second launch with --quit."""
        if self.process.poll() is None:
            self.session.run(["wine", str(required_path("CHARVEX_EXE")), "--quit"])
        return self.process.wait(timeout=START_TIMEOUT)


@unittest.skipIf(fake_runtime() is None, "built without the WebView2 SDK: no fake runtime")
class WebViewHostTest(unittest.TestCase):
    def setUp(self):
        self.session = WineSession().__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.prefix = required_path("WINEPREFIX")
        for folder in app_data_folders(self.prefix):
            shutil.rmtree(folder, ignore_errors=True)

    def signal(self, name):
        """A file that a wait_file step of the script waits for."""
        return self.session.workdir / f"{name}.signal"

    def test_the_page_is_served_and_its_calls_answered(self):
        s = self.session
        s.start_target()
        wait_until(lambda: s.probe("focus") == {"foreground": "CharvexTestTarget", "focus": "Edit"},
                   timeout=START_TIMEOUT, what="the target to have the focus")
        typed = self.signal("typed")
        steps = [
            {"do": "wait_page"},                                                     # 0
            {"do": "report"},                                                        # 1
            {"do": "request", "uri": ORIGIN + "/missing.css"},                        # 2
            {"do": "request", "uri": "https://elsewhere.example/app.js"},            # 3
            {"do": "post", "message": {"id": 1, "name": "boot", "args": {}}},          # 4
            {"do": "post", "message": {"id": 2, "name": "search",
                                       "args": {"query": "latin small letter e with acute"}}},
            {"do": "post", "message": {"id": 3, "name": "pick", "args": {"ch": "é", "keep": True}}},
            {"do": "wait_file", "path": s.windows_path(typed)},                      # 7
            {"do": "post", "message": {"id": 4, "name": "set_pinned", "args": {"on": True}}},
            {"do": "post", "message": {"id": 5, "name": "save_settings", "args": {"settings": {
                "hotkey": "Ctrl+Alt+U", "insert_mode": "paste", "sheets": None}}}},
            {"do": "post", "message": {"id": 6, "name": "save_settings", "args": {"settings": {
                "hotkey": "Ctrl+Alt+"}}}},                                           # 10
            {"do": "post", "message": {"id": 7, "name": "pick", "args": {"ch": "x"}}},
            {"do": "post", "message": {"id": 8, "name": "no_such_command", "args": {}}},
            # From another document: never answered, so the next call's reply comes first.
            {"do": "post", "source": "https://elsewhere.example/", "await_reply": False,
             "message": {"id": 9, "name": "boot", "args": {}}},                      # 13
            {"do": "post", "source": ORIGIN + ".elsewhere.example/", "await_reply": False,
             "message": {"id": 10, "name": "boot", "args": {}}},
            {"do": "post", "message": {"id": 11, "name": "favourites"}},             # 15
            {"do": "post", "message": {"id": 12}},
            {"do": "post", "message": "a message that is no call", "await_reply": False},
            {"do": "navigate", "uri": "https://elsewhere.example/"},                  # 18
            {"do": "navigate", "uri": ORIGIN + ".elsewhere.example/index.html"},
            {"do": "frame_navigate", "uri": "https://elsewhere.example/frame.html"},
            {"do": "new_window", "uri": "https://elsewhere.example/"},
            {"do": "new_window", "uri": ORIGIN + "/index.html"},
            {"do": "drop", "uri": "file:///C:/users/dropped.html"},
            {"do": "post", "message": {"id": 13, "name": "close", "args": {}}},       # 24
            {"do": "report"},                                                        # 25
        ]
        run = Run(s, "host", steps, runtime=fake_runtime())

        # The environment: the runtime found as a fixed-version one, user data in the
        # local application-data folder.
        run.wait_step(1)
        environment = next(line["environment"] for line in run.lines() if "environment" in line)
        self.assertTrue(environment["user_data"].lower().endswith(
            "\\appdata\\local\\dev.charvex.app\\webview2"), environment)
        report = next(line["report"] for line in run.lines() if "report" in line)
        self.assertEqual(report["document"], ORIGIN + "/index.html")
        self.assertEqual(report["filters"], [ORIGIN + "/*"])
        self.assertEqual(report["background"], [255] + PAGE_BACKGROUND)
        self.assertEqual(report["host_background"], {"erased": True, "rgb": PAGE_BACKGROUND})
        self.assertFalse(report["allow_external_drop"])
        self.assertTrue(report["visible"])
        self.assertRegex(report["target_version"], r"^\d+\.\d+\.\d+\.\d+$")
        wanted = {"IsScriptEnabled": True, "IsWebMessageEnabled": True,
                  "AreHostObjectsAllowed": False, "IsStatusBarEnabled": False,
                  "IsZoomControlEnabled": False, "IsBuiltInErrorPageEnabled": False,
                  "AreDevToolsEnabled": False, "AreDefaultContextMenusEnabled": False,
                  "AreBrowserAcceleratorKeysEnabled": False, "IsGeneralAutofillEnabled": False,
                  "IsPasswordAutosaveEnabled": False, "IsPinchZoomEnabled": False,
                  "IsSwipeNavigationEnabled": False}
        for name, value in wanted.items():
            with self.subTest(setting=name):
                self.assertEqual(report["settings"][name], value)

        # The page and every file it names, with their types and the security policy.
        responses = run.responses()
        for case in PAGE_FILES:
            with self.subTest(file=case["what"]):
                response = responses.get(ORIGIN + case["path"])
                self.assertIsNotNone(response, f"{case['path']} was not asked for")
                self.assertEqual((response["status"], response["reason"]), (200, "OK"))
                self.assertEqual(response["headers"].get("Content-Type"), case["type"])
                self.assertEqual(response["headers"].get("Content-Security-Policy"), POLICY)
                body = base64.b64decode(response["body"])
                if case["file"]:
                    self.assertEqual(body, (REPO / case["file"]).read_bytes())
                else:
                    self.assertIn(b"window.charvexTransport", body)
        run.wait_step(3)
        responses = run.responses()
        self.assertEqual(responses[ORIGIN + "/missing.css"]["status"], 404)
        self.assertEqual(responses["https://elsewhere.example/app.js"], {
            "uri": "https://elsewhere.example/app.js", "intercepted": False})

        # The calls: boot, a search answered from the worker pool, a pick with keep.
        run.wait_step(6)
        boot = run.reply(1)
        self.assertTrue(boot["ok"], boot)
        self.assertEqual(list(boot["value"])[:4], ["sheets", "favourites", "settings", "catalogue"])
        self.assertEqual(len(boot["value"]["catalogue"]), 54)
        search = run.reply(2)
        self.assertTrue(search["ok"], search)
        self.assertEqual(search["value"][0]["c"], "é")
        self.assertEqual(run.reply(3), {"id": 3, "ok": True, "value": None})
        wait_until(lambda: s.probe("target-text") == "é", timeout=20, what="é in the EDIT")
        # keep: the panel comes back after the insertion.
        wait_until(lambda: s.probe("panel").get("visible"), timeout=20,
                   what="the panel to show again after a pick with keep")
        typed.touch()

        run.wait_step(25)
        calls = [
            {"what": "set_pinned", "id": 4, "ok": True, "value": None},
            {"what": "save_settings", "id": 5, "ok": True, "value": None},
            {"what": "save_settings with an unreadable hotkey", "id": 6, "ok": False,
             "value": "Ctrl+Alt+ is not a shortcut this OS understands"},
            {"what": "favourites after the pick", "id": 11, "ok": True,
             "value": [{"c": "é", "n": "latin small letter e with acute", "u": 233, "k": False}]},
            {"what": "a message without a command", "id": 12, "ok": False,
             "value": "unreadable command call"},
            {"what": "close", "id": 13, "ok": True, "value": None},
        ]
        for case in calls:
            with self.subTest(call=case["what"]):
                self.assertEqual(run.reply(case["id"]),
                                 {"id": case["id"], "ok": case["ok"], "value": case["value"]})
        for call_id, names in ((7, "keep"), (8, "no_such_command")):
            with self.subTest(refused_call=call_id):
                reply = run.reply(call_id)
                self.assertFalse(reply["ok"])
                self.assertIsInstance(reply["value"], str)
                self.assertIn(names, reply["value"])
        for call_id in (9, 10):
            with self.subTest(foreign_message=call_id):
                self.assertIsNone(run.reply(call_id))
        posted = [line["posted"] for line in run.lines() if "posted" in line]
        self.assertEqual([p.get("id") for p in posted if "id" in p],
                         [1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13])

        # Lockdown: only its own origin; no new window; no drop.
        lines = run.lines()
        navigations = {line["navigation"]: line["cancelled"] for line in lines
                       if line.get("cause") == "page"}
        self.assertEqual(navigations, {"https://elsewhere.example/": True,
                                       ORIGIN + ".elsewhere.example/index.html": True})
        self.assertEqual([line["cancelled"] for line in lines if "frame_navigation" in line], [True])
        self.assertEqual([line["opened"] for line in lines if "new_window" in line], [False, False])
        self.assertEqual([line["taken"] for line in lines if "drop" in line], [False])
        self.assertFalse(any("left_for_the_network" in line for line in lines))
        self.assertEqual([line["report"]["document"] for line in lines if "report" in line],
                         [ORIGIN + "/index.html"] * 2)

        # The pick and the settings in state.json.
        def saved():
            path = state_file(self.prefix)
            if path is None:
                return None
            state = json.loads(path.read_text(encoding="utf-8"))
            return state if state.get("settings", {}).get("insert_mode") == "paste" else None
        state = wait_until(saved, timeout=20, what="state.json with the saved settings")
        self.assertEqual(state["settings"], {"hotkey": "Ctrl+Alt+U", "insert_mode": "paste",
                                             "sheets": None})
        self.assertEqual(state["counts"], {"é": 1})
        self.assertIsNone(run.process.poll())
        self.assertEqual(run.stderr_lines(), [])

    def test_a_missing_runtime_stops_the_start_with_a_message(self):
        s = self.session
        # The desktop first: wine processes that start together with it can wait on it forever.
        s.start_target()
        empty = s.workdir / "no-runtime"
        empty.mkdir()
        cases = [
            {"what": "no runtime installed", "runtime": None,
             "says": ["failed to start charvex: the Microsoft Edge WebView2 Runtime is not installed",
                      "https://developer.microsoft.com/microsoft-edge/webview2/"]},
            {"what": "a fixed-version folder without the runtime", "runtime": empty,
             "says": ["failed to start charvex: no Microsoft Edge WebView2 Runtime in ",
                      "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                      "https://developer.microsoft.com/microsoft-edge/webview2/"]},
        ]
        for number, case in enumerate(cases):
            with self.subTest(case=case["what"]):
                run = Run(s, f"missing{number}", [], runtime=case["runtime"])
                try:
                    dialog = wait_until(
                        lambda: (lambda d: d if d.get("exists") and d["text"] else None)(
                            s.probe("dialog", TITLE)),
                        timeout=START_TIMEOUT, what="the message box")
                    for part in case["says"]:
                        self.assertIn(part, dialog["text"])
                    lines = run.stderr_lines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertEqual(lines[0], dialog["text"])
                    # OK, as a user would press it: the box comes up in front with the focus.
                    wait_until(lambda: s.probe("focus") == {"foreground": "#32770", "focus": "Button"},
                               timeout=30, what="the message box to have the focus")
                    s.key("Return")
                    self.assertEqual(run.process.wait(timeout=30), 1)
                finally:
                    # A box left open would answer for the next case.
                    if run.process.poll() is None:
                        run.process.kill()
                        run.process.wait()
                    wait_until(lambda: not s.probe("dialog", TITLE).get("exists"), timeout=30,
                               what="the message box to go")


    def test_a_failed_web_view_comes_back_after_each_kind_of_failure(self):
        s = self.session
        s.start_target()
        wait_until(lambda: s.probe("focus") == {"foreground": "CharvexTestTarget", "focus": "Edit"},
                   timeout=START_TIMEOUT, what="the target to have the focus")
        # Every page boots, searches and picks (a new page numbers its calls from 1 again);
        # a search still running when its page dies must not answer the next page.
        picks = [("before any failure", None, "latin small letter e with acute", "é"),
                 ("after the page process ended", "render_exited", "latin small letter sharp s", "ß"),
                 ("after the page stopped responding", "render_unresponsive",
                  "greek small letter lamda", "λ"),
                 ("after the browser process ended", "browser_exited",
                  "latin small letter o with stroke", "ø")]
        steps = []
        for number, (_, failure, query, ch) in enumerate(picks):
            if failure:
                steps += [{"do": "post", "await_reply": False,
                           "message": {"id": 4, "name": "search", "args": {"query": "latin"}}},
                          {"do": "fail", "kind": failure}]
            steps += [{"do": "wait_page"},
                      {"do": "post", "message": {"id": 1, "name": "boot", "args": {}}},
                      {"do": "post", "message": {"id": 2, "name": "search", "args": {"query": query}}},
                      {"do": "post", "message": {"id": 3, "name": "pick", "args": {"ch": ch, "keep": False}}},
                      {"do": "post", "message": {"id": 4, "name": "favourites", "args": {}}},
                      {"do": "wait_file", "path": s.windows_path(self.signal(f"typed{number}"))}]
        steps.append({"do": "report"})
        run = Run(s, "failures", steps, runtime=fake_runtime())

        typed = ""
        for number, (what, _, _, ch) in enumerate(picks):
            with self.subTest(what):
                typed += ch
                wait_until(lambda: s.probe("target-text") == typed, timeout=START_TIMEOUT,
                           what=f"{typed!r} in the target " + what)
                self.signal(f"typed{number}").touch()
        run.wait_step(len(steps) - 1)

        pages = run.pages()
        self.assertEqual([next((line["process_failed"] for line in page if "process_failed" in line), None)
                          for page in pages], [failure for _, failure, _, _ in picks])
        for page, (what, failure, query, ch) in zip(pages, picks):
            with self.subTest(page=what):
                posted = {}
                for line in page:
                    if isinstance(line.get("posted"), dict) and "id" in line["posted"]:
                        posted.setdefault(line["posted"]["id"], []).append(line["posted"])
                self.assertEqual(sorted(posted), [1, 2, 3, 4])
                for call_id, replies in posted.items():
                    self.assertEqual(len(replies), 1, replies)
                boot, search, pick, favourites = (posted[n][0] for n in (1, 2, 3, 4))
                self.assertTrue(boot["ok"], boot)
                self.assertEqual(len(boot["value"]["catalogue"]), 54)
                self.assertEqual(search["value"][0]["c"], ch)
                self.assertEqual(pick, {"id": 3, "ok": True, "value": None})
                # The reply to this page's own call 4, never the dead page's search.
                self.assertIsInstance(favourites["value"], list, favourites)
                # The page and its files served again to the new page.
                served = [line["response"]["uri"] for line in page if "response" in line]
                self.assertEqual(served.count(ORIGIN + "/index.html"), 1, served)
                self.assertEqual(served.count(ORIGIN + "/app.js"), 1, served)
                reloads = [line for line in page if "reload" in line]
                environments = [line["environment"] for line in page if "environment" in line]
                if failure in ("render_exited", "render_unresponsive"):
                    self.assertEqual(reloads, [{"reload": ORIGIN + "/index.html"}])
                    self.assertEqual(environments, [])
                elif failure == "browser_exited":
                    # The dead view let go, a new environment with the same user data, the
                    # same page and settings.
                    self.assertEqual(reloads, [])
                    self.assertIn({"closed": "dead"}, page)
                    self.assertEqual(len(environments), 1, environments)
                    self.assertEqual(environments[0]["number"], 2)
                    first = next(line["environment"] for line in pages[0] if "environment" in line)
                    self.assertEqual(environments[0]["user_data"], first["user_data"])
        report = next(line["report"] for line in pages[-1] if "report" in line)
        self.assertEqual(report["document"], ORIGIN + "/index.html")
        self.assertEqual(report["filters"], [ORIGIN + "/*"])
        self.assertFalse(report["settings"]["AreHostObjectsAllowed"])
        self.assertEqual(report["background"], [255] + PAGE_BACKGROUND)
        self.assertEqual([line for line in run.lines() if "dead_call" in line], [])
        self.assertEqual(run.stderr_lines(), [
            "charvex: the web view's page process ended; reloading the panel page",
            "charvex: the web view's page stopped responding; reloading the panel page",
            "charvex: the web view's browser process ended; making the web view again",
        ])
        self.assertIsNone(run.process.poll())

    def test_failures_beyond_the_restart_limit_are_reported_once(self):
        s = self.session
        s.start_target()
        # Three failures of any kind are brought back within a minute; the fourth is not.
        failures = ["render_exited", "browser_exited", "render_unresponsive", "render_exited"]
        steps = [{"do": "wait_page"}]
        for failure in failures:
            steps += [{"do": "fail", "kind": failure}, {"do": "wait_page"}]
        steps[-1] = {"do": "wait_file", "path": s.windows_path(self.signal("reported"))}
        run = Run(s, "limit", steps, runtime=fake_runtime())
        lost = "charvex: the web view failed and could not be brought back"
        wait_until(lambda: lost in run.stderr_lines(), timeout=START_TIMEOUT,
                   what="the report of the lost web view")
        self.assertEqual(run.stderr_lines(), [
            "charvex: the web view's page process ended; reloading the panel page",
            "charvex: the web view's browser process ended; making the web view again",
            "charvex: the web view's page stopped responding; reloading the panel page",
            "charvex: the web view's page process ended",
            lost,
        ])
        lines = run.lines()
        self.assertEqual(len([line for line in lines if "reload" in line]), 2)
        self.assertEqual(len([line for line in lines if "environment" in line]), 2)
        self.assertIsNone(run.process.poll())
        self.signal("reported").touch()

    def test_every_move_of_the_panel_reaches_the_view(self):
        s = self.session
        s.start_target()
        wait_until(lambda: s.probe("focus") == {"foreground": "CharvexTestTarget", "focus": "Edit"},
                   timeout=START_TIMEOUT, what="the target to have the focus")
        places = [(300, 200), (560, 150), (120, 90)]
        steps = [{"do": "wait_page"}, {"do": "post", "message": {"id": 1, "name": "boot", "args": {}}}]
        for number in range(len(places)):
            steps += [{"do": "wait_event", "event": "panel-opened", "count": number + 1},
                      {"do": "wait_key", "key": "Escape"},
                      {"do": "post", "message": {"id": 2 + number, "name": "close", "args": {}}}]
        run = Run(s, "moves", steps, runtime=fake_runtime())
        run.wait_step(1)
        for x, y in places:
            with self.subTest(pointer=(x, y)):
                s.move_pointer(x, y)
                deadline = time.monotonic() + START_TIMEOUT
                while True:  # right after the start the hotkey may not be registered yet
                    s.key("ctrl+alt+u")
                    try:
                        panel = wait_until(lambda: (lambda p: p if p.get("visible") else None)(s.probe("panel")),
                                           timeout=3.0, what="the panel to show")
                        break
                    except TimeoutError:
                        if time.monotonic() > deadline:
                            raise
                where = [panel["x"], panel["y"]]
                self.assertEqual(where, [x + POINTER_GAP, y + POINTER_GAP])
                # The view heard of the move while the panel stood there.
                moves = [line["parent_moved"] for line in run.lines() if "parent_moved" in line]
                self.assertIn(where, moves)
                self.assertEqual(moves[-1], where)
                wait_until(lambda: s.probe("focus")["foreground"] == "CharvexPanel",
                           what="the panel to have the focus")
                s.key("Escape")
                wait_until(lambda: not s.probe("panel").get("visible"), what="the panel to hide")
        self.assertEqual(run.stderr_lines(), [])


@unittest.skipIf(fake_runtime() is None, "built without the WebView2 SDK: no fake runtime")
class RuntimeDiscoveryTest(unittest.TestCase):
    """The fake runtime registered in the wine registry the ways an Evergreen runtime is, and
    found without WEBVIEW2_BROWSER_EXECUTABLE_FOLDER; Microsoft's loader beside the program
    goes first."""

    def setUp(self):
        self.session = WineSession().__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.prefix = required_path("WINEPREFIX")
        self.session.start_target()

    def reg(self, *args):
        return self.session.run(["wine", "reg", *args]).returncode

    def clear_registrations(self):
        for root, view in (("HKCU", 64), ("HKLM", 32), ("HKLM", 64)):
            for key in (RUNTIME_CLIENT, RUNTIME_CLIENT_STATE):
                self.reg("delete", f"{root}\\SOFTWARE\\{key}", "/f", f"/reg:{view}")

    def register(self, root, view, key, value, data):
        self.addCleanup(self.clear_registrations)
        self.assertEqual(self.reg("add", f"{root}\\SOFTWARE\\{key}", "/v", value, "/t", "REG_SZ",
                                  "/d", data, "/f", f"/reg:{view}"), 0)

    def start(self, name, exe=None, env=None):
        """The environment the program started the runtime with, once its page has booted."""
        steps = [{"do": "wait_page"}, {"do": "post", "message": {"id": 1, "name": "boot", "args": {}}}]
        run = Run(self.session, name, steps, exe=exe, extra_env=env)
        try:
            run.wait_step(1)
            self.assertTrue(run.reply(1)["ok"])
            return next(line["environment"] for line in run.lines() if "environment" in line)
        finally:
            # The next case's copy would hand over to this one.
            self.assertEqual(run.quit(), 0)

    def test_the_runtime_is_found_where_edge_update_registers_it(self):
        s = self.session
        runtime = s.windows_path(fake_runtime())
        # A client key names the version, in a folder beside others.
        versions = s.workdir / "EdgeWebView"
        versions.mkdir()
        (versions / "121.0.0.1").symlink_to(fake_runtime(), target_is_directory=True)
        missing = s.windows_path(s.workdir / "uninstalled")
        cases = [
            {"what": "the user's client state", "keys": [("HKCU", 64, RUNTIME_CLIENT_STATE, "EBWebView", runtime)]},
            {"what": "the machine's client state in the 32-bit view",
             "keys": [("HKLM", 32, RUNTIME_CLIENT_STATE, "EBWebView", runtime)]},
            {"what": "the machine's client state in the native view",
             "keys": [("HKLM", 64, RUNTIME_CLIENT_STATE, "EBWebView", runtime)]},
            {"what": "the client state before a client key whose folder is gone",
             "keys": [("HKLM", 32, RUNTIME_CLIENT, "pv", "120.0.0.1"),
                      ("HKLM", 32, RUNTIME_CLIENT, "location", missing),
                      ("HKLM", 32, RUNTIME_CLIENT_STATE, "EBWebView", runtime)]},
            {"what": "the client key's version and location, after a state whose folder is gone",
             "keys": [("HKCU", 64, RUNTIME_CLIENT_STATE, "EBWebView", missing),
                      ("HKLM", 32, RUNTIME_CLIENT, "pv", "121.0.0.1"),
                      ("HKLM", 32, RUNTIME_CLIENT, "location", s.windows_path(versions))]},
        ]
        for number, case in enumerate(cases):
            with self.subTest(case["what"]):
                self.clear_registrations()
                for root, view, key, value, data in case["keys"]:
                    self.register(root, view, key, value, data)
                environment = self.start(f"registered{number}")
                # Started as an installed runtime, not a fixed version, by the program itself.
                self.assertEqual(environment["runtime_kind"], 0)
                self.assertFalse(environment["loader"])

    def test_a_loader_beside_the_program_goes_before_its_own_search(self):
        # The program's own search would stop at the empty folder that the variable names;
        # the loader beside it (a stand-in for Microsoft's, which finds no runtime under
        # wine) starts the fake runtime.
        s = self.session
        exe = required_path("CHARVEX_EXE")
        loader = fake_runtime().parent / "loader" / "WebView2Loader.dll"
        folder = s.workdir / "installed"
        folder.mkdir()
        shutil.copy(exe, folder / "charvex.exe")
        shutil.copy(loader, folder / "WebView2Loader.dll")
        empty = s.workdir / "no-runtime"
        empty.mkdir()
        environment = self.start("loader", exe=folder / "charvex.exe", env={
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": s.windows_path(empty),
            "CHARVEX_FAKE_LOADER_RUNTIME": s.windows_path(fake_runtime())})
        self.assertTrue(environment["loader"])
        self.assertEqual(environment["runtime_kind"], 0)

if __name__ == "__main__":
    unittest.main()
