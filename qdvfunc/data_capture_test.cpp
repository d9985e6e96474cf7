#include "qdvfunc/data_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/msgloop.h"

namespace qdvfunc {
namespace {

// Flags words as the hook receives them.
uint32_t Press(uint8_t sc) { return static_cast<uint32_t>(sc) << 16 | 1; }
uint32_t Release(uint8_t sc) { return Press(sc) | 0xC0u << 24; }
uint32_t ExtendedPress(uint8_t sc) { return Press(sc) | 0x01u << 24; }
uint32_t AltHeldPress(uint8_t sc) { return Press(sc) | 0x20u << 24; }

// Every callback call, as (slot, count); slot 0 is the capture callback.
std::vector<std::pair<int, int32_t>> calls;
DataCapture* current = nullptr;

template <int Slot>
void QDV_STDCALL Record(int32_t count) {
  calls.emplace_back(Slot, count);
}

void QDV_STDCALL TimerProc(platform::WindowHandle, uint32_t, uintptr_t,
                           uint32_t) {
  current->CaptureTimedOut();
}

class DataCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    platform::SetTimeScale(0.01);
    // On the heap, so a write past the last buffer is a reported overflow.
    capture_ = std::make_unique<DataCapture>(&translator_, &TimerProc);
    current = capture_.get();
    capture_->SetCaptureCallback(&Record<0>);
    capture_->SetCallback(kTrack1, &Record<1>);
    capture_->SetCallback(kTrack2, &Record<2>);
    capture_->SetCallback(kBarcode, &Record<4>);
  }
  void TearDown() override {
    capture_->StopCaptureTimer();
    current = nullptr;
  }

  // Press and release of each scancode; true when every one was swallowed.
  bool Type(const std::vector<uint8_t>& scancodes) {
    bool all = true;
    for (uint8_t sc : scancodes) {
      all = capture_->OnKeystroke(Press(sc)) && all;
      all = capture_->OnKeystroke(Release(sc)) && all;
    }
    return all;
  }
  bool Key(uint32_t flags_word) { return capture_->OnKeystroke(flags_word); }

  std::string Text(int index) {
    return reinterpret_cast<const char*>(capture_->buffer(index));
  }

  ScancodeTranslator translator_;  // language GR
  std::unique_ptr<DataCapture> capture_;
};

TEST_F(DataCaptureTest, FrameStoresTranslatedTextAndCallsItsCallback) {
  EXPECT_TRUE(Key(Press(0x63)));
  EXPECT_TRUE(Key(Release(0x63)));  // the frame key's release closes nothing
  EXPECT_EQ(kTrack2, capture_->block_type());
  EXPECT_TRUE(Type({0x02, 0x03}));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(Key(Press(0x63)));
  const uint8_t* track2 = capture_->buffer(kTrack2);
  EXPECT_EQ(0x31, track2[0]);
  EXPECT_EQ(0x32, track2[1]);
  EXPECT_EQ(0x00, track2[2]);
  EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{2, 2}}), calls);
  EXPECT_EQ(kNoFrame, capture_->block_type());
  EXPECT_FALSE(Key(Press(0x02)));  // the frame is over: typing passes again
}

TEST_F(DataCaptureTest, FrameKeyWithAltHeldOrExtendedIsOrdinary) {
  const uint32_t keys[] = {AltHeldPress(0x62), ExtendedPress(0x62),
                           AltHeldPress(0x67), ExtendedPress(0x65)};
  for (uint32_t key : keys) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(Key(key));
    EXPECT_EQ(kNoFrame, capture_->block_type());
  }
  // Inside a frame it is swallowed as content and does not end the frame.
  Key(Press(0x62));
  EXPECT_TRUE(Key(AltHeldPress(0x62)));
  EXPECT_EQ(kTrack1, capture_->block_type());
  EXPECT_TRUE(calls.empty());
}

TEST_F(DataCaptureTest, AnotherFrameKeyDropsTheOpenFrameWithoutCallback) {
  Key(Press(0x62));
  Type({0x02});
  Key(Press(0x65));  // barcode replaces track 1
  Key(Press(0x2A));  // Shift
  Type({0x1E});      // A
  Key(Release(0x2A));
  Type({0x02});  // 1
  Key(Press(0x65));
  EXPECT_EQ("A1", Text(kBarcode));
  EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{4, 2}}), calls);
  EXPECT_EQ('A', capture_->CharAt(kBarcode, 0));
}

