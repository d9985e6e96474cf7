#include "vkbd/keyboard_memory.h"

#include <algorithm>

namespace vkbd {
namespace {

// The header-only image of the compiler: 304 bytes of fixed fields, block
// type 1 (8 bytes) at 304 and block type 2 (5 bytes) at 312.
constexpr size_t kFactoryLength = 317;

constexpr std::array<uint8_t, kFactoryLength> BuildFactoryImage() {
  std::array<uint8_t, kFactoryLength> image{};
  image[6] = kFactoryLength >> 8;
  image[7] = kFactoryLength & 0xFF;
  // Key table (8..291) stays zero: no key has an assignment.
  constexpr uint8_t kTail[] = {
      0x55, 0x02, 0xFF, 0x14,              // K and A tones
      0x00, 0x04, 0x54, 0x04, 0x04, 0x54,  // hotkeys 0 and 1
      0x01, 0x30,                          // chain head: block at 304
      0x01, 0x38, 0x01, 0x03, 0x01, 0xBF, 0x00, 0x00,  // type 1, next at 312
      0x01, 0x2E, 0x02, 0x00, 0x2C,                    // type 2, last block
  };
  static_assert(sizeof(kTail) == kFactoryLength - 292);
  for (size_t i = 0; i < sizeof(kTail); ++i) image[292 + i] = kTail[i];
  return image;
}

constexpr std::array<uint8_t, kFactoryLength> kFactoryImage =
    BuildFactoryImage();

}  // namespace

std::span<const uint8_t> FactoryKeytable() {
  return std::span<const uint8_t>(kFactoryImage).subspan(kKeytableStart);
}

uint16_t Sum16(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint16_t>(sum);
}

KeyboardMemory::KeyboardMemory(uint16_t firmware_id) {
  bytes_.fill(0xFF);
  SetWord(0, firmware_id);
  LoadFactoryKeytable();
}

void KeyboardMemory::LoadFactoryKeytable() {
  std::fill(bytes_.begin() + kKeytableStart, bytes_.end(), 0xFF);
  std::span<const uint8_t> table = FactoryKeytable();
  std::copy(table.begin(), table.end(), bytes_.begin() + kKeytableStart);
  StoreChecksum(ComputeChecksum());
}

bool KeyboardMemory::Read(uint32_t address, std::span<uint8_t> out) const {
  if (address > kMemorySize || out.size() > kMemorySize - address) return false;
  std::copy_n(bytes_.begin() + address, out.size(), out.begin());
  return true;
}

bool KeyboardMemory::Write(uint32_t address, std::span<const uint8_t> bytes) {
  if (address > kMemorySize || bytes.size() > kMemorySize - address)
    return false;
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + address);
  return true;
}

uint16_t KeyboardMemory::ComputeChecksum() const {
  size_t end = std::min<size_t>(KeytableLength(), kMemorySize);
  if (end <= kKeytableStart) return 0;
  return Sum16(std::span<const uint8_t>(bytes_).subspan(
      kKeytableStart, end - kKeytableStart));
}

void KeyboardMemory::StoreChecksum(uint16_t checksum) { SetWord(2, checksum); }

uint16_t KeyboardMemory::Word(size_t address) const {
  return static_cast<uint16_t>(bytes_[address] << 8 | bytes_[address + 1]);
}

void KeyboardMemory::SetWord(size_t address, uint16_t value) {
  bytes_[address] = static_cast<uint8_t>(value >> 8);
  bytes_[address + 1] = static_cast<uint8_t>(value);
}

}  // namespace vkbd
