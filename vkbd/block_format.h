// The two block formats of the command EF 0F and the `hex header` shared
// with the memory read EF 0E.
//
// `classic mode`: every value travels as upper-case ASCII hex digits. The
// `hex header` is four address digits, two length digits and two check
// digits (the sum of the six nibble values, modulo 256); the data follow as
// two digits per byte, high nibble first, and end with the same kind of
// check over the data nibbles.
//
// `new mode`: sixteen bytes, each with a 2-bit tag in bits 7-6 (10, 01, 00
// repeating, the last one 00) and six payload bits: the address and the
// block counter's two bits in bytes 1-3, the eight data bytes and their XOR
// cut into twelve 6-bit groups in bytes 4-15, and in byte 16 bits 5-0 of the
// XOR of bytes 1 to 15.
//
// Decoders say why a block is malformed and never read past their input;
// encoders exist so tests and tools can build blocks. Pure functions.
#ifndef QDV_VKBD_BLOCK_FORMAT_H_
#define QDV_VKBD_BLOCK_FORMAT_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <span>

#include "common/calling_convention.h"

namespace vkbd {

constexpr size_t kHexHeaderChars = 8;
constexpr size_t kNewModeBlockBytes = 16;
constexpr size_t kNewModeDataBytes = 8;
constexpr size_t kClassicMaxLength = 255;  // two length digits

// 0-15 for '0'-'9' and 'A'-'F' (upper case only), -1 for anything else.
QDV_EXPORT int HexDigitValue(uint8_t ch);
QDV_EXPORT uint8_t HexDigitChar(uint8_t nibble);  // low nibble used

struct HexHeader {
  uint16_t address = 0;
  uint8_t length = 0;
};

enum class HeaderError { kNone, kNotHexDigit, kCheck };

QDV_EXPORT HeaderError DecodeHexHeader(
    std::span<const uint8_t, kHexHeaderChars> chars, HexHeader* out);
QDV_EXPORT std::array<uint8_t, kHexHeaderChars> EncodeHexHeader(
    uint16_t address, uint8_t length);

// The data part of a classic block: 2n digits and two check digits. `out`
// receives n bytes (n = out.size(), chars.size() must be 2n + 2).
enum class DataError { kNone, kSize, kNotHexDigit, kCheck };
QDV_EXPORT DataError DecodeClassicData(std::span<const uint8_t> chars,
                                       std::span<uint8_t> out);

// A whole classic block, EF 0F included: 2 + 8 + 2n + 2 bytes into `out`.
// Returns the count, 0 when `out` is too small.
QDV_EXPORT size_t EncodeClassicBlock(uint16_t address,
                                     std::span<const uint8_t> data,
                                     std::span<uint8_t> out);

struct NewModeBlock {
  uint16_t address = 0;
  uint8_t counter_bits = 0;  // the block counter AND 3
  std::array<uint8_t, kNewModeDataBytes> data{};
};

enum class NewBlockError { kNone, kTag, kByteCheck, kDataXor };

QDV_EXPORT NewBlockError DecodeNewModeBlock(
    std::span<const uint8_t, kNewModeBlockBytes> bytes, NewModeBlock* out);
// The sixteen bytes after EF 0F; `block_counter` contributes its two low bits.
QDV_EXPORT std::array<uint8_t, kNewModeBlockBytes> EncodeNewModeBlock(
    uint16_t address, uint8_t block_counter,
    std::span<const uint8_t, kNewModeDataBytes> data);

// True when `b` carries the tag a `new mode` block's first byte carries, so
// the byte after EF 0F tells the two formats apart.
inline bool IsNewModeLeadByte(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace vkbd

#endif  // QDV_VKBD_BLOCK_FORMAT_H_
