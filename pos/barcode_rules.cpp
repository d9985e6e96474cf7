#include "pos/barcode_rules.h"

#include <array>

#include "pos/check_digit.h"
#include "pos/record_text.h"

namespace qdvpos {

namespace {

struct RetailSymbology {
  int32_t symbology;
  std::string_view name;
  size_t length;
};

// The symbologies the kit knows, by their number.
constexpr std::array<RetailSymbology, 5> kSymbologies = {{
    {QDVPOS_SYMBOLOGY_UNKNOWN, "unknown", 0},
    {QDVPOS_SYMBOLOGY_EAN13, "EAN-13", 13},
    {QDVPOS_SYMBOLOGY_EAN8, "EAN-8", 8},
    {QDVPOS_SYMBOLOGY_UPCA, "UPC-A", 12},
    {QDVPOS_SYMBOLOGY_UPCE, "UPC-E", 8},
}};
static_assert(kSymbologies.size() == QDVPOS_SYMBOLOGY_NAMED);

bool IsRetail(int32_t symbology) {
  return symbology > QDVPOS_SYMBOLOGY_UNKNOWN && symbology < QDVPOS_SYMBOLOGY_NAMED;
}

int32_t Check(bool valid) { return valid ? QDVPOS_CHECK_OK : QDVPOS_CHECK_WRONG; }

bool CheckDigitValid(int32_t symbology, std::string_view code) {
  return symbology == QDVPOS_SYMBOLOGY_UPCE ? UpcECheckDigitValid(code)
                                            : Gs1CheckDigitValid(code);
}

// A rule names the symbology: the text must have its form.
Recognised AsNamed(int32_t symbology, std::string_view code) {
  const RetailSymbology& known = kSymbologies[static_cast<size_t>(symbology)];
  const bool form = code.size() == known.length && AllDigits(code) &&
                    (symbology != QDVPOS_SYMBOLOGY_UPCE || UpcEToUpcA(code));
  if (!form) return {symbology, QDVPOS_CHECK_INVALID};
  return {symbology, Check(CheckDigitValid(symbology, code))};
}

Recognised EightDigits(std::string_view code) {
  if (code[0] == '0' || code[0] == '1') {
    if (UpcECheckDigitValid(code)) return {QDVPOS_SYMBOLOGY_UPCE, QDVPOS_CHECK_OK};
    if (Gs1CheckDigitValid(code)) return {QDVPOS_SYMBOLOGY_EAN8, QDVPOS_CHECK_OK};
    return {QDVPOS_SYMBOLOGY_UPCE, QDVPOS_CHECK_WRONG};
  }
  return {QDVPOS_SYMBOLOGY_EAN8, Check(Gs1CheckDigitValid(code))};
}

}  // namespace

Recognised RecognizeByLength(std::string_view code) {
  if (!AllDigits(code)) return {};
  switch (code.size()) {
    case 13:
      return {QDVPOS_SYMBOLOGY_EAN13, Check(Gs1CheckDigitValid(code))};
    case 12:
      return {QDVPOS_SYMBOLOGY_UPCA, Check(Gs1CheckDigitValid(code))};
    case 8:
      return EightDigits(code);
    default:
      return {};
  }
}

std::string_view SymbologyName(int32_t symbology) {
  if (symbology < 0 || symbology >= QDVPOS_SYMBOLOGY_NAMED) return "unknown";
  return kSymbologies[static_cast<size_t>(symbology)].name;
}

int32_t BarcodeRules::Add(std::string_view prefix, std::string_view suffix,
                          int32_t symbology, std::string_view name) {
  if (prefix.size() >= QDVPOS_AFFIX_SIZE || suffix.size() >= QDVPOS_AFFIX_SIZE ||
      name.size() >= QDVPOS_SYMBOLOGY_NAME_SIZE || symbology < 0 ||
      symbology > QDVPOS_SYMBOLOGY_NAMED ||
      (symbology == QDVPOS_SYMBOLOGY_NAMED && name.empty())) {
    return QDVPOS_ERR_ARGUMENT;
  }
  if (rules_.size() >= QDVPOS_MAX_BARCODE_RULES) return QDVPOS_ERR_RULES_FULL;
  rules_.push_back({std::string(prefix), std::string(suffix), symbology,
                    symbology == QDVPOS_SYMBOLOGY_NAMED
                        ? std::string(name)
                        : std::string(SymbologyName(symbology))});
  return QDVPOS_OK;
}

const BarcodeRules::Rule* BarcodeRules::Match(std::string_view raw) const {
  const Rule* best = nullptr;
  for (const Rule& rule : rules_) {
    const size_t affixes = rule.prefix.size() + rule.suffix.size();
    if (raw.size() < affixes || !raw.starts_with(rule.prefix) ||
        !raw.ends_with(rule.suffix)) {
      continue;
    }
    if (best == nullptr || affixes > best->prefix.size() + best->suffix.size())
      best = &rule;
  }
  return best;
}

int32_t BarcodeRules::Classify(std::string_view raw,
                               QdvposBarcode* barcode) const {
  Wipe(barcode);
  SetField(barcode->raw, raw);
  std::string_view code = raw;
  const Rule* rule = Match(raw);
  if (rule != nullptr)
    code = raw.substr(rule->prefix.size(),
                      raw.size() - rule->prefix.size() - rule->suffix.size());
  Recognised recognised;
  std::string_view name;
  if (rule != nullptr && rule->symbology == QDVPOS_SYMBOLOGY_NAMED) {
    recognised = {QDVPOS_SYMBOLOGY_NAMED, QDVPOS_CHECK_NONE};
    name = rule->name;
  } else if (rule != nullptr && IsRetail(rule->symbology)) {
    recognised = AsNamed(rule->symbology, code);
  } else {
    recognised = RecognizeByLength(code);
  }
  if (name.empty()) name = SymbologyName(recognised.symbology);
  barcode->symbology = recognised.symbology;
  barcode->check_digit = recognised.check_digit;
  SetField(barcode->symbology_name, name);
  SetField(barcode->text, code);
  return barcode->symbology;
}

}  // namespace qdvpos
