#include "qdvfunc/scancode_translator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace qdvfunc {
namespace {

// Scancodes used to write sequences; a release is the make code | 0x80.
constexpr uint8_t kE0 = 0xE0, kE1 = 0xE1;
constexpr uint8_t kLShift = 0x2A, kCtrl = 0x1D, kAlt = 0x38, kCaps = 0x3A;
constexpr uint8_t Up(uint8_t make) { return make | 0x80; }

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char part[4];
  for (uint8_t b : bytes) {
    std::snprintf(part, sizeof part, "%02X ", b);
    text += part;
  }
  return text;
}

class ScancodeTranslatorTest : public ::testing::Test {
 protected:
  // Types `codes` keystroke by keystroke, as the hook does, and returns the
  // characters that came out (the zeros are not stored).
  std::vector<uint8_t> Type(const std::vector<uint8_t>& codes) {
    std::vector<uint8_t> out;
    for (uint8_t code : codes) {
      const uint8_t c = translator_.TranslateKeystroke(code);
      if (c != 0) out.push_back(c);
    }
    return out;
  }

  ScancodeTranslator translator_;
};

struct TypingCase {
  const char* what;
  Language language;
  std::vector<uint8_t> codes;
  std::vector<uint8_t> expected;
};

const TypingCase kTypingCases[] = {
    // Plain, Shift, Caps Lock.
    {"US a, with Shift A", kUS,
     {0x1E, Up(0x1E), kLShift, 0x1E, Up(0x1E), Up(kLShift), 0x1E},
     {0x61, 0x41, 0x61}},
    {"US Caps Lock: A; with Shift the normal table", kUS,
     {kCaps, Up(kCaps), 0x1E, kLShift, 0x1E, 0x02, Up(kLShift), 0x02},
     {0x41, 0x61, 0x21, 0x31}},
    {"Caps Lock pressed twice is off again", kUS,
     {kCaps, Up(kCaps), kCaps, Up(kCaps), 0x1E}, {0x61}},
    {"Ctrl held: Caps Lock does not toggle", kUS,
     {kCtrl, kCaps, Up(kCaps), Up(kCtrl), 0x1E}, {0x61}},
    {"GR Caps Lock = Shift table; with Shift the normal table", kGR,
     {kCaps, 0x02, kLShift, 0x02}, {0x21, 0x31}},
    {"GR y and z swapped", kGR, {0x15, 0x2C}, {0x7A, 0x79}},
    {"the extra key 0x56", kUS, {0x56, kLShift, 0x56}, {0x5C, 0x7C}},
    {"releases give nothing", kUS, {Up(0x1E), Up(0x3B), Up(0x02)}, {}},
    {"no character in the table gives nothing", kIT,
     {kLShift, 0x2B, 0x1E}, {0x41}},
    {"scancodes from 0x5A up give nothing", kUS, {0x5A, 0x60, 0x7F}, {}},
    // Keypad and function keys.
    {"F1, keypad 7; with Shift", kUS,
     {0x3B, 0x47, kLShift, 0x3B, 0x47}, {0xC0, 0x37, 0xD0, 0xE7}},
    {"Caps Lock: keypad normal even with Shift", kUS,
     {kCaps, kLShift, 0x47, 0x3B}, {0x37, 0xC0}},
    {"Num Lock changes no character", kUS,
     {0x45, Up(0x45), 0x47, 0x46, Up(0x46), 0x47}, {0x37, 0x37}},
    // Prefixes and status bytes.
    {"E0 48 is cursor up", kUS, {kE0, 0x48, kE0, Up(0x48)}, {0xE8}},
    {"E0 35 is keypad /, E0 1C Enter", kUS, {kE0, 0x35, kE0, 0x1C},
     {0x2F, 0x0D}},
    {"E0 with Ctrl gives nothing", kUS, {kCtrl, kE0, 0x48}, {}},
    {"E0 1D is Ctrl", kUS, {kE0, kCtrl, 0x1E, kE0, Up(kCtrl), 0x1E},
     {0x01, 0x61}},
    {"E0 2A does not shift", kUS, {kE0, kLShift, 0x1E}, {0x61}},
    {"E1 45 is Pause", kUS, {kE1, 0x45}, {0xEC}},
    {"FF rings, FA and FE end a prefix", kUS, {0xFF, kE0, 0xFA, 0x48},
     {0x07, 0x38}},
    {"Ctrl+Break swallows the next key", kUS,
     {kE0, 0x46, kE0, Up(0x46), 0x1E, 0x30}, {0x62}},
    // Ctrl.
    {"US Ctrl: letters, 2, 6, -, Backspace, Enter, F1", kUS,
     {kCtrl, 0x1E, 0x03, 0x07, 0x0C, 0x0E, 0x1C, 0x1A, 0x3B, 0x39},
     {0x01, 0x1E, 0x1F, 0x7F, 0x0A, 0x1B}},
    {"FR Ctrl: fixed keys, then the general rule", kFR,
     {kCtrl, 0x07, 0x03, 0x09, 0x1B, 0x10, 0x0E},
     {0x1E, 0x1C, 0x1D, 0x01, 0x7F}},
    // Alt and the keypad number.
    {"Alt 2 1 gives 0x15 on release", kUS,
     {kAlt, 0x50, Up(0x50), 0x4F, Up(0x4F), Up(kAlt)}, {0x15}},
    {"Alt number is modulo 256", kUS,
     {kAlt, 0x51, 0x52, 0x52, Up(kAlt)}, {0x2C}},
    {"Alt with a letter: bit 7 set, number cleared", kUS,
     {kAlt, 0x50, 0x1E, Up(kAlt)}, {0xE1}},
    {"Alt with Space or F1 gives nothing", kUS,
     {kAlt, 0x39, 0x3B, Up(kAlt)}, {}},
    {"Ctrl+Alt digits give nothing", kUS,
     {kCtrl, kAlt, 0x50, Up(kAlt)}, {}},
    {"US right Alt acts as Alt", kUS,
     {kE0, kAlt, 0x1E, kE0, Up(kAlt), 0x1E}, {0xE1, 0x61}},
    // AltGr lists.
    {"GR AltGr q is @, AltGr a nothing", kGR,
     {kE0, kAlt, 0x10, 0x1E, kE0, Up(kAlt), 0x10}, {0x40, 0x71}},
    {"SP AltGr 1 is |", kSP, {kE0, kAlt, 0x02}, {0x7C}},
    // Dead keys.
    {"GR acute then e", kGR, {0x0D, Up(0x0D), 0x12}, {0x2B}},
    {"GR acute then x: accent dropped", kGR, {0x0D, 0x2D, 0x2D},
     {0x78, 0x78}},
    {"GR grave (Shift) then a", kGR,
     {kLShift, 0x0D, Up(0x0D), Up(kLShift), 0x1E}, {0x2D}},
    {"GR circumflex then Space gives the accent", kGR, {0x29, 0x39},
     {0x5E}},
    {"GR acute then Space gives 0x27", kGR, {0x0D, 0x39}, {0x27}},
    {"SP acute then Space gives 0xAC", kSP, {0x28, 0x39}, {0xAC}},
    {"SP acute then e", kSP, {0x28, 0x12}, {0x2B}},
    {"SP acute then an uncomposed 0x27 stays 0x27", kSP, {0x28, 0x0C},
     {0x27}},
    {"SG AltGr dead key (acute) then e", kSG,
     {kE0, kAlt, 0x0C, kE0, Up(kAlt), 0x12}, {0x2B}},
    {"SG diaeresis then Shift A", kSG,
     {0x1B, kLShift, 0x1E}, {0x2D}},
    {"FR circumflex with Caps Lock still a dead key", kFR,
     {kCaps, 0x1A, 0x10}, {0x41}},
    // Swiss caps lock.
    {"SG Caps Lock: 1A 27 28, then with Shift", kSG,
     {kCaps, 0x1A, 0x27, 0x28, kLShift, 0x1A, 0x27, 0x28},
     {0x5F, 0x2D, 0x2D, 0x2B, 0x2B, 0x2B}},
    {"SF Caps Lock: 1A 27 28, then with Shift", kSF,
     {kCaps, 0x1A, 0x27, 0x28, kLShift, 0x1A, 0x27, 0x28},
     {0x2B, 0x2B, 0x2B, 0x5F, 0x2D, 0x2D}},
    {"SG Caps Lock: letters as usual", kSG,
     {kCaps, 0x1E, kLShift, 0x1E}, {0x41, 0x61}},
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.what; }

