#include "cli/device_arguments.h"

#include <charconv>

namespace qdv {
namespace {

bool HasHexPrefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The whole of `digits` as an unsigned number in `base`; false for an empty
// text, a stray character or a value beyond `max`.
bool ParseWhole(std::string_view digits, int base, uint32_t max, uint32_t* value) {
  if (digits.empty()) return false;
  uint32_t parsed = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, parsed, base);
  if (error != std::errc() || stop != end || parsed > max) return false;
  *value = parsed;
  return true;
}

}  // namespace

bool ParseHexByte(std::string_view text, uint8_t* byte, std::string* error) {
  std::string_view digits = HasHexPrefix(text) ? text.substr(2) : text;
  uint32_t value = 0;
  // Two digits at most keep "0100" out; from_chars takes no sign for an
  // unsigned value.
  if (digits.size() > 2 || !ParseWhole(digits, 16, 0xFF, &value)) {
    *error = "'" + std::string(text) + "' is not a byte in hexadecimal (00 to FF)";
    return false;
  }
  *byte = static_cast<uint8_t>(value);
  return true;
}

bool ParseCommandBytes(const std::vector<std::string>& words,
                       std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  if (words.empty()) {
    *error = "no command bytes given";
    return false;
  }
  if (words.size() > kMaxCommandBytes) {
    *error = "at most " + std::to_string(kMaxCommandBytes) + " command bytes fit one command";
    return false;
  }
  for (const std::string& word : words) {
    uint8_t byte = 0;
    if (!ParseHexByte(word, &byte, error)) return false;
    bytes->push_back(byte);
  }
  return true;
}

bool ParseRefreshEnd(std::string_view text, uint32_t* end, std::string* error) {
  const bool hex = HasHexPrefix(text);
  const std::string_view digits = hex ? text.substr(2) : text;
  if (!ParseWhole(digits, hex ? 16 : 10, kMaxRefreshEnd, end)) {
    *error = "--end '" + std::string(text) +
             "' is not an address from 0 to " + std::to_string(kMaxRefreshEnd) +
             " (decimal, or hexadecimal with 0x)";
    return false;
  }
  return true;
}

}  // namespace qdv
