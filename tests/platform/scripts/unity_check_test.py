#!/usr/bin/env python3
"""scripts/unity_check.py over planted trees: every kind of name a file keeps
to itself, planted in two files of one batch, is reported, each after a
function with a default argument (whose `=` sits inside its parameter list
and must not read the function as a variable); the same name in a file of
another batch, or in another namespace of the same batch, is not.

    unity_check_test.py [SCRIPTS_DIR]
"""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts"))
spec = importlib.util.spec_from_file_location("unity_check", os.path.join(SCRIPTS, "unity_check.py"))
unity_check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(unity_check)

# Functions with a default argument; {D} in a case stands for one of them.
DEFAULTS = {
    "pointer": "double Scaled(double x, double* jerk = nullptr) {\n    if (jerk) *jerk = 0.0;\n    return 2.0 * x;\n}\n",
    "braces": "int Sum(std::array<int, 2> pair = {}, int n = 0) {\n    return pair[0] + pair[1] + n;\n}\n",
    "member": "struct Walker {\n    int Step(int by = 1) { return n += by; }\n    int n = 0;\n};\n",
}

# (kind, name, text of the first file, text of the second file of the batch,
# what the report says of the first file's name). The second file's text
# also goes into a file of another batch, where nothing may be reported.
CASES = [
    ("anonymous-namespace function", "Helper",
     "namespace {\n{D}int Helper(int a) { return a + 1; }\n}  // namespace\n",
     "namespace {\nint Helper(int a) { return a - 1; }\n}  // namespace\n", "function `Helper`"),
    ("static function", "Helper",
     "{D}static int Helper(int a) { return a; }\n",
     "static int Helper(int a) { return -a; }\n", "function `Helper`"),
    ("anonymous-namespace variable", "counter",
     "namespace {\n{D}int counter = 0;\n}  // namespace\n",
     "namespace {\nint counter = 1;\n}  // namespace\n", "variable `counter`"),
    ("static variable", "gScale",
     "{D}static double gScale = 1.0;\n",
     "static double gScale{2.0};\n", "variable `gScale`"),
    ("const variable", "kLimit",
     "namespace kv {\n{D}const int kLimit = 3;\n}  // namespace kv\n",
     "namespace kv {\nconst int kLimit = 4;\n}  // namespace kv\n", "variable `kLimit`"),
    ("constexpr variable", "kTolerance",
     "{D}constexpr double kTolerance = 1e-9;\n",
     "constexpr double kTolerance = 1e-6;\n", "variable `kTolerance`"),
    ("file-local struct", "Cell",
     "namespace {\n{D}struct Cell {\n    int a;\n};\n}  // namespace\n",
     "namespace {\nstruct Cell {\n    double b;\n};\n}  // namespace\n", "type `Cell`"),
    ("class in a named namespace", "Walk",
     "namespace kv {\n{D}class Walk {\n public:\n    int n = 0;\n};\n}  // namespace kv\n",
     "namespace kv {\nclass Walk {\n    int m = 0;\n};\n}  // namespace kv\n", "type `Walk`"),
    ("alias", "Real",
     "{D}using Real = double;\n",
     "using Real = float;\n", "alias `Real`"),
    ("typedef", "Real",
     "namespace {\n{D}typedef double Real;\n}  // namespace\n",
     "namespace {\ntypedef float Real;\n}  // namespace\n", "alias `Real`"),
    ("unscoped enumerator", "kBusy",
     "namespace {\n{D}enum Mode { kIdle, kBusy };\n}  // namespace\n",
     "namespace {\nenum Phase { kBusy = 2 };\n}  // namespace\n", "enumerator `kBusy`"),
    ("using-declaration", "swap",
     "namespace kv {\n{D}    using std::swap;\n}  // namespace kv\n",
     "namespace kv {\nint Other();\n}  // namespace kv\n", "`using std::swap` at namespace scope"),
    ("using-directive", "std",
     "namespace kv {\n{D}    using namespace std;\n}  // namespace kv\n",
     "namespace kv {\nint Other();\n}  // namespace kv\n", "`using namespace std` at namespace scope"),
    ("nested namespaces holding an anonymous one", "Helper",
     "namespace kv {\nnamespace detail {\n{D}}  // namespace detail\nnamespace {\nint Helper() { return 1; }\n}"
     "  // namespace\n}  // namespace kv\n",
     "namespace kv {\nnamespace {\nint Helper() { return 2; }\n}  // namespace\n}  // namespace kv\n",
     "function `Helper`"),
    ("named namespace a::b holding an anonymous one", "Helper",
     "namespace kv::detail {\n{D}namespace {\nint Helper() { return 1; }\n}  // namespace\n}  // namespace kv::detail\n",
     "namespace kv::detail {\nnamespace {\nint Helper() { return 2; }\n}  // namespace\n}  // namespace kv::detail\n",
     "function `Helper`"),
    ("anonymous namespace holding a named one", "kTable",
     "namespace {\nnamespace table {\n{D}constexpr int kTable[] = {1, 2};\n}  // namespace table\n}  // namespace\n",
     "namespace {\nnamespace table {\nconstexpr int kTable[] = {3};\n}  // namespace table\n}  // namespace\n",
     "variable `kTable`"),
    ("function template", "Twice",
     "namespace {\n{D}template <typename T>\nT Twice(T x) {\n    return x + x;\n}\n}  // namespace\n",
     "namespace {\ntemplate <typename T>\nT Twice(T x) {\n    return 2 * x;\n}\n}  // namespace\n",
     "function `Twice`"),
    ("class template", "Box",
     "namespace {\n{D}template <typename T, int N = 2>\nstruct Box {\n    T v[N];\n};\n}  // namespace\n",
     "namespace {\ntemplate <typename T>\nclass Box {\n    T v;\n};\n}  // namespace\n", "type `Box`"),
]