TEST_F(DataCaptureTest, OutsideFramesAndCapturesEveryKeystrokePasses) {
  const uint32_t keys[] = {Press(0x1E),        Release(0x1E),
                           Press(0x2A),        Release(0x2A),
                           ExtendedPress(0x48), Release(0x62),
                           Press(0x38),        Release(0x38)};
  for (uint32_t key : keys) EXPECT_FALSE(Key(key)) << std::hex << key;
}

TEST_F(DataCaptureTest, ShiftAndCtrlAreFollowedOutsideFramesToo) {
  Key(Press(0x2A));  // Shift held before the keyboard types its frame
  Key(Press(0x62));
  Type({0x02});  // '!' on GR with Shift
  Key(Release(0x2A));
  Type({0x02});  // '1'
  Key(Press(0x62));
  EXPECT_EQ("!1", Text(kTrack1));
}

TEST_F(DataCaptureTest, AltReleaseInAFrameGivesTheKeypadNumber) {
  Key(Press(0x62));
  Key(Press(0x38));
  Type({0x50, 0x4F});  // keypad 2, 1
  Key(Release(0x38));
  Key(Press(0x62));
  EXPECT_EQ(std::string(1, '\x15'), Text(kTrack1));
}

// Right Alt comes as the extended Alt key; the translator must see it as
// right Alt, or GR's AltGr+Q ('@') arrives as Alt+q (0xF1).
TEST_F(DataCaptureTest, RightAltInAFrameGivesTheAltGrCharacter) {
  Key(Press(0x62));
  Key(ExtendedPress(0x38));
  Type({0x10});
  Key(ExtendedPress(0x38) | 0xC0u << 24);
  Type({0x10});
  Key(Press(0x62));
  EXPECT_EQ("@q", Text(kTrack1));
}

TEST_F(DataCaptureTest, FrameKeepsAtMost511CharactersAndItsTerminator) {
  Key(Press(0x62));
  for (int i = 0; i < 600; ++i) Type({0x02});
  Key(Press(0x62));
  EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{1, 511}}), calls);
  EXPECT_EQ(std::string(511, '1'), Text(kTrack1));
}

TEST_F(DataCaptureTest, CaptureStoresScancodesUntilTheTarget) {
  capture_->StartCapture(3, 0, 50);
  EXPECT_TRUE(capture_->capturing());
  EXPECT_TRUE(Key(Press(0x62)));  // captured, opens no frame
  EXPECT_TRUE(Key(Release(0x62)));
  EXPECT_EQ(kNoFrame, capture_->block_type());
  EXPECT_TRUE(Key(ExtendedPress(0x48)));  // swallowed, not captured
  EXPECT_TRUE(Key(AltHeldPress(0x1E)));   // Alt held still counts
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(Key(Press(0x30)));
  EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{0, 3}}), calls);
  EXPECT_FALSE(capture_->capturing());
  const uint8_t* captured = capture_->buffer(kCaptureBuffer);
  EXPECT_EQ(0x62, captured[0]);
  EXPECT_EQ(0x1E, captured[1]);
  EXPECT_EQ(0x30, captured[2]);
}

TEST_F(DataCaptureTest, CaptureTimesOutWithZero) {
  capture_->StartCapture(3, 0, 50);
  EXPECT_NE(0u, capture_->capture_timer());
  Key(Press(0x02));
  const platform::Deadline limit(60000);
  while (calls.empty() && !limit.Expired()) platform::GetAndDispatch();
  EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{0, 0}}), calls);
  EXPECT_FALSE(capture_->capturing());
  EXPECT_EQ(0u, capture_->capture_timer());
  EXPECT_EQ(0x02, capture_->buffer(kCaptureBuffer)[0]);
}

TEST_F(DataCaptureTest, CaptureWithoutTimeUnitHasNoTimer) {
  capture_->StartCapture(1, 0, 0);
  EXPECT_EQ(0u, capture_->capture_timer());
  EXPECT_TRUE(capture_->capturing());
}

