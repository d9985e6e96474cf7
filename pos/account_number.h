// The primary account number of a payment card (ISO/IEC 7812): its Luhn
// check and the masked form every text of the kit shows in its place.
//
// Pure functions; no state.
#ifndef QDV_POS_ACCOUNT_NUMBER_H_
#define QDV_POS_ACCOUNT_NUMBER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qdvpos {

// The lengths of the account numbers of the payment cards in circulation.
constexpr size_t kMinAccountDigits = 12;
constexpr size_t kMaxAccountDigits = 19;

// Whether `digits` (ASCII digits only, at least two) pass the Luhn check:
// every second digit from the right doubled, the digit sums added, a
// multiple of ten.
bool LuhnValid(std::string_view digits);

// The number with all but its first six and last four digits replaced by
// '*'; fewer leading digits when the number is shorter than 16, so that at
// least six stay hidden ("411111******1111", "37828******0005"). A number
// of ten digits or fewer is hidden whole.
std::string MaskedAccountNumber(std::string_view digits);

}  // namespace qdvpos

#endif  // QDV_POS_ACCOUNT_NUMBER_H_
