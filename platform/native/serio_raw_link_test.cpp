// The PS/2 port's raw device, played on a raw pseudo-terminal: the test
// holds the master side and answers as a keyboard behind serio_raw does,
// its answer bytes and its typed keys on the one line.
#include "platform/native/serio_raw_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/keyboard.h"
#include "platform/msgloop.h"
#include "platform/native/native_hardware.h"
#include "platform/scoped_test_config.h"
#include "platform/test_pty.h"

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> g_typed;  // scancodes (with 0x80 on a release)
HookHandle g_hook = 0;

intptr_t QDV_STDCALL Record(int code, uintptr_t vk, intptr_t lparam) {
  const auto flags = static_cast<uint32_t>(lparam);
  g_typed.push_back(static_cast<uint8_t>((flags >> 16) |
                                         ((flags & kFlagRelease) ? 0x80 : 0)));
  return CallNextKeyboardHook(g_hook, code, vk, lparam);
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class SerioRawLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The answer wait stays long enough for a loaded machine: 500 ms.
    SetTimeScale(1.0);
    ResetKeyboardInput();
    g_typed.clear();
    g_hook = SetKeyboardHook(Record);
    ASSERT_TRUE(pty_.ok());
    ASSERT_TRUE(pty_.MakeRaw());
  }
  void TearDown() override {
    if (keyboard_.joinable()) keyboard_.join();
    UnhookKeyboardHook(g_hook);
    ResetKeyboardInput();
    SetTimeScale(0.01);
  }

  std::unique_ptr<SerioRawLink> Open(ScancodeSet set = ScancodeSet::kSet1) {
    std::string error;
    auto link = SerioRawLink::Open(pty_.slave_path(), set, &error);
    EXPECT_NE(link, nullptr) << error;
    return link;
  }

  // The keyboard: takes one byte and answers with `reply` (answer and
  // typed bytes as one write, the way they follow each other on the wire).
  void AnswerNextByte(Bytes reply) {
    keyboard_ = std::thread([this, reply] {
      received_ = pty_.Receive(1);
      pty_.Send(reply);
    });
  }

  // The keystrokes that reached the hook once `count` were queued.
  Bytes Typed(size_t count) {
    EXPECT_TRUE(WaitUntil([count] { return QueuedKeystrokes() >= count; }));
    while (PumpOne()) {
    }
    return g_typed;
  }

  TestPty pty_;
  std::thread keyboard_;
  Bytes received_;
};

TEST_F(SerioRawLinkTest, AByteGetsItsAnswerAndTheTypedReplyReachesTheHooks) {
  auto link = Open();
  ASSERT_NE(link, nullptr);
  AnswerNextByte({0xFA, 0x31, 0xB1});
  EXPECT_EQ(link->Send(0xEF), 0xFA);
  keyboard_.join();
  EXPECT_EQ(received_, Bytes{0xEF});
  EXPECT_EQ(Typed(2), (Bytes{0x31, 0xB1}));
}

// Keys the user typed just before the answer are keystrokes, not answers;
// an answer nobody awaits (a late one) types nothing.
TEST_F(SerioRawLinkTest, OnlyTheAwaitedAnswerIsTakenAsOne) {
  auto link = Open();
  ASSERT_NE(link, nullptr);
  AnswerNextByte({0x1E, 0xFE, 0x9E});
  EXPECT_EQ(link->Send(0x12), 0xFE);
  keyboard_.join();
  pty_.Send({0xFA, 0x30});
  EXPECT_EQ(Typed(3), (Bytes{0x1E, 0x9E, 0x30}));
}

TEST_F(SerioRawLinkTest, SilenceIsNoAnswer) {
  SetTimeScale(0.01);
  auto link = Open();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Send(0xEF), std::nullopt);
  EXPECT_EQ(pty_.Receive(1), Bytes{0xEF});
}

