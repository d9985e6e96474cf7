// The meanings of the single bytes of a binary keytable, as text: the
// language and serial bytes of the header, layer conditions and attributes
// in the letters a keytable source uses, and the data of the configuration
// blocks. The decoder of whole keytables (keytable_dump.h) puts these
// together.
//
// Every function takes plain values or a byte range and returns a new
// string; any value gives a text (unknown codes are shown as numbers), so
// none of them fails.
#ifndef QDV_CLI_KEYTABLE_FIELDS_H_
#define QDV_CLI_KEYTABLE_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qdv {

// "interface AT, lock caps, language US" for the language byte (offset 4).
std::string DescribeLanguageByte(uint8_t byte);

// "9600 baud, 7 data bits, odd parity, no handshake" for the serial byte
// (offset 5); meaningful only when the interface is COM.
std::string DescribeSerialByte(uint8_t byte);

// The interface number (bits 0-2 of the language byte) of COM.
constexpr int kComInterface = 2;

// The layer condition of a key record in source letters, e.g. "+NL-C-S":
// each tested bit as "+" (must be on) or "-" (must be off); bit 7 follows the
// source's special rule ("+K" clears mask bit 7, "-K" sets value bit 7). The
// default condition (mask 0x80, value 0) is the empty text.
std::string RecordCondition(uint8_t value, uint8_t mask);

// The condition of a hotkey: every tested bit, bit 7 included, as "+" or "-"
// plus its letter; "none" when nothing is tested.
std::string HotkeyCondition(uint8_t value, uint8_t mask);

// The attribute letters of a key record, e.g. "/K/A/M/R"; "none" for 0.
std::string AttributeLetters(uint8_t attributes);

// "VB22" for keyboard type 1; "type 13?" for a number without a name.
std::string KeyboardTypeName(int type);

// The data of a configuration block of `type`, as lines of text (each
// starting with four blanks and ending with '\n'). Faults found in the data,
// such as a conversion entry that runs past the block, are appended to
// `faults`, one message each.
std::string DescribeBlock(int type, const uint8_t* data, size_t size,
                          std::vector<std::string>* faults);

// "1E 9E AA": bytes as two-digit hex, separated by blanks.
std::string HexBytes(const uint8_t* data, size_t size);

// A byte string as a quoted text: printable ASCII as it is, '"' and '\' with
// a backslash, every other byte as \xNN.
std::string QuotedText(const uint8_t* data, size_t size);

}  // namespace qdv

#endif  // QDV_CLI_KEYTABLE_FIELDS_H_
