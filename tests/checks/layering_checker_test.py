#!/usr/bin/env python3
"""The folder-graph checker catches what it is there for, on a small tree of
its own: an include against the graph in each spelling the compiler takes,
and a link against it."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layering.py")

PAGE = """# A tree

<!-- folder-graph:begin -->
| Folder | What it holds | May use |
|---|---|---|
| `base` | the result type | |
| `low` | the lower library | |
| `high` | the upper library | `low` |
| `high/part` | a part of the upper one with a row of its own | `low` `high` |
<!-- folder-graph:end -->
"""


class Tree:
    """A tree with the folders of PAGE, a library per folder, and a
    compile database that gives every file the tree's top as -I, as the
    real build does."""

    def __init__(self, low_includes=(), low_links=()):
        self.scratch = tempfile.TemporaryDirectory()
        self.top = os.path.join(self.scratch.name, "src")
        self.build = os.path.join(self.scratch.name, "build")
        files = {
            "docs/ARCHITECTURE.md": PAGE,
            "base/Result.h": "#pragma once\n",
            "low/Low.h": "#pragma once\n#include \"base/Result.h\"\n",
            "low/Low.cpp": "#include \"low/Low.h\"\n#include <vector>\n"
            + "".join(f"{line}\n" for line in low_includes),
            "high/High.h": "#pragma once\n#include \"low/Low.h\"\n",
            "high/High.cpp": "#include \"high/High.h\"\n#include \"High.h\"\n",
            "high/part/Part.cpp": "#include \"../High.h\"\n#include <low/Low.h>\n",
            "CMakeLists.txt": "cmake_minimum_required(VERSION 3.25)\nproject(fixture CXX)\n"
            "add_subdirectory(low)\nadd_subdirectory(high)\n",
            "low/CMakeLists.txt": "add_library(fx_low STATIC Low.cpp)\n"
            + "".join(f"target_link_libraries(fx_low PRIVATE {name})\n" for name in low_links),
            "high/CMakeLists.txt": "add_library(fx_high STATIC High.cpp)\n"
            "target_link_libraries(fx_high PUBLIC fx_low)\n",
        }
        for name, text in files.items():
            path = os.path.join(self.top, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(text)
        os.makedirs(self.build)
        sources = ["low/Low.cpp", "high/High.cpp", "high/part/Part.cpp"]
        with open(os.path.join(self.build, "compile_commands.json"), "w") as out:
            json.dump([{"directory": self.build, "file": os.path.join(self.top, s),
                        "command": f"c++ -I{self.top} -c {os.path.join(self.top, s)}"} for s in sources], out)

    def run(self, *what):
        args = [sys.executable, CHECKER, what[0], self.top] + ([self.build] if what[0] == "includes" else [])
        return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class IncludesTest(unittest.TestCase):
    def test_a_tree_that_keeps_to_the_graph_passes(self):
        done = Tree().run("includes")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("every include keeps to the folder graph", done.stdout)

    def test_each_spelling_of_an_include_against_the_graph_fails(self):
        spellings = ['#include "high/High.h"', "#include <high/High.h>", '#include "../high/High.h"',
                     '#  include "../high/part/../High.h"']
        for spelling in spellings:
            with self.subTest(spelling=spelling):
                done = Tree(low_includes=[spelling]).run("includes")
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(f"low/Low.cpp:3: low/ may not include from high/: {spelling.strip()}", done.stdout)

    def test_a_nested_folder_is_held_to_its_own_row(self):
        # high/part may use high; low may not use high/part.
        done = Tree(low_includes=['#include "high/part/Part.cpp"']).run("includes")
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("low/ may not include from high/part/", done.stdout)


class LinksTest(unittest.TestCase):
    def test_a_tree_that_keeps_to_the_graph_passes(self):
        done = Tree().run("links")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn("every link keeps to the folder graph", done.stdout)

    def test_a_link_against_the_graph_fails(self):
        done = Tree(low_links=["fx_high"]).run("links")
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("fx_low (low/) may not link fx_high (high/)", done.stdout)


if __name__ == "__main__":
    unittest.main()
