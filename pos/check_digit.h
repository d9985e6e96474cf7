// The check digits of the retail barcodes, as GS1 defines them:
// EAN-13, EAN-8 and UPC-A end in the digit that brings the weighted sum of
// all digits (3 and 1 alternately, 3 at the digit before the check digit)
// to a multiple of ten; a UPC-E code (number system 0 or 1, six digits, a
// check digit) carries the check digit of the UPC-A code it stands for.
//
// Pure functions; texts are taken as they are (digits only, checked).
#ifndef QDV_POS_CHECK_DIGIT_H_
#define QDV_POS_CHECK_DIGIT_H_

#include <optional>
#include <string>
#include <string_view>

namespace qdvpos {

bool AllDigits(std::string_view text);

// Whether the last digit of `code` (all digits, at least two) is the GS1
// check digit of the others.
bool Gs1CheckDigitValid(std::string_view code);

// The twelve digits of the UPC-A code a UPC-E code (eight digits, number
// system 0 or 1) stands for, its check digit kept; nullopt for a text that
// is no UPC-E code.
std::optional<std::string> UpcEToUpcA(std::string_view upce);

// Whether a UPC-E code's check digit is that of its UPC-A code.
bool UpcECheckDigitValid(std::string_view upce);

}  // namespace qdvpos

#endif  // QDV_POS_CHECK_DIGIT_H_
