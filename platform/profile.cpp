#include "platform/profile.h"

#include <utility>

#include "platform/ascii.h"
#include "platform/bounded_file.h"

namespace platform {
namespace {

struct Entry {
  std::string_view key;
  std::string_view value;
};

// Calls `visit(key, value)` for every key of `section` in file order until
// it returns true. Returns whether a visit returned true.
template <typename Visit>
bool ForEachKey(const std::string& path, std::string_view section,
                Visit visit) {
  std::string contents;
  // A file past the bound is read as far as the bound; a missing or
  // unreadable one holds nothing.
  if (ReadBoundedFile(path, Profile::kMaxFileBytes, &contents) ==
      FileRead::kUnreadable) {
    return false;
  }
  section = ascii::Trim(section);
  std::string_view text = ascii::SkipByteOrderMark(contents);
  bool inside = false;
  while (!text.empty()) {
    std::string_view line = ascii::Trim(ascii::NextLine(&text));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      inside = ascii::EqualsIgnoringCase(ascii::Trim(line.substr(1, close - 1)),
                                         section);
      continue;
    }
    size_t equals = line.find('=');
    if (!inside || equals == std::string_view::npos) continue;
    std::string_view key = ascii::Trim(line.substr(0, equals));
    if (key.empty()) continue;
    if (visit(Entry{key, ascii::Trim(line.substr(equals + 1))})) return true;
  }
  return false;
}

std::optional<std::string_view> Find(const std::string& path,
                                     std::string& storage,
                                     std::string_view section,
                                     std::string_view key) {
  key = ascii::Trim(key);
  bool found = ForEachKey(path, section, [&](const Entry& entry) {
    if (!ascii::EqualsIgnoringCase(entry.key, key)) return false;
    storage.assign(entry.value);
    return true;
  });
  if (!found) return std::nullopt;
  return std::string_view(storage);
}

std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii::ToLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Accumulates digits of `base` into a value no larger than `limit`.
std::optional<uint64_t> Digits(std::string_view text, int base,
                               uint64_t limit) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > limit) return std::nullopt;
  }
  return value;
}

}  // namespace

Profile::Profile(std::string path) : path_(std::move(path)) {}

std::string Profile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  std::string storage;
  std::optional<std::string_view> value = Find(path_, storage, section, key);
  if (!value) {
    while (!fallback.empty() && ascii::IsBlank(fallback.back())) {
      fallback.remove_suffix(1);
    }
    value = fallback;
  } else {
    value = StripQuotes(*value);
  }
  return std::string(value->substr(0, kMaxStringLength));
}

int32_t Profile::ReadInteger(std::string_view section, std::string_view key,
                             int32_t fallback) const {
  std::string storage;
  std::optional<std::string_view> value = Find(path_, storage, section, key);
  if (!value) return fallback;
  std::string_view text = StripQuotes(*value).substr(0, kMaxStringLength);
  return ParseProfileInteger(text).value_or(fallback);
}

bool Profile::SectionExists(std::string_view section) const {
  return ForEachKey(path_, section, [](const Entry&) { return true; });
}

std::optional<int32_t> ParseProfileInteger(std::string_view text) {
  while (!text.empty() && ascii::IsBlank(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool hex = false;
  if (text.substr(0, 1) == "$") {
    hex = true;
    text.remove_prefix(1);
  } else if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X") {
    hex = true;
    text.remove_prefix(2);
  }
  if (hex) {
    std::optional<uint64_t> value = Digits(text, 16, 0xFFFFFFFFu);
    if (!value) return std::nullopt;
    // Hexadecimal fills all 32 bits, so the sign works on the wrapped value.
    uint32_t bits = static_cast<uint32_t>(*value);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  std::optional<uint64_t> value =
      Digits(text, 10, negative ? 2147483648u : 2147483647u);
  if (!value) return std::nullopt;
  int64_t signed_value = static_cast<int64_t>(*value);
  return static_cast<int32_t>(negative ? -signed_value : signed_value);
}

}  // namespace platform