class TypingTest : public ScancodeTranslatorTest,
                   public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, GivesTheLayoutsCharacters) {
  const TypingCase& c = GetParam();
  ASSERT_EQ(translator_.SetLanguage(c.language), 0);
  EXPECT_EQ(Hex(Type(c.codes)), Hex(c.expected)) << c.what;
}

// The case's description, as a test name.
std::string CaseName(const ::testing::TestParamInfo<TypingCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sequences, TypingTest,
                         ::testing::ValuesIn(kTypingCases), CaseName);

TEST_F(ScancodeTranslatorTest, StartsWithLanguageGROnAllKeysUp) {
  EXPECT_EQ(translator_.language(), kGR);
  EXPECT_EQ(translator_.state().deadKeySlot, kNoDeadKey);
  EXPECT_EQ(Hex(Type({0x15})), Hex({0x7A}));
}

TEST_F(ScancodeTranslatorTest, SetLanguageRefusesAboveSevenByLowByte) {
  EXPECT_EQ(translator_.SetLanguage(kSP), 0);
  EXPECT_EQ(translator_.SetLanguage(8), 1);
  EXPECT_EQ(translator_.language(), kSP);
  EXPECT_EQ(translator_.SetLanguage(0xFFFFFFFFu), 1);
  EXPECT_EQ(translator_.language(), kSP);
  // Only the low byte counts.
  EXPECT_EQ(translator_.SetLanguage(0x102), 0);
  EXPECT_EQ(translator_.language(), kFR);
}

