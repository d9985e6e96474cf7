// How the keyboard types text: the forms of typing, taken from the
// character tables of common/, and the keyboard's hands left empty after
// every character. (That a PC reads every character back unchanged is the
// end-to-end round trip against the device service library's translator:
// tests/layout_round_trip_test.cpp and tests/qdvfunc_hook_test.cpp.)
#include "vkbd/layout_keystrokes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/keyboard_language.h"
#include "vkbd/firmware.h"

namespace vkbd {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kBarcodeFrameKey = 0x65;

class TypedLink : public HostLink {
 public:
  void Answer(uint8_t) override {}
  void Type(std::span<const uint8_t> codes) override {
    typed.insert(typed.end(), codes.begin(), codes.end());
  }
  void SendSerial(std::span<const uint8_t>) override {}
  void SendUsb(std::span<const UsbKeyEvent>) override {}
  Bytes typed;
};

// What the keyboard types for a barcode `text`, without the frame keys.
Bytes TypeBarcode(std::optional<uint8_t> configured, uint8_t language_byte,
                  const std::string& text) {
  TypedLink link;
  FirmwareConfig config;
  config.language = configured;
  Firmware firmware(config, &link);
  const uint8_t language[] = {language_byte};
  firmware.memory().Write(kKeytableStart, language);
  firmware.PresentPeripheralData(PeripheralData::kBarcode, text);
  const Bytes frame_key = {kBarcodeFrameKey, kBarcodeFrameKey | 0x80};
  EXPECT_GE(link.typed.size(), 4u);
  if (link.typed.size() < 4) return {};
  EXPECT_EQ(Bytes(link.typed.begin(), link.typed.begin() + 2), frame_key);
  EXPECT_EQ(Bytes(link.typed.end() - 2, link.typed.end()), frame_key);
  return Bytes(link.typed.begin() + 2, link.typed.end() - 2);
}

// The forms of typing, one case each.
TEST(LayoutKeystrokes, TypesAKeyShiftAltGrADeadKeyOrTheCode) {
  struct Case {
    qdv::Language language;
    uint8_t character;
    Bytes keystrokes;
  };
  const Case cases[] = {
      {qdv::kUS, 'a', {0x1E, 0x9E}},
      {qdv::kUS, 'A', {0x2A, 0x1E, 0x9E, 0xAA}},
      {qdv::kGR, 'z', {0x15, 0x95}},  // Y and Z change places
      // GR: '@' is right Alt and Q.
      {qdv::kGR, '@', {0xE0, 0x38, 0x10, 0x90, 0xE0, 0xB8}},
      // GR: grave (Shift and the key right of ß) then space gives '`'.
      {qdv::kGR, '`', {0x2A, 0x0D, 0x8D, 0xAA, 0x39, 0xB9}},
      // SG: tilde is a dead key on right Alt and the key right of '.
      {qdv::kSG, '~', {0xE0, 0x38, 0x0D, 0x8D, 0xE0, 0xB8, 0x39, 0xB9}},
      // IT: '{' needs AltGr and Shift together; typed by its code 123.
      {qdv::kIT, '{', {0x38, 0x4F, 0xCF, 0x50, 0xD0, 0x51, 0xD1, 0xB8}},
      // GR: 'ü' has a key, which sends the keyboard's own code: typed by
      // its code 129.
      {qdv::kGR, 0x81, {0x38, 0x4F, 0xCF, 0x50, 0xD0, 0x49, 0xC9, 0xB8}},
      // A control character: Alt and 9.
      {qdv::kUS, 0x09, {0x38, 0x49, 0xC9, 0xB8}},
  };
  for (const Case& c : cases) {
    std::span<const uint8_t> typed = KeystrokesFor(c.language, c.character);
    EXPECT_EQ(Bytes(typed.begin(), typed.end()), c.keystrokes)
        << qdv::LanguageName(c.language) << " 0x" << std::hex
        << int{c.character};
  }
  EXPECT_TRUE(KeystrokesFor(qdv::kUS, 0x00).empty());
  EXPECT_EQ(KeystrokesFor(9, 'z')[0], 0x2C) << "no language: US";
}

// A keyboard language as a test parameter, shown by its name.
struct Layout {
  qdv::Language language;
};
void PrintTo(const Layout& layout, std::ostream* out) {
  *out << qdv::LanguageName(layout.language);
}

class EveryCharacter : public ::testing::TestWithParam<Layout> {};

// Whatever a character takes, the keyboard's hands are empty afterwards:
// every key pressed is released, an extended key with its prefix, and no
// key is pressed twice before its release.
TEST_P(EveryCharacter, ReleasesEveryKeyItPressed) {
  for (int c = 1; c < 256; ++c) {
    std::span<const uint8_t> typed =
        KeystrokesFor(GetParam().language, static_cast<uint8_t>(c));
    ASSERT_FALSE(typed.empty()) << "character 0x" << std::hex << c;
    ASSERT_LE(typed.size(), kMaxKeystrokeBytesPerCharacter);
    std::vector<int> held;  // key, +0x100 when extended
    bool extended = false;
    for (uint8_t code : typed) {
      if (code == 0xE0) {
        extended = true;
        continue;
      }
      const int key = (code & 0x7F) | (extended ? 0x100 : 0);
      extended = false;
      if ((code & 0x80) == 0) {
        EXPECT_EQ(std::count(held.begin(), held.end(), key), 0);
        held.push_back(key);
      } else {
        ASSERT_FALSE(held.empty()) << "character 0x" << std::hex << c;
        EXPECT_EQ(held.back(), key) << "character 0x" << std::hex << c
                                    << ": released out of order";
        held.pop_back();
      }
    }
    EXPECT_TRUE(held.empty()) << "character 0x" << std::hex << c;
    EXPECT_FALSE(extended) << "a prefix at the end";
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllLanguages, EveryCharacter,
    ::testing::Values(Layout{qdv::kUS}, Layout{qdv::kGR}, Layout{qdv::kFR},
                      Layout{qdv::kUK}, Layout{qdv::kSG}, Layout{qdv::kSF},
                      Layout{qdv::kIT}, Layout{qdv::kSP}),
    [](const ::testing::TestParamInfo<Layout>& info) {
      return std::string(qdv::LanguageName(info.param.language));
    });

// Which layout the firmware types on: the configured language, else the
// keytable's (bits 4-7 of memory byte 4), else US.
TEST(LayoutKeystrokes, FirmwareTypesOnTheLanguageItIsGiven) {
  struct Case {
    std::optional<uint8_t> configured;
    uint8_t language_byte;
    Bytes z;  // how "z" is typed
  };
  const Case cases[] = {
      {std::nullopt, 0x00, {0x2C, 0xAC}},  // US keytable
      {std::nullopt, 0x18, {0x15, 0x95}},  // GR keytable, lock bit set
      {std::nullopt, 0xF0, {0x2C, 0xAC}},  // no language there: US
      {2, 0x10, {0x11, 0x91}},             // FR configured over a GR table
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypeBarcode(c.configured, c.language_byte, "z"), c.z)
        << "language byte " << int{c.language_byte};
  }
  EXPECT_EQ(TypeBarcode(std::nullopt, 0x00, "a\tb\x7F"),
            (Bytes{0x1E, 0x9E, 0x30, 0xB0}));  // control characters skipped
}

}  // namespace
}  // namespace vkbd
