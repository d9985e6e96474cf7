/*
 * Cuts the parameters of a statement off a TextCursor, either as comma-separated items looked up
 * in a word list or as numbers. Each reader moves the cursor past the separator it used, so a
 * statement gets its parameters by calling the readers one after the other.
 */
#include "qdvc32/item_reader.h"

#include <limits>

namespace qdvc32 {
namespace {

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHexLetter(char c) { return c >= 'A' && c <= 'F'; }
int HexValue(char c) { return IsDecimal(c) ? c - '0' : c - 'A' + 10; }

}  // namespace

int MatchWord(std::string_view item, std::span<const std::string_view> words,
              Match mode) {
  int index = 0;
  for (std::string_view word : words) {
    const bool hit = mode == Match::kExact ? item == word
                                           : item.find(word) != std::string_view::npos;
    // The lowest index wins, so with kContains the order of the words decides between several
    // hits.
    if (hit) return index;
    ++index;
  }
  return kNoMatch;
}

std::string_view ReadItem(TextCursor& cursor) {
  std::string_view rest = cursor.Remaining();
  const size_t comma = rest.find(',');
  std::string_view item = rest.substr(0, comma);
  cursor.Advance(comma == std::string_view::npos ? rest.size() : comma + 1);
  return item;
}

int ReadListItem(TextCursor& cursor, std::span<const std::string_view> words,
                 Match mode) {
  std::string_view item = ReadItem(cursor);
  if (item.empty()) return kEmptyItem;
  return MatchWord(item, words, mode);
}

int32_t ReadNumber(TextCursor& cursor, bool hex_base, Diagnostics& diagnostics) {
  if (cursor.AtEnd()) return -1;
  if (cursor.Peek() == ',') {
    cursor.Advance();
    return -1;
  }
  const size_t start = cursor.pos();
  bool hex_letter = false;
  while (IsDecimal(cursor.Peek()) || IsHexLetter(cursor.Peek())) {
    hex_letter |= IsHexLetter(cursor.Peek());
    cursor.Advance();
  }
  std::string_view digits =
      std::string_view(cursor.text()).substr(start, cursor.pos() - start);
  const char suffix = cursor.Peek();
  // A suffix beats the number base: 12Z is 12 even in base H, and 12H is 18 in either base.
  const bool hexadecimal = suffix == 'H' || (suffix != 'Z' && hex_base);

  int32_t value = 0;
  if (hexadecimal) {
    // Digits are counted as written, so 0FFH gives -1 just like 100H.
    if (digits.size() > 2) {
      value = -1;
    } else {
      for (char c : digits) value = value * 16 + HexValue(c);
    }
  } else if (hex_letter) {
    diagnostics.Error("unexpected hex figure");
    value = -1;
  } else {
    // Any length of digits is accepted; the value saturates rather than wraps.
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    for (char c : digits) {
      const int digit = c - '0';
      // The test comes before the multiplication, so nothing overflows: 2147483647 is still
      // computed exactly, 2147483648 is clamped.
      value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
  }
  // Takes the whole run, so "50,,80" reads as 50 and 80 with no -1 between them.
  while (cursor.Peek() == 'H' || cursor.Peek() == 'Z' || cursor.Peek() == ',') {
    cursor.Advance();
  }
  return value;
}

}  // namespace qdvc32
