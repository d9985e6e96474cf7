// The keyboard's table memory: 8192 bytes holding the firmware ID (0-1), the
// checksum (2-3) and the keytable from address 4, as a binary keytable lays
// it out (common/keytable_format.h: the byte at file offset k belongs at
// address k).
//
// Where the bytes live is a MemoryStore: a private array of this process
// (PrivateMemoryStore), or the state file mapped shared by every process
// that attaches the same keyboard (shared_state.h). The store's lock makes
// every operation below one step for all of them: a block written, a read,
// the checksum computed and stored. Single bytes the firmware looks at while
// typing (the language byte) are read without it.
//
// Promises: every read and write is bounds-checked and refused as a whole
// (false, nothing touched) when any byte of it lies outside the memory. The
// checksum is the 16-bit sum of bytes 4 up to the keytable length in bytes
// 6-7 (big-endian), the length bounded by the memory size.
//
// A fresh private memory holds the factory keytable: the image the compiler
// makes of a source with header statements only (317 bytes: language 0, the
// default tones and hotkeys, block type 1 = 01 BF 00 00 and block type 2 =
// 2C), its checksum at 2-3, and 0xFF (erased) above it.
//
// Thread: a KeyboardMemory is used by one thread at a time (its firmware's);
// the store's lock guards the bytes against every other user of the store,
// in this process and in others. Not copyable: two firmwares share a memory
// by sharing its store.
#ifndef QDV_VKBD_KEYBOARD_MEMORY_H_
#define QDV_VKBD_KEYBOARD_MEMORY_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <memory>
#include <span>

#include "common/calling_convention.h"
#include "common/keytable_format.h"

namespace vkbd {

constexpr size_t kMemorySize = qdv::kKeyboardMemorySize;
// Below it: firmware ID and checksum; the checksum covers the rest.
constexpr uint16_t kKeytableStart = qdv::kChecksumStart;
constexpr uint16_t kDefaultFirmwareId = 0x0322;

using MemoryImage = std::array<uint8_t, kMemorySize>;

// The bytes of a keyboard memory and the lock that guards them.
class QDV_EXPORT MemoryStore {
 public:
  virtual ~MemoryStore() = default;
  // Valid as long as the store; read or written only under the lock.
  virtual std::span<uint8_t, kMemorySize> bytes() = 0;
  // Excludes every other user of the store until Unlock. Not recursive.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Around a block of a transfer (KeyboardMemory::WriteBlock): excludes the
  // store's other users in this process. A store that other processes
  // share may let theirs see the block's bytes land one after the other,
  // as a keyboard's memory takes them, rather than make every block of a
  // download pay for their lock (shared_state.h). By default the lock.
  virtual void LockForBlock() { Lock(); }
  virtual void UnlockForBlock() { Unlock(); }
};

// A store of this process alone, holding the factory keytable with
// `firmware_id`.
QDV_EXPORT std::shared_ptr<MemoryStore> PrivateMemoryStore(
    uint16_t firmware_id = kDefaultFirmwareId);

// Holds a store's lock for a scope.
class StoreLock {
 public:
  explicit StoreLock(MemoryStore& store) : store_(store) { store_.Lock(); }
  ~StoreLock() { store_.Unlock(); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  MemoryStore& store_;
};

class QDV_EXPORT KeyboardMemory {
 public:
  // A private memory with the factory keytable.
  explicit KeyboardMemory(uint16_t firmware_id = kDefaultFirmwareId);
  // The memory in `store`, as it stands. `store` must not be null.
  explicit KeyboardMemory(std::shared_ptr<MemoryStore> store);
  KeyboardMemory(const KeyboardMemory&) = delete;
  KeyboardMemory& operator=(const KeyboardMemory&) = delete;

  // Writes the factory keytable (above) and its checksum; keeps the ID.
  void LoadFactoryKeytable();

  bool Read(uint32_t address, std::span<uint8_t> out) const;
  bool Write(uint32_t address, std::span<const uint8_t> bytes);
  // A block of a transfer: as Write, under the store's block lock.
  bool WriteBlock(uint32_t address, std::span<const uint8_t> bytes);

  uint16_t FirmwareId() const;
  uint16_t StoredChecksum() const;
  // Bytes 6-7: the keytable length including the four signature bytes.
  uint16_t KeytableLength() const;
  // Byte 4, read without the lock (a single byte is never torn).
  uint8_t LanguageByte() const;

  // The sum the keyboard stores on the checksum update.
  uint16_t ComputeChecksum() const;
  void StoreChecksum(uint16_t checksum);
  // The checksum update as one step: computes the sum, adds `offset` (a
  // fault's wrong checksum) and stores it; returns what was stored.
  uint16_t UpdateChecksum(uint16_t offset = 0);

  // All 8192 bytes at one moment.
  MemoryImage Snapshot() const;

  // The bytes without the lock: for a memory no other process shares (tests,
  // the fuzzer), or a glance that may race a writer elsewhere.
  std::span<const uint8_t, kMemorySize> bytes() const {
    return store_->bytes();
  }
  const std::shared_ptr<MemoryStore>& store() const { return store_; }

 private:
  uint16_t Word(size_t address) const;

  std::shared_ptr<MemoryStore> store_;
};

// The factory keytable's bytes from address 4 on (its length is in them).
QDV_EXPORT std::span<const uint8_t> FactoryKeytable();
// The whole memory of a factory keyboard with `firmware_id`.
QDV_EXPORT MemoryImage FactoryMemory(uint16_t firmware_id = kDefaultFirmwareId);
// The checksum the keyboard stores for `memory` (see above).
QDV_EXPORT uint16_t MemoryChecksum(std::span<const uint8_t, kMemorySize> memory);

// The 16-bit sum of `bytes`, as the keyboard and the host compute it.
QDV_EXPORT uint16_t Sum16(std::span<const uint8_t> bytes);

}  // namespace vkbd

#endif  // QDV_VKBD_KEYBOARD_MEMORY_H_