void QDV_STDCALL RearmOnTimeout(int32_t count) {
  calls.emplace_back(0, count);
  if (count == 0) current->StartCapture(1, 0, 0);
}

TEST_F(DataCaptureTest, TimeoutCallbackMayArmTheNextCapture) {
  capture_->SetCaptureCallback(&RearmOnTimeout);
  capture_->StartCapture(1, 0, 1);
  capture_->CaptureTimedOut();
  EXPECT_TRUE(capture_->capturing());  // the new capture is not undone
  Key(Press(0x1E));
  EXPECT_FALSE(capture_->capturing());
  EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{0, 0}, {0, 1}}), calls);
}

// A frame that ends after a capture filled the whole capture buffer has no
// room for its terminator: nothing is written past the buffer (the capture
// buffer is the last one, so that would be past the object).
TEST_F(DataCaptureTest, FrameEndAfterAFullCaptureWritesNothingPastTheBuffer) {
  Key(Press(0x62));
  capture_->StartCapture(kBufferSize, 0, 0);
  for (int i = 0; i < kBufferSize; ++i) Key(Press(0x02 + i % 10));
  EXPECT_FALSE(capture_->capturing());
  EXPECT_TRUE(Key(Press(0x62)));  // ends the track 1 frame
  EXPECT_EQ(kNoFrame, capture_->block_type());
  EXPECT_EQ(0x02 + (kBufferSize - 1) % 10,
            capture_->buffer(kCaptureBuffer)[kBufferSize - 1]);
  EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{0, 512}, {1, 512}}), calls);
}

TEST_F(DataCaptureTest, CaptureKeepsAtMost512Scancodes) {
  capture_->StartCapture(1000, 0, 0);
  for (int i = 0; i < 600; ++i) EXPECT_TRUE(Key(Press(0x1E)));
  EXPECT_EQ(512, capture_->block_count());
  EXPECT_TRUE(capture_->capturing());
  EXPECT_TRUE(calls.empty());
}

// A capture armed while a frame is open takes the write position over; the
// frame's end stores its zero after the captured bytes.
TEST_F(DataCaptureTest, FrameEndAfterCaptureTerminatesTheCapturedBytes) {
  Key(Press(0x62));
  Type({0x02});
  capture_->StartCapture(2, 0, 0);
  Key(Press(0x10));
  Key(Press(0x11));
  Key(Press(0x62));
  EXPECT_EQ((std::vector<std::pair<int, int32_t>>{{0, 2}, {1, 2}}), calls);
  EXPECT_EQ(std::string("\x10\x11"), Text(kCaptureBuffer));
  EXPECT_EQ("1", Text(kTrack1).substr(0, 1));
}

TEST_F(DataCaptureTest, CharactersOutsideTheBufferAreZero) {
  Key(Press(0x65));
  Type({0x1E});
  Key(Press(0x65));
  struct Case {
    int32_t position;
    uint8_t expected;
  };
  const Case cases[] = {{0, 'a'}, {1, 0}, {511, 0}, {512, 0}, {-1, 0},
                        {INT32_MIN, 0}, {INT32_MAX, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, capture_->CharAt(kBarcode, c.position))
        << c.position;
  }
  EXPECT_EQ(0, capture_->CharAt(kTrack2, 0));  // another type's buffer
}

TEST_F(DataCaptureTest, UnregisteredCallbackIsNotCalled) {
  capture_->SetCallback(kTrack1, nullptr);
  Key(Press(0x62));
  Type({0x02});
  Key(Press(0x62));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ("1", Text(kTrack1));
}

TEST_F(DataCaptureTest, CompletedCaptureIsLoggedWhenTheLogExists) {
  const auto old = std::filesystem::current_path();
  const auto folder = std::filesystem::temp_directory_path() /
                      ("qdvfunc-capture-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  std::ofstream("qdvi32.log").close();
  capture_->StartCapture(3, 0, 0);
  Type({0x02, 0x03, 0x04});
  std::stringstream log;
  log << std::ifstream("qdvi32.log").rdbuf();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(folder);
  EXPECT_NE(std::string::npos,
            log.str().find(
                " QDVFUNC: soll :ncountercapture = 03 ist: nCounterx 03\n"))
      << log.str();
}

}  // namespace
}  // namespace qdvfunc
