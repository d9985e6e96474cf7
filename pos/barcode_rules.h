// What kind of barcode a scanned text is.
//
// From the text alone: thirteen digits are EAN-13, twelve UPC-A, eight
// EAN-8 or UPC-E; the check digit is verified, and a wrong one is reported
// as QDVPOS_CHECK_WRONG with the symbology the length gave. Eight digits
// beginning with 0 or 1 can be either: UPC-E when its check digit holds,
// else EAN-8 when that one's holds, else UPC-E with a wrong check digit
// (a program that scans EAN-8 only says so with a rule). Anything else is
// "unknown".
//
// Rules (common/qdvpos.h, qdvpos_add_barcode_rule): the keytable's barcode
// header and trailer keys, or the scanner's own configuration, can put a
// prefix or suffix around every code, which then names its symbology or is
// only to be taken off. Of the rules whose prefix and suffix the text
// carries, the one with the longest prefix and suffix together wins (the
// first added of equals).
//
// A plain value type; not thread-safe.
#ifndef QDV_POS_BARCODE_RULES_H_
#define QDV_POS_BARCODE_RULES_H_

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/qdvpos.h"

namespace qdvpos {

struct Recognised {
  int32_t symbology = QDVPOS_SYMBOLOGY_UNKNOWN;
  int32_t check_digit = QDVPOS_CHECK_NONE;
};

// By length and check digit, as above.
Recognised RecognizeByLength(std::string_view code);

// The name of a symbology the kit knows ("EAN-13", ..., "unknown").
std::string_view SymbologyName(int32_t symbology);

class BarcodeRules {
 public:
  // QDVPOS_OK, QDVPOS_ERR_RULES_FULL or QDVPOS_ERR_ARGUMENT (see the
  // header's qdvpos_add_barcode_rule).
  int32_t Add(std::string_view prefix, std::string_view suffix,
              int32_t symbology, std::string_view name);
  void Clear() { rules_.clear(); }

  // Fills *barcode (wiped first) for the typed text `raw`; its symbology.
  int32_t Classify(std::string_view raw, QdvposBarcode* barcode) const;

 private:
  struct Rule {
    std::string prefix;
    std::string suffix;
    int32_t symbology;
    std::string name;
  };

  const Rule* Match(std::string_view raw) const;

  std::vector<Rule> rules_;
};

}  // namespace qdvpos

#endif  // QDV_POS_BARCODE_RULES_H_
