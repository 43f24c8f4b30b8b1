"""The real panel as a screen reader meets it: WebKitGTK's AT-SPI tree of the page, read
over the session's own accessibility bus (Session.start_accessibility_bus) by
screen_reader.py, which also hears the events a screen reader speaks from. Expected names
and counts come from `charvex-dev search`, which answers as the panel's search does."""

import json
import os
import pathlib
import re
import select
import subprocess
import unicodedata
import unittest

import harness
from harness import REPO, wait_until

HERE = pathlib.Path(__file__).resolve().parent
CHARVEX_DEV = pathlib.Path(os.environ.get("CHARVEX_DEV",
                                          REPO / "build" / "dev" / "tools" / "charvex-dev"))
# The program's name, which GTK gives its AT-SPI application.
APPLICATION = "charvex"
# One locale for the program and charvex-dev: English names and keywords alone.
LOCALE = {"LANG": "C.UTF-8", "LC_ALL": None, "LC_MESSAGES": None}
# A look walks the page's objects over D-Bus: well under a second on a quiet machine, but it
# shares a loaded one with sanitizer builds and their web processes.
LOOK_TIMEOUT = 30.0


def search_results(query):
    env = dict(os.environ)
    for name, value in LOCALE.items():
        env.pop(name, None)
        if value is not None:
            env[name] = value
    out = subprocess.run([str(CHARVEX_DEV), "search", query], env=env, capture_output=True,
                         text=True, check=True).stdout
    return json.loads(out)


def cell_name(entry):
    """A cell's accessible name: the character's name, and the alias or keyword that found
    it."""
    return f"{entry['n']} ({entry['a']})" if entry.get("a") else entry["n"]


def count_text(count):
    """The live region's words for a number of results."""
    if count == 0:
        return "no results"
    return "1 result" if count == 1 else f"{count} results"


def cell_index(option):
    match = re.fullmatch(r"cell-(\d+)", option.get("id") or "")
    return int(match.group(1)) if match else None


class ScreenReader:
    """screen_reader.py, run in the session with the accessibility bus: `look()` is what it
    sees of the program now; `heard` every event since `forget()`."""

    def __init__(self, session, env):
        self.stderr_path = harness.numbered_path(session.workdir, "screen-reader", ".stderr")
        stderr = open(self.stderr_path, "wb")
        session._files.append(stderr)
        self.process = session.spawn(
            "screen reader", [harness.SYSTEM_PYTHON, str(HERE / "screen_reader.py")], env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr, text=True)
        session._files += [self.process.stdin, self.process.stdout]
        self.heard = []
        if self._ask("ready") != {"ready": True}:
            raise RuntimeError("the screen reader did not start")

    def _ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        # One answer a command, and nothing else, ever sits in the pipe.
        if not select.select([self.process.stdout], [], [], LOOK_TIMEOUT)[0]:
            raise TimeoutError(f"the screen reader did not answer {command!r}")
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError(f"the screen reader ended (status {self.process.wait()}):\n"
                               + self.stderr_path.read_text(errors="replace"))
        return json.loads(line)

    def look(self):
        answer = self._ask(f"look {APPLICATION}")
        self.heard.extend(answer.get("events", []))
        return answer

    def forget(self):
        self.look()
        self.heard = []

    def wait(self, predicate, what, timeout=harness.WINDOW_TIMEOUT):
        """The look for which predicate holds; fails with the last look otherwise."""
        last = {}

        def holds():
            nonlocal last
            last = self.look()
            if "error" in last:
                return None
            try:
                return last if predicate(last) else None
            except (KeyError, IndexError, TypeError):  # a part the tree lacks for now
                return None
        try:
            return wait_until(holds, timeout=timeout, interval=0.1, what=what)
        except TimeoutError as error:
            shown = {key: last.get(key) for key in ("error", "selected", "objects")}
            raise AssertionError(f"{error}; the screen reader sees {json.dumps(shown)[:3000]}"
                                 f" and heard {json.dumps(self.heard)[-2000:]}") from None


def selected_names(look):
    return [option["name"] for option in look.get("selected", [])]


def announced(events, text):
    """Whether a live region said `text`: an element holding it added to the region, or the
    text itself inserted into it."""
    for event in events:
        if event.get("source", {}).get("live") is None:
            continue
        data = event.get("any_data")
        if event["type"].startswith("object:children-changed:add") and \
                isinstance(data, dict) and data.get("text") == text:
            return True
        if event["type"].startswith("object:text-changed:insert") and data == text:
            return True
    return False


def descendants_heard(events):
    """The names that the search box gave as its active descendant, in order."""
    return [event["any_data"]["name"] for event in events
            if event["type"] == "object:active-descendant-changed"
            and event["source"]["id"] == "search" and isinstance(event.get("any_data"), dict)]


class ScreenReaderTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session().__enter__()
        try:
            env = cls.session.start_accessibility_bus()
            cls.reader = ScreenReader(cls.session, env)
            cls.session.start_xterm("charvex-accessibility-target")
            cls.charvex = cls.session.start_charvex(env={**LOCALE, "NO_AT_BRIDGE": None})
            cls.charvex.open_by_hotkey()
            cls.charvex.wait_page_painted()
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def setUp(self):
        if not self.charvex.panel_visible():
            self.charvex.open_for_keys()

    def tearDown(self):
        self.session.key("Escape")
        self.charvex.wait_visible(False)
        self.assertEqual(self.charvex.error_lines(), [], self.charvex.stderr_text())

    def test_the_panel_is_named_and_its_parts_have_their_roles(self):
        # The panel opens on a sheet, its first cell selected.
        look = self.reader.wait(lambda look: look["found"] and look.get("grid")
                                and len(look.get("selected", [])) == 1,
                                what="the panel's page in the AT-SPI tree",
                                timeout=harness.START_TIMEOUT)
        self.assertEqual(look["applications"].count(APPLICATION), 1, look["applications"])
        self.assertEqual(look["document"]["name"], harness.PANEL_TITLE)
        parts = {**look["objects"], "grid": look["grid"], "tabs": look["tabs"]}
        # (page id, AT-SPI role, accessible name, object attributes it must carry)
        cases = [
            ("search", "combo box", "Search characters", {}),
            ("grid", "list box", "Characters", {}),
            ("tabs", "page tab list", "Sheets", {}),
            ("result-count", "status bar", "", {"live": "polite"}),
            ("settings-toggle", "push button", "Settings", {}),
        ]
        for page_id, role, name, attributes in cases:
            with self.subTest(page_id):
                self.assertIn(page_id, parts)
                part = parts[page_id]
                self.assertEqual((part["role"], part["name"]), (role, name), part)
                for key, value in attributes.items():
                    self.assertEqual(part["attributes"].get(key), value, part)
        # The keys are in the search box: the box has the focus, or, as WebKit tells it,
        # the box's active descendant.
        self.assertTrue(any("focused" in part["states"]
                            for part in [parts["search"], *look["selected"]]), look)
        tabs = look["tab_list"]
        self.assertGreater(len(tabs), 1)
        self.assertEqual({tab["role"] for tab in tabs}, {"page tab"})
        shown = [index for index, tab in enumerate(tabs) if "selected" in tab["states"]]
        self.assertEqual(len(shown), 1, tabs)
        self.assertEqual(cell_index(look["selected"][0]), 0, look["selected"])
        # Tab shows the next sheet: its tab is the selected one now.
        following = tabs[(shown[0] + 1) % len(tabs)]["name"]
        self.session.key("Tab")
        self.reader.wait(lambda look: [tab["name"] for tab in look.get("tab_list", [])
                                       if "selected" in tab["states"]] == [following],
                         what=f"Tab to select the tab {following!r}")

    def test_arrow_keys_move_the_named_selection_and_the_count_is_said(self):
        # (query, keys pressed after the answer, the first names as Unicode has them):
        # "Right" and "Left" go to the next and the previous result, "Down" to the cell
        # below, in the next row. λ is found by its informative alias, which its cell's
        # name adds to the name that spells it "lamda".
        lambdas = [unicodedata.name("\u019b").lower(),
                   unicodedata.name("\u03bb").lower() + " (lambda)"]
        cases = [
            ("lambda", ["Right", "Left"], lambdas),
            ("left arrow", ["Right", "Down"], None),
            ("xyzzyq", [], []),
        ]
        for query, keys, first_names in cases:
            with self.subTest(query):
                results = search_results(query)
                names = [cell_name(entry) for entry in results]
                if first_names is not None:
                    self.assertEqual(names[:len(first_names)], first_names)
                said = count_text(len(results))
                self.assertEqual(len(results) == 0, not keys, "keys only where results are")
                # Each query in a panel opened anew, whose search box is empty.
                self.session.key("Escape")
                self.charvex.wait_visible(False)
                self.charvex.open_for_keys()
                self.reader.forget()
                self.session.type_text(query)
                # The count is in the live region, and a screen reader was told of it.
                look = self.reader.wait(
                    lambda look: look["objects"]["search"]["text"] == query
                    and look["objects"]["result-count"]["text"] == said
                    and selected_names(look) == names[:1]
                    and announced(self.reader.heard, said),
                    what=f"the answer to {query!r}, announced")
                self.assertEqual(look["options"], len(results))
                for key in keys:
                    before = look["selected"][0]
                    self.reader.forget()
                    self.session.key(key)
                    # A screen reader speaks the box's new active descendant.
                    look = self.reader.wait(
                        lambda look: look.get("selected")
                        and look["selected"][0]["id"] != before["id"]
                        and descendants_heard(self.reader.heard)[-1:]
                        == [look["selected"][0]["name"]],
                        what=f"{key} to move the selection, heard")
                    self.assertEqual(len(look["selected"]), 1, look["selected"])
                    after = look["selected"][0]
                    index, was = cell_index(after), cell_index(before)
                    if key == "Down":
                        # The cell below: the same column, a row further.
                        self.assertEqual(after["extents"][0], before["extents"][0])
                        self.assertGreater(after["extents"][1], before["extents"][1])
                        self.assertGreater(index, was + 1)
                    else:
                        self.assertEqual(index, was + (1 if key == "Right" else -1))
                    self.assertEqual(after["name"], names[index])


if __name__ == "__main__":
    unittest.main(verbosity=2)
