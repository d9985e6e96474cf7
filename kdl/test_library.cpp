// A library for the version reader's tests, loaded by name from the bin
// folder. Built three times: without a version record, with a record
// section whose contents are not a sound record, and with a sound record
// that lacks the FileVersion string.
#include "common/calling_convention.h"

#if defined(KDL_TEST_BAD_RECORD)
__attribute__((section(".qdv_version"), used)) static const char kRecord[] =
    "NOT-A-RECORD\0Translation=040704E4\0";
#elif defined(KDL_TEST_NO_FILE_VERSION)
__attribute__((section(".qdv_version"), used)) static const char kRecord[] =
    "QDV-VERSION-1\0Translation=040704E4\0ProductName=QDV keyboard tool set\0";
#endif

extern "C" QDV_EXPORT int kdl_test_library() { return 1; }
