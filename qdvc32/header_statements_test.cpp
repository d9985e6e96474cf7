/*
 * Feeds keytable lines to the statements through a SessionHarness and compares what they leave
 * behind: header bytes, the hex text of a numbered block, session fields and the listed messages.
 * Two parameterised suites hold the table cases, one for header bytes and one for blocks, and
 * plain tests cover size limits, record limits and option switches. Each table case gets a fresh
 * harness, so only the lines inside a case influence one another, and their order counts. Many
 * cases pair a bad parameter with the value expected after it, which pins down what a statement
 * keeps when it stops.
 */
#include "qdvc32/header_statements.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "qdvc32/session_harness.h"

namespace qdvc32 {
namespace {

using testing::SessionHarness;
using Lines = std::vector<std::string>;
using Messages = std::vector<std::string>;
constexpr int kLanguageByte = qdv::kLanguageByteOffset;
constexpr int kSerialByte = qdv::kSerialByteOffset;
// A tone takes two header bytes: the volume at the offset and the duration at the offset plus 1.
constexpr int kKTone = qdv::kKToneOffset;
constexpr int kATone = qdv::kAToneOffset;

// The statements, one after the other.
std::string LinesName(const Lines& lines) {
  std::string text;
  // Two lines such as BASE H and SNDK 32,3C are joined as "BASE H then SNDK 32,3C" before CaseName
  // sees them.
  for (const std::string& line : lines) text += (text.empty() ? "" : " then ") + line;
  return testing::CaseName(text);
}

// A header byte after some statements, and the messages they list.
struct HeaderCase {
  Lines lines;
  int offset;
  int value;
  // Compared as a whole and in order, so an empty list demands that the lines report nothing.
  Messages errors;
};

// gtest refuses duplicate names within a suite. The offset keeps them apart where the same line is
// checked at several bytes, as "SOUND 50,100,100,0" is at three.
std::string NameOf(const HeaderCase& c) {
  return LinesName(c.lines) + "_byte" + std::to_string(c.offset);
}
// gtest finds this by argument-dependent lookup and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << NameOf(c); }

// The language byte is shared: "LANG GR,C" gives 0x10, plain "LANG GR" adds 0x08 to make 0x18, and
// INTER puts 0x02 for COM or 0x04 for USB into the same byte. The serial byte shows partial
// results: "INTER COM:96,X" stays at 0xE2, but "INTER COM:96,E,9" ends at 0xC2 because the parity
// read before the bad length is kept.
class HeaderByteTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderByteTest, SetsTheByteAndListsTheErrors) {
  const HeaderCase& c = GetParam();
  SessionHarness h;
  for (const std::string& line : c.lines) h.Feed(line);
  EXPECT_EQ(h.Header(c.offset), c.value) << c.lines.back();
  EXPECT_EQ(h.Errors(), c.errors) << c.lines.back();
}

// Volumes are percentages scaled to 255, so 50 gives 50 * 255 / 100 = 127; durations count in
// steps of 20, so 100 gives 5. In "SOUND 50,,80,400" ReadNumber swallows both commas after 50, so
// 80 becomes the first tone's duration (4) and 400 the second tone's volume: 1020 = 0x3FC, stored
// as 0xFC. The saturated 2147483647 scales to 5476083299, whose low byte is 0x63, so the product
// must not be cut to 32 bits. 0x55 is the first tone's volume before any statement changes it.
INSTANTIATE_TEST_SUITE_P(
    Statements, HeaderByteTest,
    ::testing::Values(
        HeaderCase{{"LANG GR"}, kLanguageByte, 0x18, {}},
        HeaderCase{{"LANG GR,C"}, kLanguageByte, 0x10, {}},
        HeaderCase{{"LANG XX,S"}, kLanguageByte, 0x08, {"unknown language"}},
        HeaderCase{{"LANG FR,Q"}, kLanguageByte, 0x28, {"unknown sign. 'S' or 'C' expected"}},
        HeaderCase{{"KBID : SP"}, kLanguageByte, 0x70, {}},
        HeaderCase{{"LANGUAGE SG,S"}, kLanguageByte, 0x48, {}},
        HeaderCase{{"INTER COM:96,E,8,H"}, kSerialByte, 0xDA, {}},
        HeaderCase{{"INTER COM:96,E,8,H"}, kLanguageByte, 0x02, {}},
        HeaderCase{{"INTER COM"}, kSerialByte, 0xE2, {}},
        HeaderCase{{"KBCI COM:19200,N,7"}, kSerialByte, 0x81, {}},
        HeaderCase{{"INTER COM:57,E"}, kSerialByte, 0xE2, {"unknown baudrate"}},
        HeaderCase{{"INTER COM:96,X"}, kSerialByte, 0xE2, {"unknown parity"}},
        HeaderCase{{"INTER COM:96,E,9"}, kSerialByte, 0xC2, {"unknown datalengh"}},
        HeaderCase{{"INTER USB"}, kLanguageByte, 0x04, {}},
        HeaderCase{{"INTER SCSI"}, kLanguageByte, 0x00, {"unknown Interface"}},
        HeaderCase{{"SOUND 50,100,100,0"}, kKTone, 127, {"duration 0 not allowed (set volume to 0)"}},
        HeaderCase{{"SOUND 50,100,100,0"}, kKTone + 1, 5, {"duration 0 not allowed (set volume to 0)"}},
        HeaderCase{{"SOUND 50,100,100,0"}, kATone, 255, {"duration 0 not allowed (set volume to 0)"}},
        HeaderCase{{"SOUND 50,,80,400"}, kKTone + 1, 4, {}},
        HeaderCase{{"SOUND 50,,80,400"}, kATone, 0xFC, {}},
        HeaderCase{{"SOUND 50,,80,400"}, kATone + 1, 0x14, {}},  // kept
        HeaderCase{{"SNDA 100,0"}, kATone + 1, 0, {}},
        HeaderCase{{"SNDK 20,60"}, kKTone, 51, {}},
        HeaderCase{{"SNDK 20,60"}, kKTone + 1, 3, {}},
        HeaderCase{{"SNDX 20,60"}, kKTone, 0x55, {"unknown SNDx-code"}},
        // A decimal number of any length saturates; the volume keeps its
        // low 8 bits.
        HeaderCase{{"SNDK 99999999999999999999,60"}, kKTone, 0x63, {}},
        HeaderCase{{"BASE H", "SNDK 32,3C"}, kKTone + 1, 3, {}},
        HeaderCase{{"SNDK 1F"}, kKTone, 0x55, {"unexpected hex figure"}},
        HeaderCase{{"SNDK 1FH"}, kKTone, 31 * 255 / 100, {}},
        HeaderCase{{"SNDK 100H"}, kKTone, 0x55, {}},  // -1: unchanged
        HeaderCase{{"BASE Q"}, kKTone, 0x55, {"unknown character, expect 'H' or 'Z'"}},
        HeaderCase{{"FOO"}, kKTone, 0x55, {"unknown command"}}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return NameOf(info.param); });

// Block type 1 (keyboard type, module flags, option flags, output speed) and
// block type 2 (typematic rate and delay).
struct BlockCase {
  Lines lines;
  // The block's number in the image, not the keyboard type; that one is the first byte of block 1.
  int type;
  // Two-digit hex bytes separated by blanks; "" means the block holds nothing.
  const char* block;
  Messages errors;
};

std::string NameOf(const BlockCase& c) {
  return (c.lines.empty() ? "defaults" : LinesName(c.lines)) + "_block" +
         std::to_string(c.type);
}
void PrintTo(const BlockCase& c, std::ostream* os) { *os << NameOf(c); }

// In block 2 the delays 250, 500 and 750 show as 0x00, 0x20 and 0x40, and rate 10 as 0x0C. "RATE
// 10,750,M" therefore gives 4C, while "RATE ,250" keeps the default rate and gives 0C. The output
// speed shares the fourth byte of block 1 with option flags, so RATE after MOD +MCO has to leave
// the flag alone.
class BlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockTest, FillsTheBlockAndListsTheErrors) {
  const BlockCase& c = GetParam();
  SessionHarness h;
  for (const std::string& line : c.lines) h.Feed(line);
  EXPECT_EQ(h.Block(c.type), c.block) << c.lines.back();
  EXPECT_EQ(h.Errors(), c.errors) << c.lines.back();
}