CMAKE = "kv_area(planted UNITY)\n"
PRELUDE = "#include <array>\n#include <utility>\n\n"


def plant(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def tree(first, second):
    """A tree of one unity area: folder one holds the batch of the two
    planted files, folder two another batch whose file repeats the second."""
    return {
        "src/planted/CMakeLists.txt": CMAKE,
        "src/planted/one/a_first.cpp": PRELUDE + first,
        "src/planted/one/b_second.cpp": PRELUDE + second,
        "src/planted/two/c_other_batch.cpp": PRELUDE + second,
        "src/planted/two/d_neighbour.cpp": PRELUDE + "namespace kv {\nint Neighbour() { return 0; }\n}  // namespace kv\n",
    }


def problems_of(files):
    with tempfile.TemporaryDirectory() as root:
        plant(root, files)
        formed, problems = unity_check.check(root, 8, None)
    return formed, problems


class UnityCheck(unittest.TestCase):
    def test_the_planted_tree_forms_two_batches(self):
        formed, _ = problems_of(tree("", ""))
        self.assertEqual(sorted(formed), ["kv_planted_one_0", "kv_planted_two_0"])
        self.assertEqual([os.path.basename(f) for f in formed["kv_planted_one_0"]], ["a_first.cpp", "b_second.cpp"])

    def test_every_kind_of_name_after_a_function_with_a_default_argument(self):
        for kind, name, first, second, said in CASES:
            for default, function in DEFAULTS.items():
                with self.subTest(kind=kind, default=default):
                    _, problems = problems_of(tree(first.replace("{D}", function), second))
                    mine = [p for p in problems if "a_first.cpp" in p and said in p]
                    self.assertEqual(len(mine), 1, "\n".join(problems) or "nothing reported")
                    self.assertEqual([p for p in problems if "two/" in p], [],
                                     "a name of another batch was reported")

    def test_the_same_name_in_another_namespace_is_not_reported(self):
        for default, function in DEFAULTS.items():
            with self.subTest(default=default):
                first = "namespace a {\n%snamespace {\nint Helper() { return 1; }\n}  // namespace\n}  // namespace a\n"
                second = "namespace b {\nnamespace {\nint Helper() { return 2; }\n}  // namespace\n}  // namespace b\n"
                _, problems = problems_of(tree(first % function, second))
                self.assertEqual(problems, [])

    def test_the_default_argument_functions_themselves_are_no_file_local_names(self):
        # With external linkage, two files of a batch may not define them at
        # all; the check files none of them (nor a member) as kept to itself.
        for default, function in DEFAULTS.items():
            with self.subTest(default=default):
                names = None
                with tempfile.TemporaryDirectory() as root:
                    plant(root, {"a.cpp": PRELUDE + "namespace kv {\n" + function + "}  // namespace kv\n"})
                    names = unity_check.FileNames(os.path.join(root, "a.cpp")).names
                self.assertEqual(names, {} if default != "member" else {(("kv",), "Walker"): "type"})

    def test_the_command_fails_on_a_clash_and_passes_a_clean_tree(self):
        kind, name, first, second, said = CASES[0]
        with tempfile.TemporaryDirectory() as root:
            plant(root, tree(first.replace("{D}", DEFAULTS["pointer"]), second))
            r = subprocess.run([sys.executable, os.path.join(SCRIPTS, "unity_check.py"), "--root", root, "--batch", "8"],
                               capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("b_second.cpp: function `Helper` is also a function of src/planted/one/a_first.cpp", r.stderr)
            os.remove(os.path.join(root, "src/planted/one/b_second.cpp"))
            plant(root, {"src/planted/one/b_second.cpp": PRELUDE + "int Public() { return 0; }\n"})
            r = subprocess.run([sys.executable, os.path.join(SCRIPTS, "unity_check.py"), "--root", root, "--batch", "8"],
                               capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("no name kept by two files of a batch", r.stdout)


if __name__ == "__main__":
    unittest.main()
