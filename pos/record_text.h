// Writing text into the kit's records: their fields are fixed character
// arrays (common/qdvpos.h), always NUL-terminated, and a record that held an
// account number is wiped before its memory is given up.
//
// Header only; pure functions on the caller's memory.
#ifndef QDV_POS_RECORD_TEXT_H_
#define QDV_POS_RECORD_TEXT_H_

#include <string.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qdvpos {

// `text` into `field`, cut to fit, NUL-terminated; the rest of the field
// zero, so no earlier content stays behind it.
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
  static_assert(N > 0);
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n > 0) memcpy(field, text.data(), n);
  memset(field + n, 0, N - n);
}

// Every byte of `*record` zero, in a way the compiler keeps even when the
// record is not read again.
template <class Record>
void Wipe(Record* record) {
  explicit_bzero(record, sizeof *record);
}

inline void WipeBytes(void* bytes, size_t size) { explicit_bzero(bytes, size); }

// The string's characters zero, then the string empty.
inline void WipeString(std::string* text) {
  if (!text->empty()) explicit_bzero(text->data(), text->size());
  text->clear();
}

}  // namespace qdvpos

#endif  // QDV_POS_RECORD_TEXT_H_
