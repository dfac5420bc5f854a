#!/usr/bin/env python3
"""The command lines of the Python scripts in scripts/: each answers --help
with its usage (exit status 0), and a file it cannot read with one line on
stderr and exit status 2, never a traceback; plot_trace.py takes several
--gap pairs, pex_client.py decodes arrays by their element type. Runs no
kvhost and draws nothing.

    scripts_command_line_test.py [SCRIPTS_DIR]
"""
import glob
import importlib.util
import os
import struct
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


def load(script):
    spec = importlib.util.spec_from_file_location(os.path.splitext(script)[0], os.path.join(SCRIPTS, script))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class ScriptParts(unittest.TestCase):
    def test_plot_trace_keeps_every_gap_in_order(self):
        plot = load("plot_trace.py")
        _, target, gaps = plot.parse_arguments(["t.csv", "--gap", "0x05010010", "0x05010020", "100",
                                                "--gap", "0x05010030", "0x05010040", "150.5"])
        self.assertEqual(gaps, [("0x05010010", "0x05010020", 100.0), ("0x05010030", "0x05010040", 150.5)])
        self.assertEqual(target, "t.png")
        self.assertEqual(plot.parse_arguments(["t.csv"])[2], [])

    def test_pex_client_decodes_arrays_by_their_element_type(self):
        client = load("pex_client.py")
        cases = [
            ("ARRAY [1..4] OF INT", struct.pack("<4h", 1, -2, 3, 32767), "[1, -2, 3, 32767]"),
            ("ARRAY[0..2] OF LREAL", struct.pack("<3d", 1.5, -0.0, 1e300), "[1.5, -0.0, 1e+300]"),
            ("ARRAY [1..3] OF BOOL", b"\x01\x00\x01", "[true, false, true]"),
            ("ARRAY [1..2] OF STRING(3)", b"ab\0\0cd\0\0", '["ab", "cd"]'),
            ("ARRAY [1..2, 0..1] OF UDINT", struct.pack("<4I", 1, 2, 3, 4294967295), "[1, 2, 3, 4294967295]"),
            ("ARRAY [-1..0] OF SINT", b"\xff\x7f", "[-1, 127]"),
            # A length that is no whole number of elements, and a structure: hex digits.
            ("ARRAY [1..3] OF INT", b"\x01\x00", "0100"),
            ("ST_MAIN.point", b"\x00\x00\x00\x3f", "0000003F"),
        ]
        for type_name, data, text in cases:
            with self.subTest(type_name=type_name):
                self.assertEqual(client.decode(type_name, data), text)
                # write takes what read prints, back to the same bytes.
                self.assertEqual(client.encode(type_name, len(data), text), data)

    def test_pex_client_writes_an_array_from_the_list_read_prints(self):
        client = load("pex_client.py")
        cases = [
            ("ARRAY [1..4] OF DINT", 16, "[5,6,7,8]", struct.pack("<4i", 5, 6, 7, 8)),
            ("ARRAY [1..4] OF DINT", 16, " [ 5, 6 ,7, -8 ] ", struct.pack("<4i", 5, 6, 7, -8)),
            ("ARRAY [1..2] OF STRING(5)", 12, '["a,b", "[c]"]', b"a,b\0\0\0[c]\0\0\0"),
            ("ARRAY [1..2] OF ARRAY [1..2] OF INT", 8, "[[1, 2], [3, 4]]", struct.pack("<4h", 1, 2, 3, 4)),
            ("ARRAY [1..2] OF INT", 4, "0100FFFF", struct.pack("<2h", 1, -1)),  # hex digits still
            ("STRING(8)", 9, '"abc"', b"abc" + bytes(6)),
        ]
        for type_name, size, text, data in cases:
            with self.subTest(type_name=type_name, text=text):
                self.assertEqual(client.encode(type_name, size, text), data)
        refused = [
            ("ARRAY [1..4] OF DINT", 16, "[5,6,7]", "takes a list of 4 elements, not 3"),
            ("ARRAY [1..2] OF INT", 4, "[1, x]", "'x' is no INT"),
            ("ARRAY [1..2] OF SINT", 2, "[1, 300]", "'300' is no SINT"),
            ("ARRAY [1..4] OF DINT", 16, "5,6,7,8", "takes a list of 4 elements such as [0, 0, 0, 0] or 16 bytes"),
        ]
        for type_name, size, text, why in refused:
            with self.subTest(type_name=type_name, text=text):
                with self.assertRaises(client.Refused) as e:
                    client.encode(type_name, size, text)
                self.assertIn(why, str(e.exception))


if __name__ == "__main__":
    unittest.main()
