#include "qdvfunc/display_words.h"

#include <gtest/gtest.h>

#include <vector>

namespace qdvfunc {
namespace {

using A = DisplayWordAction;

std::vector<A> Matches(const char* text) {
  std::vector<A> acted;
  for (const DisplayWord& word : kDisplayWords) {
    if (WordMatches(word, text)) acted.push_back(word.action);
  }
  return acted;
}

TEST(DisplayWordsTest, EveryMatchingWordActsInTableOrder) {
  struct Case {
    const char* text;
    std::vector<A> actions;
  };
  const Case cases[] = {
      {"GERMANOFF", {A::kGerman, A::kGermanOff}},
      {"GERMAN", {A::kGerman}},
      {"C_COLUMN", {A::kCursorRow}},
      {"C_ROW", {A::kCursorColumn}},
      {"CURSORCOLUM", {A::kCursorColumn}},
      {"CURSORROW", {A::kCursorRow}},
      {"OEMTOANSI", {A::kOemToAnsi}},
      {"ANSITOOEM", {A::kAnsiToOem}},
      {"CLEARALL", {A::kClear}},
      {"LINECLEAR", {A::kLineClear}},
      {"DISPLAYOFF", {A::kDisplayOff}},
      {"DISPLAYON", {A::kDisplayOn}},
      {"CURSOROFF", {A::kCursorOff}},
      {"BLINKOFF", {A::kBlinkOff}},
      {"SETCOLUM", {A::kSetColumns}},
      {"REFRESH", {A::kRefresh}},
      {"CLEA", {}},
      {"clear", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.actions, Matches(c.text)) << (c.text ? c.text : "(null)");
  }
}

TEST(DisplayWordsTest, OnlyModeAndFlagWordsSendTheControlByte) {
  EXPECT_FALSE(SetsControl(A::kRefresh));
  EXPECT_FALSE(SetsControl(A::kCursorRow));
  EXPECT_TRUE(SetsControl(A::kOemOn));
  EXPECT_TRUE(SetsControl(A::kDisplayOff));
}

TEST(DisplayWordsTest, ControlByte) {
  EXPECT_EQ(0x0C, DisplayControlByte(1, 0, 0));  // the power-on state
  EXPECT_EQ(0x08, DisplayControlByte(0, 0, 0));
  EXPECT_EQ(0x0A, DisplayControlByte(0, 1, 0));
  EXPECT_EQ(0x09, DisplayControlByte(0, 0, 1));
  EXPECT_EQ(0x0F, DisplayControlByte(1, 1, 1));
}

TEST(DisplayWordsTest, UmlautsBecomeTheDisplaysCodes) {
  const uint8_t text[] = {0xC4, 0xD6, 0xDC, 0xDF, 0xE4, 0xF6, 0xFC};
  const uint8_t sent[] = {0x84, 0x85, 0x86, 0x87, 0x81, 0x82, 0x83};
  for (size_t i = 0; i < sizeof text; ++i) {
    EXPECT_EQ(sent[i], ConvertUmlaut(text[i]));
  }
  for (uint8_t other : {0x41, 0xC3, 0xC5, 0xE9, 0xFF}) {
    EXPECT_EQ(other, ConvertUmlaut(other));
  }
}

}  // namespace
}  // namespace qdvfunc
