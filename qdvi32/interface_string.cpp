#include "qdvi32/interface_string.h"

#include <string.h>

namespace qdvi32 {

InterfaceRequest ParseInterfaceString(std::string_view text) {
  InterfaceRequest request;
  if (text.find("CHECK") != std::string_view::npos) request.probe = true;
  // Tested after "CHECK": a string with "NOCHECK" holds both and means 0.
  if (text.find("NOCHECK") != std::string_view::npos) request.probe = false;

  // USB is found anywhere in the string, so that "NOCHECK USB" selects it
  // as "USB NOCHECK" does; COM and AT must open the string.
  if (text.find("USB") != std::string_view::npos) {
    request.kind = InterfaceKind::kUsb;
  } else if (text.starts_with("COM")) {
    request.kind = InterfaceKind::kSerial;
  } else if (text.starts_with("AT")) {
    request.kind = InterfaceKind::kPs2;
  }
  return request;
}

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
