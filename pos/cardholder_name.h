// The cardholder's name of track 1 (ISO/IEC 7813): "SURNAME/FIRST MIDDLE.TITLE",
// padded with blanks, e.g. "MUSTERMANN/ERIKA Q", "SMITH/JOHN A.DR",
// "O BRIEN/MARY ANNE", or a name without '/' (a company: "ACME CORP").
//
// Split: the surname ends at the first '/' (the whole name without one);
// the title is what follows the last '.' after it; of the given names the
// first word is the first name and the other words, joined by single
// blanks, the middle name. Blanks around every part are dropped. A second
// '/' belongs to the given names as any other character.
//
// Pure function; no state.
#ifndef QDV_POS_CARDHOLDER_NAME_H_
#define QDV_POS_CARDHOLDER_NAME_H_

#include <string>
#include <string_view>

namespace qdvpos {

struct CardholderName {
  std::string surname;
  std::string first_name;
  std::string middle_name;
  std::string title;
};

CardholderName SplitName(std::string_view field);

}  // namespace qdvpos

#endif  // QDV_POS_CARDHOLDER_NAME_H_
