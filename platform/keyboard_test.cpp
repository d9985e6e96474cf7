#include "platform/keyboard.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/msgloop.h"
#include "platform/scancode_keys.h"

namespace platform {
namespace {

// What one hook call saw.
struct HookCall {
  const char* hook;
  uintptr_t vk;
  uint32_t flags;
  ThreadId thread;
  bool operator==(const HookCall&) const = default;
};

// What the key sink got.
struct SinkCall {
  uint32_t message;
  uint8_t vk;
  uint32_t flags;
};

// Hook procedures are plain function pointers, so they reach the running
// test through these.
std::vector<HookCall> g_calls;
std::vector<SinkCall> g_sunk;
HookHandle g_recorder = 0;
HookHandle g_swallower = 0;
HookHandle g_self_remover = 0;

intptr_t QDV_STDCALL Recorder(int code, uintptr_t vk, intptr_t lparam) {
  EXPECT_EQ(kHcAction, code);
  g_calls.push_back({"recorder", vk, static_cast<uint32_t>(lparam),
                     CurrentThreadId()});
  return CallNextKeyboardHook(g_recorder, code, vk, lparam);
}

// Swallows the key A, passes everything else on.
intptr_t QDV_STDCALL SwallowA(int code, uintptr_t vk, intptr_t lparam) {
  g_calls.push_back({"swallower", vk, static_cast<uint32_t>(lparam),
                     CurrentThreadId()});
  if (vk == 'A') return 1;
  return CallNextKeyboardHook(g_swallower, code, vk, lparam);
}

// Removes itself at its first call and still passes that keystroke on.
intptr_t QDV_STDCALL RemoveSelf(int code, uintptr_t vk, intptr_t lparam) {
  g_calls.push_back({"remover", vk, static_cast<uint32_t>(lparam),
                     CurrentThreadId()});
  EXPECT_TRUE(UnhookKeyboardHook(g_self_remover));
  return CallNextKeyboardHook(g_self_remover, code, vk, lparam);
}

void QDV_STDCALL Sink(void* context, uint32_t message, uint8_t vk,
                      uint32_t flags) {
  g_sunk.push_back({message, vk, flags});
  if (context != nullptr) {
    char c = UsCharacterOf(vk, flags);
    if (c != 0) static_cast<std::string*>(context)->push_back(c);
  }
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeScale(0.01);
    ResetKeyboardInput();
    ClearKeyState();
    g_calls.clear();
    g_sunk.clear();
  }
  void TearDown() override {
    for (HookHandle* hook : {&g_recorder, &g_swallower, &g_self_remover}) {
      if (*hook != 0) UnhookKeyboardHook(*hook);
      *hook = 0;
    }
    SetKeySink(nullptr, nullptr);
    ResetKeyboardInput();
    ClearKeyState();
  }

  static void ClearKeyState() {
    const uint8_t zero[256] = {};
    SetKeyboardState(zero);
  }

  // Injects from a thread of its own, as the virtual keyboard does; the
  // keystrokes are queued once that thread has ended.
  static void TypeFromOtherThread(std::vector<std::vector<uint8_t>> chunks) {
    std::thread typist([&chunks] {
      for (const auto& chunk : chunks) {
        EXPECT_TRUE(InjectScancodes(chunk.data(), chunk.size()));
      }
    });
    typist.join();
  }

  static void Type(std::vector<uint8_t> bytes) {
    EXPECT_TRUE(InjectScancodes(bytes.data(), bytes.size()));
  }

