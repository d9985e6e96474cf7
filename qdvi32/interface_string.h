// Reading the caller's interface string: which path it names ("USB",
// "COM...", "AT", "AT0" for qdv_snd_cmd's direct sending) and what it says
// about the mode probe ("CHECK", "NOCHECK"). Pure functions on text; the
// selection itself (flags, opening the path) is interface_selection.h's.
#ifndef QDV_QDVI32_INTERFACE_STRING_H_
#define QDV_QDVI32_INTERFACE_STRING_H_

#include <stddef.h>

#include <optional>
#include <string_view>

namespace qdvi32 {

// The caller's record is at least this long; nothing beyond it is read or
// written, even when it holds no NUL.
inline constexpr size_t kRecordSize = 256;

enum class InterfaceKind { kUsb, kSerial, kPs2, kUnknown };

struct InterfaceRequest {
  InterfaceKind kind = InterfaceKind::kUnknown;
  // The new value of `probe pending`, when the string says one: "CHECK"
  // anywhere gives 1, "NOCHECK" anywhere 0 (it contains "CHECK" and wins).
  std::optional<bool> probe;
};

// Reads an upper-cased interface string.
InterfaceRequest ParseInterfaceString(std::string_view text);

// Upper-cases the record in place (ASCII letters, up to its NUL or its
// kRecordSize bytes) and returns its text. A null record reads as empty.
std::string_view UpperCaseRecord(char* record);

// The record's text as it stands (up to its NUL or kRecordSize bytes).
std::string_view RecordText(const char* record);

}  // namespace qdvi32

#endif  // QDV_QDVI32_INTERFACE_STRING_H_
