// Code page 850, the DOS code page keytable sources are written in, and
// UTF-8, the encoding today's editors save in: telling them apart and
// converting UTF-8 text to code page 850 bytes.
//
// The compiler reads every byte of a source as a code page 850 character (ä
// is 0x84). A source saved as UTF-8 therefore compiles its non-ASCII
// characters as two or three code page 850 characters each; these functions
// let the front end notice that and convert such a source first.
//
// The conversion keeps every line end where it was, so a line number in the
// converted text is the line number in the UTF-8 text. Nothing here throws on
// bad input or reads outside the given text; the functions keep no state.
#ifndef QDV_CLI_UTF8_CP850_H_
#define QDV_CLI_UTF8_CP850_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/code_page_850.h"

namespace qdv {

// The code page itself, byte to character and back, is
// common/code_page_850.h (Cp850ToUnicode, UnicodeToCp850).

enum class TextEncoding {
  kAscii,     // only bytes below 0x80: the same text in both encodings
  kUtf8,      // valid UTF-8 with characters above 0x7F
  kNotUtf8,   // some byte sequence is not UTF-8: taken as code page 850
};

struct EncodingScan {
  TextEncoding encoding = TextEncoding::kAscii;
  // kUtf8: the first line (1-based) holding a character above 0x7F;
  // kNotUtf8: the line of the first sequence that is not UTF-8.
  int line = 0;
};

// Classifies `text`. A leading byte order mark counts as a UTF-8 character.
EncodingScan ScanEncoding(std::string_view text);

// A character the conversion could not carry over.
struct ConversionProblem {
  int line = 0;             // 1-based
  uint32_t code_point = 0;  // the character; 0 for a sequence that is not UTF-8
};

// Converts UTF-8 `text` to code page 850 in `out`. A byte order mark at the
// very start is dropped (it is no part of the text). Returns false when any
// character has no code page 850 form or a sequence is not UTF-8; every such
// line is then listed once in `problems` (its first problem) and `out` holds
// the text with those characters left out.
bool Utf8ToCp850(std::string_view text, std::string* out,
                 std::vector<ConversionProblem>* problems);

// Converts code page 850 `text` to UTF-8, for showing a source line.
std::string Cp850ToUtf8(std::string_view text);

// Appends the UTF-8 form of `code_point` to `out`.
void AppendUtf8(uint32_t code_point, std::string* out);

// Decodes the UTF-8 sequence at text[pos] (pos < text.size()). On success
// sets *code_point and *length; false for a sequence that is not UTF-8
// (overlong forms, surrogates and code points above 0x10FFFF included), with
// *length 1.
bool DecodeUtf8(std::string_view text, size_t pos, uint32_t* code_point,
                size_t* length);

}  // namespace qdv

#endif  // QDV_CLI_UTF8_CP850_H_
