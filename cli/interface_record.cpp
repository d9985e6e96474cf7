/*
 * Builds the fixed buffer passed to the interface library and reads the text back out of it.
 */
#include "cli/interface_record.h"

#include <algorithm>
#include <cstring>

namespace qdv {

InterfaceRecord::InterfaceRecord(std::string_view text, bool check) {
  const size_t length = std::min(text.size(), kMaxInterfaceText);
  std::memcpy(bytes_.data(), text.data(), length);
  // The buffer starts zeroed and the suffix goes in without its NUL: at most 253 + 6 = 259 of 260
  // bytes are written, so the last stays NUL.
  if (check) std::memcpy(bytes_.data() + length, kCheckSuffix, sizeof(kCheckSuffix) - 1);
}

std::string InterfaceRecord::text() const {
  const char* end = std::find(bytes_.begin(), bytes_.end(), '\0');
  return std::string(bytes_.data(), end);
}

bool ValidInterfaceText(std::string_view text, std::string* error) {
  if (text.find('\0') != std::string_view::npos) {
    *error = "the interface text holds a NUL character";
    return false;
  }
  if (text.size() > kMaxInterfaceText) {
    *error = "the interface text is longer than " + std::to_string(kMaxInterfaceText) +
             " characters";
    return false;
  }
  return true;
}

}  // namespace qdv
