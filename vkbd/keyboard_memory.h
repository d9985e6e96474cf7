// The keyboard's table memory: 8192 bytes holding the firmware ID (0-1), the
// checksum (2-3) and the keytable from address 4, as a binary keytable lays
// it out (the byte at file offset k belongs at address k).
//
// Promises: every read and write is bounds-checked and refused as a whole
// (false, nothing touched) when any byte of it lies outside the memory. The
// checksum is the 16-bit sum of bytes 4 up to the keytable length in bytes
// 6-7 (big-endian), the length bounded by the memory size.
//
// A fresh memory holds the factory keytable: the image the compiler makes of
// a source with header statements only (317 bytes: language 0, the default
// tones and hotkeys, block type 1 = 01 BF 00 00 and block type 2 = 2C), its
// checksum at 2-3, and 0xFF (erased) above it.
//
// Plain value type; no threads of its own.
#ifndef QDV_VKBD_KEYBOARD_MEMORY_H_
#define QDV_VKBD_KEYBOARD_MEMORY_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <span>

#include "common/calling_convention.h"

namespace vkbd {

constexpr size_t kMemorySize = 8192;
constexpr uint16_t kKeytableStart = 4;  // below it: firmware ID and checksum
constexpr uint16_t kDefaultFirmwareId = 0x0322;

class QDV_EXPORT KeyboardMemory {
 public:
  explicit KeyboardMemory(uint16_t firmware_id = kDefaultFirmwareId);

  // Writes the factory keytable (above) and its checksum; keeps the ID.
  void LoadFactoryKeytable();

  bool Read(uint32_t address, std::span<uint8_t> out) const;
  bool Write(uint32_t address, std::span<const uint8_t> bytes);

  uint16_t FirmwareId() const { return Word(0); }
  uint16_t StoredChecksum() const { return Word(2); }
  // Bytes 6-7: the keytable length including the four signature bytes.
  uint16_t KeytableLength() const { return Word(6); }

  // The sum the keyboard stores on the checksum update.
  uint16_t ComputeChecksum() const;
  void StoreChecksum(uint16_t checksum);

  std::span<const uint8_t, kMemorySize> bytes() const { return bytes_; }

 private:
  uint16_t Word(size_t address) const;
  void SetWord(size_t address, uint16_t value);

  std::array<uint8_t, kMemorySize> bytes_;
};

// The factory keytable's bytes from address 4 on (its length is in them).
QDV_EXPORT std::span<const uint8_t> FactoryKeytable();

// The 16-bit sum of `bytes`, as the keyboard and the host compute it.
QDV_EXPORT uint16_t Sum16(std::span<const uint8_t> bytes);

}  // namespace vkbd

#endif  // QDV_VKBD_KEYBOARD_MEMORY_H_