// Block 3 holds the port settings as text: "PORT 48,O,NRTS" gives 01, "4800,O,7,2", 04 and 13,
// with 7 and 2 taken from the defaults. CONV stores the character, the number of scancodes and the
// codes: {SHIFT+1} gives 61, 04, then 2A 02 82 AA, both keys pressed and then released in reverse
// order. "abcde" needs a press and a release per letter, ten codes, and so exceeds 8. A PARA with
// the wrong number of codes stores nothing, while PARA "" stores nothing and reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Statements, BlockTest,
    ::testing::Values(
        BlockCase{{}, 1, "01 BF 00 00", {}},
        BlockCase{{"TYPE VB22"}, 1, "01 BF 00 00", {}},
        BlockCase{{"TYPE: VG37"}, 1, "0C BF 00 00", {}},
        BlockCase{{"TYPE XYZ"}, 1, "01 BF 00 00", {"unknown type"}},
        BlockCase{{"MOD -KVK+BA2"}, 1, "01 FF 01 00", {}},
        BlockCase{{"MOD +XY"}, 1, "01 BF 00 00", {"unknown parameter", "unknown sign '+-'"}},
        BlockCase{{"MOD -T1,-BCR,+KVK"}, 1, "01 7E 00 00", {}},
        BlockCase{{"MOD -EF-EC-SE+MCO+M3+MCS-IEK-FFA"}, 1, "01 BF FE 80", {}},
        BlockCase{{"MOD -EF", "MOD +EF"}, 1, "01 BF 00 00", {}},
        BlockCase{{"MOD +BA0", "MOD +BA1"}, 1, "01 BF 00 00", {}},
        BlockCase{{"RATE 10,750,M"}, 2, "4C", {}},
        BlockCase{{"RATE 10,750,M"}, 1, "01 BF 00 24", {}},
        BlockCase{{"MOD +MCO", "RATE 2,1000,V"}, 1, "01 BF 00 BF", {}},
        BlockCase{{"RATE 10"}, 2, "2C", {"unknown delay code"}},
        BlockCase{{"RATE ,500"}, 2, "2C", {}},
        BlockCase{{"RATE ,250"}, 2, "0C", {}},
        BlockCase{{"RATE 15,250"}, 2, "2C", {"unknown typematic rate"}},
        BlockCase{{"RATE 30,250,X"}, 2, "00", {"unknown slow output speed"}},
        BlockCase{{"MSR N1"}, 1, "01 BF 00 00", {}},
        BlockCase{{"MSR N1,NA,LRC,\"%B?\""}, 1, "01 B6 10 00", {}},
        BlockCase{{"MSR N1,NA,LRC,\"%B?\""}, 5, "25 42 3F 00", {}},
        BlockCase{{"MSR XX,\"T\""}, 5, "54 00", {"unknown parameter"}},
        BlockCase{{"MOD -T2", "MOD +NSE", "MSR"}, 1, "01 BF 00 00", {"unknown parameter", "unknown sign '+-'"}},
        BlockCase{{"PORT 19200,N,8,1 \"AT^M\""}, 3,
                  "01 31 39 32 30 30 2C 4E 2C 38 2C 31 04 11", {}},
        BlockCase{{"PORT 19200,N,8,1 \"AT^M\""}, 4, "41 54 0D", {}},
        BlockCase{{"PORT"}, 3, "01 39 36 30 30 2C 45 2C 37 2C 32 04 11", {}},
        BlockCase{{"PORT 48,O,NRTS"}, 3, "01 34 38 30 30 2C 4F 2C 37 2C 32 04 13", {}},
        BlockCase{{"PORT 38400,N"}, 3, "", {"unknown parameter"}},
        BlockCase{{"PORT 96 \"\\x1b\\q^a\""}, 4, "1B 51 01", {}},
        BlockCase{{"PARA \"1 2 3 4 5 6 7 8\""}, 8, "01 02 03 04 05 06 07 08", {}},
        BlockCase{{"PARA \"12345678\""}, 8, "", {"PARAM - less than 8 codes"}},
        BlockCase{{"PARA \"0 2 3 4 5 6 7 8\""}, 8, "", {"PARAM - unknown"}},
        BlockCase{{"PARA \"1 2 3 4 5 6 7 8 9\""}, 8, "", {"PARAM - more than 8 codes"}},
        BlockCase{{"PARA \"\\x41 0 3 4 5 6 7 8\""}, 8, "41 00 00 00 00 00 00 00", {}},
        BlockCase{{"PARA \"\""}, 8, "", {}},
        BlockCase{{"CONV \"'a\" = \"{SHIFT+1}\""}, 6, "61 04 2A 02 82 AA", {}},
        BlockCase{{"CONV \"\\x41\" = %1EH"}, 6, "41 01 1E", {}},
        BlockCase{{"CONV \"^M\" = \"abcde\""}, 6, "", {"more than 8 Scancodes"}},
        BlockCase{{"CONV \"'a\" = \"{EMPTY}\""}, 6, "", {"Assignment conversion"}},
        BlockCase{{"CONV \"no character\" = \"a\""}, 6, "", {}}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return NameOf(info.param); });

