// Text the virtual keyboard types in its language, read back by the device
// service library's own scancode translator set to the same language: two
// independent tables (the character tables of common/, character to key,
// and the translator's, key to character) set against each other for every
// character a reader delivers. tests/qdvfunc_hook_test.cpp runs the same
// round trip through the library's exports and its keyboard hook.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "common/keyboard_language.h"
#include "qdvfunc/scancode_translator.h"
#include "vkbd/keystrokes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// How the typed keystrokes reach the translator.
enum class Reader {
  // Every byte, releases and prefixes included.
  kEveryByte,
  // As the device service library's hook hands a frame's keystrokes on:
  // Shift and Ctrl followed on every keystroke; presses that are not
  // extended translated alone, and Alt both ways, right Alt with its prefix.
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
      if ((!release && !extended) || sc == 0x38) {
        if (extended) translator.TranslateKeystroke(0xE0);
        c = translator.TranslateKeystroke(code);
      }
      extended = false;
    }
    if (c != 0) text.push_back(static_cast<char>(c));
  }
  return text;
}

struct RoundTrip {
  qdv::Language language;
  Reader reader;
};

std::string NameOf(const RoundTrip& trip) {
  return std::string(qdv::LanguageName(trip.language)) +
         (trip.reader == Reader::kEveryByte ? "_EveryByte" : "_FrameHook");
}
void PrintTo(const RoundTrip& trip, std::ostream* out) { *out << NameOf(trip); }

// Every language, read both ways.
std::vector<RoundTrip> AllRoundTrips() {
  std::vector<RoundTrip> trips;
  for (size_t language = 0; language < qdv::kLanguageCount; ++language)
    for (Reader reader : {Reader::kEveryByte, Reader::kFrameHook})
      trips.push_back({static_cast<qdv::Language>(language), reader});
  return trips;
}

class LayoutRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Every byte a reader delivers: printable ASCII and the codes above 0x7F.
TEST_P(LayoutRoundTrip, EveryCharacterComesBackUnchanged) {
  const auto [language, reader] = GetParam();
  for (int c = 0x20; c <= 0xFF; ++c) {
    if (c == 0x7F) continue;
    std::array<uint8_t, 64> storage{};
    vkbd::ReplyBuffer out(storage);
    const std::string text(1, static_cast<char>(c));
    ASSERT_TRUE(vkbd::AppendTypedText(text, language, &out));
    const Bytes keystrokes(out.bytes().begin(), out.bytes().end());
    EXPECT_EQ(ReadBack(language, reader, keystrokes), text)
        << qdv::LanguageName(language) << ", character 0x" << std::hex << c;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllLanguages, LayoutRoundTrip, ::testing::ValuesIn(AllRoundTrips()),
    [](const ::testing::TestParamInfo<RoundTrip>& info) {
      return NameOf(info.param);
    });

}  // namespace
