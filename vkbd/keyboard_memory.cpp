#include "vkbd/keyboard_memory.h"

#include <algorithm>
#include <atomic>

namespace vkbd {
namespace {

// The header-only image of the compiler: 304 bytes of fixed fields, block
// type 1 (8 bytes) at 304 and block type 2 (5 bytes) at 312.
constexpr size_t kFactoryLength = 317;

constexpr std::array<uint8_t, kFactoryLength> BuildFactoryImage() {
  std::array<uint8_t, kFactoryLength> image{};
  image[qdv::kLengthOffset] = kFactoryLength >> 8;
  image[qdv::kLengthOffset + 1] = kFactoryLength & 0xFF;
  // Key table (8..291) stays zero: no key has an assignment.
  constexpr uint8_t kTail[] = {
      0x55, 0x02, 0xFF, 0x14,              // K and A tones
      0x00, 0x04, 0x54, 0x04, 0x04, 0x54,  // hotkeys 0 and 1
      0x01, 0x30,                          // chain head: block at 304
      0x01, 0x38, 0x01, 0x03, 0x01, 0xBF, 0x00, 0x00,  // type 1, next at 312
      0x01, 0x2E, 0x02, 0x00, 0x2C,                    // type 2, last block
  };
  static_assert(sizeof(kTail) == kFactoryLength - qdv::kKToneOffset);
  for (size_t i = 0; i < sizeof(kTail); ++i)
    image[qdv::kKToneOffset + i] = kTail[i];
  return image;
}

constexpr std::array<uint8_t, kFactoryLength> kFactoryImage =
    BuildFactoryImage();

// The memory of a process alone: the firmware that owns it serialises its
// use, so the lock has nothing to exclude.
class PrivateStore final : public MemoryStore {
 public:
  explicit PrivateStore(uint16_t firmware_id)
      : bytes_(FactoryMemory(firmware_id)) {}
  std::span<uint8_t, kMemorySize> bytes() override { return bytes_; }
  void Lock() override {}
  void Unlock() override {}

 private:
  MemoryImage bytes_;
};

}  // namespace

std::shared_ptr<MemoryStore> PrivateMemoryStore(uint16_t firmware_id) {
  return std::make_shared<PrivateStore>(firmware_id);
}

std::span<const uint8_t> FactoryKeytable() {
  return std::span<const uint8_t>(kFactoryImage).subspan(kKeytableStart);
}

MemoryImage FactoryMemory(uint16_t firmware_id) {
  MemoryImage memory;
  memory.fill(0xFF);
  qdv::WriteBigEndian16(memory, qdv::kFirmwareIdOffset, firmware_id);
  std::span<const uint8_t> table = FactoryKeytable();
  std::copy(table.begin(), table.end(), memory.begin() + kKeytableStart);
  qdv::WriteBigEndian16(memory, qdv::kChecksumOffset, MemoryChecksum(memory));
  return memory;
}

uint16_t MemoryChecksum(std::span<const uint8_t, kMemorySize> memory) {
  const size_t end = std::min<size_t>(
      qdv::ReadBigEndian16(memory, qdv::kLengthOffset), kMemorySize);
  return qdv::KeytableChecksum(memory.first(end));
}

uint16_t Sum16(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint16_t>(sum);
}

KeyboardMemory::KeyboardMemory(uint16_t firmware_id)
    : store_(PrivateMemoryStore(firmware_id)) {}

KeyboardMemory::KeyboardMemory(std::shared_ptr<MemoryStore> store)
    : store_(std::move(store)) {}

void KeyboardMemory::LoadFactoryKeytable() {
  StoreLock lock(*store_);
  std::span<uint8_t, kMemorySize> m = store_->bytes();
  const MemoryImage factory =
      FactoryMemory(qdv::ReadBigEndian16(m, qdv::kFirmwareIdOffset));
  std::copy(factory.begin(), factory.end(), m.begin());
}

bool KeyboardMemory::Read(uint32_t address, std::span<uint8_t> out) const {
  if (address > kMemorySize || out.size() > kMemorySize - address) return false;
  StoreLock lock(*store_);
  std::copy_n(store_->bytes().begin() + address, out.size(), out.begin());
  return true;
}

bool KeyboardMemory::Write(uint32_t address, std::span<const uint8_t> bytes) {
  if (address > kMemorySize || bytes.size() > kMemorySize - address)
    return false;
  StoreLock lock(*store_);
  std::copy(bytes.begin(), bytes.end(), store_->bytes().begin() + address);
  return true;
}

bool KeyboardMemory::WriteBlock(uint32_t address,
                                std::span<const uint8_t> bytes) {
  if (address > kMemorySize || bytes.size() > kMemorySize - address)
    return false;
  store_->LockForBlock();
  std::copy(bytes.begin(), bytes.end(), store_->bytes().begin() + address);
  store_->UnlockForBlock();
  return true;
}

uint16_t KeyboardMemory::Word(size_t address) const {
  StoreLock lock(*store_);
  return qdv::ReadBigEndian16(store_->bytes(), address);
}

uint16_t KeyboardMemory::FirmwareId() const {
  return Word(qdv::kFirmwareIdOffset);
}

uint16_t KeyboardMemory::StoredChecksum() const {
  return Word(qdv::kChecksumOffset);
}

uint16_t KeyboardMemory::KeytableLength() const {
  return Word(qdv::kLengthOffset);
}

uint8_t KeyboardMemory::LanguageByte() const {
  uint8_t& byte = store_->bytes()[qdv::kLanguageByteOffset];
  return std::atomic_ref<uint8_t>(byte).load(std::memory_order_relaxed);
}

uint16_t KeyboardMemory::ComputeChecksum() const {
  StoreLock lock(*store_);
  return MemoryChecksum(store_->bytes());
}

void KeyboardMemory::StoreChecksum(uint16_t checksum) {
  StoreLock lock(*store_);
  qdv::WriteBigEndian16(store_->bytes(), qdv::kChecksumOffset, checksum);
}

uint16_t KeyboardMemory::UpdateChecksum(uint16_t offset) {
  StoreLock lock(*store_);
  std::span<uint8_t, kMemorySize> m = store_->bytes();
  const auto sum = static_cast<uint16_t>(MemoryChecksum(m) + offset);
  qdv::WriteBigEndian16(m, qdv::kChecksumOffset, sum);
  return sum;
}

MemoryImage KeyboardMemory::Snapshot() const {
  MemoryImage image;
  StoreLock lock(*store_);
  std::span<const uint8_t, kMemorySize> m = store_->bytes();
  std::copy(m.begin(), m.end(), image.begin());
  return image;
}

}  // namespace vkbd
