#include "platform/native/controller_translation.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Translated(const Bytes& set2) {
  Set2ToSet1 controller;
  Bytes set1;
  for (uint8_t byte : set2) {
    uint8_t out;
    if (controller.Translate(byte, &out)) set1.push_back(out);
  }
  return set1;
}

Bytes Untranslated(const Bytes& set1) {
  Bytes set2;
  Set1ToSet2(set1, &set2);
  return set2;
}

struct Case {
  const char* what;
  Bytes set2;
  Bytes set1;
};

// Keys whose codes every PC keyboard document gives, in both directions.
TEST(ControllerTranslationTest, KnownKeysBothWays) {
  const Case cases[] = {
      {"A pressed and released", {0x1C, 0xF0, 0x1C}, {0x1E, 0x9E}},
      {"Esc", {0x76}, {0x01}},
      {"left Shift released", {0xF0, 0x12}, {0xAA}},
      {"F7, the code above the table", {0x83, 0xF0, 0x83}, {0x41, 0xC1}},
      {"Up, an extended key", {0xE0, 0x75, 0xE0, 0xF0, 0x75}, {0xE0, 0x48, 0xE0, 0xC8}},
      {"Pause", {0xE1, 0x14, 0x77, 0xE1, 0xF0, 0x14, 0xF0, 0x77},
       {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {"the frame key of the barcode", {0x10, 0xF0, 0x10}, {0x65, 0xE5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Translated(c.set2), c.set1) << c.what;
    EXPECT_EQ(Untranslated(c.set1), c.set2) << c.what;
  }
}

TEST(ControllerTranslationTest, AnswersPassUnchanged) {
  EXPECT_EQ(Translated({0xFA, 0xFE, 0xEE, 0xAA}), (Bytes{0xFA, 0xFE, 0xEE, 0xAA}));
}

// Every make and break code comes back as it was sent.
TEST(ControllerTranslationTest, EveryCodeRoundTrips) {
  for (int code = 1; code < 0x80; ++code) {
    const Bytes keys = {static_cast<uint8_t>(code), static_cast<uint8_t>(code | 0x80)};
    EXPECT_EQ(Translated(Untranslated(keys)), keys) << "set-1 code " << code;
  }
}

}  // namespace
}  // namespace platform
