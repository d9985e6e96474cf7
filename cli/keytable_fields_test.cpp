/*
 * Checks the text for header bytes, layer conditions, attributes and configuration blocks against
 * literal expected strings. Most tests run a table of cases through one function; the block tests
 * also check the fault list, since damaged data must yield both a message and whatever text could
 * be decoded.
 */
#include "cli/keytable_fields.h"

#include <gtest/gtest.h>

namespace qdv {
namespace {

TEST(KeytableFieldsTest, LanguageByte) {
  struct Case {
    uint8_t byte;
    const char* text;
  };
  // The cases vary the fields separately: 0x18 and 0x10 differ in the lock bit alone. 0x87 takes
  // both fallbacks, an interface placeholder and a language number without a name.
  const Case kCases[] = {
      {0x00, "interface AT, lock caps, language US"},
      {0x18, "interface AT, lock shift, language GR"},  // LANG GR
      {0x10, "interface AT, lock caps, language GR"},   // LANG GR,C
      {0x72, "interface COM, lock caps, language SP"},
      {0x34, "interface USB, lock caps, language UK"},
      {0x03, "interface PS2, lock caps, language US"},
      {0x87, "interface 7?, lock caps, language 8?"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.text, DescribeLanguageByte(c.byte));
}

TEST(KeytableFieldsTest, SerialByte) {
  struct Case {
    uint8_t byte;
    const char* text;
  };
  // 0x80 and 0xB7 reach the first and last baud entries. Bit 7 is set in each case and must not
  // show in the text.
  const Case kCases[] = {
      {0xE2, "9600 baud, 7 data bits, odd parity, no handshake"},  // COM chosen
      {0xDA, "9600 baud, 8 data bits, even parity, handshake"},    // COM:96,E,8,H
      {0x80, "38400 baud, 7 data bits, no parity, no handshake"},
      {0xB7, "300 baud, 8 data bits, mark parity, no handshake"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.text, DescribeSerialByte(c.byte));
}

TEST(KeytableFieldsTest, LayerConditionsAndAttributesInSourceLetters) {
  struct Case {
    uint8_t value, mask;
    const char* record;
    const char* hotkey;
  };
  // Each pair goes through both functions to pin down how they differ on bit 7. With value and
  // mask 0 the record reads "+K" while the hotkey reads "none"; with 0x80 in both, the signs are
  // opposite.
  const Case kCases[] = {
      {0x00, 0x80, "", "-K"},  // the default condition
      {0x20, 0xA6, "+NL-C-S", "-K+NL-C-S"},
      {0x02, 0x82, "+S", "-K+S"},
      {0x00, 0x00, "+K", "none"},
      {0x80, 0x80, "-K", "+K"},
      {0x04, 0x04, "+K+C", "+C"},
      {0x41, 0xD9, "+CL-SL-A+L", "-K+CL-SL-A+L"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.record, RecordCondition(c.value, c.mask)) << c.record;
    EXPECT_EQ(c.hotkey, HotkeyCondition(c.value, c.mask)) << c.record;
  }
  // 0x1B has bits 0, 1, 3 and 4 set, which are K, A, M and R; 0x1E swaps K for P.
  EXPECT_EQ("/K/A/M/R", AttributeLetters(0x1B));
  EXPECT_EQ("/A/P/M/R", AttributeLetters(0x1E));
  EXPECT_EQ("/L/C/0x80", AttributeLetters(0xE0));
  EXPECT_EQ("none", AttributeLetters(0x00));
}

TEST(KeytableFieldsTest, TypeOneBlockShowsTheSwitchesAsMODWouldSetThem) {
  // 0xBF has every module bit but bit 6 set, so KVK alone shows "-". Options 0x00 show a mix of
  // signs because several switches are set by "-".
  const uint8_t kDefault[] = {0x01, 0xBF, 0x00, 0x00};
  std::vector<std::string> faults;
  EXPECT_EQ(
      "    keyboard type 1 (VB22)\n"
      "    modules 0xBF: +T1 +T2 +T3 +MSR +FCR +KL -KVK +BCR\n"
      "    options 0x00: BA1 +EF +EC +SE -MCS -M3 +IEK +FFA\n"
      "    output speed 0x00 (D), MCO off\n",
      DescribeBlock(1, kDefault, sizeof kDefault, &faults));
  // MOD -KVK+BA2 -EF +M3 +MCO, RATE ,,S, TYPE VG37
  const uint8_t kChanged[] = {0x0C, 0xFF, 0x23, 0xAC};
  EXPECT_EQ(
      "    keyboard type 12 (VG37)\n"
      "    modules 0xFF: +T1 +T2 +T3 +MSR +FCR +KL +KVK +BCR\n"
      "    options 0x23: BA2 -EF +EC +SE -MCS +M3 +IEK +FFA\n"
      "    output speed 0x2C (S), MCO on\n",
      DescribeBlock(1, kChanged, sizeof kChanged, &faults));
  // Both calls share the list, so this covers both. It also has to be empty here for the next
  // fault to land at index 0.
  EXPECT_TRUE(faults.empty());
  // Passing 3 for a four-byte array imitates a truncated block; only the fault is examined, not
  // the returned text.
  DescribeBlock(1, kDefault, 3, &faults);
  ASSERT_EQ(1u, faults.size());
  EXPECT_EQ("block type 1 holds 3 bytes, not 4", faults[0]);
}

TEST(KeytableFieldsTest, OtherBlocks) {
  struct Case {
    int type;
    std::vector<uint8_t> data;
    const char* text;
    // Matched as a part of the message, so the wording around it may change.
    const char* fault;  // "" for none
  };
  // The nine-code entry is complete, so it gives one fault for its count and is still printed,
  // while the entry claiming three codes with two present gives no text. Type 7 has no decoder and
  // falls back to plain hex without a fault.
  const Case kCases[] = {
      {2, {0x2C}, "    typematic rate 0x0C (10 per second), delay 500 ms\n", ""},
      {2, {0x7F}, "    typematic rate 0x1F (2 per second), delay 1000 ms\n", ""},
      {3, {0x01, '9', '6', '0', '0', ',', 'E', 0x04, 0x11},
       "    port settings \"\\x019600,E\\x04\\x11\"\n", ""},
      {4, {0x41, 0x54, 0x0D}, "    port initialisation 41 54 0D\n", ""},
      {5, {'%', '"', 0x00}, "    card reader text \"%\\\"\"\n", ""},
      {5, {'%'}, "    card reader text \"%\"\n", "no terminating zero"},
      {6, {'a', 2, 0x1E, 0x9E, 0x84, 1, 0x28},
       "    conversion 'a' (0x61): 1E 9E\n    conversion 0x84: 28\n", ""},
      {6, {'a', 3, 0x1E, 0x9E}, "", "runs past the block"},
      {6, {'a', 9, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       "    conversion 'a' (0x61): 01 02 03 04 05 06 07 08 09\n", "9 codes"},
      {8, {1, 2, 3, 4, 5, 6, 7, 8}, "    parameters 01 02 03 04 05 06 07 08\n", ""},
      {8, {1, 2, 3}, "    rest 01 02 03\n", "not a multiple of 8"},
      {7, {0xAB}, "    data AB\n", ""},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> faults;
    EXPECT_EQ(c.text, DescribeBlock(c.type, c.data.data(), c.data.size(), &faults))
        << c.text;
    if (*c.fault == '\0') {
      EXPECT_TRUE(faults.empty()) << c.text;
    } else {
      // A fatal assertion, because the next line reads the first element and an empty list would
      // make that invalid.
      ASSERT_EQ(1u, faults.size()) << c.text;
      EXPECT_NE(std::string::npos, faults[0].find(c.fault)) << faults[0];
    }
  }
}

}  // namespace
}  // namespace qdv