// Without the controller's translation the keyboard's set 2 arrives; the
// link translates it as the controller would.
TEST_F(SerioRawLinkTest, SetTwoIsTranslatedToSetOne) {
  auto link = Open(ScancodeSet::kSet2);
  ASSERT_NE(link, nullptr);
  AnswerNextByte({0xFA, 0x16, 0xF0, 0x16, 0xE0, 0x75, 0xE0, 0xF0, 0x75});
  EXPECT_EQ(link->Send(0x10), 0xFA);
  keyboard_.join();
  EXPECT_EQ(Typed(4), (Bytes{0x02, 0x82, 0x48, 0xC8}));
}

TEST_F(SerioRawLinkTest, ALineThatHangsUpEndsTheLink) {
  auto link = Open();
  ASSERT_NE(link, nullptr);
  pty_.HangUp();
  EXPECT_TRUE(WaitUntil([&] { return !link->alive(); }));
  EXPECT_EQ(link->Send(0xEF), std::nullopt);
}

// Under the native back end with a [ps2] port, the filter driver's
// requests are the port's bytes: the raw byte, or ED and the lock lights.
TEST_F(SerioRawLinkTest, TheFilterDriverDeviceIsThePs2Port) {
  ScopedTestConfig config("[hardware]\nbackend=native\n[ps2]\nport=/nowhere\ndevice=" +
                          pty_.slave_path() + "\n");
  NativeHardware hardware;
  ScopedHardware installed(&hardware);
  AnswerNextByte({0xFA});
  Device device = Device::Open("\\\\.\\ZarnQdvDrv");
  ASSERT_TRUE(device.ok());
  EXPECT_TRUE(hardware.PortLinkOpen()) << "the link stays open between requests";
  const uint8_t raw[4] = {0xEF, 0x00, 0x10, 0x00};
  uint8_t output = 0;
  size_t returned = 0;
  EXPECT_TRUE(device.Control(kIoctlKeyboardSetIndicators, raw, 4, &output, 1,
                             &returned));
  EXPECT_EQ(output, 0xFA);
  EXPECT_EQ(returned, 1u);
  keyboard_.join();
  EXPECT_EQ(received_, Bytes{0x10});

  keyboard_ = std::thread([this] {
    received_ = pty_.Receive(1);
    pty_.Send({0xFA});
    Bytes second = pty_.Receive(1);
    received_.insert(received_.end(), second.begin(), second.end());
    pty_.Send({0xFA});
  });
  const uint8_t lights[4] = {0x00, 0x00, 0x04, 0x00};
  EXPECT_TRUE(device.Control(kIoctlKeyboardSetIndicators, lights, 4, &output, 1));
  keyboard_.join();
  EXPECT_EQ(received_, (Bytes{0xED, 0x04}));
  device.Close();

  // A keyboard that does not take the byte fails the request.
  SetTimeScale(0.01);
  device = Device::Open("\\\\.\\ZarnQdvDrv");
  EXPECT_FALSE(device.Control(kIoctlKeyboardSetIndicators, raw, 4, &output, 1));
  device.Close();
  hardware.ClosePortLink();
  EXPECT_FALSE(hardware.PortLinkOpen());
}

TEST_F(SerioRawLinkTest, AMissingDeviceSaysWhy) {
  std::string error;
  EXPECT_EQ(SerioRawLink::Open("/dev/qdv-no-serio-raw", ScancodeSet::kSet1, &error),
            nullptr);
  EXPECT_EQ(error, "/dev/qdv-no-serio-raw: no such device");
  ScopedTestConfig config("[hardware]\nbackend=native\n[ps2]\nport=/nowhere/serio0\n");
  NativeHardware hardware;
  ScopedHardware installed(&hardware);
  std::string why;
  Device device = Device::Open("\\\\.\\ZarnQdvDrv", &why);
  EXPECT_FALSE(device.ok());
  EXPECT_EQ(why, "\\\\.\\ZarnQdvDrv: /nowhere/serio0 is driven by no driver, not serio_raw");
}

}  // namespace
}  // namespace platform
