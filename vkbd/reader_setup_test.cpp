#include "vkbd/reader_setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "common/keytable_format.h"

namespace vkbd {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const FrameKeys& keys) {
  return Bytes(keys.Bytes().begin(), keys.Bytes().end());
}

// A keyboard memory holding the golden image of an example keytable.
MemoryImage MemoryWithGolden(const char* name) {
  MemoryImage memory = FactoryMemory();
  std::ifstream in(std::string(QDV_GOLDEN_DIR) + "/" + name + ".qdv",
                   std::ios::binary);
  const Bytes image{std::istreambuf_iterator<char>(in), {}};
  EXPECT_GT(image.size(), qdv::kMinKeytableSize) << name;
  for (size_t i = kKeytableStart; i < image.size() && i < kMemorySize; ++i)
    memory[i] = image[i];
  return memory;
}

// The factory keytable made longer, with room for records from offset 320.
class KeytableFixture {
 public:
  KeytableFixture() : memory_(FactoryMemory()) {
    qdv::WriteBigEndian16(memory_, qdv::kLengthOffset, 400);
  }
  void Entry(int code, uint16_t value) {
    qdv::WriteBigEndian16(memory_, qdv::KeyEntryOffset(code), value);
  }
  // A record at `at`: link, value, mask, attributes, the bytes and a 0.
  void Record(uint16_t at, uint16_t next, uint8_t value, uint8_t attributes,
              const Bytes& bytes) {
    qdv::WriteBigEndian16(memory_, at, next);
    memory_[at + 2] = value;
    memory_[at + 3] = 0x80;
    memory_[at + 4] = attributes;
    for (size_t i = 0; i < bytes.size(); ++i) memory_[at + 5 + i] = bytes[i];
    memory_[at + 5 + bytes.size()] = 0;
  }
  ReaderSetup Setup() const { return ReaderSetup::Of(memory_); }

  MemoryImage memory_;
};

constexpr int kM1H = 128;
constexpr int kM1T = 129;
constexpr int kBCH = 134;

TEST(ReaderSetupTest, FactoryKeytableFramesEveryTypeByItsFrameKey) {
  const ReaderSetup setup = ReaderSetup::Of(FactoryMemory());
  EXPECT_EQ(setup.modules, kFactoryModules);
  EXPECT_EQ(BytesOf(setup.header(PeripheralData::kTrack1)), (Bytes{0x62, 0xE2}));
  EXPECT_EQ(BytesOf(setup.trailer(PeripheralData::kKeyLock)),
            (Bytes{0x66, 0xE6}));
  EXPECT_EQ(BytesOf(setup.header(PeripheralData::kFunctionCard)),
            (Bytes{0x67, 0xE7}));
  EXPECT_TRUE(setup.ReaderOn(PeripheralData::kBarcode));
  EXPECT_TRUE(setup.TrackOn(PeripheralData::kTrack3));
}

// pos_vb22: MOD -FCR-BCR-KVK, MSR N3; M1H/M1T, M2H/M2T and KLH/KLT
// assigned, track 2's trailer also presses Return.
TEST(ReaderSetupTest, ExampleKeytableSwitchesReadersAndAssignsFrames) {
  const ReaderSetup setup = ReaderSetup::Of(MemoryWithGolden("pos_vb22"));
  EXPECT_EQ(setup.modules, kModuleTrack1 | kModuleTrack2 | kModuleCardReader |
                               kModuleKeyLock);
  EXPECT_FALSE(setup.ReaderOn(PeripheralData::kBarcode));
  EXPECT_FALSE(setup.ReaderOn(PeripheralData::kFunctionCard));
  EXPECT_TRUE(setup.ReaderOn(PeripheralData::kTrack3));
  EXPECT_FALSE(setup.TrackOn(PeripheralData::kTrack3));
  // Direct keys: make then break.
  EXPECT_EQ(BytesOf(setup.header(PeripheralData::kTrack1)), (Bytes{0x62, 0xE2}));
  EXPECT_EQ(BytesOf(setup.trailer(PeripheralData::kTrack2)),
            (Bytes{0x63, 0x1C, 0x9C}));
  EXPECT_EQ(BytesOf(setup.header(PeripheralData::kKeyLock)), (Bytes{0x66, 0xE6}));
  // Not assigned: the frame key.
  EXPECT_EQ(BytesOf(setup.header(PeripheralData::kTrack3)), (Bytes{0x64, 0xE4}));
}

TEST(ReaderSetupTest, MemoryWithoutAKeytableReadsAsTheFactorys) {
  MemoryImage memory{};
  memory.fill(0xFF);
  const ReaderSetup setup = ReaderSetup::Of(memory);
  EXPECT_EQ(setup.modules, kFactoryModules);
  EXPECT_EQ(setup.header(PeripheralData::kBarcode),
            FrameKeys::FrameKeyOf(PeripheralData::kBarcode));
}

TEST(ReaderSetupTest, TheRestingRecordIsTypedAsItIsStored) {
  KeytableFixture table;
  // M1H: a Shift record first, then the resting one, in characters.
  table.Entry(kM1H, 320);
  table.Record(320, 330, 0x02, 0x00, {0x11});
  table.Record(330, 0, 0x00, 0x40, {'%', 'B'});
  // M1T: an extended direct key.
  table.Entry(kM1T, 0x00CB);
  // BCH: assigned for Shift only.
  table.Entry(kBCH, 340);
  table.Record(340, 0, 0x02, 0x00, {0x65});
  const ReaderSetup setup = table.Setup();

  const FrameKeys& header = setup.header(PeripheralData::kTrack1);
  EXPECT_EQ(header.kind, FrameKeys::Kind::kCharacters);
  EXPECT_EQ(BytesOf(header), (Bytes{'%', 'B'}));
  EXPECT_EQ(BytesOf(setup.trailer(PeripheralData::kTrack1)),
            (Bytes{0xE0, 0x4B, 0xE0, 0xCB}));
  EXPECT_TRUE(BytesOf(setup.header(PeripheralData::kBarcode)).empty());
}

TEST(ReaderSetupTest, LoopsAndRecordsPastTheEndStayBounded) {
  KeytableFixture table;
  table.Entry(kM1H, 320);
  table.Record(320, 320, 0x02, 0x00, {0x11});  // links to itself
  table.Entry(kM1T, 395);                       // runs past the length
  table.memory_[395 + 2] = 0;
  // The first block is not of type 1 and links to itself.
  qdv::WriteBigEndian16(table.memory_, 304, 304);
  table.memory_[306] = 2;
  // A long resting record keeps its first kMaxFrameKeyBytes bytes.
  table.Entry(kBCH, 340);
  table.Record(340, 0, 0x00, 0x00, Bytes(40, 0x1E));

  const ReaderSetup setup = table.Setup();
  EXPECT_TRUE(BytesOf(setup.header(PeripheralData::kTrack1)).empty());
  EXPECT_TRUE(BytesOf(setup.trailer(PeripheralData::kTrack1)).empty());
  EXPECT_EQ(setup.modules, kFactoryModules);
  EXPECT_EQ(BytesOf(setup.header(PeripheralData::kBarcode)),
            Bytes(kMaxFrameKeyBytes, 0x1E));
}

}  // namespace
}  // namespace vkbd
