#include "qdvd/key_chain.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/string_format.h"

namespace qdvd {
namespace {

using Said = std::vector<std::string>;

KeyEvent Key(uint16_t code) {
  KeyEvent key;
  key.key = code;
  key.value = kKeyPressed;
  key.bytes[0] = static_cast<uint8_t>(code);
  key.count = 1;
  return key;
}

// The chain with ends that write down what it did: "offer 2 #1 key 30" for
// an offer of key 30 (number 1) to program 2, "passed 30", "swallowed 30".
class KeyChainTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetTimeScale(1.0); }

  KeyChain chain_{[this](ProgramId program, uint32_t sequence, const KeyEvent& key) {
                    said_.push_back(platform::Format("offer %u #%u key %u", program, sequence,
                                                     key.key));
                    return !full_.count(program);
                  },
                  [this](const KeyEvent& key, bool passed) {
                    said_.push_back(platform::Format("%s %u", passed ? "passed" : "swallowed",
                                                     key.key));
                  }};

  void Watch(std::initializer_list<ProgramId> programs) {
    for (ProgramId p : programs) chain_.Watch(p, true, now_);
  }
  void Type(uint16_t code) { chain_.Add(Key(code), now_); }
  void Pass(ProgramId program, uint32_t sequence) {
    chain_.Verdict(program, sequence, Verdict::kPassed, now_);
  }
  void Swallow(ProgramId program, uint32_t sequence) {
    chain_.Verdict(program, sequence, Verdict::kSwallowed, now_);
  }
  // The platform clock's time moves on by `ms` milliseconds of its own.
  void Wait(uint32_t ms) {
    now_ += platform::ScaledDuration(ms);
    chain_.Expire(now_);
  }
  // What the chain did since last asked.
  Said Done() {
    Said said;
    said.swap(said_);
    return said;
  }

  TimePoint now_ = platform::SteadyClock::now();
  std::set<ProgramId> full_;  // programs whose socket takes nothing
  Said said_;
};

TEST_F(KeyChainTest, WithNobodyWatchingKeysGoStraightOnInOrder) {
  Type(30);
  Type(48);
  EXPECT_EQ(Done(), (Said{"passed 30", "passed 48"}));
  EXPECT_FALSE(chain_.NextDeadline());
}

// The newest watcher first, as the program that opened the device service
// library last; what every program passed goes on.
TEST_F(KeyChainTest, TheNewestWatcherIsOfferedAKeyFirst) {
  Watch({1, 2, 3});
  Type(30);
  EXPECT_EQ(Done(), (Said{"offer 3 #1 key 30"}));
  Pass(3, 1);
  EXPECT_EQ(Done(), (Said{"offer 2 #1 key 30"}));
  Pass(2, 1);
  Pass(1, 1);
  EXPECT_EQ(Done(), (Said{"offer 1 #1 key 30", "passed 30"}));
}

// The typed replies of a transfer go to the program that asked.
TEST_F(KeyChainTest, TheHolderIsOfferedEveryKeyFirst) {
  Watch({1, 2, 3});
  chain_.SetHolder(1);
  Type(30);
  Pass(1, 1);
  Pass(3, 1);
  Pass(2, 1);
  EXPECT_EQ(Done(), (Said{"offer 1 #1 key 30", "offer 3 #1 key 30", "offer 2 #1 key 30",
                                  "passed 30"}));
}

TEST_F(KeyChainTest, ASwallowedKeyGoesNoFurther) {
  Watch({1, 2});
  Type(30);
  Swallow(2, 1);
  Type(48);
  EXPECT_EQ(Done(), (Said{"offer 2 #1 key 30", "swallowed 30", "offer 2 #2 key 48"}));
}

// A key is offered only once the one before it is decided.
TEST_F(KeyChainTest, KeysAreDecidedOneAtATimeInTypingOrder) {
  Watch({1});
  Type(30);
  Type(48);
  Type(46);
  EXPECT_EQ(Done(), (Said{"offer 1 #1 key 30"}));
  EXPECT_EQ(chain_.queued(), 3u);
  Pass(1, 1);
  Swallow(1, 2);
  Pass(1, 3);
  EXPECT_EQ(Done(), (Said{"passed 30", "offer 1 #2 key 48", "swallowed 48",
                                  "offer 1 #3 key 46", "passed 46"}));
}

TEST_F(KeyChainTest, AVerdictForAnotherKeyDecidesNothing) {
  Watch({1});
  Type(30);
  Pass(1, 7);
  Swallow(2, 1);
  EXPECT_EQ(Done(), (Said{"offer 1 #1 key 30"}));
  Pass(1, 1);
  EXPECT_EQ(Done(), (Said{"passed 30"}));
}

