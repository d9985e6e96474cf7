// What the keytable in the keyboard's memory says about the keyboard's
// readers, read by the firmware each time it types reader data:
//
//   - Which readers are fitted and switched on: the module flags, byte 1 of
//     the keytable's configuration block of type 1 (what the keytable's MOD
//     and MSR statements set): bits 0-2 tracks 1-3, 3 the card reader, 4 the
//     function card reader, 5 the key lock, 6 the KVK reader, 7 the barcode
//     input. A track is read when its bit and the card reader's are set.
//   - What the keyboard types before and after each kind of data: the keys
//     M1H/M1T, M2H/M2T, M3H/M3T (tracks 1-3), BCH/BCT (barcode) and KLH/KLT
//     (key lock), key codes 128-135 and 140-141 of the key table. The
//     assignment that holds in the keyboard's resting state (no layer bit
//     on: the first record of the key whose value byte is 0) is typed as it
//     is stored: its scancodes as they stand, or, with the character
//     attribute (C), its characters on the layout of the keyboard's
//     language; a direct key is typed make then break. A key with no
//     assignment at all is the data type's frame key (0x61 + type), make
//     then break, as on a factory keyboard; an assigned key with no record
//     for the resting state types nothing. The function card's data is
//     always framed by its frame key.
//
// A memory that holds no keytable (a length outside 302..8192) reads as the
// factory keytable: every reader on but the KVK reader, and frame keys
// around all data. The walks over blocks and records are bounded and stay
// inside the keytable's length, whatever bytes the memory holds; a header or
// trailer keeps at most kMaxFrameKeyBytes of its bytes.
//
// Plain data and pure functions; no threads.
#ifndef QDV_VKBD_READER_SETUP_H_
#define QDV_VKBD_READER_SETUP_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <span>

#include "common/calling_convention.h"
#include "vkbd/keyboard_memory.h"

namespace vkbd {

// The data types of the keystroke stream, numbered as the host numbers them.
enum class PeripheralData : uint8_t {
  kTrack1 = 1,
  kTrack2 = 2,
  kTrack3 = 3,
  kBarcode = 4,
  kKeyLock = 5,
  kFunctionCard = 6,
};

constexpr size_t kPeripheralDataTypes = 6;

// The module flags: the bits of byte 1 of configuration block type 1.
enum ModuleFlag : uint8_t {
  kModuleTrack1 = 0x01,
  kModuleTrack2 = 0x02,
  kModuleTrack3 = 0x04,
  kModuleCardReader = 0x08,
  kModuleFunctionCard = 0x10,
  kModuleKeyLock = 0x20,
  kModuleKvk = 0x40,
  kModuleBarcode = 0x80,
};
// A factory keytable: everything fitted but the KVK reader.
constexpr uint8_t kFactoryModules = 0xBF;

constexpr size_t kMaxFrameKeyBytes = 16;

// What the keyboard types before or after one kind of data.
struct QDV_EXPORT FrameKeys {
  enum class Kind : uint8_t {
    kScancodes,   // typed as they stand
    kCharacters,  // typed on the layout of the keyboard's language
  };
  Kind kind = Kind::kScancodes;
  uint8_t length = 0;
  std::array<uint8_t, kMaxFrameKeyBytes> bytes{};

  std::span<const uint8_t> Bytes() const {
    return std::span<const uint8_t>(bytes).first(length);
  }
  // The frame key of `type`, make then break.
  static FrameKeys FrameKeyOf(PeripheralData type);

  friend bool operator==(const FrameKeys&, const FrameKeys&) = default;
};

struct QDV_EXPORT ReaderSetup {
  uint8_t modules = kFactoryModules;
  std::array<FrameKeys, kPeripheralDataTypes> headers{};   // by type - 1
  std::array<FrameKeys, kPeripheralDataTypes> trailers{};  // by type - 1

  // A factory keyboard's setup.
  static ReaderSetup Factory();
  // The setup the keytable in `memory` describes (see above).
  static ReaderSetup Of(std::span<const uint8_t, kMemorySize> memory);

  // The module flag of the reader that reads `type` (the card reader for
  // the three tracks).
  static uint8_t ReaderFlag(PeripheralData type);
  bool ReaderOn(PeripheralData type) const {
    return (modules & ReaderFlag(type)) != 0;
  }
  // For a track, whether its own bit is set; true for the other types.
  bool TrackOn(PeripheralData type) const;

  const FrameKeys& header(PeripheralData type) const {
    return headers[static_cast<size_t>(type) - 1];
  }
  const FrameKeys& trailer(PeripheralData type) const {
    return trailers[static_cast<size_t>(type) - 1];
  }
};

}  // namespace vkbd

#endif  // QDV_VKBD_READER_SETUP_H_
