// Text the keyboard types, read back by the device service library's own
// scancode translator set to the same language.
#include "vkbd/layout_keystrokes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qdvfunc/scancode_translator.h"
#include "vkbd/firmware.h"
#include "vkbd/vkbd_config.h"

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

// How the typed keystrokes reach the translator.
enum class Reader {
  // Every byte, releases and prefixes included.
  kEveryByte,
  // As the device service library's hook hands a frame's keystrokes on:
  // Shift and Ctrl followed on every keystroke; presses that are not
  // extended, and Alt (0x38) both ways, translated without a prefix.
  kFrameHook,
};

std::string ReadBack(uint8_t language, Reader reader, const Bytes& typed) {
  qdvfunc::ScancodeTranslator translator;
  translator.SetLanguage(language);
  std::string text;
  bool extended = false;
  for (uint8_t code : typed) {
    uint8_t c = 0;
    if (reader == Reader::kEveryByte) {
      c = translator.TranslateKeystroke(code);
    } else if (code == 0xE0) {
      extended = true;
      continue;
    } else {
      const uint8_t sc = code & 0x7F;
      const bool release = (code & 0x80) != 0;
      if (sc == 0x1D) translator.SetCtrlDown(!release);
      if (sc == 0x2A || sc == 0x36) translator.SetShiftDown(!release);
      if ((!release && !extended) || sc == 0x38)
        c = translator.TranslateKeystroke(code);
      extended = false;
    }
    if (c != 0) text.push_back(static_cast<char>(c));
  }
  return text;
}

// Every byte the keyboard types: printable ASCII and the keyboard's own
// codes above 0x7F.
std::string EveryTypedCharacter() {
  std::string text;
  for (int c = 0x20; c <= 0xFF; ++c)
    if (c != 0x7F) text.push_back(static_cast<char>(c));
  return text;
}

class LayoutRoundTrip
    : public ::testing::TestWithParam<std::tuple<uint8_t, Reader>> {};

TEST_P(LayoutRoundTrip, EveryCharacterComesBackUnchanged) {
  const auto [language, reader] = GetParam();
  const std::string text = EveryTypedCharacter();
  const Bytes typed = TypeBarcode(language, 0x00, text);
  const std::string read = ReadBack(language, reader, typed);
  ASSERT_EQ(read.size(), text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(static_cast<uint8_t>(read[i]), static_cast<uint8_t>(text[i]))
        << "language " << LanguageName(language) << ", character 0x"
        << std::hex << int{static_cast<uint8_t>(text[i])};
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllLanguages, LayoutRoundTrip,
    ::testing::Combine(::testing::Range<uint8_t>(0, kLanguageCount),
                       ::testing::Values(Reader::kEveryByte,
                                         Reader::kFrameHook)),
    [](const auto& info) {
      return std::string(LanguageName(std::get<0>(info.param))) +
             (std::get<1>(info.param) == Reader::kEveryByte ? "_EveryByte"
                                                            : "_FrameHook");
    });

// The forms of typing, one case each.
TEST(LayoutKeystrokes, TypesAKeyShiftADeadKeyOrTheCode) {
  struct Case {
    uint8_t language;
    char character;
    Bytes keystrokes;
  };
  const Case cases[] = {
      {kLanguageUs, 'a', {0x1E, 0x9E}},
      {kLanguageUs, 'A', {0x2A, 0x1E, 0x9E, 0xAA}},
      {1, 'z', {0x15, 0x95}},  // GR: Y and Z change places
      // GR: grave (Shift + the key right of 0) then space gives '`'.
      {1, '`', {0x2A, 0x0D, 0x8D, 0xAA, 0x39, 0xB9}},
      // GR: '@' is right Alt + Q there; typed by its code 64 on the keypad.
      {1, '@', {0x38, 0x4D, 0xCD, 0x4B, 0xCB, 0xB8}},
      // A code of the keyboard no key gives: Alt + 1 5 0.
      {kLanguageUs, '\x96', {0x38, 0x4F, 0xCF, 0x4C, 0xCC, 0x52, 0xD2, 0xB8}},
  };
  for (const Case& c : cases) {
    std::span<const uint8_t> typed =
        KeystrokesFor(c.language, static_cast<uint8_t>(c.character));
    EXPECT_EQ(Bytes(typed.begin(), typed.end()), c.keystrokes)
        << LanguageName(c.language) << " " << c.character;
  }
  EXPECT_TRUE(KeystrokesFor(kLanguageUs, 0x00).empty());
}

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
