"""Where the package looks for the libraries: the program's folder first,
then QDV_LIBRARY_DIR, then an installed package's own folder, then the
dynamic linker's search. No library is loaded here."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from qdv import _library

PACKAGE = os.path.dirname(os.path.abspath(__file__))


def folder_with_kit(parent, name):
    folder = os.path.join(parent, name)
    os.makedirs(folder)
    open(os.path.join(folder, _library.KIT_FILE), "w").close()
    return folder


class LibrarySearchTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def test_the_programs_folder_then_the_environment_then_the_linker(self):
        chosen = folder_with_kit(self.tmp, "chosen")
        build = folder_with_kit(self.tmp, "build")
        environment = {_library.ENVIRONMENT_VARIABLE: build}
        self.assertEqual(_library.candidate_folders(chosen, environment)[:2], [chosen, build])
        self.assertIsNone(_library.candidate_folders(chosen, environment)[-1])
        self.assertEqual(_library.find_folder(chosen, environment), chosen)
        self.assertEqual(_library.find_folder(None, environment), build)
        self.assertIsNone(_library.find_folder(None, {}),
                          "a source tree's package falls back to the linker's search")

    def test_a_folder_without_the_kit_is_passed_over(self):
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty)
        build = folder_with_kit(self.tmp, "build")
        environment = {_library.ENVIRONMENT_VARIABLE: build}
        self.assertEqual(_library.find_folder(empty, environment), build)

    def test_an_installed_package_finds_the_folder_beside_it(self):
        # The package's layout: /usr/lib/python3/dist-packages/qdv and
        # /usr/lib/qdv.
        prefix = os.path.join(self.tmp, "usr")
        site = os.path.join(prefix, "lib", "python3", "dist-packages")
        shutil.copytree(PACKAGE, os.path.join(site, "qdv"),
                        ignore=shutil.ignore_patterns("__pycache__", "*_test.py"))
        installed = folder_with_kit(os.path.join(prefix, "lib"), "qdv")
        environment = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": site,
                       "PYTHONDONTWRITEBYTECODE": "1"}
        shown = subprocess.run(
            [sys.executable, "-c",
             "from qdv import _library; print(_library.find_folder(None, {}))"],
            env=environment, cwd=self.tmp, capture_output=True, text=True, check=True)
        self.assertEqual(shown.stdout.strip(), installed)


if __name__ == "__main__":
    unittest.main()
