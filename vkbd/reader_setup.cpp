#include "vkbd/reader_setup.h"

#include <algorithm>
#include <optional>

#include "common/keytable_format.h"
#include "vkbd/keystrokes.h"

namespace vkbd {
namespace {

constexpr uint8_t kFrameKeyBase = 0x61;
constexpr uint8_t kExtendedPrefix = 0xE0;
// The character attribute of a key record: its bytes are characters.
constexpr uint8_t kCharacterAttribute = 0x40;
// Blocks of types 1-8 and a few records per key are all a keytable has;
// more steps than these mean a chain that loops.
constexpr int kMaxBlocks = 16;
constexpr int kMaxRecordsPerKey = 64;

// The header and trailer keys of each data type (key codes; none for the
// function card, whose frame is its frame key).
struct FrameKeyCodes {
  PeripheralData type;
  int header;
  int trailer;
};
constexpr FrameKeyCodes kFrameKeyCodes[] = {
    {PeripheralData::kTrack1, 128, 129},   // M1H, M1T
    {PeripheralData::kTrack2, 130, 131},   // M2H, M2T
    {PeripheralData::kTrack3, 132, 133},   // M3H, M3T
    {PeripheralData::kBarcode, 134, 135},  // BCH, BCT
    {PeripheralData::kKeyLock, 140, 141},  // KLH, KLT
};
static_assert(std::size(kFrameKeyCodes) == kPeripheralDataTypes - 1);

// The keytable of a memory, bounded by its length.
class Keytable {
 public:
  explicit Keytable(std::span<const uint8_t, kMemorySize> memory)
      : memory_(memory),
        length_(qdv::ReadBigEndian16(memory, qdv::kLengthOffset)) {}

  bool Readable() const {
    return length_ >= qdv::kMinKeytableSize && length_ <= kMemorySize;
  }
  // Whether `size` bytes at `offset` lie inside the keytable.
  bool Holds(size_t offset, size_t size) const {
    return offset <= length_ && size <= length_ - offset;
  }
  uint8_t Byte(size_t offset) const { return memory_[offset]; }
  uint16_t Word(size_t offset) const {
    return qdv::ReadBigEndian16(memory_, offset);
  }

 private:
  std::span<const uint8_t, kMemorySize> memory_;
  size_t length_;
};

std::optional<uint8_t> ModuleFlags(const Keytable& table) {
  uint16_t block = table.Word(qdv::kChainHeadOffset);
  for (int i = 0; i < kMaxBlocks && block != qdv::kChainEnd; ++i) {
    if (block < qdv::kStandardBlocksOffset ||
        !table.Holds(block, qdv::kBlockHeaderSize))
      return std::nullopt;
    const uint8_t type = table.Byte(block + 2);
    const size_t size = size_t{table.Byte(block + 3)} + 1;
    if (!table.Holds(block + qdv::kBlockHeaderSize, size)) return std::nullopt;
    if (type == 1 && size >= 2) return table.Byte(block + qdv::kBlockHeaderSize + 1);
    block = table.Word(block);
  }
  return std::nullopt;
}

FrameKeys DirectKey(uint8_t entry) {
  FrameKeys keys;
  const uint8_t make = entry & 0x7F;
  const bool extended = (entry & 0x80) != 0;
  for (uint8_t code : {make, static_cast<uint8_t>(make | kBreakBit)}) {
    if (extended) keys.bytes[keys.length++] = kExtendedPrefix;
    keys.bytes[keys.length++] = code;
  }
  return keys;
}

// The record of the key at `record` (and those linked to it) that holds in
// the resting state; empty keys when none does.
FrameKeys RestingRecord(const Keytable& table, uint16_t record) {
  for (int i = 0; i < kMaxRecordsPerKey && record != 0; ++i) {
    if (!table.Holds(record, qdv::kRecordHeaderSize + 1)) break;
    const uint8_t value = table.Byte(record + 2);
    if (value == 0) {
      FrameKeys keys;
      if (table.Byte(record + 4) & kCharacterAttribute)
        keys.kind = FrameKeys::Kind::kCharacters;
      for (size_t at = record + qdv::kRecordHeaderSize;
           table.Holds(at, 1) && table.Byte(at) != 0 &&
           keys.length < kMaxFrameKeyBytes;
           ++at)
        keys.bytes[keys.length++] = table.Byte(at);
      return keys;
    }
    record = table.Word(record);
  }
  return FrameKeys{};
}

FrameKeys KeyOf(const Keytable& table, int code, PeripheralData type) {
  const uint16_t entry = table.Word(qdv::KeyEntryOffset(code));
  if (entry == 0) return FrameKeys::FrameKeyOf(type);
  if (entry <= 0xFF) return DirectKey(static_cast<uint8_t>(entry));
  return RestingRecord(table, entry);
}

}  // namespace

FrameKeys FrameKeys::FrameKeyOf(PeripheralData type) {
  FrameKeys keys;
  const uint8_t make =
      static_cast<uint8_t>(kFrameKeyBase + static_cast<uint8_t>(type));
  keys.bytes[0] = make;
  keys.bytes[1] = make | kBreakBit;
  keys.length = 2;
  return keys;
}

ReaderSetup ReaderSetup::Factory() {
  ReaderSetup setup;
  for (size_t i = 0; i < kPeripheralDataTypes; ++i) {
    const auto type = static_cast<PeripheralData>(i + 1);
    setup.headers[i] = FrameKeys::FrameKeyOf(type);
    setup.trailers[i] = FrameKeys::FrameKeyOf(type);
  }
  return setup;
}

ReaderSetup ReaderSetup::Of(std::span<const uint8_t, kMemorySize> memory) {
  ReaderSetup setup = Factory();
  const Keytable table(memory);
  if (!table.Readable()) return setup;
  setup.modules = ModuleFlags(table).value_or(kFactoryModules);
  for (const FrameKeyCodes& codes : kFrameKeyCodes) {
    const size_t index = static_cast<size_t>(codes.type) - 1;
    setup.headers[index] = KeyOf(table, codes.header, codes.type);
    setup.trailers[index] = KeyOf(table, codes.trailer, codes.type);
  }
  return setup;
}

uint8_t ReaderSetup::ReaderFlag(PeripheralData type) {
  switch (type) {
    case PeripheralData::kTrack1:
    case PeripheralData::kTrack2:
    case PeripheralData::kTrack3:
      return kModuleCardReader;
    case PeripheralData::kBarcode:
      return kModuleBarcode;
    case PeripheralData::kKeyLock:
      return kModuleKeyLock;
    case PeripheralData::kFunctionCard:
      break;
  }
  return kModuleFunctionCard;
}

bool ReaderSetup::TrackOn(PeripheralData type) const {
  switch (type) {
    case PeripheralData::kTrack1:
      return (modules & kModuleTrack1) != 0;
    case PeripheralData::kTrack2:
      return (modules & kModuleTrack2) != 0;
    case PeripheralData::kTrack3:
      return (modules & kModuleTrack3) != 0;
    default:
      return true;
  }
}

}  // namespace vkbd
