#include "pos/check_digit.h"

namespace qdvpos {

namespace {

constexpr size_t kUpcELength = 8;

}  // namespace

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool Gs1CheckDigitValid(std::string_view code) {
  if (code.size() < 2 || !AllDigits(code)) return false;
  unsigned sum = 0;
  unsigned weight = 3;
  for (size_t i = code.size() - 1; i-- > 0;) {
    sum += weight * static_cast<unsigned>(code[i] - '0');
    weight = weight == 3 ? 1 : 3;
  }
  return (10 - sum % 10) % 10 == static_cast<unsigned>(code.back() - '0');
}

// The six digits d1..d6 expand by d6: 0-2 give d1 d2 d6 0000 d3 d4 d5; 3
// gives d1 d2 d3 00000 d4 d5; 4 gives d1 d2 d3 d4 00000 d5; 5-9 give d1 d2
// d3 d4 d5 0000 d6.
std::optional<std::string> UpcEToUpcA(std::string_view upce) {
  if (upce.size() != kUpcELength || !AllDigits(upce) ||
      (upce[0] != '0' && upce[0] != '1')) {
    return std::nullopt;
  }
  const std::string_view d = upce.substr(1, 6);
  std::string body;
  switch (d[5]) {
    case '0':
    case '1':
    case '2':
      body = std::string(d.substr(0, 2)) + d[5] + "0000" + std::string(d.substr(2, 3));
      break;
    case '3':
      body = std::string(d.substr(0, 3)) + "00000" + std::string(d.substr(3, 2));
      break;
    case '4':
      body = std::string(d.substr(0, 4)) + "00000" + d[4];
      break;
    default:
      body = std::string(d.substr(0, 5)) + "0000" + d[5];
      break;
  }
  return std::string(1, upce[0]) + body + upce[7];
}

bool UpcECheckDigitValid(std::string_view upce) {
  const std::optional<std::string> upca = UpcEToUpcA(upce);
  return upca && Gs1CheckDigitValid(*upca);
}

}  // namespace qdvpos
