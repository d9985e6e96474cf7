#include "vkbd/block_format.h"

#include "common/keyboard_commands.h"

namespace vkbd {
namespace {

// Tag (bits 7-6) of each of the sixteen bytes of a `new mode` block.
constexpr uint8_t kNewModeTags[] = {2, 1, 0, 2, 1, 0, 2, 1,
                                    0, 2, 1, 0, 2, 1, 0, 0};
static_assert(sizeof(kNewModeTags) == kNewModeBlockBytes);

constexpr size_t kGroupBytes = 12;  // bytes 4-15 carry 72 bits
constexpr size_t kGroupFirst = 3;   // index of byte 4

uint8_t NibbleSum(std::span<const uint8_t> nibbles) {
  unsigned sum = 0;
  for (uint8_t n : nibbles) sum += n;
  return static_cast<uint8_t>(sum);
}

}  // namespace

int HexDigitValue(uint8_t ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

uint8_t HexDigitChar(uint8_t nibble) {
  return static_cast<uint8_t>("0123456789ABCDEF"[nibble & 0x0F]);
}

HeaderError DecodeHexHeader(std::span<const uint8_t, kHexHeaderChars> chars,
                            HexHeader* out) {
  uint8_t nibbles[kHexHeaderChars];
  for (size_t i = 0; i < kHexHeaderChars; ++i) {
    int v = HexDigitValue(chars[i]);
    if (v < 0) return HeaderError::kNotHexDigit;
    nibbles[i] = static_cast<uint8_t>(v);
  }
  uint8_t check = static_cast<uint8_t>(nibbles[6] << 4 | nibbles[7]);
  if (NibbleSum(std::span<const uint8_t>(nibbles, 6)) != check)
    return HeaderError::kCheck;
  out->address = static_cast<uint16_t>(nibbles[0] << 12 | nibbles[1] << 8 |
                                       nibbles[2] << 4 | nibbles[3]);
  out->length = static_cast<uint8_t>(nibbles[4] << 4 | nibbles[5]);
  return HeaderError::kNone;
}

std::array<uint8_t, kHexHeaderChars> EncodeHexHeader(uint16_t address,
                                                     uint8_t length) {
  const uint8_t nibbles[6] = {
      static_cast<uint8_t>(address >> 12 & 0xF),
      static_cast<uint8_t>(address >> 8 & 0xF),
      static_cast<uint8_t>(address >> 4 & 0xF),
      static_cast<uint8_t>(address & 0xF),
      static_cast<uint8_t>(length >> 4), static_cast<uint8_t>(length & 0xF)};
  uint8_t check = NibbleSum(nibbles);
  std::array<uint8_t, kHexHeaderChars> chars{};
  for (size_t i = 0; i < 6; ++i) chars[i] = HexDigitChar(nibbles[i]);
  chars[6] = HexDigitChar(check >> 4);
  chars[7] = HexDigitChar(check);
  return chars;
}

DataError DecodeClassicData(std::span<const uint8_t> chars,
                            std::span<uint8_t> out) {
  if (chars.size() != 2 * out.size() + 2) return DataError::kSize;
  unsigned sum = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (HexDigitValue(chars[i]) < 0) return DataError::kNotHexDigit;
  }
  for (size_t i = 0; i < out.size(); ++i) {
    int high = HexDigitValue(chars[2 * i]);
    int low = HexDigitValue(chars[2 * i + 1]);
    sum += static_cast<unsigned>(high + low);
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  size_t c = 2 * out.size();
  int check = HexDigitValue(chars[c]) << 4 | HexDigitValue(chars[c + 1]);
  if (static_cast<uint8_t>(sum) != check) return DataError::kCheck;
  return DataError::kNone;
}

size_t EncodeClassicBlock(uint16_t address, std::span<const uint8_t> data,
                          std::span<uint8_t> out) {
  size_t total = 2 + kHexHeaderChars + 2 * data.size() + 2;
  if (data.size() > kClassicMaxLength || out.size() < total) return 0;
  size_t p = 0;
  out[p++] = qdv::keyboard::kCommandPrefix;
  out[p++] = qdv::keyboard::kWriteBlock;
  for (uint8_t ch : EncodeHexHeader(address, static_cast<uint8_t>(data.size())))
    out[p++] = ch;
  unsigned sum = 0;
  for (uint8_t b : data) {
    sum += (b >> 4) + (b & 0xF);
    out[p++] = HexDigitChar(b >> 4);
    out[p++] = HexDigitChar(b);
  }
  out[p++] = HexDigitChar(static_cast<uint8_t>(sum) >> 4);
  out[p++] = HexDigitChar(static_cast<uint8_t>(sum));
  return p;
}

NewBlockError DecodeNewModeBlock(
    std::span<const uint8_t, kNewModeBlockBytes> bytes, NewModeBlock* out) {
  uint8_t running_xor = 0;
  for (size_t i = 0; i < kNewModeBlockBytes; ++i) {
    if (bytes[i] >> 6 != kNewModeTags[i]) return NewBlockError::kTag;
    if (i < kNewModeBlockBytes - 1) running_xor ^= bytes[i];
  }
  if ((running_xor & 0x3F) != (bytes[15] & 0x3F))
    return NewBlockError::kByteCheck;

  // Twelve 6-bit groups, most significant first, make d0-d7 and their XOR.
  uint8_t nine[kNewModeDataBytes + 1] = {};
  uint32_t bits = 0;
  int bit_count = 0;
  size_t produced = 0;
  for (size_t i = 0; i < kGroupBytes; ++i) {
    bits = bits << 6 | (bytes[kGroupFirst + i] & 0x3F);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      nine[produced++] = static_cast<uint8_t>(bits >> bit_count);
      bits &= (1u << bit_count) - 1;
    }
  }
  uint8_t data_xor = 0;
  for (size_t i = 0; i < kNewModeDataBytes; ++i) data_xor ^= nine[i];
  if (data_xor != nine[kNewModeDataBytes]) return NewBlockError::kDataXor;

  out->address = static_cast<uint16_t>((bytes[0] & 0x3F) << 10 |
                                       (bytes[1] & 0x3F) << 4 |
                                       (bytes[2] & 0x0F));
  out->counter_bits = (bytes[2] >> 4) & 0x3;
  for (size_t i = 0; i < kNewModeDataBytes; ++i) out->data[i] = nine[i];
  return NewBlockError::kNone;
}

std::array<uint8_t, kNewModeBlockBytes> EncodeNewModeBlock(
    uint16_t address, uint8_t block_counter,
    std::span<const uint8_t, kNewModeDataBytes> data) {
  std::array<uint8_t, kNewModeBlockBytes> out{};
  out[0] = static_cast<uint8_t>(address >> 10 & 0x3F);
  out[1] = static_cast<uint8_t>(address >> 4 & 0x3F);
  out[2] = static_cast<uint8_t>((block_counter & 0x3) << 4 | (address & 0xF));
  uint8_t data_xor = 0;
  for (uint8_t d : data) data_xor ^= d;
  uint8_t nine[kNewModeDataBytes + 1];
  for (size_t i = 0; i < kNewModeDataBytes; ++i) nine[i] = data[i];
  nine[kNewModeDataBytes] = data_xor;
  uint32_t bits = 0;
  int bit_count = 0;
  size_t group = 0;
  for (uint8_t b : nine) {
    bits = bits << 8 | b;
    bit_count += 8;
    while (bit_count >= 6) {
      bit_count -= 6;
      out[kGroupFirst + group++] = static_cast<uint8_t>(bits >> bit_count & 0x3F);
      bits &= (1u << bit_count) - 1;
    }
  }
  uint8_t running_xor = 0;
  for (size_t i = 0; i < kNewModeBlockBytes; ++i) {
    out[i] = static_cast<uint8_t>(out[i] | kNewModeTags[i] << 6);
    if (i < kNewModeBlockBytes - 1) running_xor ^= out[i];
  }
  out[15] = running_xor & 0x3F;
  return out;
}

}  // namespace vkbd
