/*
 * Turns single header bytes, condition masks and configuration block data into readable text,
 * mostly by cutting a byte into bit fields and indexing or scanning constant tables. DescribeBlock
 * picks a helper by block type; the helpers append a message to the caller's fault list when data
 * is malformed and still return the text they could decode. HexBytes and QuotedText render the
 * parts that have no finer structure. No state is kept between calls, so order does not matter.
 */
#include "cli/keytable_fields.h"

#include <array>

#include "common/key_positions.h"
#include "common/keyboard_language.h"
#include "platform/string_format.h"

namespace qdv {

using platform::Appendf;
namespace {

// Indexed directly with the low three bits of the language byte. The numbers 5 to 7 need
// placeholder entries, because the lookup has no range check of its own.
constexpr auto kInterfaces = std::to_array<const char*>(
    {"AT", "PC", "COM", "PS2", "USB", "5?", "6?", "7?"});
static_assert(kInterfaces.size() == 8);  // bits 0-2 of the language byte
// The serial byte: baud rate in bits 0-2, parity in bits 5-6.
constexpr auto kBaudRates =
    std::to_array<int>({38400, 19200, 9600, 4800, 2400, 1200, 600, 300});
static_assert(kBaudRates.size() == 8);
constexpr auto kParities = std::to_array<const char*>({"no", "mark", "even", "odd"});
static_assert(kParities.size() == 4);

// Layer bits in the order a source's letters are tried (two-letter names
// before the single letters), which is also from the highest bit down.
struct LayerLetter {
  uint8_t bit;
  const char* name;
};
// RecordCondition and HotkeyCondition both walk this table from front to back, so its order is the
// order of the letters in their output. Reordering it changes the text.
constexpr auto kLayerLetters = std::to_array<LayerLetter>({
    {0x40, "CL"}, {0x20, "NL"}, {0x10, "SL"}, {0x08, "A"},
    {0x04, "C"},  {0x02, "S"},  {0x01, "L"},
});
static_assert(kLayerLetters.size() == 7);  // bit 7 (K) has a rule of its own
constexpr uint8_t kLayerK = 0x80;

// Attribute bits 0 to 6; bit 7 has no letter.
constexpr auto kAttributeLetters = std::to_array({'K', 'A', 'P', 'M', 'R', 'L', 'C'});
static_assert(kAttributeLetters.size() == 7);

// Block type 1 byte 1: the module switches of MOD, bits 0 to 7, "+" sets.
constexpr auto kModuleSwitches = std::to_array<const char*>(
    {"T1", "T2", "T3", "MSR", "FCR", "KL", "KVK", "BCR"});
static_assert(kModuleSwitches.size() == 8);

// Block type 1 byte 2, bits 1 to 7: the option switches of MOD and whether
// "+" sets the bit (otherwise "-" does). Bit 0 belongs to the BA switches.
struct OptionSwitch {
  uint8_t bit;
  const char* name;
  // Gives the polarity of the printed sign: with false, a clear bit reads as "+". So option byte
  // 0x00 prints "+EF" but "-M3".
  bool plus_sets;
};
constexpr auto kOptionSwitches = std::to_array<OptionSwitch>({
    {0x02, "EF", false}, {0x04, "EC", false}, {0x08, "SE", false},
    {0x10, "MCS", true}, {0x20, "M3", true},  {0x40, "IEK", false},
    {0x80, "FFA", false},
});
static_assert(kOptionSwitches.size() == 7);

// Codes of RATE: output speed letters (block type 1 byte 3, bits 0-6),
// typematic rates (block type 2 bits 0-4) and delays (bits 5-6).
struct NamedCode {
  uint8_t code;
  const char* name;
};
constexpr auto kOutputSpeeds = std::to_array<NamedCode>(
    {{0x00, "D"}, {0x20, "F"}, {0x24, "M"}, {0x3F, "V"}, {0x2C, "S"}});
static_assert(kOutputSpeeds.size() == 5);
constexpr auto kTypematicRates = std::to_array<NamedCode>(
    {{0x00, "30 per second"}, {0x04, "20 per second"},
     {0x0C, "10 per second"}, {0x1F, "2 per second"}});
static_assert(kTypematicRates.size() == 4);
constexpr auto kDelays = std::to_array<int>({250, 500, 750, 1000});
static_assert(kDelays.size() == 4);  // two bits

constexpr size_t kModuleFlagsAt = 1, kOptionFlagsAt = 2, kSpeedAt = 3;
constexpr size_t kBlock1Size = 4;
constexpr size_t kParameterRecordSize = 8;
constexpr size_t kMaxConversionCodes = 8;

// An exact match is required; there is no rounding to the nearest code. A missing code gives
// nullptr, which callers must replace before formatting; both callers print "?".
template <size_t N>
const char* NameOfCode(const std::array<NamedCode, N>& table, uint8_t code) {
  for (const NamedCode& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

// Each line is guarded by its own size test, so a short block still yields the lines its bytes
// cover, next to the fault. Bytes after the fourth are counted in the fault but not printed.
std::string Block1(const uint8_t* data, size_t size,
                   std::vector<std::string>* faults) {
  std::string text;
  if (size != kBlock1Size) {
    faults->push_back("block type 1 holds " + std::to_string(size) +
                      " bytes, not 4");
  }
  if (size > 0) {
    Appendf(&text, "    keyboard type %d (%s)\n", data[0],
            KeyboardTypeName(data[0]).c_str());
  }
  if (size > kModuleFlagsAt) {
    const uint8_t b1 = data[kModuleFlagsAt];
    Appendf(&text, "    modules 0x%02X:", b1);
    for (size_t bit = 0; bit < kModuleSwitches.size(); ++bit) {
      Appendf(&text, " %c%s", (b1 >> bit) & 1 ? '+' : '-', kModuleSwitches[bit]);
    }
    text += '\n';
  }
  if (size > kOptionFlagsAt) {
    const uint8_t b2 = data[kOptionFlagsAt];
    // The BA switches set KVK (byte 1 bit 6) and byte 2 bit 0 together.
    const bool kvk = (data[kModuleFlagsAt] & 0x40) != 0;
    // Two bits give four cases: both set is BA2, both clear BA1, KVK alone BA0. Bit 0 without KVK
    // matches no switch and shows as "BA?". For modules 0xBF and options 0x00 both bits are clear,
    // hence BA1.
    const char* ba = (b2 & 1) ? (kvk ? "BA2" : "BA?") : (kvk ? "BA0" : "BA1");
    Appendf(&text, "    options 0x%02X: %s", b2, ba);
    for (const OptionSwitch& s : kOptionSwitches) {
      // The sign is "+" when the bit's state equals the state that "+" produces. With options
      // 0x23, bit 0x02 is set but EF has plus_sets false, giving "-EF"; bit 0x20 is set and M3 has
      // it true, giving "+M3".
      const bool on = (b2 & s.bit) != 0;
      Appendf(&text, " %c%s", on == s.plus_sets ? '+' : '-', s.name);
    }
    text += '\n';
  }
  if (size > kSpeedAt) {
    const uint8_t b3 = data[kSpeedAt];
    // Bit 7 carries MCO and must be masked off before the lookup: 0xAC splits into speed 0x2C,
    // "S", and MCO on.
    const char* speed = NameOfCode(kOutputSpeeds, b3 & 0x7F);
    Appendf(&text, "    output speed 0x%02X (%s), MCO %s\n", b3 & 0x7F,
            speed != nullptr ? speed : "?", (b3 & 0x80) ? "on" : "off");
  }
  return text;
}

std::string Block2(const uint8_t* data, size_t size,
                   std::vector<std::string>* faults) {
  if (size != 1) {
    faults->push_back("block type 2 holds " + std::to_string(size) +
                      " bytes, not 1");
  }
  // An empty block has no byte to decode. A block that is too long continues and is described by
  // its first byte.
  if (size == 0) return {};
  const uint8_t rate = data[0] & 0x1F;
  const char* rate_name = NameOfCode(kTypematicRates, rate);
  std::string text;
  // The two-bit mask keeps the delay index within the four entries and drops bit 7. Example: 0x2C
  // has rate 0x0C, 10 per second, and delay index 1, 500 ms.
  Appendf(&text, "    typematic rate 0x%02X (%s), delay %d ms\n", rate,
          rate_name != nullptr ? rate_name : "?", kDelays[(data[0] >> 5) & 3]);
  return text;
}

std::string Block5(const uint8_t* data, size_t size,
                   std::vector<std::string>* faults) {
  // The empty test must come first: with size 0, size - 1 would wrap around and the read would
  // leave the block.
  if (size == 0 || data[size - 1] != 0) {
    faults->push_back("block type 5: the card reader text has no terminating zero");
    return "    card reader text " + QuotedText(data, size) + "\n";
  }
  // The terminator is left out of the quoted text; without a terminator, the branch above quotes
  // every byte.
  return "    card reader text " + QuotedText(data, size - 1) + "\n";
}

// Entries: character code, count n (1..8), n scancode bytes.
std::string Block6(const uint8_t* data, size_t size,
                   std::vector<std::string>* faults) {
  std::string text;
  size_t p = 0;
  // At the top of each pass p is the start of an entry and below size, so size - p cannot wrap.
  // Each completed pass advances p by at least 2, even for a count of 0, which guarantees that the
  // loop ends.
  while (p < size) {
    const uint8_t c = data[p];
    if (size - p < 2) {
      faults->push_back("block type 6: the entry at data byte " +
                        std::to_string(p) + " has no count");
      break;
    }
    const size_t n = data[p + 1];
    // A count outside the range is reported but does not stop the decoding: the entry is still
    // printed and skipped by its stated count, so later entries are reached. One entry can
    // therefore add two faults, if it also runs past the block.
    if (n == 0 || n > kMaxConversionCodes) {
      faults->push_back("block type 6: the entry at data byte " +
                        std::to_string(p) + " has " + std::to_string(n) +
                        " codes (1 to 8 allowed)");
    }
    // Compared by subtraction, which cannot wrap since two bytes are known to remain. It must
    // precede HexBytes, which reads n bytes without a limit. For 'a', 3, 1E, 9E two bytes remain
    // but three are claimed, so the entry is not printed.
    if (size - p - 2 < n) {
      faults->push_back("block type 6: the entry at data byte " +
                        std::to_string(p) + " runs past the block");
      break;
    }
    if (c >= 0x20 && c < 0x7F) {
      Appendf(&text, "    conversion '%c' (0x%02X): ", c, c);
    } else {
      Appendf(&text, "    conversion 0x%02X: ", c);
    }
    text += HexBytes(data + p + 2, n) + "\n";
    p += 2 + n;
  }
  return text;
}

std::string Block8(const uint8_t* data, size_t size,
                   std::vector<std::string>* faults) {
  std::string text;
  size_t p = 0;
  // p moves on only when a full record remains, so it never passes size and the subtraction stays
  // valid. An empty block gives no text and no fault.
  for (; size - p >= kParameterRecordSize; p += kParameterRecordSize) {
    text += "    parameters " + HexBytes(data + p, kParameterRecordSize) + "\n";
  }
  if (p != size) {
    faults->push_back("block type 8 holds " + std::to_string(size) +
                      " bytes, not a multiple of 8");
    text += "    rest " + HexBytes(data + p, size - p) + "\n";
  }
  return text;
}

}  // namespace

// Bits 0-2 select the interface, bit 3 the lock, and the nibble the language. Example: 0x72 has
// interface 2, COM, bit 3 clear, caps, and language SP.
std::string DescribeLanguageByte(uint8_t byte) {
  std::string text;
  // The nibble's numbers 8-15 name no language: shown as "8?" ... "15?".
  const unsigned nibble = LanguageNibble(byte);
  const std::string language = IsLanguage(nibble) ? std::string(LanguageName(nibble))
                                                  : std::to_string(nibble) + "?";
  Appendf(&text, "interface %s, lock %s, language %s", kInterfaces[byte & 7],
          (byte & 0x08) ? "shift" : "caps", language.c_str());
  return text;
}

// Example: 0xE2 has baud index 2, 9600; bit 3 clear, no handshake; bit 4 clear, 7 data bits;
// parity index 3, odd. Bit 7 does not influence the text.
std::string DescribeSerialByte(uint8_t byte) {
  std::string text;
  Appendf(&text, "%d baud, %d data bits, %s parity, %s", kBaudRates[byte & 7],
          (byte & 0x10) ? 8 : 7, kParities[(byte >> 5) & 3],
          (byte & 0x08) ? "handshake" : "no handshake");
  return text;
}

std::string RecordCondition(uint8_t value, uint8_t mask) {
  std::string text;
  // The two K tests are independent, one on the mask and one on the value, so mask 0 with value
  // 0x80 yields "+K-K".
  if (!(mask & kLayerK)) text += "+K";
  if (value & kLayerK) text += "-K";
  for (const LayerLetter& l : kLayerLetters) {
    // Only bits in the mask are tested; value bits outside it leave no trace. Value 0x20 with mask
    // 0xA6 tests NL, C and S, and only NL is on, giving "+NL-C-S".
    if (mask & l.bit) {
      text += (value & l.bit) ? '+' : '-';
      text += l.name;
    }
  }
  return text;
}

std::string HotkeyCondition(uint8_t value, uint8_t mask) {
  std::string text;
  // Unlike in RecordCondition, K is handled as an ordinary tested bit here, so value 0 with mask
  // 0x80 reads "-K" instead of empty text.
  if (mask & kLayerK) text += (value & kLayerK) ? "+K" : "-K";
  for (const LayerLetter& l : kLayerLetters) {
    if (mask & l.bit) {
      text += (value & l.bit) ? '+' : '-';
      text += l.name;
    }
  }
  return text.empty() ? "none" : text;
}

std::string AttributeLetters(uint8_t attributes) {
  std::string text;
  for (size_t bit = 0; bit < kAttributeLetters.size(); ++bit) {
    if ((attributes >> bit) & 1) {
      text += '/';
      text += kAttributeLetters[bit];
    }
  }
  // Shown as a number so that a set bit without a letter is not lost: 0xE0 gives "/L/C/0x80".
  if (attributes & 0x80) text += "/0x80";
  return text.empty() ? "none" : text;
}

std::string KeyboardTypeName(int type) {
  // The range test must precede the indexing, since block data can supply any number.
  if (type >= 0 && type < kKeyboardTypeCount) return std::string(kKeyboardTypeNames[type]);
  return "type " + std::to_string(type) + "?";
}

// Messages are added to `faults` without clearing it, so one list can collect several blocks. The
// pointer must be valid whenever the data can be faulty. Types 3, 4 and those without a case add
// no faults.
std::string DescribeBlock(int type, const uint8_t* data, size_t size,
                          std::vector<std::string>* faults) {
  switch (type) {
    case 1:
      return Block1(data, size, faults);
    case 2:
      return Block2(data, size, faults);
    case 3:
      return "    port settings " + QuotedText(data, size) + "\n";
    case 4:
      return "    port initialisation " + HexBytes(data, size) + "\n";
    case 5:
      return Block5(data, size, faults);
    case 6:
      return Block6(data, size, faults);
    case 8:
      return Block8(data, size, faults);
    default:
      return "    data " + HexBytes(data, size) + "\n";
  }
}

// An empty range gives an empty string; the separator goes before each byte but the first, so
// there is no trailing blank.
std::string HexBytes(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    Appendf(&text, i == 0 ? "%02X" : " %02X", data[i]);
  }
  return text;
}

std::string QuotedText(const uint8_t* data, size_t size) {
  std::string text = "\"";
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    // Escaping the backslash as well keeps a literal one distinct from the start of a \xNN
    // sequence. The fixed two digits show where the number ends when a digit follows, as in
    // \x019600.
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      Appendf(&text, "\\x%02X", c);
    }
  }
  return text + "\"";
}

}  // namespace qdv
