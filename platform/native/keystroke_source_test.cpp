// The native keystroke source against stand-ins that speak the kernel's
// format: a socket carrying struct input_event records in place of the
// keyboard's evdev device, and another in place of the uinput device, whose
// far end records what is passed on. The grab is the one thing a socket
// cannot answer; a stand-in function answers it as the kernel would.
#include "platform/native/keystroke_source.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/msgloop.h"
#include "platform/native/test_input_events.h"

namespace platform {
namespace {

// What the stand-in grab answers, and the grabs asked for.
int g_grab_answer = 0;
std::vector<bool> g_grabs;

int StandInGrab(int, bool take) {
  g_grabs.push_back(take);
  return take ? g_grab_answer : 0;
}

// The keys the stand-in device has down (EVIOCGKEY), and its failure.
std::vector<uint16_t> g_keys_down;
int g_keys_down_error = 0;

int StandInKeysDown(int, uint8_t* bits, size_t size) {
  if (g_keys_down_error != 0) return g_keys_down_error;
  memset(bits, 0, size);
  for (uint16_t code : g_keys_down) bits[code / 8] |= 1 << (code % 8);
  return 0;
}

// The keystrokes the hook saw: scancode, extended, release.
struct Seen {
  uint8_t scancode;
  bool extended;
  bool release;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;
HookHandle g_hook = 0;

// Swallows A, as the device service library swallows a frame's keys.
intptr_t QDV_STDCALL SwallowA(int code, uintptr_t vk, intptr_t lparam) {
  const auto flags = static_cast<uint32_t>(lparam);
  g_seen.push_back({static_cast<uint8_t>(flags >> 16),
                    (flags & kFlagExtended) != 0, (flags & kFlagRelease) != 0});
  if (vk == 'A') return 1;
  return CallNextKeyboardHook(g_hook, code, vk, lparam);
}

// Real milliseconds: only a broken test waits this long.
constexpr int kPatienceMs = 10000;

bool WaitUntil(const std::function<bool()>& done) {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class KeystrokeSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeScale(0.01);
    ResetKeyboardInput();
    g_grab_answer = 0;
    g_grabs.clear();
    g_seen.clear();
    g_keys_down.clear();
    g_keys_down_error = 0;
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, device_));
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, system_));
    g_hook = SetKeyboardHook(SwallowA);
  }
  void TearDown() override {
    StopKeystrokeSource();
    UnhookKeyboardHook(g_hook);
    ResetKeyboardInput();
    close(device_[1]);
    close(system_[1]);
  }

  // The source on the stand-ins' near ends, which it then owns.
  bool Start(bool at_scancodes, std::string* error) {
    InputEnds ends;
    ends.events = device_[0];
    ends.pass_on = system_[0];
    ends.name = "stand-in keyboard";
    ends.at_scancodes = at_scancodes;
    ends.grab = StandInGrab;
    ends.keys_down = StandInKeysDown;
    return StartKeystrokeSource(ends, error);
  }

  // The kernel reports key events, each closed by a SYN_REPORT.
  void Report(std::vector<input_event> events) {
    events.push_back(Event(EV_SYN, SYN_REPORT, 0));
    ASSERT_EQ(static_cast<ssize_t>(events.size() * sizeof(input_event)),
              write(device_[1], events.data(), events.size() * sizeof(input_event)));
  }
  void Key(uint16_t code, int32_t value) { Report({Event(EV_KEY, code, value)}); }
  // The kernel's buffer overflowed: it dropped what it held and says so,
  // with the newest event of the report it was writing.
  void Overflow(std::vector<input_event> newest) {
    newest.insert(newest.begin(), Event(EV_SYN, SYN_DROPPED, 0));
    Report(newest);
  }

  static void PumpAll() {
    while (PumpOne()) {
    }
  }

  // The records that arrive at `fd` until `count` came or none came for a
  // while.
  static std::vector<Record> Receive(int fd, size_t count, int quiet_ms = kPatienceMs) {
    std::vector<Record> got;
    while (got.size() < count) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) != 1) break;
      input_event event;
      if (read(fd, &event, sizeof event) != sizeof event) break;
      got.push_back({event.type, event.code, event.value});
    }
    return got;
  }
  // What reached the system, SYN_REPORTs left out.
  std::vector<Record> PassedOn(size_t keys, int quiet_ms = kPatienceMs) {
    std::vector<Record> keys_only;
    for (const Record& r : Receive(system_[1], 2 * keys, quiet_ms)) {
      if (r.type != EV_SYN) keys_only.push_back(r);
    }
    return keys_only;
  }

  int device_[2] = {-1, -1};  // [0] the source's, [1] the kernel's side
  int system_[2] = {-1, -1};  // [0] the source's, [1] the recorder
};

