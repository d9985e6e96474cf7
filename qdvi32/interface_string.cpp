#include "qdvi32/interface_string.h"

#include <string.h>

namespace qdvi32 {

std::string_view RecordText(const char* record) {
  if (record == nullptr) return {};
  return std::string_view(record, strnlen(record, kRecordSize));
}

std::string_view UpperCaseRecord(char* record) {
  std::string_view text = RecordText(record);
  for (size_t i = 0; i < text.size(); ++i) {
    if (record[i] >= 'a' && record[i] <= 'z') record[i] -= 'a' - 'A';
  }
  return text;
}

}  // namespace qdvi32
