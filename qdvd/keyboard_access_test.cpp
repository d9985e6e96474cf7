/*
 * Drives KeyboardAccess through its public calls and checks, as text, which callbacks it makes and
 * in what order. The fixture plays the keyboard and the clock: Answer stands for the byte coming
 * back, Wait moves now_ forward without sleeping, and the callbacks append to said_. Done hands
 * out that log and empties it, so each expectation covers what happened since the one before.
 */
#include "qdvd/keyboard_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/string_format.h"

namespace qdvd {
namespace {

using Said = std::vector<std::string>;

const char* NameOf(Status status) {
  switch (status) {
    case Status::kOk:
      return "ok";
    case Status::kNoAnswer:
      return "no answer";
    case Status::kBusy:
      return "busy";
    case Status::kNoKeyboard:
      return "no keyboard";
  }
  return "?";
}

// The keyboard's turns with ends that write down what happened: "write
// 41", "answer 2 ok FA", "held 1 busy", "own done".
class KeyboardAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetTimeScale(1.0); }

  // access_ is built before said_ and writable_, which these lambdas use, so its constructor must
  // not call them.
  KeyboardAccess access_{{
      .write =
          [this](uint8_t byte) {
            said_.push_back(platform::Format("write %02X", byte));
            return writable_;
          },
      .answer =
          [this](ProgramId program, Status status, uint8_t byte) {
            said_.push_back(platform::Format("answer %u %s %02X", program, NameOf(status), byte));
          },
      .held =
          [this](ProgramId program, Status status) {
            said_.push_back(platform::Format("held %u %s", program, NameOf(status)));
          },
      .own_done = [this](bool ok) { said_.push_back(ok ? "own done" : "own failed"); },
  }};

  // Moves the clock first and then expires, so a deadline lying exactly `ms` ahead counts as
  // reached: waiting kAnswerWaitMs - 1 and then 1 shows the edge from both sides.
  void Wait(uint32_t ms) {
    now_ += platform::ScaledDuration(ms);
    access_.Expire(now_);
  }
  void Answer(uint8_t byte) { access_.Answered(byte, now_); }
  Said Done() {
    Said said;
    said.swap(said_);
    return said;
  }

  TimePoint now_ = platform::SteadyClock::now();
  bool writable_ = true;
  Said said_;

  void SetKeyboard() { access_.SetKeyboard(true, now_); }
};

TEST_F(KeyboardAccessTest, OneByteAtATimeInTheOrderTheyCame) {
  access_.Send(1, 0x41, now_);
  access_.Send(2, 0x42, now_);
  EXPECT_EQ(Done(), (Said{"write 41"}));
  EXPECT_TRUE(access_.awaiting());
  EXPECT_EQ(access_.PendingOf(2), 1u);
  Answer(0xFA);
  EXPECT_EQ(Done(), (Said{"answer 1 ok FA", "write 42"}));
  Answer(0xFE);
  EXPECT_EQ(Done(), (Said{"answer 2 ok FE"}));
  EXPECT_FALSE(access_.awaiting());
}

TEST_F(KeyboardAccessTest, AByteWithoutAnAnswerInTimeIsAnsweredSo) {
  access_.Send(1, 0xEE, now_);
  Wait(kAnswerWaitMs - 1);
  EXPECT_EQ(Done(), (Said{"write EE"}));
  Wait(1);
  EXPECT_EQ(Done(), (Said{"answer 1 no answer 00"}));
  Answer(0xEE);
  EXPECT_EQ(Done(), Said{}) << "a late answer goes to nobody";
}

// Only the holder's bytes go; another program's byte waits the bound from
// when it found the keyboard held, then is told the keyboard is busy.
TEST_F(KeyboardAccessTest, WhileAProgramHoldsTheKeyboardOthersWaitTheirBound) {
  access_.Hold(1, now_);
  access_.Send(2, 0x41, now_);
  // 0x42 came after 0x41 but overtakes it, since its sender is the holder.
  access_.Send(1, 0x42, now_);
  EXPECT_EQ(Done(), (Said{"held 1 ok", "write 42"}));
  Answer(0xFA);
  Wait(kHeldWaitMs - 1);
  EXPECT_EQ(Done(), (Said{"answer 1 ok FA"}));
  Wait(1);
  EXPECT_EQ(Done(), (Said{"answer 2 busy 00"}));
}

TEST_F(KeyboardAccessTest, AHoldWaitsForAnotherHoldTheSameBound) {
  access_.Hold(1, now_);
  access_.Hold(2, now_);
  Wait(kHeldWaitMs);
  EXPECT_EQ(Done(), (Said{"held 1 ok", "held 2 busy"}));
}

TEST_F(KeyboardAccessTest, AtTheReleaseTheWaitingGoInTheirOrder) {
  access_.Hold(1, now_);
  access_.Send(2, 0x41, now_);
  access_.Hold(3, now_);
  Wait(kHeldWaitMs / 2);
  access_.Release(2, now_);  // holds nothing: changes nothing
  access_.Release(1, now_);
  // The answer to 0x41 also lets the queue go on: the hold of program 3, though it writes nothing,
  // was kept behind the byte that came before it.
  Answer(0xFA);
  EXPECT_EQ(Done(), (Said{"held 1 ok", "write 41", "answer 2 ok FA", "held 3 ok"}));
  EXPECT_EQ(access_.holder(), 3u);
}