TEST_F(ScancodeTranslatorTest, ChangingLanguageKeepsAWaitingDeadKey) {
  Type({0x0D});  // GR acute
  ASSERT_EQ(translator_.SetLanguage(kSP), 0);
  EXPECT_EQ(Hex(Type({0x39})), Hex({0xAC}));
}

TEST_F(ScancodeTranslatorTest, ComposeDeadKeyPassesZeroAndKeepsWaiting) {
  Type({0x0D});
  EXPECT_EQ(translator_.compose_dead_key(0), 0);
  EXPECT_EQ(translator_.state().deadKeySlot, kAcute);
  EXPECT_EQ(translator_.compose_dead_key(0x65), 0x2B);
  EXPECT_EQ(translator_.state().deadKeySlot, kNoDeadKey);
}

TEST_F(ScancodeTranslatorTest, LoadKeyboardStateSetsModifiersAndLocks) {
  translator_.LoadKeyboardState({.left_shift_down = true});
  EXPECT_EQ(Hex(Type({0x1E})), Hex({0x41}));
  translator_.LoadKeyboardState({.caps_lock_on = true});
  EXPECT_EQ(Hex(Type({0x1E})), Hex({0x41}));
  translator_.LoadKeyboardState({.left_ctrl_down = true});
  EXPECT_EQ(Hex(Type({0x1E})), Hex({0x01}));
  translator_.LoadKeyboardState({.alt_down = true});
  EXPECT_EQ(Hex(Type({0x50, Up(kAlt)})), Hex({0x02}));
  translator_.LoadKeyboardState(
      {.num_lock_on = true, .scroll_lock_on = true});
  EXPECT_EQ(translator_.state().numLock, 1);
  EXPECT_EQ(translator_.state().scrollLock, 1);
  EXPECT_EQ(translator_.state().capsLock, 0);
}

TEST_F(ScancodeTranslatorTest, LoadKeyboardStateClearsPrefixesAndAltGr) {
  Type({kE0, kAlt, kE0, 0x46, kE1});  // AltGr held, Break, E1 pending
  translator_.LoadKeyboardState({});
  EXPECT_EQ(Hex(Type({0x10})), Hex({0x71}));  // q, not @, nothing swallowed
  Type({kE0});
  translator_.LoadKeyboardState({});
  EXPECT_EQ(Hex(Type({0x48})), Hex({0x38}));  // keypad 8, not cursor up
}

TEST_F(ScancodeTranslatorTest, LoadKeyboardStateKeepsAWaitingDeadKey) {
  Type({0x0D});
  translator_.LoadKeyboardState({});
  EXPECT_EQ(Hex(Type({0x12})), Hex({0x2B}));
}

// The hook follows Shift and Ctrl releases it does not translate.
TEST_F(ScancodeTranslatorTest, HookSetsShiftAndCtrl) {
  translator_.SetShiftDown(true);
  EXPECT_EQ(Hex(Type({0x1E})), Hex({0x41}));
  translator_.SetShiftDown(false);
  translator_.SetCtrlDown(true);
  EXPECT_EQ(Hex(Type({0x1E})), Hex({0x01}));
  translator_.SetCtrlDown(false);
  EXPECT_EQ(Hex(Type({0x1E})), Hex({0x61}));
}

// Every byte is valid input: no lookup leaves its table, on any language,
// whatever state the bytes before left behind.
TEST_F(ScancodeTranslatorTest, AnyByteOnAnyLanguageStaysInBounds) {
  for (uint32_t language = 0; language < kLanguageCount; ++language) {
    for (uint8_t modifier : {0x00, 0x2A, 0x1D, 0x38, 0x3A}) {
      ScancodeTranslator translator;
      translator.SetLanguage(language);
      translator.TranslateKeystroke(modifier);
      for (int prefix : {-1, 0xE0, 0xE1}) {
        for (int code = 0; code < 256; ++code) {
          if (prefix >= 0) translator.TranslateKeystroke(prefix);
          translator.TranslateKeystroke(static_cast<uint8_t>(code));
        }
      }
      EXPECT_TRUE(translator.state().deadKeySlot < kDeadKeySlotCount ||
                  translator.state().deadKeySlot == kNoDeadKey);
    }
  }
}

}  // namespace
}  // namespace qdvfunc
