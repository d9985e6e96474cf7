#include "qdvfunc/display_words.h"

#include <string.h>

#include <iterator>

namespace qdvfunc {

using A = DisplayWordAction;

namespace {

// Table order is the order the words act in.
constexpr DisplayWord kWords[] = {
    {"CLEAR", 5, A::kClear},
    {"LINECLEAR", 9, A::kLineClear},
    {"SETCOLUM", 8, A::kSetColumns},
    {"CURSORCOLUM", 11, A::kCursorColumn},
    {"C_ROW", 5, A::kCursorColumn},
    {"SETROW", 6, A::kSetRows},
    {"BLOCKSIZE", 9, A::kBlockSize},
    {"KEYDELAY", 8, A::kKeyDelay},
    {"BLOCKDELAY", 10, A::kBlockDelay},
    {"CURSORROW", 9, A::kCursorRow},
    {"C_COLUM", 7, A::kCursorRow},
    {"REFRESH", 7, A::kRefresh},
    {"OEMON", 5, A::kOemOn},
    {"OEMOFF", 6, A::kOemOff},
    {"GERMAN", 6, A::kGerman},
    {"OEMTOAN", 7, A::kOemToAnsi},
    {"ANSITOO", 7, A::kAnsiToOem},
    {"GERMANOFF", 9, A::kGermanOff},
    {"CURSOROFF", 9, A::kCursorOff},
    {"CURSORON", 8, A::kCursorOn},
    {"BLINKON", 8, A::kBlinkOn},
    {"BLINKOFF", 8, A::kBlinkOff},
    {"DISPLAYON", 9, A::kDisplayOn},
    {"DISPLAYOFF", 10, A::kDisplayOff},
};
static_assert(std::size(kWords) == kDisplayWordCount);

}  // namespace

const std::array<DisplayWord, kDisplayWordCount> kDisplayWords =
    std::to_array(kWords);

bool WordMatches(const DisplayWord& word, const char* text) {
  // strncmp stops at the text's end, so a shorter text never matches.
  return text != nullptr && strncmp(text, word.word, word.compared) == 0;
}

bool SetsControl(DisplayWordAction action) {
  return static_cast<uint8_t>(action) >= static_cast<uint8_t>(A::kOemOn);
}

uint8_t DisplayControlByte(uint32_t display_on, uint32_t cursor_on,
                           uint32_t blink_on) {
  return static_cast<uint8_t>(0x08 + (display_on ? 4 : 0) +
                              (cursor_on ? 2 : 0) + (blink_on ? 1 : 0));
}

namespace {

struct Umlaut {
  uint8_t text;
  uint8_t display;
};

constexpr Umlaut kUmlauts[] = {
    {0xC4, 0x84},  // A umlaut
    {0xD6, 0x85},  // O umlaut
    {0xDC, 0x86},  // U umlaut
    {0xDF, 0x87},  // sharp s
    {0xE4, 0x81},  // a umlaut
    {0xF6, 0x82},  // o umlaut
    {0xFC, 0x83},  // u umlaut
};
static_assert(std::size(kUmlauts) == 7);

}  // namespace

uint8_t ConvertUmlaut(uint8_t byte) {
  if (byte <= 0xC3) return byte;  // no umlaut below A umlaut
  for (const Umlaut& u : kUmlauts) {
    if (u.text == byte) return u.display;
  }
  return byte;
}

}  // namespace qdvfunc
