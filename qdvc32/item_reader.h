// The two small scanners every statement shares: the list item reader (a
// parameter up to the next comma, looked up in a short word list) and the
// number reader (decimal or hexadecimal by suffix and number base).
#ifndef QDV_QDVC32_ITEM_READER_H_
#define QDV_QDVC32_ITEM_READER_H_

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "qdvc32/diagnostics.h"
#include "qdvc32/text_cursor.h"

namespace qdvc32 {

enum class Match {
  kExact,     // the item equals a word
  kContains,  // a word occurs anywhere inside the item
};

constexpr int kEmptyItem = -1;
constexpr int kNoMatch = -2;

// Reads the item at the cursor: the text up to the next comma, which is
// consumed too.
std::string_view ReadItem(TextCursor& cursor);

// Reads the item at the cursor (up to and past the next comma) and returns
// the 0-based index of the first matching word, kEmptyItem or kNoMatch.
int ReadListItem(TextCursor& cursor, std::span<const std::string_view> words,
                 Match mode);
inline int ReadListItem(TextCursor& cursor,
                        std::initializer_list<std::string_view> words, Match mode) {
  return ReadListItem(cursor, std::span(words.begin(), words.size()), mode);
}

// The index of the first word matching `item`, or kNoMatch.
int MatchWord(std::string_view item, std::span<const std::string_view> words,
              Match mode);
inline int MatchWord(std::string_view item,
                     std::initializer_list<std::string_view> words, Match mode) {
  return MatchWord(item, std::span(words.begin(), words.size()), mode);
}

// Reads a number at the cursor: the value, or -1 when the item is empty or a
// hexadecimal number has more than two digits. A decimal number saturates at
// INT32_MAX. "unexpected hex figure" is reported for A-F in a decimal number.
int32_t ReadNumber(TextCursor& cursor, bool hex_base, Diagnostics& diagnostics);

}  // namespace qdvc32

#endif  // QDV_QDVC32_ITEM_READER_H_
