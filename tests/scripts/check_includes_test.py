"""scripts/check_includes on small trees: each case writes a tree and expects the problems."""
import importlib.machinery
import importlib.util
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
loader = importlib.machinery.SourceFileLoader("check_includes", os.path.join(HERE, "../../scripts/check_includes"))
spec = importlib.util.spec_from_loader("check_includes", loader)
check_includes = importlib.util.module_from_spec(spec)
loader.exec_module(check_includes)

# Two libraries below an application; each case adds files or replaces the links.
BASE = {
    "CMakeLists.txt": "foreach(dir low mid app)\n  add_subdirectory(${dir})\nendforeach()\n",
    "low/CMakeLists.txt": "add_library(low STATIC low.cpp)\n",
    "low/low.hpp": "#pragma once\n",
    "low/low.cpp": '#include "low/low.hpp"\n',
    "mid/CMakeLists.txt": "# mid hands low on\nadd_library(mid STATIC mid.cpp)\ntarget_link_libraries(mid PUBLIC low)\n",
    "mid/mid.hpp": '#pragma once\n#include "low/low.hpp"\n',
    "mid/mid.cpp": '#include "mid/mid.hpp"\n',
    "app/CMakeLists.txt": "add_executable(app main.cpp)\ntarget_link_libraries(app PRIVATE mid)\n",
    "app/main.cpp": '#include "mid/mid.hpp"\n#include <vector>\n',
}

CASES = [
    ("every include linked", {}, []),
    ("a header reached through a public link", {"app/main.cpp": '#include "low/low.hpp"\n'}, []),
    ("an include of the folder's own header", {"app/util.hpp": "#pragma once\n",
                                                "app/main.cpp": '#include "app/util.hpp"\n'}, []),
    ("an include without a link",
     {"low/low.cpp": '#include "low/low.hpp"\n#include "mid/mid.hpp"\n'},
     ["low/low.cpp: includes mid/mid.hpp of mid, which low does not link"]),
    ("a header reached only through a private link",
     {"mid/CMakeLists.txt": "add_library(mid STATIC mid.cpp)\ntarget_link_libraries(mid PRIVATE low)\n",
      "mid/mid.hpp": "#pragma once\n", "mid/mid.cpp": '#include "low/low.hpp"\n',
      "app/main.cpp": '#include "low/low.hpp"\n'},
     ["app/main.cpp: includes low/low.hpp of low, which app does not link"]),
    ("a benchmark's libraries",
     {"bench/CMakeLists.txt": "kv_bench(b SOURCES b.cpp LIBS mid)\n", "bench/b.cpp": '#include "low/low.hpp"\n',
      "app/more.cpp": '#include "bench/b.hpp"\n', "bench/b.hpp": "#pragma once\n",
      "app/CMakeLists.txt": "add_executable(app main.cpp more.cpp)\ntarget_link_libraries(app PRIVATE mid)\n"},
     ["app/more.cpp: includes bench/b.hpp of b, which app does not link"]),
    ("tests and their helpers left out",
     {"tests/CMakeLists.txt": "kv_test(t SOURCES t.cpp)\n", "tests/t.cpp": '#include "low/low.hpp"\n',
      "tests/support/helper.hpp": "#pragma once\n", "app/main.cpp": '#include "tests/support/helper.hpp"\n'},
     []),
    ("a header-only piece no target owns",
     {"low/CMakeLists.txt": "add_library(low STATIC low.cpp)\nadd_library(other STATIC other.cpp)\n",
      "low/other.cpp": "", "low/only.hpp": "#pragma once\n", "mid/mid.cpp": '#include "low/only.hpp"\n'},
     ["low/only.hpp: no target owns it (included by mid/mid.cpp)"]),
    ("a header-only piece as an interface target",
     {"low/CMakeLists.txt": "add_library(low STATIC low.cpp)\nadd_library(only INTERFACE only.hpp)\n",
      "low/only.hpp": "#pragma once\n", "mid/mid.cpp": '#include "low/only.hpp"\n',
      "mid/CMakeLists.txt": "add_library(mid STATIC mid.cpp)\ntarget_link_libraries(mid PUBLIC low PRIVATE only)\n"},
     []),
    ("a folder's main target owns its loose headers",
     {"low/CMakeLists.txt": "add_library(low STATIC low.cpp)\nadd_library(low_extra STATIC other.cpp)\n",
      "low/other.cpp": "", "low/only.hpp": "#pragma once\n", "mid/mid.cpp": '#include "low/only.hpp"\n'},
     []),
]


class IncludeCheck(unittest.TestCase):
    def test_cases(self):
        for name, changes, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in {**BASE, **changes}.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                        f.write(text)
                self.assertEqual(check_includes.check(root), expected)


if __name__ == "__main__":
    unittest.main()
