/*
 * Fixes the exact wording and exit statuses that users and scripts see. The cases pass literal
 * codes and record texts straight to the functions, so no keyboard or library call is involved.
 */
#include "cli/library_result.h"

#include <gtest/gtest.h>

#include "cli/exit_status.h"

namespace qdv {
namespace {

TEST(LibraryResultTest, CodesAsTheStatusBarShowsThem) {
  EXPECT_EQ("(-07h)", CodeText(-7));
  EXPECT_EQ("(12h)", CodeText(18));
  // The magnitude 80000000h is one more than an int32_t can hold, so this fails if the code is
  // negated before it is widened.
  EXPECT_EQ("(-80000000h)", CodeText(INT32_MIN));
}

TEST(LibraryResultTest, MessagesLoseTheirFramingBlanksOnly) {
  EXPECT_EQ("302 bytes sent", ResultMessage(" 302 bytes sent"));
  EXPECT_EQ("Upload Error.", ResultMessage("Upload Error.\n"));
  EXPECT_EQ("refresh not possible (0x01)", ResultMessage("refresh not possible (0x01)"));
  EXPECT_EQ("no message", ResultMessage(" \n"));
}

// The library writes code page 1252; a terminal reads UTF-8.
TEST(LibraryResultTest, MessagesAreShownInUtf8) {
  // The single byte B4 is no valid UTF-8 sequence by itself and is therefore converted from code
  // page 1252.
  EXPECT_EQ("Can\u00B4t set com state of COM1.",
            ResultMessage("Can\xB4t set com state of COM1.\n"));
  EXPECT_EQ("Can\u00B4t setup buffer size of COM2. (04h)",
            CallFailure(4, "Can\xB4t setup buffer size of COM2."));
}

TEST(LibraryResultTest, CallFailuresNameTheInterfaceWhenItCouldNotBeOpened) {
  // For -10 the record's text is left out; for -31 it becomes the interface name in the message.
  EXPECT_EQ("Unknown interface! (-0Ah)", CallFailure(-10, "LPT1 CHECK"));
  EXPECT_EQ("the interface COM1 CHECK could not be opened (-1Fh)", CallFailure(-31, "COM1 CHECK"));
  EXPECT_EQ("Err(0x01) at Pos. 0! (01h)", CallFailure(1, "Err(0x01) at Pos. 0!"));
}

TEST(LibraryResultTest, ACallsTextForAProgramIsEmptyWhenTheLibrarySaidNothing) {
  // A success gives no text although the record is not empty.
  EXPECT_EQ("", CallResultText(0, "AT CHECK"));
  EXPECT_EQ("", CallResultText(1, ""));
  EXPECT_EQ("Err(0x01) at Pos. 0!", CallResultText(1, "Err(0x01) at Pos. 0!"));
  EXPECT_EQ("Unknown interface!", CallResultText(-10, "LPT1 CHECK"));
}

// A negative code alone does not make a usage error: -5, -6 and -31 fall to the default with
// kExitErrors.
TEST(LibraryResultTest, OnlySetUpFaultsOfTheCommandLineAreUsageErrors) {
  EXPECT_EQ(kExitUsage, FailureExitStatus(-7));
  EXPECT_EQ(kExitUsage, FailureExitStatus(-10));
  EXPECT_EQ(kExitErrors, FailureExitStatus(-5));
  EXPECT_EQ(kExitErrors, FailureExitStatus(-6));
  EXPECT_EQ(kExitErrors, FailureExitStatus(0));
  EXPECT_EQ(kExitErrors, FailureExitStatus(-31));
}

}  // namespace
}  // namespace qdv
