#include "qdvi32/interface_string.h"

#include <gtest/gtest.h>

#include <string>

namespace qdvi32 {
namespace {

TEST(InterfaceStringTest, UpperCasesTheRecordInPlace) {
  char record[260] = "com2:19200,n,8 check";
  EXPECT_EQ(UpperCaseRecord(record), "COM2:19200,N,8 CHECK");
  EXPECT_STREQ(record, "COM2:19200,N,8 CHECK");
  EXPECT_EQ(UpperCaseRecord(nullptr), "");
}

TEST(InterfaceStringTest, NeverReadsPastTheRecordsSize) {
  // A record without its NUL: only its 256 bytes are looked at or changed.
  std::string memory(kRecordSize + 4, 'a');
  EXPECT_EQ(UpperCaseRecord(memory.data()).size(), kRecordSize);
  EXPECT_EQ(memory.substr(kRecordSize), "aaaa");
  EXPECT_EQ(memory[kRecordSize - 1], 'A');
}

}  // namespace
}  // namespace qdvi32
