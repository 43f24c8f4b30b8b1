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


def damaged_line(reason):
    return ("charvex: state.json is damaged (" + reason + "); starting from the defaults; the old "
            "file is kept as state.json.damaged when the first change is saved")


def fifo(config):
    config.mkdir(parents=True)
    os.mkfifo(config / "state.json")


def file_of(data):
    def make(config):
        config.mkdir(parents=True)
        (config / "state.json").write_bytes(data)
    return make


# what, set-up of the config folder, the line the start says (with {state} for the file's
# path), whether the first save keeps the old file as state.json.damaged (else it is refused)
START_CASES = [
    ("an empty file", file_of(b""), damaged_line("empty file"), True),
    ("cut-off JSON", file_of(b'{"counts":{"a":3},"settings":{"hot'),
     damaged_line("not valid JSON at byte 35"), True),
    ("a hotkey that is a number", file_of(b'{"settings":{"hotkey":5}}'),
     damaged_line("invalid type for field `hotkey`: expected a string"), True),
    ("a FIFO", fifo, damaged_line("a FIFO, not a regular file"), True),
    ("a folder", folder_in_place, "charvex: could not read {state}: Is a directory", False),
]


class InvokeTest(unittest.TestCase):
    def invoke(self, config, command, args=""):
        argv = [DEV, "invoke", command] + ([args] if args else []) + ["--config-dir", str(config)]
        # A read that waited for a FIFO's writer would never end: the time-out fails it.
        return subprocess.run(argv, capture_output=True, text=True, timeout=60)

    def test_a_state_file_that_cannot_be_used_is_said_once_at_start(self):
        for what, set_up, line, kept in START_CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                config = pathlib.Path(root) / "dev.charvex.app"
                set_up(config)
                state = config / "state.json"
                before = state.read_bytes() if state.is_file() else None
                start_line = line.format(state=state)

                # A run that saves nothing still says it, once.
                run = self.invoke(config, "boot")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stderr.splitlines(), [start_line])

                run = self.invoke(config, "save_settings", '{"settings":{"insert_mode":"paste"}}')
                lines = run.stderr.splitlines()
                self.assertEqual(lines[0], start_line, run.stderr)
                self.assertEqual(lines.count(start_line), 1, run.stderr)
                aside = config / "state.json.damaged"
                if kept:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(lines[1:], [f"charvex: {state} could not be read; its old content is kept in {aside}"])
                    self.assertEqual(json.loads(state.read_text())["settings"]["insert_mode"], "paste")
                    if before is not None:
                        self.assertEqual(aside.read_bytes(), before)
                    else:
                        self.assertTrue(aside.is_fifo())
                else:
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertTrue(lines[1].startswith("charvex: could not save state.json: "), run.stderr)
                    self.assertTrue(state.is_dir())
                    self.assertFalse(aside.exists())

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
