#include "qdvd/scancode_decoder.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/native/evdev_keys.h"
#include "platform/string_format.h"

namespace qdvd {
namespace {

using platform::ScancodeSet;
using Bytes = std::vector<uint8_t>;
using Said = std::vector<std::string>;

// What the decoder made of the bytes, one line per event, as a person
// reads it: "key 30 press 1E", "answer FA", "reset".
std::string Line(const Decoded& d) {
  switch (d.kind) {
    case Decoded::Kind::kAnswer:
      return platform::Format("answer %02X", d.answer);
    case Decoded::Kind::kReset:
      return "reset";
    case Decoded::Kind::kKey:
      break;
  }
  static const char* const kValues[] = {"release", "press", "repeat"};
  std::string line = platform::Format("key %u %s", d.key.key, kValues[d.key.value]);
  for (int i = 0; i < d.key.count; ++i) line += platform::Format(" %02X", d.key.bytes[i]);
  return line;
}

Said Decode(ScancodeDecoder* decoder, const Bytes& bytes, bool answer_awaited = false) {
  Said said;
  std::vector<Decoded> decoded;
  for (uint8_t byte : bytes) {
    decoded.clear();
    decoder->Take(byte, answer_awaited, &decoded);
    for (const Decoded& d : decoded) said.push_back(Line(d));
  }
  return said;
}

struct Case {
  const char* name;
  ScancodeSet set;
  Bytes bytes;
  bool answer_awaited;
  Said said;
};

class ScancodeDecoderTest : public ::testing::TestWithParam<Case> {};

TEST_P(ScancodeDecoderTest, Decodes) {
  const Case& c = GetParam();
  ScancodeDecoder decoder(c.set);
  EXPECT_EQ(Decode(&decoder, c.bytes, c.answer_awaited), c.said);
}

constexpr ScancodeSet k1 = ScancodeSet::kSet1;
constexpr ScancodeSet k2 = ScancodeSet::kSet2;

INSTANTIATE_TEST_SUITE_P(
    Keystrokes, ScancodeDecoderTest,
    ::testing::Values(
        Case{"SetOneLetterPressedRepeatedReleased", k1, {0x1E, 0x1E, 0x1E, 0x9E}, false,
             {"key 30 press 1E", "key 30 repeat 1E", "key 30 repeat 1E", "key 30 release 9E"}},
        Case{"SetOneExtendedKey", k1, {0xE0, 0x48, 0xE0, 0xC8}, false,
             {"key 103 press E0 48", "key 103 release E0 C8"}},
        Case{"SetOnePause", k1, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, false,
             {"key 119 press E1 1D 45", "key 119 release E1 9D C5"}},
        Case{"SetOneFrameKeysByTheirOwnCodes", k1, {0x62, 0xE2, 0x63, 0x64, 0x65, 0x66, 0x67},
             false,
             {"key 202 press 62", "key 202 release E2", "key 203 press 63", "key 183 press 64",
              "key 184 press 65", "key 185 press 66", "key 186 press 67"}},
        Case{"SetOnePrintScreenWithItsFakeShift", k1,
             {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}, false,
             {"key 0 press E0 2A", "key 99 press E0 37", "key 99 release E0 B7",
              "key 0 release E0 AA"}},
        Case{"SetOneCodeOfNoKey", k1, {0x55, 0xD5}, false, {"key 0 press 55", "key 0 release D5"}},
        Case{"SetOneErrorBytesAreNoKeys", k1, {0x00, 0xFF}, false, {}},
        Case{"SetOneAaWhileLeftShiftIsDownIsItsBreak", k1, {0x2A, 0xAA}, false,
             {"key 42 press 2A", "key 42 release AA"}},
        Case{"SetOneAaIsAResetThatReleasesTheKeysDown", k1, {0x1E, 0xE0, 0x1D, 0x36, 0xAA},
             false,
             {"key 30 press 1E", "key 97 press E0 1D", "key 54 press 36", "key 30 release 9E",
              "key 54 release B6", "key 97 release E0 9D", "reset"}},
        Case{"SetOneAnswerAwaited", k1, {0xFA}, true, {"answer FA"}},
        Case{"SetOneEchoAwaited", k1, {0xEE}, true, {"answer EE"}},
        Case{"SetOneLateAnswerIsDropped", k1, {0xFA, 0xFE, 0xEE}, false, {}},
        Case{"SetOneBreakThatLooksLikeAnAnswer", k1, {0x7E, 0xFE}, false,
             {"key 121 press 7E", "key 121 release FE"}},
        Case{"SetOneAnswerByteInsideAKeystrokeIsTheKeystroke", k1, {0xE0, 0xFA}, true,
             {"key 0 release E0 FA"}},
        Case{"SetTwoLetter", k2, {0x1C, 0xF0, 0x1C}, false,
             {"key 30 press 1E", "key 30 release 9E"}},
        Case{"SetTwoExtendedKey", k2, {0xE0, 0x75, 0xE0, 0xF0, 0x75}, false,
             {"key 103 press E0 48", "key 103 release E0 C8"}},
        Case{"SetTwoPause", k2, {0xE1, 0x14, 0x77, 0xE1, 0xF0, 0x14, 0xF0, 0x77}, false,
             {"key 119 press E1 1D 45", "key 119 release E1 9D C5"}},
        Case{"SetTwoF7AboveTheTable", k2, {0x83, 0xF0, 0x83}, false,
             {"key 65 press 41", "key 65 release C1"}},
        Case{"SetTwoLeftShiftBreakIsNoReset", k2, {0x12, 0xF0, 0x12}, false,
             {"key 42 press 2A", "key 42 release AA"}},
        Case{"SetTwoAaIsAlwaysAReset", k2, {0x12, 0xAA}, false,
             {"key 42 press 2A", "key 42 release AA", "reset"}},
        Case{"SetTwoAnswerAwaited", k2, {0xFE}, true, {"answer FE"}},
        Case{"SetTwoAnswerNotAwaitedIsNoKey", k2, {0xFA, 0xEE}, false, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

Bytes Set1Of(uint16_t key, int32_t value) {
  uint8_t bytes[platform::kMaxSet1KeystrokeBytes];
  return Bytes(bytes, bytes + platform::Set1OfEvdevKey(key, value, bytes));
}

// Every key the native back end gives a scancode comes back as itself from
// that scancode, in set 1 and in set 2: both tables say the same.
TEST(ScancodeDecoderKeysTest, EveryKeyComesBackFromItsScancode) {
  for (ScancodeSet set : {k1, k2}) {
    ScancodeDecoder decoder(set);
    for (uint16_t key : DecodableKeys()) {
      for (int32_t value : {1, 0}) {
        const Bytes set1 = Set1Of(key, value);
        Bytes sent = set1;
        if (set == k2) {
          sent.clear();
          platform::Set1ToSet2(set1, &sent);
        }
        std::string expected = platform::Format(
            "key %u %s", key, value ? "press" : "release");
        for (uint8_t byte : set1) expected += platform::Format(" %02X", byte);
        EXPECT_EQ(Decode(&decoder, sent), Said{expected}) << "set " << static_cast<int>(set);
      }
    }
  }
}

TEST(ScancodeDecoderKeysTest, TheSystemKeyboardHasTheFrameKeys) {
  const std::vector<uint16_t>& keys = DecodableKeys();
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (uint16_t key : {KEY_PROG3, KEY_PROG4, KEY_F13, KEY_F14, KEY_F15, KEY_F16, KEY_PAUSE,
                       KEY_A, KEY_KPENTER}) {
    EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), key)) << key;
  }
  EXPECT_EQ(KeyOfSet1(false, 0x65), KEY_F14);
  EXPECT_EQ(KeyOfSet1(true, 0x65), KEY_SEARCH);
}

// A port lost in the middle of a keystroke: the keys down come up, and the
// next keystroke is read from its start.
TEST(ScancodeDecoderKeysTest, ALostPortReleasesItsKeys) {
  ScancodeDecoder decoder(k1);
  EXPECT_EQ(Decode(&decoder, {0x1E, 0xE1, 0x1D, 0x45, 0xE0}),
            (Said{"key 30 press 1E", "key 119 press E1 1D 45"}));
  decoder.Interrupt();
  std::vector<Decoded> released;
  decoder.ReleaseAll(&released);
  Said said;
  for (const Decoded& d : released) said.push_back(Line(d));
  EXPECT_EQ(said, (Said{"key 30 release 9E", "key 119 release E1 9D C5"}));
  EXPECT_EQ(Decode(&decoder, {0x1E}), Said{"key 30 press 1E"}) << "no repeat, no E0 left";
}

}  // namespace
}  // namespace qdvd
