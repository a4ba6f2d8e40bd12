#!/usr/bin/env python3
"""Runs scripts/check_layers.py over small made-up trees: a clean stack
passes; an include from the lower library into the higher one, a cycle of
libraries, an include of a library not linked and an include folder of
another library each fail with their message."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class CheckLayers(unittest.TestCase):
    def make_tree(self, root, upper_links="low", low_links="", low_includes_up=False, side_links=""):
        # low/ at the bottom, up/ over it, side/ beside them; a test program
        # under tests/ that includes everything, which the check ignores.
        write(f"{root}/low/include/low/Low.h", "#pragma once\n#include <vector>\n")
        write(f"{root}/low/src/Low.cpp",
              '#include "low/Low.h"\n' + ('#include "up/Up.h"\n' if low_includes_up else ""))
        write(f"{root}/up/include/up/Up.h", '#pragma once\n#include "low/Low.h"\n')
        write(f"{root}/up/src/Up.cpp", '#include "up/Up.h"\n#include "Local.h"\n')
        write(f"{root}/up/src/Local.h", "#pragma once\n")
        write(f"{root}/side/include/side/Side.h", '#pragma once\n#include "up/Up.h"\n')
        write(f"{root}/tests/UpTest.cpp", '#include "up/Up.h"\n#include "side/Side.h"\n')
        rows = [
            ("low", "STATIC_LIBRARY", "low", "src/Low.cpp", low_links, f"{root}/low/include"),
            ("up", "STATIC_LIBRARY", "up", "src/Up.cpp", upper_links, f"{root}/up/include|{root}/up/src"),
            ("side", "INTERFACE_LIBRARY", "side", "", side_links, f"$<BUILD_INTERFACE:{root}/side/include>"),
            ("up_test", "EXECUTABLE", "tests", "UpTest.cpp", "up|GTest::gtest", ""),
        ]
        os.makedirs(f"{root}/build", exist_ok=True)
        with open(f"{root}/build/qv_target_graph.txt", "w", encoding="utf-8") as f:
            for name, kind, folder, sources, links, includes in rows:
                f.write(f"{name}\t{kind}\t{root}/{folder}\t{sources}\t{links}\t{includes}\n")

    def run_check(self, root):
        r = subprocess.run([sys.executable, SCRIPT, f"{root}/build", "--source", root],
                           capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr

    def test_cases(self):
        cases = [
            # name, tree options, expected exit code, expected text
            ("clean stack", dict(side_links="$<LINK_ONLY:up>"), 0, "0 from a lower library up"),
            ("lower includes higher", dict(side_links="up", low_includes_up=True), 1,
             "low includes the higher library up"),
            ("cycle of targets", dict(side_links="up", low_links="up"), 1, "library targets in a cycle: low -> up"),
            ("include without a link", dict(), 1, "side includes, without depending on it, the library up"),
        ]
        for name, options, code, text in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                root = os.path.realpath(root)
                self.make_tree(root, **options)
                got, out = self.run_check(root)
                self.assertEqual(got, code, out)
                self.assertIn(text, out)

    def test_foreign_include_folder(self):
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            self.make_tree(root, side_links="up")
            graph = f"{root}/build/qv_target_graph.txt"
            with open(graph, encoding="utf-8") as f:
                text = f.read().replace(f"{root}/up/include|{root}/up/src", f"{root}/up/include|{root}/low/include")
            with open(graph, "w", encoding="utf-8") as f:
                f.write(text)
            got, out = self.run_check(root)
            self.assertEqual(got, 1, out)
            self.assertIn("up (up) names the include folder low/include of low", out)

    def test_missing_graph(self):
        with tempfile.TemporaryDirectory() as root:
            got, out = self.run_check(root)
            self.assertEqual(got, 2)
            self.assertIn("qv_target_graph.txt is missing", out)


if __name__ == "__main__":
    unittest.main()
