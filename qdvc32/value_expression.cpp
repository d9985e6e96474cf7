#include "qdvc32/value_expression.h"

#include "qdvc32/character_conversion.h"
#include "qdvc32/item_reader.h"
#include "qdvc32/scancode_conversion.h"

namespace qdvc32 {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ':'; }

// Converts the piece and appends it to the result.
void AppendPiece(CompileSession& s, std::string& piece, std::string& result) {
  if (piece.empty()) return;
  AssignmentRecord& record = s.current_record;
  const uint8_t start = result.empty() ? (record.value & record.mask & ~kLayerL) : 0;
  const ConversionSettings settings{s.language, s.shift_lock()};
  const uint8_t attributes = record.attributes;
  bool gca_added = false;
  if (s.gca && !(attributes & (kAttrC | kAttrM))) {
    record.attributes |= kAttrC;
    gca_added = true;
  }
  std::string converted;
  if (record.attributes & kAttrC) {
    if (!ConvertCharacters(piece, &converted)) {
      if (gca_added) {
        record.attributes = attributes;
        if (!ConvertScancodes(piece, start, record.attributes, settings, &converted)) {
          s.Error("string conversion (scancode)");
        }
      } else {
        s.Error("string conversion (ASCII)");
      }
    }
  } else if (!ConvertScancodes(piece, start, record.attributes, settings, &converted)) {
    s.Error("string conversion (scancode)");
  }
  piece.clear();
  if (result.size() + converted.size() >= kMaxConverted) {
    s.Error("string too long");
    return;
  }
  result += converted;
}

// Adds the quoted text at the cursor to the piece; a backslash-quote is a
// quote character. A text that does not fit is cut where the piece is full.
void ReadQuoted(TextCursor& cursor, std::string& piece) {
  cursor.Advance();
  while (!cursor.AtEnd() && piece.size() < kMaxConverted) {
    const char c = cursor.Peek();
    if (c == '"') {
      cursor.Advance();
      return;
    }
    if (c == '\\' && cursor.Peek(1) == '"') {
      piece.push_back('"');
      cursor.Advance(2);
    } else if (c == '\\' && cursor.pos() + 1 < cursor.text().size()) {
      piece.push_back(c);
      if (piece.size() < kMaxConverted) {
        piece.push_back(cursor.Peek(1));
        cursor.Advance(2);
      } else {
        cursor.Advance();
      }
    } else {
      piece.push_back(c);
      cursor.Advance();
    }
  }
}

}  // namespace

std::string ReadValueExpression(CompileSession& s) {
  TextCursor& cursor = s.cursor;
  std::string result;
  std::string piece;
  while (!cursor.AtEnd()) {
    const char c = cursor.Peek();
    if (IsSeparator(c)) {
      cursor.Advance();
    } else if (c == '"') {
      ReadQuoted(cursor, piece);
    } else if (c == '#') {
      cursor.Advance();
      const int32_t code = ReadNumber(cursor, s.hex_base, s);
      if (piece.size() < kMaxConverted) piece.push_back(static_cast<char>(code & 0xFF));
    } else if (c == '%') {
      cursor.Advance();
      const int32_t byte = ReadNumber(cursor, s.hex_base, s) & 0xFF;
      AppendPiece(s, piece, result);
      if (byte == 0) continue;
      if (result.size() + 1 >= kMaxConverted) {
        s.Error("string too long");
      } else {
        result.push_back(static_cast<char>(byte));
      }
    } else {
      s.Error("unknown sign. '\"#%' expected");
      cursor.SkipToEnd();
    }
  }
  AppendPiece(s, piece, result);
  return result;
}

}  // namespace qdvc32
