// The vocabulary of the customer display: the command words qdv_display
// takes with row 0 (or a row above those in use), the display control byte,
// and the German umlaut conversion of text.
//
// A word matches when the text begins with the word's compared characters;
// the words are tried in table order and every one that matches acts, so
// "GERMANOFF" is GERMAN and then GERMANOFF. Case counts.
//
// Pure data and functions; no state, any thread.
#ifndef QDV_QDVFUNC_DISPLAY_WORDS_H_
#define QDV_QDVFUNC_DISPLAY_WORDS_H_

#include <stddef.h>
#include <stdint.h>

#include <array>

namespace qdvfunc {

enum class DisplayWordAction : uint8_t {
  kClear,
  kLineClear,
  kSetColumns,
  kCursorColumn,  // picks the cursor's row (the words' names are crossed)
  kSetRows,
  kBlockSize,
  kKeyDelay,
  kBlockDelay,
  kCursorRow,     // picks the cursor's column
  kRefresh,
  // The mode and flag words: any of them makes the display control byte go
  // out after the words.
  kOemOn,
  kOemOff,
  kGerman,
  kOemToAnsi,
  kAnsiToOem,
  kGermanOff,
  kCursorOff,
  kCursorOn,
  kBlinkOn,
  kBlinkOff,
  kDisplayOn,
  kDisplayOff,
};

struct DisplayWord {
  const char* word;
  size_t compared;  // leading characters that must match
  DisplayWordAction action;
};

constexpr size_t kDisplayWordCount = 24;
extern const std::array<DisplayWord, kDisplayWordCount> kDisplayWords;

// True when |text| begins with the first |word.compared| characters of the
// word. |text| may be null (matches nothing).
bool WordMatches(const DisplayWord& word, const char* text);

// True for the words after which the control byte is sent.
bool SetsControl(DisplayWordAction action);

// 0x08 + 4 x display on + 2 x cursor on + blink on (any non-zero flag is on).
uint8_t DisplayControlByte(uint32_t display_on, uint32_t cursor_on,
                           uint32_t blink_on);

// Text in characterMode 1: the display's own codes for the German umlauts
// and sharp s; every other byte stays as it is.
uint8_t ConvertUmlaut(uint8_t byte);

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_DISPLAY_WORDS_H_
