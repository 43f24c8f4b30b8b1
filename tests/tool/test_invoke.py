#!/usr/bin/env python3
"""charvex-dev invoke against state files that cannot be read or written: what it prints
and the exit status it gives. The program is named by CHARVEX_DEV."""
import json
import os
import pathlib
import subprocess
import tempfile
import unittest

DEV = os.environ.get("CHARVEX_DEV", "charvex-dev")


def folder_in_place(config):
    (config / "state.json" / "inside").mkdir(parents=True)


def damaged(config):
    config.mkdir(parents=True)
    (config / "state.json").write_bytes(b'{"counts":{"a":-1}')


def nothing(config):
    pass


# what, set-up of the config folder, command, JSON arguments, exit status, the start of the
# last line on standard error (None: no line), the stored insert mode afterwards (None: no
# readable state.json)
CASES = [
    ("save_settings with a folder in place of state.json", folder_in_place, "save_settings",
     '{"settings":{"insert_mode":"paste"}}', 1, "could not save state.json: rename: ", None),
    ("a pick whose count cannot be saved", folder_in_place, "pick",
     '{"ch":"a","keep":false}', 1, "charvex: could not save state.json: rename: ", None),
    ("boot with a folder in place of state.json", folder_in_place, "boot", "", 0,
     "charvex: could not read {state}: Is a directory", None),
    ("save_settings that can be saved", nothing, "save_settings",
     '{"settings":{"insert_mode":"paste"}}', 0, None, "paste"),
    ("save_settings over a damaged file", damaged, "save_settings",
     '{"settings":{"insert_mode":"paste"}}', 0,
     "charvex: {state} could not be read; its old content is kept in {state}.damaged", "paste"),
]


class InvokeTest(unittest.TestCase):
    def test_exit_status_and_lines_when_the_state_file_fails(self):
        for what, set_up, command, args, status, line, mode in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                config = pathlib.Path(root) / "dev.charvex.app"
                set_up(config)
                argv = [DEV, "invoke", command] + ([args] if args else []) + ["--config-dir", str(config)]
                run = subprocess.run(argv, capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, status, run.stderr)
                lines = [l for l in run.stderr.splitlines() if not l.startswith("inserted by ")]
                state = str(config / "state.json")
                if line is None:
                    self.assertEqual(lines, [])
                else:
                    self.assertTrue(lines, run.stderr)
                    self.assertTrue(lines[-1].startswith(line.format(state=state)), run.stderr)
                if status == 0:
                    json.loads(run.stdout)
                if mode is not None:
                    stored = json.loads((config / "state.json").read_text())
                    self.assertEqual(stored["settings"]["insert_mode"], mode)
                if set_up is damaged:
                    self.assertEqual((config / "state.json.damaged").read_bytes(), b'{"counts":{"a":-1}')


if __name__ == "__main__":
    unittest.main()
