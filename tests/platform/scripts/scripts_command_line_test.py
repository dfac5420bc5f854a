#!/usr/bin/env python3
"""The command lines of the Python scripts in scripts/: each answers --help
with its usage (exit status 0), and a file it cannot read with one line on
stderr and exit status 2, never a traceback. Runs no kvhost and draws
nothing.

    scripts_command_line_test.py [SCRIPTS_DIR]
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts"))
MISSING = "/no-such-folder/trace.csv"


def run(script, *args):
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, script), *args], capture_output=True, text=True,
                          timeout=60, stdin=subprocess.DEVNULL)


class CommandLines(unittest.TestCase):
    def test_every_python_script_answers_help_with_its_usage(self):
        scripts = sorted(os.path.basename(p) for p in glob.glob(os.path.join(SCRIPTS, "*.py")))
        self.assertIn("plot_trace.py", scripts)
        for script in scripts:
            with self.subTest(script=script):
                r = run(script, "--help")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith("usage: " + script), r.stdout)
                self.assertEqual(r.stderr, "")

    def test_a_file_that_cannot_be_read_gets_one_line_and_status_2(self):
        with tempfile.TemporaryDirectory() as folder:
            empty = os.path.join(folder, "empty.csv")
            open(empty, "w").close()
            garbled = os.path.join(folder, "garbled.csv")
            with open(garbled, "wb") as f:
                f.write(b"time_s,axis,set_position,set_velocity,set_acceleration,act_position,state\n\xff\xfe\n")
            not_a_path = os.path.join(folder, "path.json")
            with open(not_a_path, "w") as f:
                f.write("[1, 2]")
            cases = [
                ("plot_trace.py", [MISSING], MISSING + ": No such file or directory"),
                ("plot_trace.py", [MISSING, "--gap", "a", "b", "1"], MISSING + ": No such file or directory"),
                ("plot_trace.py", [folder], folder + ": Is a directory"),
                ("plot_trace.py", [empty], empty + ": empty"),
                ("plot_trace.py", [garbled], garbled + ": "),
                ("json_client.py", ["--port", "1", "--file", MISSING], MISSING + ": No such file or directory"),
                ("json_client.py", ["--port", "1", "--path", MISSING, "--target", "0x05010200"],
                 MISSING + ": No such file or directory"),
                ("json_client.py", ["--port", "1", "--path", not_a_path, "--target", "0x05010200"],
                 not_a_path + ": not a path file"),
            ]
            for script, args, message in cases:
                with self.subTest(script=script, args=args):
                    r = run(script, *args)
                    self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                    self.assertNotIn("Traceback", r.stderr)
                    lines = r.stderr.splitlines()
                    self.assertEqual(len(lines), 1, r.stderr)
                    self.assertIn(message, lines[0])
                    self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    unittest.main()
