"""Every export of the two libraries has its C types here: the names are
read from the C headers in common/, so an export added there without its
prototype, or a prototype of a name that is not exported, fails."""

import ctypes
import os
import re
import unittest

from qdv import _prototypes

COMMON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common")
EXPORT = re.compile(r"QDV_EXPORT\s+([^;]*?)\s*QDV_STDCALL\s+(\w+)\s*\(", re.S)


def exports(header):
    """{name: C result type as written} of the header's exports."""
    with open(os.path.join(COMMON, header), encoding="utf-8") as source:
        return {name: " ".join(result.split()) for result, name in EXPORT.findall(source.read())}


# How each C result type must be declared.
RESULT_TYPES = {"uint8_t": ctypes.c_uint8, "int32_t": ctypes.c_int32,
                "uint32_t": ctypes.c_uint32, "uint8_t*": ctypes.c_void_p,
                "void": None, "intptr_t": ctypes.c_ssize_t,
                "const char*": ctypes.c_char_p}


class PrototypesTest(unittest.TestCase):
    def check(self, header, table):
        declared = {name: result for name, result, _ in table}
        found = exports(header)
        self.assertEqual(sorted(declared), sorted(found))
        for name, c_result in found.items():
            self.assertIs(declared[name], RESULT_TYPES[c_result.replace(" *", "*")], name)

    def test_the_device_service_library(self):
        self.check("qdvfunc.h", _prototypes.SERVICE)

    def test_the_kit(self):
        self.check("qdvpos.h", _prototypes.KIT)


if __name__ == "__main__":
    unittest.main()