// TYPE brings its own limit, 8000 or 6400 here, but a MEMORY line fed earlier wins: 7000 survives
// TYPE V60. The type number is still set in that case.
TEST(HeaderStatements, TypeSetsTheSizeLimitUnlessMemoryChangedIt) {
  struct Case { Lines lines; int type; int limit; };
  const Case cases[] = {
      {{"TYPE VB22"}, 1, 8000},
      {{"TYPE V60"}, 5, 6400},
      {{"MEMORY 7000", "TYPE V60"}, 5, 7000},
      {{"TYPE VG37"}, 12, 8000},
      {{"TYPE VG34"}, 11, 6400},
      {{"MEMORY 70000"}, 1, 65535},  // the image's 16-bit links reach no further
  };
  for (const Case& c : cases) {
    SessionHarness h;
    for (const std::string& line : c.lines) h.Feed(line);
    EXPECT_EQ(h.session().keyboard_type, c.type) << c.lines.back();
    EXPECT_EQ(h.session().image.size_limit(), c.limit) << c.lines.back();
    EXPECT_TRUE(h.Errors().empty());
  }
}

// A size of 511 and a missing size give the same message, and neither touches the default limit.
TEST(HeaderStatements, MemoryRefusesSmallSizes) {
  SessionHarness h;
  h.Feed("MEMORY 511").Feed("MEMORY");
  EXPECT_EQ(h.Errors(), (Messages{"MEMORY - check MEMORY size parameter",
                                  "MEMORY - check MEMORY size parameter"}));
  EXPECT_EQ(h.session().image.size_limit(), kDefaultSizeLimit);
}

