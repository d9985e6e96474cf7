/*
 * Turns the statements that describe the keyboard, not its keys, into bytes of the image header
 * and its numbered blocks. Each statement reads its items one after the other through the
 * session's cursor and writes a setting as soon as its item is understood, so items before a bad
 * one have already taken effect. That does no harm to a keytable, because any reported error keeps
 * the image from being written. Several statements share a byte, so each must change its own bits
 * and keep the others. Language, number base, GCA and OPOS also stay in the session for later
 * lines and the end of the compilation.
 */
#include "qdvc32/header_statements.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/key_positions.h"
#include "common/keyboard_language.h"
#include "qdvc32/item_reader.h"
#include "qdvc32/value_expression.h"

namespace qdvc32 {
namespace {

// Keyboard types: the size limit each sets (unless MEMORY set another).
constexpr auto kTypeSizeLimit = std::to_array<int>(
    {8000, 8000, 8000, 8000, 8000, 6400, 6400, 6400, 6400, 6400, 6400, 6400, 8000});
// The position of a name in the list is the index into this table, so both must have the same
// length and order.
static_assert(kTypeSizeLimit.size() == qdv::kKeyboardTypeNames.size());

// Language byte bits 3-7 of each language: bit 3 switches shift lock on for
// the German and French keyboards.
constexpr auto kLanguageBits =
    std::to_array<uint8_t>({0x00, 0x18, 0x28, 0x30, 0x40, 0x50, 0x60, 0x70});
// Bits 4 to 7 hold the position in the list: 0x28 is language 2 with shift lock, 0x70 language 7
// without.
static_assert(kLanguageBits.size() == qdv::kLanguageNames.size());

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "\xHH" at text[i]: the byte, or -1.
int HexEscape(std::string_view text, size_t i) {
  // An escape takes four characters, all of which must be there: \x1B gives 1 * 16 + 11 = 27.
  // Callers move on by four when the result is not negative.
  if (i + 3 >= text.size() || text[i] != '\\') return -1;
  if (text[i + 1] != 'X' && text[i + 1] != 'x') return -1;
  const int high = HexDigit(text[i + 2]);
  const int low = HexDigit(text[i + 3]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The text between the first and the last quote, if there are two.
bool QuotedText(std::string_view rest, std::string_view* text) {
  // Searching from both ends keeps inner quotes as part of the text: "a"b" gives a"b. A single
  // quote is found by both searches and counts as no text.
  const size_t first = rest.find('"');
  const size_t last = rest.rfind('"');
  if (first == std::string_view::npos || first == last) return false;
  *text = rest.substr(first + 1, last - first - 1);
  return true;
}

// The index is not checked. The statements here use bytes 0 to 3, so block 1 must already hold at
// least four bytes when they run.
uint8_t& TypeByte(CompileSession& s, int index) { return s.image.block(1)[index]; }

void SetBits(uint8_t& byte, uint8_t bits, bool on) {
  byte = on ? byte | bits : byte & ~bits;
}

}  // namespace

void TypeStatement(CompileSession& s) {
  const int type = ReadListItem(s.cursor, qdv::kKeyboardTypeNames, Match::kContains);
  if (type < 0) {
    s.Error("unknown type");
    return;
  }
  s.keyboard_type = type;
  TypeByte(s, 0) = static_cast<uint8_t>(type);
  // A limit still at the default counts as not set. A MEMORY of another size given before TYPE is
  // therefore kept, and one given after TYPE replaces the limit from the table.
  if (s.image.size_limit() == kDefaultSizeLimit) {
    s.image.set_size_limit(kTypeSizeLimit[type]);
  }
}

void LanguageStatement(CompileSession& s) {
  uint8_t& language_byte = s.image.header(qdv::kLanguageByteOffset);
  const int language = ReadListItem(s.cursor, qdv::kLanguageNames, Match::kContains);
  if (language >= 0) {
    // Bits 0 to 2 belong to the interface and are kept, so LANG and INTER may come in either
    // order.
    language_byte = (language_byte & 0x07) | kLanguageBits[language];
    s.language = language;
  } else {
    s.Error("unknown language");
  }
  // Read even after an unknown language, so that both items are checked. It comes after the
  // language bits because it overrides their shift lock: 0x18 followed by C becomes 0x10. An item
  // left out is no error and keeps the language's own setting.
  const int lock = ReadListItem(s.cursor, {"C", "S"}, Match::kExact);
  if (lock == kNoMatch) {
    s.Error("unknown sign. 'S' or 'C' expected");
  } else if (lock >= 0) {
    SetBits(language_byte, 0x08, lock == 1);
  }
}

void InterfaceStatement(CompileSession& s) {
  std::string& text = s.cursor.mutable_text();
  const size_t colon = text.find(':', s.cursor.pos());
  // A colon after the interface name is turned into a comma in the line itself, so that COM:9600
  // splits into two items.
  if (colon != std::string::npos) text[colon] = ',';
  const int interface =
      ReadListItem(s.cursor, {"AT", "PC", "COM", "PS2", "USB"}, Match::kExact);
  if (interface < 0) {
    s.Error("unknown Interface");
    return;
  }
  uint8_t& language_byte = s.image.header(qdv::kLanguageByteOffset);
  // The position in the list is the code stored in bits 0 to 2, so the order of the names is part
  // of the format. The language bits above are kept.
  language_byte = (language_byte & ~0x07) | interface;
  // Only COM, number 2, has serial settings to read.
  if (interface != 2) return;

  uint8_t& serial = s.image.header(qdv::kSerialByteOffset);
  // The defaults are set first and each item given replaces its own bits. An item left out keeps
  // its default, so the fields can be skipped one by one.
  serial = 0xE2;  // 9600 baud, seven data bits, odd parity
  const int baud = ReadListItem(s.cursor, {"38", "19", "96", "48", "24", "12", "60", "30"},
                                Match::kContains);
  if (baud == kNoMatch) {
    s.Error("unknown baudrate");
    return;
  }
  // Again the position is the code: 96 is number 2, which is what the default 0xE2 has in bits 0
  // to 2.
  if (baud >= 0) serial = (serial & ~0x07) | baud;
  const int parity = ReadListItem(s.cursor, {"N", "M", "E", "O", "S"}, Match::kExact);
  if (parity == kNoMatch) {
    s.Error("unknown parity");
    return;
  }
  // Two bits hold the parity, so S, number 4, is stored as 0 just like N. O is 3 and gives 0x60,
  // as in the default.
  if (parity >= 0) serial = (serial & ~0x60) | ((parity & 3) << 5);
  const int bits = ReadListItem(s.cursor, {"7", "8"}, Match::kExact);
  if (bits == kNoMatch) {
    s.Error("unknown datalengh");
    return;
  }
  if (bits >= 0) SetBits(serial, 0x10, bits == 1);
  if (s.cursor.Peek() == 'H') serial |= 0x08;
}

namespace {

// Volume in percent and duration in milliseconds into a tone's two bytes.
// A duration of 0 is refused when `zero_duration_allowed` is false.
bool ReadTone(CompileSession& s, int offset, bool zero_duration_allowed) {
  // Kept in 64 bits so that the multiplication by 255 cannot overflow. 50 percent gives 12750 /
  // 100 = 127. A negative result means there is no number to store, and the byte keeps its value.
  const int64_t volume = ReadNumber(s.cursor, s.hex_base, s);
  if (volume >= 0) s.image.header(offset) = static_cast<uint8_t>(volume * 255 / 100);
  const int32_t duration = ReadNumber(s.cursor, s.hex_base, s);
  if (duration == 0 && !zero_duration_allowed) {
    s.Error("duration 0 not allowed (set volume to 0)");
    return false;
  }
  // Stored in steps of 20 ms, rounded down: 100 becomes 5 and anything below 20 becomes 0. The
  // byte holds up to 5100 ms.
  if (duration >= 0) s.image.header(offset + 1) = static_cast<uint8_t>(duration / 20);
  return true;
}

}  // namespace

void SoundStatement(CompileSession& s) {
  // Both tones come from the same line, K before A. The second is not read when the first was
  // refused, so one bad duration gives one message.
  if (ReadTone(s, qdv::kKToneOffset, false)) ReadTone(s, qdv::kAToneOffset, false);
}

// The fourth letter of the statement word picks the tone, K or A; a shorter word has none and is
// reported. Unlike SoundStatement, this one accepts a duration of 0.
void ToneStatement(CompileSession& s) {
  const std::string& word = s.line.first_word;
  const char which = word.size() > 3 ? word[3] : '\0';
  if (which != 'K' && which != 'A') {
    s.Error("unknown SNDx-code");
    return;
  }
  ReadTone(s, which == 'K' ? qdv::kKToneOffset : qdv::kAToneOffset, true);
}

void BaseStatement(CompileSession& s) {
  const char base = s.cursor.Peek();
  if (base == 'H' || base == 'Z') {
    // Holds for the numbers of the following lines too, until the next such statement.
    s.hex_base = base == 'H';
  } else {
    s.Error("unknown character, expect 'H' or 'Z'");
  }
}

namespace {

enum class SwitchKind {
  kPlusSets,   // "+" sets the bit, "-" clears it
  kMinusSets,  // "-" sets the bit, "+" clears it
  kBarcode0, kBarcode1, kBarcode2,  // barcode modes, sign ignored
  kGca,        // switches the GCA option on, sign ignored
  kFfa,        // "-" sets the bit; the sign also switches OPOS
  kOpos,       // "+" on, "-" off
};

// The byte and bit are used by the two kinds that set or clear a bit; kFfa uses only the bit,
// always in byte 2. The other kinds work without them and have zeros there.
struct ModSwitch {
  std::string_view name;
  SwitchKind kind;
  int byte;  // block type 1 byte
  uint8_t bit;
};

// Searched by prefix in this order.
constexpr ModSwitch kModSwitches[] = {
    {"T1", SwitchKind::kPlusSets, 1, 0x01},  {"T2", SwitchKind::kPlusSets, 1, 0x02},
    {"T3", SwitchKind::kPlusSets, 1, 0x04},  {"MSR", SwitchKind::kPlusSets, 1, 0x08},
    {"FCR", SwitchKind::kPlusSets, 1, 0x10}, {"KL", SwitchKind::kPlusSets, 1, 0x20},
    {"KVK", SwitchKind::kPlusSets, 1, 0x40}, {"BCR", SwitchKind::kPlusSets, 1, 0x80},
    {"BA0", SwitchKind::kBarcode0, 1, 0},    {"BA1", SwitchKind::kBarcode1, 1, 0},
    {"BA2", SwitchKind::kBarcode2, 1, 0},    {"EF", SwitchKind::kMinusSets, 2, 0x02},
    {"EC", SwitchKind::kMinusSets, 2, 0x04}, {"SE", SwitchKind::kMinusSets, 2, 0x08},
    {"MCO", SwitchKind::kPlusSets, 3, 0x80}, {"M3", SwitchKind::kPlusSets, 2, 0x20},
    {"MCS", SwitchKind::kPlusSets, 2, 0x10}, {"IEK", SwitchKind::kMinusSets, 2, 0x40},
    {"GCA", SwitchKind::kGca, 0, 0},         {"FFA", SwitchKind::kFfa, 2, 0x80},
    {"OPOS", SwitchKind::kOpos, 0, 0},
};

void ApplySwitch(CompileSession& s, const ModSwitch& sw, bool plus) {
  uint8_t& b1 = TypeByte(s, 1);
  uint8_t& b2 = TypeByte(s, 2);
  switch (sw.kind) {
    case SwitchKind::kPlusSets: SetBits(TypeByte(s, sw.byte), sw.bit, plus); break;
    case SwitchKind::kMinusSets: SetBits(TypeByte(s, sw.byte), sw.bit, !plus); break;
    // The mode is spread over two bytes: bit 0x40 of byte 1 and bit 0x01 of byte 2 are on and off
    // for mode 0, both off for mode 1, both on for mode 2. KVK switches the same 0x40, so
    // whichever comes later in the source decides.
    case SwitchKind::kBarcode0: b1 |= 0x40; b2 &= ~0x01; break;
    case SwitchKind::kBarcode1: b1 &= ~0x40; b2 &= ~0x01; break;
    case SwitchKind::kBarcode2: b1 |= 0x40; b2 |= 0x01; break;
    case SwitchKind::kGca: s.gca = true; break;
    case SwitchKind::kFfa:
      // Kept as keytables have always been compiled: the fat-finger switch
      // also switches the OPOS option.
      SetBits(b2, sw.bit, !plus);
      s.opos = plus;
      break;
    case SwitchKind::kOpos: s.opos = plus; break;
  }
}

}  // namespace

void ModStatement(CompileSession& s) {
  TextCursor& cursor = s.cursor;
  // Each turn moves the cursor by at least one character, so the loop ends. Commas between
  // switches are optional and may be repeated.
  for (char c = cursor.Peek(); c == '+' || c == '-' || c == ','; c = cursor.Peek()) {
    if (c == ',') {
      cursor.Advance();
      continue;
    }
    std::string_view after = cursor.Remaining().substr(1);
    const ModSwitch* found = nullptr;
    // No name in the table begins with another one, so the first hit is the only one. A new name
    // that begins with an existing name has to be placed before it.
    for (const ModSwitch& sw : kModSwitches) {
      if (after.substr(0, sw.name.size()) == sw.name) {
        found = &sw;
        break;
      }
    }
    if (found == nullptr) {
      s.Error("unknown parameter");
      // Only the sign is skipped. The letters of the unknown name then end the loop and are
      // reported once more below, so +XY gives two errors.
      cursor.Advance();
      continue;
    }
    ApplySwitch(s, *found, c == '+');
    cursor.Advance(1 + found->name.size());
  }
  // Also reached by letters directly after a known name: +T1X applies T1 and then stops at the X.
  if (!cursor.AtEnd()) s.Error("unknown sign '+-'");
}

void RateStatement(CompileSession& s) {
  static constexpr uint8_t kRateCodes[] = {0x00, 0x04, 0x0C, 0x1F};
  // In the order of the letters D, F, M, V, S matched below.
  static constexpr uint8_t kSpeedCodes[] = {0x00, 0x20, 0x24, 0x3F, 0x2C};
  uint8_t& typematic = s.image.block(2)[0];
  const int rate = ReadListItem(s.cursor, {"30", "20", "10", "2"}, Match::kExact);
  if (rate == kNoMatch) {
    s.Error("unknown typematic rate");
    return;
  }
  // The rate fills bits 0 to 4 and may be left out, which keeps the old one. The delay below may
  // not be left out.
  if (rate >= 0) typematic = (typematic & ~0x1F) | kRateCodes[rate];
  const int delay = ReadListItem(s.cursor, {"250", "500", "750", "1000"}, Match::kExact);
  if (delay < 0) {
    s.Error("unknown delay code");
    return;
  }
  // The position in the list goes into bits 5 and 6. A rate of 10 with a delay of 500 gives 0x0C +
  // 0x20 = 0x2C.
  typematic = (typematic & ~0x60) | (delay << 5);
  const std::string_view item = ReadItem(s.cursor);
  if (item.empty()) return;
  // Only the first letter counts, so the speed may be written as a whole word.
  const int speed = MatchWord(item.substr(0, 1), {"D", "F", "M", "V", "S"}, Match::kExact);
  if (speed < 0) {
    s.Error("unknown slow output speed");
    return;
  }
  uint8_t& output = TypeByte(s, 3);
  // Bit 7 is the MCO switch of ModStatement and must survive.
  output = (output & 0x80) | kSpeedCodes[speed];
}

void MsrStatement(CompileSession& s) {
  uint8_t& b1 = TypeByte(s, 1);
  uint8_t& b2 = TypeByte(s, 2);
  // Each MSR statement starts from the same state: the three bits T1, T2 and T3 on, the bits 0x08,
  // 0x10 and 0x20 of byte 2 off. This overrides what an earlier MOD did to them, and the items
  // below then change it.
  b1 |= 0x07;
  b2 &= ~0x38;
  for (;;) {
    const std::string_view rest = s.cursor.Remaining();
    const size_t comma = rest.find(',');
    // An item is read only when a comma follows it and comes before any quote, which keeps commas
    // inside the text from being taken as separators. Without a quote the search gives the largest
    // value, so the comma passes the test.
    if (comma == std::string_view::npos || comma > rest.find('"')) break;
    switch (ReadListItem(s.cursor, {"NA", "N1", "N2", "N3", "NSE", "LRC", "M3"},
                         Match::kExact)) {
      case 0: b1 &= ~0x08; break;
      case 1: b1 &= ~0x01; break;
      case 2: b1 &= ~0x02; break;
      case 3: b1 &= ~0x04; break;
      case 4: b2 |= 0x08; break;
      case 5: b2 |= 0x10; break;
      case 6: b2 |= 0x20; break;
      default: s.Error("unknown parameter"); break;
    }
  }
  std::string_view text;
  if (!QuotedText(s.cursor.Remaining(), &text)) return;
  // The text and its terminating zero must fit the block.
  text = text.substr(0, kMaxBlockData - 1);
  std::vector<uint8_t>& block = s.image.block(5);
  // Replaces the text of an earlier MSR statement. A line without quoted text returns above and
  // leaves that text in place.
  block.assign(text.begin(), text.end());
  block.push_back(0);
}

void PortStatement(CompileSession& s) {
  static constexpr std::string_view kBaudTexts[] = {"9600", "19200", "4800", "2400",
                                                    "1200", "600",   "300"};
  // Emptied first, so a second PORT statement replaces the first one completely, including an
  // initialization text it does not repeat.
  s.image.block(3).clear();
  s.image.block(4).clear();
  const std::string_view rest = s.cursor.Remaining();
  // A copy of the part before the quote is read, so the session's cursor does not move and the
  // view of the whole rest stays usable for the quoted text.
  TextCursor params{std::string(rest.substr(0, rest.find('"')))};
  int baud = 0;
  char parity = 'E', data = '7', stop = '2';
  bool nrts = false;
  while (!params.AtEnd()) {
    const std::string_view item = ReadItem(params);
    if (item.empty()) continue;
    auto match = [](std::string_view word, Match mode) {
      return MatchWord(word, {"96", "192", "48", "24", "12", "60", "30", "E", "O", "N",
                              "7", "8", "2", "1", "NRTS"},
                       mode);
    };
    int index = match(item, Match::kExact);
    if (index == kNoMatch) {
      // A longer baud rate (9600, 19200) is accepted for its short word.
      index = match(item, Match::kContains);
      // The looser match is for the baud rates at positions 0 to 6 only; a longer word that merely
      // contains a letter such as E is still unknown.
      if (index > 6) index = kNoMatch;
    }
    if (index == kNoMatch) {
      s.Error("unknown parameter");
      return;
    }
    // The position in the word list tells the kind of parameter, so list, limits and letter
    // strings must change together: 8 is at position 11 and picks the second letter of "78".
    // Parameters may come in any order, and the last of a kind wins.
    if (index <= 6) baud = index;
    else if (index <= 9) parity = "EON"[index - 7];
    else if (index <= 11) data = "78"[index - 10];
    else if (index <= 13) stop = "21"[index - 12];
    else nrts = true;
  }
  std::vector<uint8_t>& settings = s.image.block(3);
  std::string text = std::string(kBaudTexts[baud]) + ',' + parity + ',' + data + ',' + stop;
  // The settings text stands between the bytes 0x01 and 0x04, followed by one byte for NRTS. With
  // no parameters the text is 9600,E,7,2, ten characters, and the block is 13 bytes long.
  settings.push_back(0x01);
  settings.insert(settings.end(), text.begin(), text.end());
  settings.push_back(0x04);
  settings.push_back(nrts ? 0x13 : 0x11);

  std::string_view init;
  if (!QuotedText(rest, &init)) return;
  std::vector<uint8_t>& bytes = s.image.block(4);
  // Each turn adds exactly one byte; what no longer fits the block is dropped without an error.
  for (size_t i = 0; i < init.size() && bytes.size() < kMaxBlockData;) {
    const int escaped = HexEscape(init, i);
    if (escaped >= 0) {
      bytes.push_back(static_cast<uint8_t>(escaped));
      i += 4;
    } else if ((init[i] == '\\' || init[i] == '^') && i + 1 < init.size()) {
      const char next = Upper(init[i + 1]);
      // A caret gives the control code, ^M being 77 - 64 = 13. A backslash gives the next
      // character in upper case, so \x without two hex digits becomes X. Either sign at the very
      // end is kept as itself by the last branch.
      bytes.push_back(static_cast<uint8_t>(init[i] == '^' ? next - 64 : next));
      i += 2;
    } else {
      bytes.push_back(static_cast<uint8_t>(init[i++]));
    }
  }
}

void ConvStatement(CompileSession& s) {
  // Clears what an earlier line left in the current record before the session goes to
  // ReadValueExpression.
  s.current_record.value = s.current_record.mask = 0;
  const std::string_view rest = s.cursor.Remaining();
  const size_t quote = rest.find('"');
  if (quote == std::string_view::npos) return;
  const size_t equals = rest.find('=', quote + 1);
  const size_t limit = equals == std::string_view::npos ? rest.size() : equals;
  int character = -1;
  size_t end = 0;
  // The first escape, caret or apostrophe form found before the equals sign gives the character;
  // everything else there is skipped.
  for (size_t i = quote + 1; i < limit && character < 0; ++i) {
    if ((character = HexEscape(rest, i)) >= 0) {
      end = i + 4;
    } else if ((rest[i] == '^' || rest[i] == '\'') && i + 1 < rest.size()) {
      // The cast keeps the result from being negative, which would read as nothing found: ^1 is 49
      // - 64 = -15 and becomes 241.
      character = static_cast<uint8_t>(rest[i] == '^' ? Upper(rest[i + 1]) - 64 : rest[i + 1]);
      end = i + 2;
    }
  }
  if (character < 0) return;
  // The search starts behind the character, so an equals sign that is itself the character,
  // written '=, is not taken for the separator.
  const size_t value = rest.find('=', end);
  // The position found counts from the cursor, not from the start of the line, so the cursor's own
  // position is added. Without an equals sign the cursor goes to the end and no value is left to
  // read.
  s.cursor.set_pos(value == std::string_view::npos ? s.cursor.text().size()
                                                   : s.cursor.pos() + value + 1);
  const std::string bytes = ReadValueExpression(s);
  if (bytes.size() > 8) {
    s.Error("more than 8 Scancodes");
  } else if (bytes.empty()) {
    s.Error("Assignment conversion");
  } else {
    std::vector<uint8_t>& block = s.image.block(6);
    // An entry that does not fit the block any more is dropped.
    if (block.size() + 2 + bytes.size() <= kMaxBlockData) {
      // An entry is the character, the number of codes and the codes, so three codes take five
      // bytes. Entries of several statements follow one another in the block.
      block.push_back(static_cast<uint8_t>(character));
      block.push_back(static_cast<uint8_t>(bytes.size()));
      block.insert(block.end(), bytes.begin(), bytes.end());
    }
  }
}

void ParaStatement(CompileSession& s) {
  s.current_record.value = s.current_record.mask = 0;
  const std::string_view rest = s.cursor.Remaining();
  const size_t quote = rest.find('"');
  if (quote == std::string_view::npos) return;
  const size_t close = rest.find('"', quote + 1);
  // The closing quote may be missing; the text then runs to the end of the line.
  const std::string_view text = rest.substr(quote + 1, close == std::string_view::npos
                                                           ? std::string_view::npos
                                                           : close - quote - 1);
  auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  std::vector<uint8_t> bytes;
  // Reading stops at the ninth code, which is enough to know that there are too many.
  for (size_t i = 0; i < text.size() && bytes.size() <= 8;) {
    const int escaped = HexEscape(text, i);
    if (escaped >= 0) {
      bytes.push_back(static_cast<uint8_t>(escaped));
      i += 4;
    } else if (digit(i) && digit(i + 1)) {
      // A decimal code has at most two digits, so 123 is read as 12 and then 3. Larger values need
      // the hex form: \x7B is 123. Any other character just separates codes.
      bytes.push_back(static_cast<uint8_t>((text[i] - '0') * 10 + text[i + 1] - '0'));
      i += 2;
    } else if (digit(i)) {
      bytes.push_back(static_cast<uint8_t>(text[i] - '0'));
      ++i;
    } else {
      ++i;
    }
  }
  // A text without a single code is passed over without an error, like a line without quotes.
  if (bytes.empty()) return;
  if (bytes.size() < 8) {
    s.Error("PARAM - less than 8 codes");
  } else if (bytes.size() > 8) {
    s.Error("PARAM - more than 8 codes");
  } else if (bytes[0] == 0) {
    s.Error("PARAM - unknown");
  } else {
    std::vector<uint8_t>& block = s.image.block(8);
    // A record that no longer fits is dropped whole and without an error, so the block stays a row
    // of complete 8-byte records.
    if (block.size() > kMaxBlockData - 8) return;  // at most 31 records
    // Within a record, everything after a zero byte is zero.
    bool zero = false;
    for (uint8_t b : bytes) {
      zero = zero || b == 0;
      // The codes 1 2 0 4 5 6 7 8 are stored as 1 2 0 0 0 0 0 0. The first byte was checked above,
      // so no record starts with zero.
      block.push_back(zero ? 0 : b);
    }
  }
}

void MemoryStatement(CompileSession& s) {
  const int32_t size = ReadNumber(s.cursor, s.hex_base, s);
  // A negative result, which stands for no usable number, is refused by the same test. The limit
  // is left as it was.
  if (size < 512) {
    s.Error("MEMORY - check MEMORY size parameter");
    return;
  }
  s.image.set_size_limit(size);
}

void VersionStatement(CompileSession& s) {
  // The rest of the line is looked for inside DOZ, not the other way round: D, OZ or DOZ match,
  // and so does an empty rest. Any other text is passed over without an error.
  if (std::string_view("DOZ").find(s.cursor.Remaining()) != std::string_view::npos) {
    s.second_macro_table = true;
  }
}

}  // namespace qdvc32
