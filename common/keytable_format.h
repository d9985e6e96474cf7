// The binary keytable (.qdv) and the keyboard's header record: the one
// description every room reads and writes them by: the compiler that builds
// the image, the interface library that sends and reads it back, the dump
// and `qdv info`, the window program's file information and the virtual
// keyboard's checksum update.
//
// A keytable is the image of the keyboard's table memory: the byte at file
// offset k belongs at keyboard address k. Every number is big-endian. The
// file starts with the signature "Zarn", which is never sent: the keyboard
// keeps its firmware ID at addresses 0-1 and its checksum at 2-3. Those first
// eight keyboard bytes are the header record.
//
// Constant data and pure functions, usable at compile time; nothing here
// reads past the span it is given.
#ifndef QDV_COMMON_KEYTABLE_FORMAT_H_
#define QDV_COMMON_KEYTABLE_FORMAT_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <span>
#include <string_view>

namespace qdv {

// ---- The file ----------------------------------------------------------

inline constexpr std::array<char, 4> kKeytableSignature = {'Z', 'a', 'r', 'n'};
inline constexpr std::string_view kKeytableSignatureText = "Zarn";
inline constexpr size_t kKeytableSignatureSize = kKeytableSignature.size();

// Offsets of the fixed part of the image.
enum KeytableOffset : size_t {
  kLanguageByteOffset = 4,  // bits 0-2 interface, 3 lock mode, 4-7 language
  kSerialByteOffset = 5,    // the COM settings when the interface is COM
  kLengthOffset = 6,        // 2 bytes: L, the whole image including the signature
  kKeyTableOffset = 8,      // 142 entries of 2 bytes, key codes 0-141
  kKToneOffset = 292,       // volume, then duration
  kAToneOffset = 294,
  kHotkey0Offset = 296,     // value, mask, key
  kHotkey1Offset = 299,
  kChainHeadOffset = 302,   // 2 bytes: offset of the first configuration block
  kStandardBlocksOffset = 304,
  kLargeKeyTableOffset = 304,  // large layout: key codes 158-189
  kLargeMarkerOffset = 398,    // large layout: 0x01 0x2E
  kLargeBlocksOffset = 400,
};

// The link that ends the block chain, and the large layout's marker: the
// chain head's own offset.
inline constexpr uint16_t kChainEnd = 0x012E;

// The smallest keytable: everything up to and including the hotkeys.
inline constexpr size_t kMinKeytableSize = kChainHeadOffset;
// The keyboard's memory; no keytable of this keyboard is longer.
inline constexpr size_t kKeyboardMemorySize = 8192;

// The checksum covers offsets from here to the end of the image.
inline constexpr size_t kChecksumStart = 4;

// Key codes: 0-127 key positions, 128-141 the named codes, 158-189 the
// positions 128-159 of the large keyboard types moved up by 30.
inline constexpr int kKeyCodeCount = 190;
inline constexpr int kLastStandardKeyCode = 141;
inline constexpr int kFirstLargeKeyCode = 158;

// The offset of the two-byte table entry of key code `code`.
constexpr size_t KeyEntryOffset(int code) {
  return code <= kLastStandardKeyCode ? kKeyTableOffset + 2 * code
                                      : static_cast<size_t>(2 * code - 12);
}

// Configuration blocks: types 1-8, a header of link, type and length - 1.
inline constexpr int kBlockTypeCount = 8;
inline constexpr size_t kBlockHeaderSize = 4;
// Key records: a header of link, value, mask and attributes, then the bytes
// and a 0.
inline constexpr size_t kRecordHeaderSize = 5;

constexpr uint16_t ReadBigEndian16(std::span<const uint8_t> bytes,
                                   size_t offset) {
  return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

constexpr void WriteBigEndian16(std::span<uint8_t> bytes, size_t offset,
                                unsigned value) {
  bytes[offset] = static_cast<uint8_t>(value >> 8);
  bytes[offset + 1] = static_cast<uint8_t>(value);
}

// Whether `image` begins with the signature.
constexpr bool HasKeytableSignature(std::span<const uint8_t> image) {
  if (image.size() < kKeytableSignatureSize) return false;
  for (size_t i = 0; i < kKeytableSignatureSize; ++i)
    if (image[i] != static_cast<uint8_t>(kKeytableSignature[i])) return false;
  return true;
}

// `sum` plus every byte of `bytes`, in 32 bits; a keytable read in pieces
// is summed piece by piece.
constexpr uint32_t AddByteSum(uint32_t sum, std::span<const uint8_t> bytes) {
  for (uint8_t byte : bytes) sum += byte;
  return sum;
}

// The byte sum of offsets 4 to the end, in 32 bits: what the window
// program's file information shows.
constexpr uint32_t KeytableByteSum(std::span<const uint8_t> image) {
  return image.size() <= kChecksumStart
             ? 0
             : AddByteSum(0, image.subspan(kChecksumStart));
}

// The keyboard's checksum of a keytable: the same sum modulo 65536. For the
// keyboard's memory pass the memory cut at the keytable's length.
constexpr uint16_t KeytableChecksum(std::span<const uint8_t> image) {
  return static_cast<uint16_t>(KeytableByteSum(image));
}

// ---- The header record -------------------------------------------------

// The keyboard's first eight memory bytes, as get_qdv_header returns them.
inline constexpr size_t kHeaderRecordSize = 8;
using HeaderRecord = std::array<uint8_t, kHeaderRecordSize>;

enum HeaderRecordOffset : size_t {
  kFirmwareIdOffset = 0,  // 2 bytes
  kChecksumOffset = 2,    // 2 bytes, written by the keyboard on EF 12
  // 4: the language byte, 5: the serial byte, 6-7: the keytable length, as
  // in the file.
};

struct HeaderFields {
  uint16_t firmware_id = 0;
  uint16_t checksum = 0;
  uint8_t language_byte = 0;
  uint8_t serial_byte = 0;
  uint16_t length = 0;  // counts the four signature bytes
};

constexpr HeaderFields DecodeHeaderRecord(const HeaderRecord& record) {
  const std::span<const uint8_t> r(record);
  return {ReadBigEndian16(r, kFirmwareIdOffset),
          ReadBigEndian16(r, kChecksumOffset), record[kLanguageByteOffset],
          record[kSerialByteOffset], ReadBigEndian16(r, kLengthOffset)};
}

}  // namespace qdv

#endif  // QDV_COMMON_KEYTABLE_FORMAT_H_
