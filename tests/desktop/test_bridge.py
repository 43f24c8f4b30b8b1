"""The page bridge in the real program: window.charvex over the WebKit shell's transport,
driven inside the real page through WebKit's remote inspector. A command's result and its
failure reach the page as `charvex-dev invoke` gives them for the same call: a result
resolves, a failure rejects with the error text itself, a plain string. Events reach the
page's listeners until they stop listening."""

import json
import os
import pathlib
import subprocess
import tempfile
import unittest

import harness
import webkit_inspector
from harness import REPO, wait_until

CHARVEX_DEV = pathlib.Path(os.environ.get("CHARVEX_DEV",
                                          REPO / "build" / "dev" / "tools" / "charvex-dev"))


def invoke_directly(name, args_json):
    """What the command gives for the call without any shell: {"resolved": value} or
    {"rejected": error text, "type": "string"}."""
    with tempfile.TemporaryDirectory(prefix="charvex-invoke-") as config:
        result = subprocess.run([str(CHARVEX_DEV), "invoke", name, args_json,
                                 "--config-dir", config], capture_output=True, text=True)
    if result.returncode == 0:
        return {"resolved": json.loads(result.stdout)}
    if result.returncode == 1:
        return {"rejected": result.stderr.rstrip("\n"), "type": "string"}
    raise RuntimeError(f"charvex-dev invoke {name} {args_json}: {result.stderr}")


class BridgeTest(unittest.TestCase):
    """One desktop and one copy of Charvex, its page on the inspector, for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.session = harness.Session().__enter__()
        try:
            cls.xterm = cls.session.start_xterm("charvex-bridge-target")
            port = webkit_inspector.free_port()
            cls.charvex = cls.session.start_charvex(
                env={"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{port}"})
            cls.charvex.panel()
            cls.page = webkit_inspector.PageInspector(port)
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        cls.session.stop()

    def invoke_in_page(self, name, args_json):
        expression = (f"window.charvex.invoke({json.dumps(name)}, {args_json})"
                      ".then((value) => ({ resolved: value }),"
                      " (reason) => ({ rejected: reason, type: typeof reason }))")
        return self.page.evaluate(expression)

    def test_a_command_answers_the_page_as_it_answers_a_direct_call(self):
        bad_hotkey = {"hotkey": "Ctrl+Alt+Nowhere", "insert_mode": "type", "sheets": None}
        # (what, command, arguments as JSON text)
        cases = [
            ("a command that succeeds resolves with its result", "favourites", "{}"),
            ("an argument of the wrong type rejects", "set_pinned", '{"on": "yes"}'),
            ("a missing argument rejects", "pick", '{"keep": false}'),
            ("a hotkey that cannot be read rejects", "save_settings",
             json.dumps({"settings": bad_hotkey})),
            ("an unknown command rejects", "no_such_command", "{}"),
            ("arguments that are not an object reject", "favourites", "[1, 2]"),
        ]
        for what, name, args_json in cases:
            with self.subTest(what):
                expected = invoke_directly(name, args_json)
                self.assertEqual(self.invoke_in_page(name, args_json), expected)
        # The failed calls changed nothing: the stored hotkey is still the default.
        self.assertEqual(self.invoke_in_page("boot", "{}")["resolved"]["settings"]["hotkey"],
                         invoke_directly("boot", "{}")["resolved"]["settings"]["hotkey"])
        self.assertTrue(self.charvex.alive(), self.charvex.stderr_text())

    def test_events_reach_listeners_until_they_stop(self):
        stopped = self.page.evaluate("""(() => {
            window.heard = { kept: 0, stopped: 0 };
            window.charvex.listen('panel-opened', () => { window.heard.kept += 1; });
            const stop = window.charvex.listen('panel-opened', () => { window.heard.stopped += 1; });
            return typeof stop === 'function' ? (stop(), 'stopped') : typeof stop;
        })()""")
        self.assertEqual(stopped, "stopped", "listen returns the function that stops it")
        self.session.activate(self.xterm)
        self.charvex.open_by_hotkey()
        wait_until(lambda: self.page.evaluate("window.heard.kept") >= 1,
                   what="the page to hear the panel open")
        first = self.page.evaluate("window.heard")
        self.session.key("Escape")
        self.charvex.wait_visible(False)
        self.session.activate(self.xterm)
        self.charvex.open_for_keys()
        wait_until(lambda: self.page.evaluate("window.heard.kept") > first["kept"],
                   what="the page to hear the panel open again")
        self.assertEqual(self.page.evaluate("window.heard"),
                         {"kept": first["kept"] + 1, "stopped": 0})
        self.session.key("Escape")
        self.charvex.wait_visible(False)


if __name__ == "__main__":
    unittest.main()