TEST_F(KeystrokeSourceTest, KeysNoHookSwallowsArePassedOnInOrder) {
  std::string error;
  ASSERT_TRUE(Start(false, &error)) << error;
  EXPECT_EQ(g_grabs, std::vector<bool>{true});
  Key(KEY_B, 1);
  Key(KEY_A, 1);
  Key(KEY_B, 2);  // the kernel's key repeat
  Key(KEY_A, 0);
  Key(KEY_UP, 1);
  Key(KEY_B, 0);
  Key(KEY_UP, 0);
  ASSERT_TRUE(WaitUntil([] { return QueuedKeystrokes() == 7; }));
  EXPECT_EQ(PassedOn(1, 50), std::vector<Record>{})
      << "nothing is passed on before the program pumps";

  PumpAll();
  EXPECT_EQ(g_seen, (std::vector<Seen>{{0x30, false, false},
                                       {0x1E, false, false},
                                       {0x30, false, false},
                                       {0x1E, false, true},
                                       {0x48, true, false},
                                       {0x30, false, true},
                                       {0x48, true, true}}));
  EXPECT_EQ(PassedOn(5), (std::vector<Record>{{EV_KEY, KEY_B, 1},
                                              {EV_KEY, KEY_B, 2},
                                              {EV_KEY, KEY_UP, 1},
                                              {EV_KEY, KEY_B, 0},
                                              {EV_KEY, KEY_UP, 0}}));
}

// A translated AT keyboard names each key by its set-1 scancode as well;
// that code wins over the key code, so keys the kernel's keymap does not
// know (the frame keys) still reach the hooks as the keyboard sent them.
TEST_F(KeystrokeSourceTest, AnAtKeyboardsScancodesReachTheHooks) {
  std::string error;
  ASSERT_TRUE(Start(true, &error)) << error;
  Report({Event(EV_MSC, MSC_SCAN, 0x65), Event(EV_KEY, KEY_F14, 1)});
  Report({Event(EV_MSC, MSC_SCAN, 0x62), Event(EV_KEY, KEY_PROG3, 1)});
  Report({Event(EV_MSC, MSC_SCAN, 0x9D), Event(EV_KEY, KEY_RIGHTCTRL, 1)});
  Key(KEY_C, 1);  // no scancode in its report: the key code's
  ASSERT_TRUE(WaitUntil([] { return QueuedKeystrokes() == 4; }));
  PumpAll();
  EXPECT_EQ(g_seen, (std::vector<Seen>{{0x65, false, false},
                                       {0x62, false, false},
                                       {0x1D, true, false},
                                       {0x2E, false, false}}));
}

TEST_F(KeystrokeSourceTest, AKeyWithoutAScancodeIsPassedOnAtOnce) {
  std::string error;
  ASSERT_TRUE(Start(false, &error)) << error;
  Key(KEY_MACRO1, 1);
  EXPECT_EQ(PassedOn(1), (std::vector<Record>{{EV_KEY, KEY_MACRO1, 1}}));
  EXPECT_EQ(QueuedKeystrokes(), 0u);
}

TEST_F(KeystrokeSourceTest, AGrabRefusedSaysSoAndStartsNothing) {
  g_grab_answer = EBUSY;
  std::string error;
  EXPECT_FALSE(Start(false, &error));
  EXPECT_EQ(error,
            "stand-in keyboard: grab refused: another program holds the device");
  EXPECT_FALSE(KeystrokeSourceRunning());
  // The source gave both ends up: the stand-ins see them closed.
  char byte;
  EXPECT_EQ(0, read(device_[1], &byte, 1));
  EXPECT_EQ(0, read(system_[1], &byte, 1));
}

TEST_F(KeystrokeSourceTest, LockLightsGoBackToTheKeyboard) {
  std::string error;
  ASSERT_TRUE(Start(false, &error)) << error;
  const input_event light[] = {Event(EV_LED, LED_CAPSL, 1),
                               Event(EV_SYN, SYN_REPORT, 0)};
  ASSERT_EQ(static_cast<ssize_t>(sizeof light),
            write(system_[1], light, sizeof light));
  EXPECT_EQ(Receive(device_[1], 2), (std::vector<Record>{
                                        {EV_LED, LED_CAPSL, 1},
                                        {EV_SYN, SYN_REPORT, 0}}));
}

