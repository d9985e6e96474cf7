#include "qdvi32/interface_string.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qdvi32 {
namespace {

struct Case {
  const char* text;
  InterfaceKind kind;
  std::optional<bool> probe;
};

TEST(InterfaceStringTest, ReadsPathAndProbeWish) {
  const Case cases[] = {
      {"AT CHECK", InterfaceKind::kPs2, true},
      {"AT0", InterfaceKind::kPs2, std::nullopt},
      {"NOCHECK USB", InterfaceKind::kUsb, false},
      {"USB NOCHECK", InterfaceKind::kUsb, false},
      {"COM1 CHECK", InterfaceKind::kSerial, true},
      {"COM2:19200,N,8", InterfaceKind::kSerial, std::nullopt},
      {"XYZ", InterfaceKind::kUnknown, std::nullopt},
      {"", InterfaceKind::kUnknown, std::nullopt},
      {" AT", InterfaceKind::kUnknown, std::nullopt},
  };
  for (const Case& c : cases) {
    InterfaceRequest request = ParseInterfaceString(c.text);
    EXPECT_EQ(request.kind, c.kind) << c.text;
    EXPECT_EQ(request.probe, c.probe) << c.text;
  }
}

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
