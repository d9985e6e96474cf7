#include "qdvi32/serial_parameters.h"

namespace qdvi32 {

std::string SerialCopy(std::string_view interface_string) {
  return std::string(interface_string.substr(0, kSerialCopySize - 1));
}

std::string PortName(std::string_view serial_copy) {
  std::string name(serial_copy.substr(0, 4));
  if (name.size() == 4 && name[3] == ' ') {
    name.pop_back();
    if (serial_copy.size() > 4) name += serial_copy[4];
  }
  return name;
}

namespace {

// The leading decimal number of `text`; false when it has none. Digits
// beyond what a baud rate can be make no valid number either.
bool LeadingNumber(std::string_view text, uint32_t* value) {
  size_t i = 0;
  uint64_t number = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    number = number * 10 + static_cast<uint64_t>(text[i] - '0');
    if (number > 0xFFFFFFFFu) return false;
    ++i;
  }
  if (i == 0) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

}  // namespace

SerialParameters ParseParameterText(std::string_view text) {
  SerialParameters parameters;
  uint32_t baud = 0;
  if (LeadingNumber(text, &baud) && baud >= 300 && baud % 300 == 0) {
    parameters.baud_rate = baud;
  }

  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return parameters;
  std::string_view rest = text.substr(comma + 1);
  if (!rest.empty()) {
    switch (rest[0]) {
      case 'E': parameters.parity = platform::Parity::kEven; break;
      case 'N': parameters.parity = platform::Parity::kNone; break;
      case 'O': parameters.parity = platform::Parity::kOdd; break;
      default: break;
    }
  }

  comma = rest.find(',');
  if (comma == std::string_view::npos) return parameters;
  uint32_t bits = 0;
  if (LeadingNumber(rest.substr(comma + 1), &bits) && (bits == 7 || bits == 8)) {
    parameters.data_bits = static_cast<uint8_t>(bits);
  }
  return parameters;
}

char ParityLetter(platform::Parity parity) {
  switch (parity) {
    case platform::Parity::kOdd: return 'O';
    case platform::Parity::kEven: return 'E';
    case platform::Parity::kNone: return 'N';
    default: return '?';
  }
}

}  // namespace qdvi32
