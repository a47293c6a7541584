#!/usr/bin/env python3
"""tools/remote-keymap: protocol and scancodes stay, codes become reachable."""
import subprocess
import sys
import tempfile
import tomllib
import unittest
from pathlib import Path

TOOL = Path(sys.argv.pop(1)) if len(sys.argv) > 1 else Path(__file__).parents[3] / "tools" / "remote-keymap"

FIXTURE = """\
[[protocols]]
name = "tiny_nec"
protocol = "nec"
variant = "necx"
[protocols.scancodes]
0x40 = "KEY_CHANNELUP"
0x41 = "KEY_NUMERIC_5"
0x42 = "KEY_OK"
0x43 = "KEY_RED"
0x44 = "KEY_VOLUMEUP"
0x45 = "KEY_FANCY_THING"
"""


def run(text):
    with tempfile.TemporaryDirectory() as d:
        source = Path(d) / "in.toml"
        source.write_text(text)
        return subprocess.run([sys.executable, str(TOOL), str(source)], capture_output=True, text=True)


class RemoteKeymap(unittest.TestCase):
    def test_codes_become_reachable_and_the_rest_stays(self):
        result = run(FIXTURE)
        self.assertEqual(result.returncode, 0, result.stderr)
        doc = tomllib.loads(result.stdout)
        protocol = doc["protocols"][0]
        self.assertEqual((protocol["name"], protocol["protocol"], protocol["variant"]),
                         ("tiny_nec", "nec", "necx"))
        self.assertEqual(protocol["scancodes"], {
            "0x40": "KEY_PAGEUP", "0x41": "KEY_5", "0x42": "KEY_ENTER",
            "0x43": "KEY_C", "0x44": "KEY_VOLUMEUP", "0x45": "KEY_FANCY_THING",
        })

    def test_table_of_equivalents(self):
        cases = {
            "KEY_CHANNELDOWN": "KEY_PAGEDOWN", "KEY_EPG": "KEY_E", "KEY_PROGRAM": "KEY_E",
            "KEY_INFO": "KEY_X", "KEY_TEXT": "KEY_T", "KEY_GREEN": "KEY_V", "KEY_YELLOW": "KEY_B",
            "KEY_BLUE": "KEY_N", "KEY_BACK": "KEY_BACKSPACE", "KEY_EXIT": "KEY_ESC",
            "KEY_POWER": "KEY_ESC", "KEY_MENU": "KEY_S", "KEY_PLAYPAUSE": "KEY_SPACE",
            "KEY_PAUSE": "KEY_SPACE", "KEY_ZOOM": "KEY_F", "KEY_NUMERIC_0": "KEY_0",
            "KEY_NUMERIC_9": "KEY_9", "KEY_UP": "KEY_UP", "KEY_MUTE": "KEY_MUTE",
        }
        lines = ['[[protocols]]', 'name = "t"', 'protocol = "rc5"', '[protocols.scancodes]']
        lines += [f'0x{i:x} = "{code}"' for i, code in enumerate(cases)]
        result = run("\n".join(lines) + "\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        got = tomllib.loads(result.stdout)["protocols"][0]["scancodes"]
        self.assertEqual(list(got.values()), list(cases.values()))

    def test_bad_input_is_an_error(self):
        for text in ("not toml [", 'name = "no protocols"\n', "protocols = 3\n"):
            result = run(text)
            self.assertEqual(result.returncode, 1, text)
            self.assertIn("remote-keymap:", result.stderr)
            self.assertEqual(result.stdout, "")

    def test_quotes_in_names_survive(self):
        result = run('[[protocols]]\nname = "a \\"b\\" \\\\c"\nprotocol = "nec"\n[protocols.scancodes]\n1 = "KEY_OK"\n')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tomllib.loads(result.stdout)["protocols"][0]["name"], 'a "b" \\c')


if __name__ == "__main__":
    unittest.main()
