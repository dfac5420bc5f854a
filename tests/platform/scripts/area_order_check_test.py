#!/usr/bin/env python3
"""scripts/area_order_check.py over planted trees: an include of an area the
including area stands on, directly or through another area, or of its own
area passes; an include of an area above it, of a sibling it does not stand
on, or a header-only include from above (which the link order cannot catch)
is reported with its file and line. Includes of what is not an area
(system headers, third-party libraries) are not judged.

    area_order_check_test.py [SCRIPTS_DIR]
"""
import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPTS = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts"))
spec = importlib.util.spec_from_file_location("area_order_check", os.path.join(SCRIPTS, "area_order_check.py"))
area_order_check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(area_order_check)

CMAKE = """set(KV_AREAS
  "runtime:ortelia"
  "math:kv_runtime"
  "profiles:kv_math"
  "axis:kv_profiles"
  "charts:kv_math"
)
"""


def plant(root, files):
    os.makedirs(os.path.join(root, "src"), exist_ok=True)
    with open(os.path.join(root, "src", "CMakeLists.txt"), "w", encoding="utf-8") as f:
        f.write(CMAKE)
    for rel, text in files.items():
        path = os.path.join(root, "src", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class AreaOrder(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            plant(root, files)
            return area_order_check.violations(root)

    def test_allowed_includes_pass(self):
        found = self.check({
            "axis/a.cpp": '#include "axis/b.h"\n#include "profiles/p.h"\n',
            "axis/deep/c.h": '#include "math/m.h"\n#include "runtime/r.h"\n#include <vector>\n',
            "charts/c.cpp": '#include "math/m.h"\n#include "rapidjson/document.h"\n',
        })
        self.assertEqual(found, [])

    def test_includes_from_above_are_reported(self):
        cases = [
            ("math/m.h", '#pragma once\n#include "axis/cam.h"\n', "src/math/m.h:2", "'math' includes 'axis'"),
            ("profiles/p.cpp", '  #  include "charts/c.h"\n', "src/profiles/p.cpp:1", "'profiles' includes 'charts'"),
            ("charts/c.cpp", '#include "axis/a.h"\n', "src/charts/c.cpp:1", "'charts' includes 'axis'"),
            ("runtime/util/u.h", '\n\n#include "math/m.h"\n', "src/runtime/util/u.h:3", "'runtime' includes 'math'"),
        ]
        for rel, text, where, what in cases:
            with self.subTest(rel=rel):
                found = self.check({rel: text})
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(where + ":"), found[0])
                self.assertIn(what, found[0])

    def test_missing_area_list_is_reported(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "src"))
            with open(os.path.join(root, "src", "CMakeLists.txt"), "w", encoding="utf-8") as f:
                f.write("project(x)\n")
            self.assertEqual(len(area_order_check.violations(root)), 1)


if __name__ == "__main__":
    unittest.main()
