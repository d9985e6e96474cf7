// The caller's record as the library reads it: its text within its bound,
// upper-cased in place as the library has always left it. What the text
// names is read by common/interface_text.h; the selection itself (flags,
// opening the path) is interface_selection.h's.
#ifndef QDV_QDVI32_INTERFACE_STRING_H_
#define QDV_QDVI32_INTERFACE_STRING_H_

#include <stddef.h>

#include <string_view>

namespace qdvi32 {

// The caller's record is at least this long; nothing beyond it is read or
// written, even when it holds no NUL.
inline constexpr size_t kRecordSize = 256;

// Upper-cases the record in place (ASCII letters, up to its NUL or its
// kRecordSize bytes) and returns its text. A null record reads as empty.
std::string_view UpperCaseRecord(char* record);

// The record's text as it stands (up to its NUL or kRecordSize bytes).
std::string_view RecordText(const char* record);

}  // namespace qdvi32

#endif  // QDV_QDVI32_INTERFACE_STRING_H_
