#include "pos/account_number.h"

#include <algorithm>

namespace qdvpos {

namespace {

constexpr size_t kShownLeading = 6;
constexpr size_t kShownTrailing = 4;
constexpr size_t kMinHidden = 6;

}  // namespace

bool LuhnValid(std::string_view digits) {
  if (digits.size() < 2) return false;
  unsigned sum = 0;
  bool doubled = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it < '0' || *it > '9') return false;
    unsigned d = static_cast<unsigned>(*it - '0');
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

std::string MaskedAccountNumber(std::string_view digits) {
  const size_t n = digits.size();
  if (n <= kShownTrailing + kMinHidden) return std::string(n, '*');
  const size_t leading = std::min(kShownLeading, n - kShownTrailing - kMinHidden);
  std::string masked(digits.substr(0, leading));
  masked.append(n - leading - kShownTrailing, '*');
  masked.append(digits.substr(n - kShownTrailing));
  return masked;
}

}  // namespace qdvpos