TEST(HeaderStatements, VersionSelectsTheSecondMacroTableForPartsOfDoz) {
  for (const char* line : {"VERSION DOZ", "VERSION", "VERSION OZ"}) {
    // A new harness for each line, so a flag set by one spelling cannot make the next one pass.
    SessionHarness h;
    h.Feed(line);
    EXPECT_TRUE(h.session().second_macro_table) << line;
  }
  SessionHarness h;
  h.Feed("VERSION 2");
  EXPECT_FALSE(h.session().second_macro_table);
}

TEST(HeaderStatements, ParaKeepsAtMost31Records) {
  SessionHarness h;
  // 33 valid records are fed and 31 stay, 248 bytes; the last two are dropped without a message.
  for (int i = 0; i < 33; ++i) h.Feed("PARA \"1 2 3 4 5 6 7 8\"");
  EXPECT_EQ(h.session().image.block(8).size(), 31u * 8);
  EXPECT_TRUE(h.Errors().empty());
}

TEST(HeaderStatements, ConvDropsEntriesThatNoLongerFit) {
  SessionHarness h;
  // Each entry takes 10 bytes, the character, the count and 8 scancodes. After 25 entries the
  // block has 250 bytes, and the remaining 15 are dropped in silence.
  for (int i = 0; i < 40; ++i) h.Feed("CONV \"'a\" = \"{F1}{F2}{F3}{F4}\"");  // 8 bytes each
  EXPECT_EQ(h.session().image.block(6).size(), 25u * 10);
  EXPECT_TRUE(h.Errors().empty());
}

TEST(HeaderStatements, OptionSwitches) {
  SessionHarness h;
  h.Feed("MOD +GCA+OPOS");
  EXPECT_TRUE(h.session().gca);
  EXPECT_TRUE(h.session().opos);
  // Switched off first, so that the last check can only succeed through +FFA.
  h.Feed("MOD -OPOS");
  EXPECT_FALSE(h.session().opos);
  h.Feed("MOD +FFA");  // the fat-finger switch carries the OPOS option along
  EXPECT_TRUE(h.session().opos);
}

}  // namespace
}  // namespace qdvc32
