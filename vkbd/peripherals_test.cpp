#include "vkbd/peripherals.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/keyboard_language.h"
#include "vkbd/layout_keystrokes.h"

namespace vkbd {
namespace {

using Bytes = std::vector<uint8_t>;

class PeripheralsTest : public ::testing::Test {
 protected:
  Bytes Command(uint8_t command) {
    ReplyBuffer typed(storage_);
    EXPECT_TRUE(peripherals_.Command(command, setup_, qdv::kUS, &typed));
    return Bytes(typed.bytes().begin(), typed.bytes().end());
  }
  Bytes Present(PeripheralData type, std::string_view data) {
    ReplyBuffer typed(storage_);
    presented_ = peripherals_.Present(type, data, setup_, qdv::kUS, &typed);
    return Bytes(typed.bytes().begin(), typed.bytes().end());
  }

  Peripherals peripherals_;
  ReaderSetup setup_ = ReaderSetup::Factory();
  Presented presented_ = Presented::kTyped;
  uint8_t storage_[4096];
};

TEST_F(PeripheralsTest, AutomaticInputTypesAFrameAtOnce) {
  // The barcode A1: frame key 0x65, Shift+A, 1, frame key 0x65.
  EXPECT_EQ(Present(PeripheralData::kBarcode, "A1"),
            (Bytes{0x65, 0xE5, 0x2A, 0x1E, 0x9E, 0xAA, 0x02, 0x82, 0x65, 0xE5}));
  EXPECT_EQ(presented_, Presented::kTyped);
}

TEST_F(PeripheralsTest, HeldDataIsTypedOnceWhenAskedFor) {
  EXPECT_TRUE(Command(0x19).empty());  // card reader: auto input off
  EXPECT_TRUE(Present(PeripheralData::kTrack2, "5").empty());
  EXPECT_EQ(presented_, Presented::kHeld);
  EXPECT_TRUE(Present(PeripheralData::kTrack1, "b").empty());
  EXPECT_TRUE(peripherals_.holds(PeripheralData::kTrack2));
  // Tracks in order: track 1 frame (0x62), then track 2 frame (0x63).
  EXPECT_EQ(Command(0x1A), (Bytes{0x62, 0xE2, 0x30, 0xB0, 0x62, 0xE2,
                                  0x63, 0xE3, 0x06, 0x86, 0x63, 0xE3}));
  EXPECT_TRUE(Command(0x1A).empty());
  // The other readers are still automatic.
  EXPECT_FALSE(Present(PeripheralData::kKeyLock, "2").empty());
}

TEST_F(PeripheralsTest, DeleteForgetsHeldTracksAndOtherBytesAreNotReaderCommands) {
  Command(0x19);
  Present(PeripheralData::kTrack3, "9");
  Command(0x31);
  EXPECT_FALSE(peripherals_.holds(PeripheralData::kTrack3));
  ReplyBuffer typed(storage_);
  EXPECT_FALSE(peripherals_.Command(0x2B, setup_, qdv::kUS, &typed));
  EXPECT_FALSE(peripherals_.Command(0x24, setup_, qdv::kUS, &typed));  // KVK: recorded only
}

// The keytable's header and trailer keys frame the data, also data held
// and typed later: a header in characters, a trailer that ends the frame
// and presses Return.
TEST_F(PeripheralsTest, KeytableFramesTheData) {
  setup_.headers[1] = FrameKeys{FrameKeys::Kind::kCharacters, 1, {'x'}};
  setup_.trailers[1] = FrameKeys{FrameKeys::Kind::kScancodes, 3, {0x63, 0x1C, 0x9C}};
  EXPECT_EQ(Present(PeripheralData::kTrack2, "5"),
            (Bytes{0x2D, 0xAD, 0x06, 0x86, 0x63, 0x1C, 0x9C}));
  Command(0x19);
  Present(PeripheralData::kTrack2, "5");
  setup_.headers[1] = FrameKeys::FrameKeyOf(PeripheralData::kTrack2);
  EXPECT_EQ(Command(0x1A), (Bytes{0x63, 0xE3, 0x06, 0x86, 0x63, 0x1C, 0x9C}));
}

// A reader switched off reads nothing, and neither does a track the
// keytable or the host's selection leaves out; nothing is held either.
TEST_F(PeripheralsTest, SwitchedOffReadersAndTracksReadNothing) {
  setup_.modules = kFactoryModules & ~kModuleBarcode & ~kModuleTrack1;
  EXPECT_TRUE(Present(PeripheralData::kBarcode, "7").empty());
  EXPECT_EQ(presented_, Presented::kReaderOff);
  EXPECT_TRUE(Present(PeripheralData::kTrack1, "7").empty());
  EXPECT_EQ(presented_, Presented::kTrackOff);
  peripherals_.SelectTracks(0x01);  // track 1 only
  Command(0x19);
  EXPECT_TRUE(Present(PeripheralData::kTrack2, "7").empty());
  EXPECT_EQ(presented_, Presented::kTrackOff);
  EXPECT_FALSE(peripherals_.holds(PeripheralData::kTrack2));
  setup_.modules = kFactoryModules & ~kModuleCardReader;
  Present(PeripheralData::kTrack1, "7");
  EXPECT_EQ(presented_, Presented::kReaderOff);
}

}  // namespace
}  // namespace vkbd