  // Pumps the calling thread until nothing is due.
  static void PumpAll() {
    while (PumpOne()) {
    }
  }
};

TEST_F(KeyboardTest, DecodesScancodeStreamsIntoWindowsKeystrokes) {
  struct Key {
    uintptr_t vk;
    uint32_t flags;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> chunks;  // one injection each
    std::vector<Key> keys;
  };
  const Case kCases[] = {
      {"press and release", {{0x1E, 0x9E}}, {{'A', 0x001E0001}, {'A', 0xC01E0001}}},
      {"extended arrow", {{0xE0, 0x4B, 0xE0, 0xCB}},
       {{kVkLeft, 0x014B0001}, {kVkLeft, 0xC14B0001}}},
      {"prefix split across calls", {{0xE0}, {0x4B, 0xE0}, {0xCB}},
       {{kVkLeft, 0x014B0001}, {kVkLeft, 0xC14B0001}}},
      {"keypad arrow without E0", {{0x4B, 0xCB}},
       {{kVkLeft, 0x004B0001}, {kVkLeft, 0xC04B0001}}},
      {"typematic repeat", {{0x1E, 0x1E, 0x9E}},
       {{'A', 0x001E0001}, {'A', 0x401E0001}, {'A', 0xC01E0001}}},
      {"Alt context", {{0x38, 0x1E, 0x9E, 0xB8}},
       {{kVkMenu, 0x20380001}, {'A', 0x201E0001}, {'A', 0xE01E0001},
        {kVkMenu, 0xC0380001}}},
      {"right Alt", {{0xE0, 0x38, 0xE0, 0xB8}},
       {{kVkMenu, 0x21380001}, {kVkMenu, 0xC1380001}}},
      {"right Ctrl", {{0xE0, 0x1D, 0xE0, 0x9D}},
       {{kVkControl, 0x011D0001}, {kVkControl, 0xC11D0001}}},
      {"Pause", {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
       {{kVkPause, 0x00450001}, {kVkPause, 0xC0450001}}},
      {"Print Screen drops fake Shifts",
       {{0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
       {{0x2C, 0x01370001}, {0x2C, 0xC1370001}}},
      {"error codes make no keystroke", {{0x00, 0x1E, 0xFF, 0x9E}},
       {{'A', 0x001E0001}, {'A', 0xC01E0001}}},
      {"Num Lock turns the keypad into digits", {{0x45, 0xC5, 0x47, 0xC7}},
       {{kVkNumLock, 0x00450001}, {kVkNumLock, 0xC0450001},
        {0x67, 0x00470001}, {0x67, 0xC0470001}}},
      {"data frame key", {{0x62, 0xE2}}, {{0xFB, 0x00620001}, {0xFB, 0xC0620001}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::thread pumper([&c] {
      g_recorder = SetKeyboardHook(Recorder);
      TypeFromOtherThread(c.chunks);
      EXPECT_EQ(c.keys.size(), QueuedKeystrokes());
      PumpAll();
      std::vector<HookCall> expected;
      for (const Key& key : c.keys) {
        expected.push_back({"recorder", key.vk, key.flags, CurrentThreadId()});
      }
      EXPECT_EQ(expected, g_calls);
    });
    pumper.join();
    TearDown();
  }
}

TEST_F(KeyboardTest, NewestHookRunsFirstAndSwallowsWhatItKeeps) {
  std::string typed;
  SetKeySink(Sink, &typed);
  g_recorder = SetKeyboardHook(Recorder);
  g_swallower = SetKeyboardHook(SwallowA);
  Type({0x1E, 0x30});  // A, B pressed

  Message msg;
  ASSERT_TRUE(PumpOne(&msg));  // A is swallowed; the pump goes on to B
  EXPECT_EQ(kWmKeyDown, msg.message);
  EXPECT_EQ(uintptr_t{'B'}, msg.wparam);
  EXPECT_FALSE(PumpOne());

  ThreadId me = CurrentThreadId();
  std::vector<HookCall> expected = {{"swallower", 'A', 0x001E0001, me},
                                    {"swallower", 'B', 0x00300001, me},
                                    {"recorder", 'B', 0x00300001, me}};
  EXPECT_EQ(expected, g_calls);
  EXPECT_EQ("b", typed);
  // The swallowed key still moved: the system saw A go down.
  EXPECT_LT(GetKeyState('A'), 0);

  EXPECT_TRUE(UnhookKeyboardHook(g_swallower));
  EXPECT_FALSE(UnhookKeyboardHook(g_swallower));
  g_swallower = 0;
  g_calls.clear();
  Type({0x9E});
  PumpAll();
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_STREQ("recorder", g_calls[0].hook);
}

TEST_F(KeyboardTest, HookRemovingItselfStillPassesTheKeystrokeOn) {
  g_recorder = SetKeyboardHook(Recorder);
  g_self_remover = SetKeyboardHook(RemoveSelf);
  Type({0x1E, 0x9E});
  PumpAll();
  g_self_remover = 0;
  ASSERT_EQ(3u, g_calls.size());
  EXPECT_STREQ("remover", g_calls[0].hook);
  EXPECT_STREQ("recorder", g_calls[1].hook);
  EXPECT_STREQ("recorder", g_calls[2].hook);
}

TEST_F(KeyboardTest, UnswallowedKeysReachTheSinkAsUsCharacters) {
  std::string typed;
  SetKeySink(Sink, &typed);
  Type({0x1E, 0x9E,                    // a
        0x2A, 0x1E, 0x9E, 0xAA,        // Shift+a
        0x3A, 0xBA, 0x1E, 0x9E,        // Caps Lock on, a
        0x2A, 0x1E, 0x9E, 0xAA,        // Shift+a under Caps Lock
        0x36, 0x02, 0x82, 0xB6,        // right Shift+1
        0x3A, 0xBA, 0x39, 0xB9,        // Caps Lock off, space
        0x1D, 0x1E, 0x9E, 0x9D,        // Ctrl+a types nothing
        0x38, 0x1E, 0x9E, 0xB8,        // Alt+a types nothing
        0x4F, 0xCF, 0x45, 0xC5, 0x4F, 0xCF});  // keypad 1: End, then '1'
  PumpAll();
  EXPECT_EQ("aAAa! 1", typed);

  // Alt makes system keys; the Alt release itself is a plain key.
  std::vector<uint32_t> alt_a, alt;
  for (const SinkCall& call : g_sunk) {
    if (call.vk == 'A' && (call.flags & kFlagAltContext)) {
      alt_a.push_back(call.message);
    }
    if (call.vk == kVkMenu) alt.push_back(call.message);
  }
  EXPECT_EQ((std::vector<uint32_t>{kWmSysKeyDown, kWmSysKeyUp}), alt_a);
  EXPECT_EQ((std::vector<uint32_t>{kWmSysKeyDown, kWmKeyUp}), alt);
}

TEST_F(KeyboardTest, KeyStateFollowsModifiersAndLocks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint8_t vk;
    int16_t state;
  };
  const int16_t kUp = 0, kDown = static_cast<int16_t>(0xFF80),
                kToggled = 1, kDownToggled = static_cast<int16_t>(0xFF81);
  const Case kCases[] = {
      {"left Shift down", {0x2A}, kVkShift, kDown},
      {"left Shift down: left", {0x2A}, kVkLShift, kDown},
      {"left Shift down: right", {0x2A}, kVkRShift, kUp},
      {"one Shift still held", {0x2A, 0x36, 0xAA}, kVkShift, kDown},
      {"one Shift still held: right", {0x2A, 0x36, 0xAA}, kVkRShift, kDown},
      {"both Shifts released", {0x2A, 0x36, 0xAA, 0xB6}, kVkShift, kUp},
      {"Caps Lock tapped", {0x3A, 0xBA}, kVkCapital, kToggled},
      {"Caps Lock held", {0x3A}, kVkCapital, kDownToggled},
      {"Caps Lock repeat toggles once", {0x3A, 0x3A, 0x3A, 0xBA}, kVkCapital,
       kToggled},
      {"Caps Lock tapped twice", {0x3A, 0xBA, 0x3A, 0xBA}, kVkCapital, kUp},
      {"Num Lock tapped", {0x45, 0xC5}, kVkNumLock, kToggled},
      {"Scroll Lock tapped", {0x46, 0xC6}, kVkScroll, kToggled},
      {"right Ctrl", {0xE0, 0x1D}, kVkRControl, kDown},
      {"right Ctrl: generic", {0xE0, 0x1D}, kVkControl, kDown},
      {"right Ctrl: left", {0xE0, 0x1D}, kVkLControl, kUp},
      {"left Alt", {0x38}, kVkMenu, kDown},
      {"left Alt: left", {0x38}, kVkLMenu, kDown},
      {"Alt released", {0x38, 0xB8}, kVkMenu, kUp},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Type(c.bytes);
    EXPECT_EQ(0, GetKeyState(c.vk)) << "state moves only when delivered";
    PumpAll();
    EXPECT_EQ(c.state, GetKeyState(c.vk));
    TearDown();
  }
}

TEST_F(KeyboardTest, KeystrokeFromOtherThreadEndsABlockingWait) {
  // The capture wait: a long time-out timer, a hook that notes the reply,
  // and a blocking get-and-dispatch until one of them ends the wait.
  static bool received;
  static bool timed_out;
  received = false;
  timed_out = false;
  // Like the capture: the reply's press is swallowed, its release passes
  // and ends the blocking get (a swallowed key never ends it).
  g_swallower = SetKeyboardHook([](int, uintptr_t vk, intptr_t lparam) -> intptr_t {
    if (vk != 'A' || (lparam & kFlagRelease)) return 0;
    received = true;
    return 1;
  });
  std::thread waiter([] {
    uintptr_t timer = SetThreadTimer(
        nullptr, 0, 100000000,  // scaled: about 17 minutes
        [](WindowHandle, uint32_t, uintptr_t, uint32_t) { timed_out = true; });
    ASSERT_NE(0u, timer);
    std::thread typist([] {
      Sleep(1000);
      const uint8_t a[] = {0x1E, 0x9E};
      InjectScancodes(a, 2);
    });
    while (!received && !timed_out) GetAndDispatch();
    typist.join();
    EXPECT_TRUE(KillThreadTimer(nullptr, timer));
  });
  waiter.join();
  EXPECT_TRUE(received);
  EXPECT_FALSE(timed_out);
}

TEST_F(KeyboardTest, QueuedKeystrokesMakeEventFdReadable) {
  std::thread pumper([] {
    int fd = event_fd();
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    PumpAll();
    EXPECT_EQ(0, poll(&p, 1, 0));
    TypeFromOtherThread({{0x1E, 0x9E}});
    EXPECT_EQ(1, poll(&p, 1, 0));
    EXPECT_TRUE(PumpOne());
    EXPECT_EQ(1, poll(&p, 1, 0)) << "the release is still queued";
    EXPECT_TRUE(PumpOne());
    EXPECT_EQ(0, poll(&p, 1, 0));
  });
  pumper.join();
}

TEST_F(KeyboardTest, FullQueueDropsWhatDoesNotFit) {
  std::vector<uint8_t> presses(kMaxQueuedKeystrokes + 2, 0x30);
  EXPECT_FALSE(InjectScancodes(presses.data(), presses.size()));
  EXPECT_EQ(kMaxQueuedKeystrokes, QueuedKeystrokes());

  // A dropped press of A still counts for the decoder, so the stream stays
  // in step: the next press of A is a repeat of a key that is down.
  const uint8_t a = 0x1E;
  EXPECT_FALSE(InjectScancodes(&a, 1));  // dropped: the queue is full
  PumpAll();
  EXPECT_EQ(0u, QueuedKeystrokes());
  g_recorder = SetKeyboardHook(Recorder);
  Type({0x1E});
  PumpAll();
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(0x401E0001u, g_calls[0].flags);

  // Starting over forgets queued keys and which keys are down.
  Type({0x30, 0x30});
  ResetKeyboardInput();
  EXPECT_EQ(0u, QueuedKeystrokes());
  Type({0x1E});
  PumpAll();
  ASSERT_EQ(2u, g_calls.size());
  EXPECT_EQ(0x001E0001u, g_calls[1].flags);
}

}  // namespace
}  // namespace platform
