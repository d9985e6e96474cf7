#include "common/interface_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace qdv {
namespace {

struct Case {
  const char* text;
  InterfaceKind kind;
  std::optional<bool> probe;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << '"' << c.text << '"';
}

class InterfaceTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(InterfaceTextTest, ReadsThePathAndTheProbeWish) {
  const InterfaceRequest request = ReadInterfaceText(GetParam().text);
  EXPECT_EQ(request.kind, GetParam().kind);
  EXPECT_EQ(request.probe, GetParam().probe);
}

// The texts of the window program's interface box and of qdv, in the case
// a user types them, and the ones that looked like one path to one reader
// and another to the next.
INSTANTIATE_TEST_SUITE_P(
    Texts, InterfaceTextTest,
    ::testing::Values(
        Case{"AT CHECK", InterfaceKind::kPs2, true},
        Case{"at / ps2 check", InterfaceKind::kPs2, true},
        Case{"AT0", InterfaceKind::kPs2, std::nullopt},
        Case{"NOCHECK USB", InterfaceKind::kUsb, false},
        Case{"usb nocheck", InterfaceKind::kUsb, false},
        Case{"AT USB", InterfaceKind::kUsb, std::nullopt},
        Case{"COM1 CHECK", InterfaceKind::kSerial, true},
        Case{"COM2:19200,N,8", InterfaceKind::kSerial, std::nullopt},
        Case{"XYZ", InterfaceKind::kUnknown, std::nullopt},
        Case{"", InterfaceKind::kUnknown, std::nullopt},
        Case{" AT", InterfaceKind::kUnknown, std::nullopt},
        Case{" at check", InterfaceKind::kUnknown, true}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* c = info.param.text; *c != '\0'; ++c) {
        const char ch = *c;
        const bool word = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                          (ch >= '0' && ch <= '9');
        name += word ? ch : '_';
      }
      return std::to_string(info.index) + "_" + (name.empty() ? "empty" : name);
    });

}  // namespace
}  // namespace qdv