// Keys already queued when the source stops still reach the system; the
// device is released.
TEST_F(KeystrokeSourceTest, StoppingReleasesTheDeviceAndKeepsQueuedKeys) {
  std::string error;
  ASSERT_TRUE(Start(false, &error)) << error;
  Key(KEY_Z, 1);
  ASSERT_TRUE(WaitUntil([] { return QueuedKeystrokes() == 1; }));
  StopKeystrokeSource();
  EXPECT_EQ(g_grabs, (std::vector<bool>{true, false}));
  PumpAll();
  EXPECT_EQ(PassedOn(1), (std::vector<Record>{{EV_KEY, KEY_Z, 1}}));
  char byte;
  EXPECT_EQ(0, read(device_[1], &byte, 1)) << "the device is closed";
}

// A Shift whose release was lost would stay down for the source, and every
// card read after it would come in capitals and symbols.
TEST_F(KeystrokeSourceTest, AfterLostEventsTheKeysUpNowAreReleased) {
  std::string error;
  ASSERT_TRUE(Start(true, &error)) << error;
  Report({Event(EV_MSC, MSC_SCAN, 0x2A), Event(EV_KEY, KEY_LEFTSHIFT, 1)});
  Key(KEY_B, 1);
  // Meanwhile Shift and B went up and C down; the report cut short (C's
  // press) is dropped, C is not made up.
  g_keys_down = {KEY_C};
  Overflow({Event(EV_MSC, MSC_SCAN, 0x2E), Event(EV_KEY, KEY_C, 1)});
  // What comes after the report is taken again, Shift's own release once
  // more excepted.
  Key(KEY_LEFTSHIFT, 0);
  Key(KEY_C, 0);
  Key(KEY_D, 1);
  ASSERT_TRUE(WaitUntil([] { return QueuedKeystrokes() == 6; }));
  PumpAll();
  EXPECT_EQ(g_seen, (std::vector<Seen>{{0x2A, false, false},
                                       {0x30, false, false},
                                       {0x2A, false, true},
                                       {0x30, false, true},
                                       {0x2E, false, true},
                                       {0x20, false, false}}));
  EXPECT_EQ(PassedOn(6), (std::vector<Record>{{EV_KEY, KEY_LEFTSHIFT, 1},
                                              {EV_KEY, KEY_B, 1},
                                              {EV_KEY, KEY_LEFTSHIFT, 0},
                                              {EV_KEY, KEY_B, 0},
                                              {EV_KEY, KEY_C, 0},
                                              {EV_KEY, KEY_D, 1}}));
}

// A key held through the loss stays down; a device that cannot say which
// keys are down has none down; either way the log says events were lost.
TEST_F(KeystrokeSourceTest, LostEventsAreLoggedAndAKeyStillHeldStaysDown) {
  const auto before = std::filesystem::current_path();
  const auto folder = std::filesystem::temp_directory_path() /
                      ("qdv-keystroke-source-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  std::ofstream("qdvi32.log").close();
  std::string error;
  const bool started = Start(false, &error);
  Key(KEY_RIGHTSHIFT, 1);
  Key(KEY_B, 1);
  g_keys_down = {KEY_RIGHTSHIFT};
  Overflow({});
  const bool resynchronised = WaitUntil([] { return QueuedKeystrokes() == 3; });
  g_keys_down_error = ENOTTY;
  Overflow({Event(EV_KEY, KEY_E, 1)});
  const bool queued = WaitUntil([] { return QueuedKeystrokes() == 4; });
  StopKeystrokeSource();
  std::stringstream log;
  log << std::ifstream("qdvi32.log").rdbuf();
  std::filesystem::current_path(before);
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(started) << error;
  ASSERT_TRUE(resynchronised && queued);
  PumpAll();
  EXPECT_EQ(g_seen, (std::vector<Seen>{{0x36, false, false},
                                       {0x30, false, false},
                                       {0x30, false, true},
                                       {0x36, false, true}}));
  EXPECT_NE(log.str().find(" keyboard input: stand-in keyboard: events lost "
                           "(the program fell behind the keyboard); keys "
                           "released: 1\n"),
            std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find("; keys released: 1 (which keys are down is "
                           "unknown: Inappropriate ioctl for device)\n"),
            std::string::npos)
      << log.str();
}

}  // namespace
}  // namespace platform