// A program that gives no verdict in time has passed the key, and is not
// waited for until it answers again, with any verdict; meanwhile it is
// still told every key, so a program that was only stopped for a while
// misses no key of a frame.
TEST_F(KeyChainTest, AProgramWithoutAVerdictIsToldKeysButNotWaitedForUntilItAnswers) {
  Watch({1, 2});
  Type(30);
  Wait(kVerdictWaitMs - 1);
  EXPECT_EQ(Done(), (Said{"offer 2 #1 key 30"})) << "its time is not up yet";
  Wait(1);
  EXPECT_EQ(Done(), (Said{"offer 1 #1 key 30"}));
  Pass(1, 1);
  Type(48);
  Pass(1, 2);
  EXPECT_EQ(Done(), (Said{"passed 30", "offer 2 #2 key 48", "offer 1 #2 key 48", "passed 48"}));
  EXPECT_FALSE(chain_.NextDeadline()) << "nobody is waited for";
  Pass(2, 1);  // late
  Type(46);
  EXPECT_EQ(Done(), (Said{"offer 2 #3 key 46"}));
  EXPECT_TRUE(chain_.NextDeadline()) << "it answers again: it is waited for";
}

// The only watcher stopped: its keys go on to the system after one wait,
// and it still gets each of them, in order, to read when it runs again.
TEST_F(KeyChainTest, AStoppedProgramGetsEveryKeyLateAndTheSystemWaitsOnlyOnce) {
  Watch({1});
  Type(65);
  Type(2);
  Wait(kVerdictWaitMs);
  Type(65);
  EXPECT_EQ(Done(), (Said{"offer 1 #1 key 65", "passed 65", "offer 1 #2 key 2", "passed 2",
                          "offer 1 #3 key 65", "passed 65"}));
}

TEST_F(KeyChainTest, AProgramThatGoesWithAKeyAtItHasPassedIt) {
  Watch({1, 2, 3});
  chain_.SetHolder(3);
  Type(30);
  chain_.Forget(3, now_);
  EXPECT_EQ(Done(), (Said{"offer 3 #1 key 30", "offer 2 #1 key 30"}));
  chain_.Watch(2, false, now_);
  EXPECT_EQ(Done(), (Said{"offer 1 #1 key 30"}));
  chain_.Forget(1, now_);
  Type(48);
  EXPECT_EQ(Done(), (Said{"passed 30", "passed 48"}));
  EXPECT_EQ(chain_.watchers(), 0u);
}

// A program whose socket is full is skipped at once, not waited for.
TEST_F(KeyChainTest, AnOfferThatCannotBeSentSkipsTheProgram) {
  Watch({1, 2});
  full_ = {2};
  Type(30);
  EXPECT_EQ(Done(), (Said{"offer 2 #1 key 30", "offer 1 #1 key 30"}));
  full_.clear();
  Pass(1, 1);
  Type(48);
  EXPECT_EQ(Done(), (Said{"passed 30", "offer 2 #2 key 48", "offer 1 #2 key 48"}));
}

TEST_F(KeyChainTest, AProgramThatStartsWatchingSeesTheNextKey) {
  Watch({1});
  Type(30);
  Watch({2, 1});  // 1 again: it keeps its place
  Pass(1, 1);
  Type(48);
  Pass(2, 2);
  EXPECT_EQ(Done(), (Said{"offer 1 #1 key 30", "passed 30", "offer 2 #2 key 48",
                                  "offer 1 #2 key 48"}));
}

// A program too slow for the keyboard: the key that finds the queue full
// ends its wait, and no key is lost or put out of order.
TEST_F(KeyChainTest, AFullQueueEndsTheWaitForAVerdict) {
  Watch({1});
  for (size_t i = 0; i <= KeyChain::kMaxQueuedKeys; ++i) Type(static_cast<uint16_t>(i + 1));
  const Said said = Done();
  const size_t keys = KeyChain::kMaxQueuedKeys + 1;
  ASSERT_EQ(said.size(), 2 * keys);
  EXPECT_EQ(said[0], "offer 1 #1 key 1");
  EXPECT_EQ(said[1], "passed 1");
  // The rest told to the program, not waited for.
  for (size_t i = 2; i <= keys; ++i) {
    EXPECT_EQ(said[2 * i - 2], platform::Format("offer 1 #%zu key %zu", i, i));
    EXPECT_EQ(said[2 * i - 1], platform::Format("passed %zu", i));
  }
  EXPECT_EQ(chain_.queued(), 0u);
}

}  // namespace
}  // namespace qdvd