TEST_F(KeyboardAccessTest, AHoldEndsWithItsProgram) {
  access_.Hold(1, now_);
  access_.Send(1, 0x42, now_);
  access_.Send(2, 0x41, now_);
  access_.Forget(1, now_);
  EXPECT_EQ(access_.holder(), 0u);
  // Forget leaves 0x42 on the wire without an owner. The first answer ends that byte and starts
  // 0x41; the second goes to program 2.
  Answer(0xFA);
  Answer(0xFA);
  EXPECT_EQ(Done(), (Said{"held 1 ok", "write 42", "write 41", "answer 2 ok FA"}))
      << "the gone program's answer goes to nobody";
}

// Bytes queued behind other programs' bytes wait their turn, not the bound
// of a hold.
TEST_F(KeyboardAccessTest, BytesBehindBytesAreNeverBusy) {
  access_.Send(1, 0x41, now_);
  access_.Send(2, 0x42, now_);
  access_.Send(3, 0x43, now_);
  Wait(kAnswerWaitMs);
  Wait(kAnswerWaitMs);
  // The first two waits each end one byte and start the next. This one must last at least
  // kAnswerWaitMs for 0x43 to time out as well.
  Wait(kHeldWaitMs);
  EXPECT_EQ(Done(), (Said{"write 41", "answer 1 no answer 00", "write 42",
                          "answer 2 no answer 00", "write 43", "answer 3 no answer 00"}));
}

TEST_F(KeyboardAccessTest, WithoutAKeyboardBytesAndHoldsAreAnsweredAtOnce) {
  access_.Send(1, 0x41, now_);
  access_.Send(2, 0x42, now_);
  access_.SetKeyboard(false, now_);
  access_.Send(3, 0x43, now_);
  access_.Hold(3, now_);
  // The waiting byte of program 2 is refused before the one on the wire is given up, hence 2 ahead
  // of 1.
  EXPECT_EQ(Done(), (Said{"write 41", "answer 2 no keyboard 00", "answer 1 no keyboard 00",
                          "answer 3 no keyboard 00", "held 3 no keyboard"}));
  SetKeyboard();
  access_.Send(3, 0x43, now_);
  EXPECT_EQ(Done(), (Said{"write 43"}));
}

TEST_F(KeyboardAccessTest, AFailedWriteIsNoKeyboard) {
  writable_ = false;
  access_.Send(1, 0x41, now_);
  EXPECT_EQ(Done(), (Said{"write 41", "answer 1 no keyboard 00"}));
  EXPECT_FALSE(access_.awaiting());
}

// The lock lights never come between the bytes of a program's command:
// they wait for a pause of the programs' bytes, and for the end of a hold.
TEST_F(KeyboardAccessTest, TheServicesOwnBytesWaitForAPauseAndTheEndOfAHold) {
  access_.Send(1, 0xEF, now_);
  Answer(0xFA);
  access_.SendOwn({0xED, 0x02}, now_);
  EXPECT_EQ(Done(), (Said{"write EF", "answer 1 ok FA"}));
  Wait(KeyboardAccess::kOwnQuietMs - 1);
  // A program's byte starts the pause anew: the lights have waited 99 ms of 100 here, and the 99
  // ms after this byte's answer are again too few.
  access_.Send(1, 0x2B, now_);
  Answer(0xFA);
  Wait(KeyboardAccess::kOwnQuietMs - 1);
  EXPECT_EQ(Done(), (Said{"write 2B", "answer 1 ok FA"}));
  access_.Hold(2, now_);
  Wait(KeyboardAccess::kOwnQuietMs);
  EXPECT_EQ(Done(), (Said{"held 2 ok"}));
  access_.Release(2, now_);
  Answer(0xFA);
  Answer(0xFA);
  EXPECT_EQ(Done(), (Said{"write ED", "write 02", "own done"}));
}

TEST_F(KeyboardAccessTest, TheServicesOwnBytesGoTogether) {
  // No program has sent a byte yet, so there is no pause to wait for; 0x41 then waits for both own
  // bytes, not just the first.
  access_.SendOwn({0xED, 0x04}, now_);
  access_.Send(1, 0x41, now_);
  Answer(0xFA);
  Answer(0xFA);
  EXPECT_EQ(Done(), (Said{"write ED", "write 04", "own done", "write 41"}));
}

TEST_F(KeyboardAccessTest, OwnBytesRefusedStopThere) {
  access_.SendOwn({0xED, 0x04}, now_);
  Answer(0xFE);
  EXPECT_EQ(Done(), (Said{"write ED", "own failed"}));
  access_.SendOwn({0xED, 0x01}, now_);
  // Silence counts as a refusal: the second byte is dropped after a timeout just as after FE.
  Wait(kAnswerWaitMs);
  EXPECT_EQ(Done(), (Said{"write ED", "own failed"}));
}

}  // namespace
}  // namespace qdvd
