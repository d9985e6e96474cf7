// The device service library as an application uses it: loaded by name,
// opened, its loop pumped, keystrokes coming from the host layer's input
// (as the virtual keyboard types them) and from the virtual keyboard itself.
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/keyboard_language.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/module.h"
#include "tests/keyboard_fixture.h"

// Both libraries are bound by name, as programs bind them: their types
// without their prototypes.
#define QDV_QDVFUNC_NO_PROTOTYPES
#include "common/qdvfunc.h"
#define QDV_QDVI32_NO_PROTOTYPES
#include "common/qdvi32.h"

namespace {

using Calls = std::vector<std::pair<int, int32_t>>;

// Every callback call as (slot, count): slots 1..6 the data types, 0 the
// capture.
Calls calls;

template <int Slot>
void QDV_STDCALL Record(int32_t count) {
  calls.emplace_back(Slot, count);
}

// Keystrokes that reached the application (no hook swallowed them).
struct SinkKey {
  uint32_t message;
  uint8_t scancode;
};
std::vector<SinkKey> sunk;

void QDV_STDCALL Sink(void*, uint32_t message, uint8_t, uint32_t flags) {
  sunk.push_back({message, static_cast<uint8_t>((flags >> 16) & 0xFF)});
}

// The key presses that reached the application. (The release of a frame's
// end key comes after the frame is over, so it reaches the application.)
std::vector<uint8_t> PassedPresses() {
  std::vector<uint8_t> presses;
  for (const SinkKey& key : sunk) {
    if (key.message == platform::kWmKeyDown ||
        key.message == platform::kWmSysKeyDown) {
      presses.push_back(key.scancode);
    }
  }
  return presses;
}

using Proc = uint8_t(QDV_STDCALL*)(void);
using BufferProc = uint8_t*(QDV_STDCALL*)(void);
using CharProc = uint8_t(QDV_STDCALL*)(int32_t);
using SetNameProc = uint8_t(QDV_STDCALL*)(const char*);
using UnloadProc = int32_t(QDV_STDCALL*)(void);

class QdvfuncHookTest : public qdv_test::KeyboardFixture {
 protected:
  void SetUp() override {
    KeyboardFixture::SetUp();
    calls.clear();
    sunk.clear();
    platform::SetKeySink(&Sink, nullptr);
    Plug();
    qdvfunc_ = Load("QDVFUNC.DLL");
    open_ = Fn<Proc>("qdv_open");
    close_ = Fn<Proc>("qdv_close");
    capture_data_ = Fn<QdvCaptureDataProc>("qdv_capture_data");
    captured_ = Fn<Proc>("qdv_captured");
    data_capture_ = Fn<BufferProc>("qdv_get_data_capture");
  }

  void TearDown() override {
    if (qdvfunc_.ok() && close_ != nullptr) close_();
    qdvfunc_.Release();
    platform::SetKeySink(nullptr, nullptr);
    KeyboardFixture::TearDown();
  }

  template <class F>
  F Fn(const char* name) {
    return Bind<F>(qdvfunc_, name);
  }

  // Make then break of each scancode, into the host's input.
  static void Type(const std::vector<uint8_t>& scancodes) {
    std::vector<uint8_t> bytes;
    for (uint8_t sc : scancodes) {
      bytes.push_back(sc);
      bytes.push_back(sc | 0x80);
    }
    Inject(bytes);
  }
  static void Inject(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(platform::InjectScancodes(bytes.data(), bytes.size()));
  }

  // Pumps until `done` or a generous limit (never reached when it works).
  template <class Done>
  static bool PumpUntil(Done done) {
    const platform::Deadline limit(300000);  // 3 s at the test time scale
    while (!done() && !limit.Expired()) {
      platform::PumpOne();
    }
    return done();
  }

  static std::string Text(const uint8_t* buffer) {
    return reinterpret_cast<const char*>(buffer);
  }

  platform::Module qdvfunc_;
  Proc open_ = nullptr;
  Proc close_ = nullptr;
  QdvCaptureDataProc capture_data_ = nullptr;
  Proc captured_ = nullptr;
  BufferProc data_capture_ = nullptr;
};

// The six data types: their buffer, character and callback exports.
struct DataExports {
  int type;
  const char* get;
  const char* get_char;
  const char* callback;
};
constexpr DataExports kDataExports[] = {
    {1, "qdv_msr_get_track1", "qdv_get_char_track1", "qdv_msr_callback_track1"},
    {2, "qdv_msr_get_track2", "qdv_get_char_track2", "qdv_msr_callback_track2"},
    {3, "qdv_msr_get_track3", "qdv_get_char_track3", "qdv_msr_callback_track3"},
    {4, "qdv_get_barcode", "qdv_get_char_barcode", "qdv_callback_barcode"},
    {5, "qdv_get_keylock", "qdv_get_char_keylock", "qdv_callback_keylock"},
    {6, "qdv_get_functioncard", "qdv_get_char_functioncard",
     "qdv_callback_functioncard"},
};
static_assert(sizeof(kDataExports) / sizeof(kDataExports[0]) == 6);

constexpr QdvCallback kRecorders[] = {&Record<0>, &Record<1>, &Record<2>,
                                      &Record<3>, &Record<4>, &Record<5>,
                                      &Record<6>};

TEST_F(QdvfuncHookTest, Track2FrameGivesItsTextAndCount) {
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_msr_callback_track2")(
                   &Record<2>));
  Type({0x63, 0x02, 0x03, 0x63});
  Pump();
  EXPECT_EQ((Calls{{2, 2}}), calls);
  const uint8_t* track2 = Fn<BufferProc>("qdv_msr_get_track2")();
  EXPECT_EQ(0x31, track2[0]);
  EXPECT_EQ(0x32, track2[1]);
  EXPECT_EQ(0x00, track2[2]);
}

TEST_F(QdvfuncHookTest, EveryDataTypeFillsItsOwnBufferAndCallsItsCallback) {
  ASSERT_EQ(0, open_());
  // Type t gets the digits t and t + 1 (keys 0x01 + t, 0x02 + t on language
  // 1), so a getter reading another type's buffer shows.
  auto digits = [](int type) {
    return std::string{static_cast<char>('0' + type),
                       static_cast<char>('1' + type)};
  };
  for (const DataExports& e : kDataExports) {
    SCOPED_TRACE(e.get);
    calls.clear();
    ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>(e.callback)(kRecorders[e.type]));
    const uint8_t frame_key = static_cast<uint8_t>(0x61 + e.type);
    Type({frame_key, static_cast<uint8_t>(0x01 + e.type),
          static_cast<uint8_t>(0x02 + e.type), frame_key});
    Pump();
    EXPECT_EQ((Calls{{e.type, 2}}), calls);
  }
  for (const DataExports& e : kDataExports) {
    SCOPED_TRACE(e.get);
    const std::string expected = digits(e.type);
    EXPECT_EQ(expected, Text(Fn<BufferProc>(e.get)()));
    auto get_char = Fn<CharProc>(e.get_char);
    EXPECT_EQ(expected[0], get_char(0));
    EXPECT_EQ(expected[1], get_char(1));
    EXPECT_EQ(0, get_char(2));
    EXPECT_EQ(0, get_char(512));
    EXPECT_EQ(0, get_char(-1));
  }
  // Every keystroke of a frame is swallowed; only the end keys' releases
  // come after their frames.
  EXPECT_TRUE(PassedPresses().empty());
  EXPECT_EQ(6u, sunk.size());
}

TEST_F(QdvfuncHookTest, OutsideFramesEveryKeystrokeReachesTheApplication) {
  ASSERT_EQ(0, open_());
  Type({0x1E, 0x02, 0x2A, 0x1C});
  Inject({0xE0, 0x48, 0xE0, 0xC8});  // an extended key
  Pump();
  ASSERT_EQ(10u, sunk.size());
  EXPECT_EQ(0x1E, sunk[0].scancode);
  EXPECT_EQ(platform::kWmKeyDown, sunk[0].message);
  EXPECT_EQ(platform::kWmKeyUp, sunk[1].message);
  EXPECT_EQ(0x48, sunk[9].scancode);
}

TEST_F(QdvfuncHookTest, FrameKeyWithAltHeldOrExtendedIsAnOrdinaryKey) {
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_msr_callback_track1")(
                   &Record<1>));
  Inject({0x38, 0x62, 0xE2, 0xB8});  // Alt held
  Inject({0xE0, 0x62, 0xE0, 0xE2});  // extended
  Type({0x02, 0x62, 0x02, 0x62});    // the frame opens and ends normally
  Pump();
  std::vector<uint8_t> passed;
  for (const SinkKey& key : sunk) passed.push_back(key.scancode);
  EXPECT_EQ((std::vector<uint8_t>{0x38, 0x62, 0x62, 0x38, 0x62, 0x62, 0x02,
                                  0x02, 0x62}),
            passed);
  EXPECT_EQ((Calls{{1, 1}}), calls);
}

TEST_F(QdvfuncHookTest, AnotherFrameKeyDropsTheOpenFrame) {
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_msr_callback_track1")(
                   &Record<1>));
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_callback_barcode")(&Record<4>));
  Inject({0x62, 0xE2, 0x03, 0x83});               // track 1 begins
  Inject({0x65, 0xE5, 0x2A, 0x1E, 0x9E, 0xAA});  // barcode: Shift a
  Type({0x02, 0x65});
  Pump();
  EXPECT_EQ((Calls{{4, 2}}), calls);
  EXPECT_EQ("A1", Text(Fn<BufferProc>("qdv_get_barcode")()));
  EXPECT_EQ('A', Fn<CharProc>("qdv_get_char_barcode")(0));
}

TEST_F(QdvfuncHookTest, CaptureCallsBackWithTheCountOrZeroAfterItsTime) {
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_callback_data_capture")(
                   &Record<0>));
  EXPECT_EQ(1, captured_());
  EXPECT_EQ(0, capture_data_(3, 0, 50));
  EXPECT_EQ(0, captured_());
  Type({0x62, 0x1E, 0x30});  // the frame key is captured, opens no frame
  Pump();
  EXPECT_EQ((Calls{{0, 3}}), calls);
  EXPECT_EQ(1, captured_());
  const uint8_t* buffer = data_capture_();
  EXPECT_EQ(0x62, buffer[0]);
  EXPECT_EQ(0x1E, buffer[1]);
  EXPECT_EQ(0x30, buffer[2]);
  EXPECT_TRUE(PassedPresses().empty());

  calls.clear();
  EXPECT_EQ(0, capture_data_(3, 0, 50));
  EXPECT_TRUE(PumpUntil([] { return !calls.empty(); }));
  EXPECT_EQ((Calls{{0, 0}}), calls);
  EXPECT_EQ(1, captured_());
  Type({0x1E});  // the capture is over: typing passes again
  Pump();
  EXPECT_EQ((std::vector<uint8_t>{0x1E}), PassedPresses());
}

TEST_F(QdvfuncHookTest, CaptureOfTheKeyboardsTypedReply) {
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_callback_data_capture")(
                   &Record<0>));
  std::ofstream("qdvi32.log").close();
  capture_data_(1, 0, 100);
  EXPECT_EQ(0, captured_());
  // The mode probe: the keyboard types one key code.
  platform::Module qdvi32 = Load("qdvi32.dll");
  auto snd = Bind<QdvSendProc>(qdvi32, "qdv_snd_interface");
  ASSERT_NE(nullptr, snd);
  EXPECT_EQ(0, snd(0xEF));
  EXPECT_EQ(0, snd(0x00));
  EXPECT_TRUE(PumpUntil([] { return !calls.empty(); }));
  EXPECT_EQ((Calls{{0, 1}}), calls);
  EXPECT_EQ(0x31, data_capture_()[0]);  // new mode
  const std::string log = [] {
    std::stringstream text;
    text << std::ifstream("qdvi32.log").rdbuf();
    return text.str();
  }();
  EXPECT_NE(std::string::npos, log.find(" QDVFUNC.DLL qdv_captured \n")) << log;
  EXPECT_NE(std::string::npos,
            log.find(" QDVFUNC: soll :ncountercapture = 01 ist: nCounterx 01\n"))
      << log;
}

// A frame ending after a capture filled the whole capture buffer has no room
// left for its zero: the bytes after the buffer stay untouched.
TEST_F(QdvfuncHookTest, FrameEndAfterAFullCaptureStaysInsideTheBuffer) {
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_msr_callback_track1")(
                   &Record<1>));
  Type({0x62});
  Pump();
  capture_data_(QDVFUNC_BUFFER_SIZE, 0, 0);
  std::vector<uint8_t> keys;
  for (int i = 0; i < QDVFUNC_BUFFER_SIZE; ++i) keys.push_back(0x10 + i % 8);
  Type(keys);
  Pump();
  EXPECT_EQ(1, captured_());
  Type({0x62});
  Pump();
  EXPECT_EQ((Calls{{1, QDVFUNC_BUFFER_SIZE}}), calls);
  EXPECT_EQ(0x10 + (QDVFUNC_BUFFER_SIZE - 1) % 8,
            data_capture_()[QDVFUNC_BUFFER_SIZE - 1]);
  EXPECT_TRUE(PassedPresses().empty());
}

TEST_F(QdvfuncHookTest, CallbacksAreTakenOnlyWhileOpened) {
  std::vector<const char*> names = {"qdv_callback_data_capture"};
  for (const DataExports& e : kDataExports) names.push_back(e.callback);
  for (const char* name : names) {
    EXPECT_EQ(1, Fn<QdvCallbackRegisterProc>(name)(&Record<1>)) << name;
  }
  Type({0x62, 0x02, 0x62});
  Pump();
  EXPECT_TRUE(calls.empty());  // no hook yet: the keys reached the sink
  EXPECT_EQ(6u, sunk.size());

  ASSERT_EQ(0, open_());
  for (const char* name : names) {
    EXPECT_EQ(0, Fn<QdvCallbackRegisterProc>(name)(&Record<1>)) << name;
  }
  // Registrations outlive a close and the next open.
  ASSERT_EQ(0, close_());
  EXPECT_EQ(1, Fn<QdvCallbackRegisterProc>("qdv_msr_callback_track1")(
                   nullptr));
  ASSERT_EQ(0, open_());
  Type({0x62, 0x02, 0x62});
  Pump();
  EXPECT_EQ((Calls{{1, 1}}), calls);
}

// Opens nest: the hook stays until the close that matches the first open,
// and however often the library is opened it handles a keystroke once.
TEST_F(QdvfuncHookTest, OpensNestAroundOneHook) {
  EXPECT_EQ(1, close_());  // nothing to remove
  EXPECT_EQ(0, open_());
  EXPECT_EQ(0, open_());  // the same hook, not a second one
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_msr_callback_track1")(
                   &Record<1>));
  Type({0x62, 0x02, 0x62});  // twice handled, the frame would end at once
  Pump();
  EXPECT_EQ((Calls{{1, 1}}), calls);
  EXPECT_EQ(0, close_());  // the inner close: the hook stays
  calls.clear();
  Type({0x62, 0x03, 0x62});
  Pump();
  EXPECT_EQ((Calls{{1, 1}}), calls);
  EXPECT_TRUE(PassedPresses().empty());
  EXPECT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_msr_callback_track1")(
                   &Record<1>))
      << "still opened";
  EXPECT_EQ(0, close_());
  EXPECT_EQ(1, close_());
  Type({0x62});
  Pump();
  EXPECT_EQ((std::vector<uint8_t>{0x62}), PassedPresses());  // no hook left
}

// A capture given up by the one who armed it (the interface library's wait
// ended by its own time-out) ends with its close: keystrokes reach the
// program whose hook stays, instead of being swallowed for good.
TEST_F(QdvfuncHookTest, InnerCloseEndsTheCaptureInProgress) {
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, open_());
  capture_data_(3, 0, 0);  // no time-out of its own
  EXPECT_EQ(0, captured_());
  ASSERT_EQ(0, close_());
  EXPECT_EQ(1, captured_());
  Type({0x1E});
  Pump();
  EXPECT_EQ((std::vector<uint8_t>{0x1E}), PassedPresses());
}

// Every operation of the interface library opens and closes this library
// around itself (and sets its own language): a program that has it open
// keeps its hook, its callbacks and its language.
TEST_F(QdvfuncHookTest, InterfaceLibraryOperationLeavesTheProgramsHook) {
  ASSERT_EQ(0, Fn<QdvSetLanguageProc>("qdv_set_language")(qdv::kUS));
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_callback_barcode")(
                   &Record<4>));
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_callback_data_capture")(
                   &Record<0>));
  platform::Module qdvi32 = Load("qdvi32.dll");
  auto snd_cmd = Bind<QdvSndCmdProc>(qdvi32, "qdv_snd_cmd");
  ASSERT_NE(nullptr, snd_cmd);
  uint8_t beep[QDVI32_COMMAND_BUFFER_SIZE] = {0xEF, 0x2B};
  int32_t count = 2;
  char record[260] = "AT";
  ASSERT_EQ(0, snd_cmd(&count, beep, record)) << record;
  EXPECT_EQ(qdv::kUS, Fn<Proc>("qdv_get_language")());

  WithFirmware([](vkbd::Firmware& firmware) {
    firmware.PresentPeripheralData(vkbd::PeripheralData::kBarcode,
                                   "ZY-0042/A");
  });
  Pump();
  EXPECT_EQ((Calls{{4, 9}}), calls);
  EXPECT_EQ("ZY-0042/A", Text(Fn<BufferProc>("qdv_get_barcode")()));
  EXPECT_TRUE(PassedPresses().empty());

  // The program's own capture still reaches its own callback, not one of
  // the interface library, which is gone by now.
  qdvi32.Release();
  calls.clear();
  ASSERT_EQ(0, capture_data_(1, 0, 100));
  Type({0x1E});
  Pump();
  EXPECT_EQ((Calls{{0, 1}}), calls);
}

TEST_F(QdvfuncHookTest, OpenTakesTheHeldModifiersFromTheSystem) {
  Inject({0x2A});  // Shift goes down before the library opens
  Pump();
  ASSERT_EQ(0, open_());
  Type({0x62, 0x02, 0x62});
  Inject({0xAA});
  Pump();
  EXPECT_EQ("!", Text(Fn<BufferProc>("qdv_msr_get_track1")()));
}

TEST_F(QdvfuncHookTest, UnloadWithoutCloseLeavesNoHookBehind) {
  ASSERT_EQ(0, open_());
  capture_data_(5, 0, 50);  // its timer must go with the library too
  close_ = nullptr;
  qdvfunc_.Release();
  Type({0x62, 0x02});
  Pump();
  EXPECT_EQ(4u, sunk.size());
}

// The descriptor wakes the loop for what is due; it may also wake when
// nothing is (a timer killed since it was armed, as an earlier test's
// capture time-out), and then a dispatch finds nothing to do.
TEST_F(QdvfuncHookTest, ForeignLoopPollsTheEventDescriptorAndDispatches) {
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_msr_callback_track3")(
                   &Record<3>));
  auto dispatch = Fn<QdvDispatchProc>("qdv_dispatch");
  pollfd fd = {Fn<QdvEventFdProc>("qdv_event_fd")(), POLLIN, 0};
  ASSERT_GE(fd.fd, 0);
  EXPECT_EQ(0, dispatch());
  Type({0x64, 0x04, 0x64});
  ASSERT_EQ(1, poll(&fd, 1, 1000));
  // Six keystrokes, all swallowed by the hook: they count as dispatched.
  EXPECT_GE(dispatch(), 1);
  EXPECT_EQ((Calls{{3, 1}}), calls);
  EXPECT_EQ("3", Text(Fn<BufferProc>("qdv_msr_get_track3")()));
  EXPECT_EQ(0, dispatch());
}

// The hook and timer procedures are exported too; called directly they do
// what the hook chain and the timer would make them do.
TEST_F(QdvfuncHookTest, ExportedProceduresWorkWhenCalledDirectly) {
  using HookProc = intptr_t(QDV_STDCALL*)(int, uintptr_t, intptr_t);
  using TimerProc = void(QDV_STDCALL*)(void*, uint32_t, uintptr_t, uint32_t);
  auto hook = Fn<HookProc>("KeybrdHook");
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_callback_data_capture")(
                   &Record<0>));
  EXPECT_EQ(0, hook(-1, 0, 0x00620001));  // passed down the chain: no frame
  EXPECT_EQ(0, hook(0, 0, 0x001E0001));
  EXPECT_EQ(1, hook(0, 0, 0x00620001));  // a frame begins
  EXPECT_EQ(1, hook(0, 0, 0x001E0001));
  capture_data_(3, 0, 0);
  Fn<TimerProc>("CaptureTimerProc")(nullptr, platform::kWmTimer, 1, 0);
  EXPECT_EQ((Calls{{0, 0}}), calls);
  EXPECT_EQ(1, captured_());
}

void QDV_STDCALL Tick(platform::WindowHandle, uint32_t, uintptr_t, uint32_t) {}

// A timer due at every pump keeps something due for ever: one round of
// qdv_dispatch still comes back, and the keystrokes queued before it were
// taken within it.
TEST_F(QdvfuncHookTest, DispatchComesBackWhileATimerIsAlwaysDue) {
  ASSERT_EQ(0, open_());
  const uintptr_t timer = platform::SetThreadTimer(nullptr, 0, 0, &Tick);
  ASSERT_NE(0u, timer);
  Type({0x1E});
  EXPECT_GT(Fn<QdvDispatchProc>("qdv_dispatch")(), 2);
  EXPECT_EQ(2u, sunk.size());
  platform::KillThreadTimer(nullptr, timer);
}

TEST_F(QdvfuncHookTest, LanguageStartsAtOneAndRefusesNumbersAboveSeven) {
  auto set = Fn<QdvSetLanguageProc>("qdv_set_language");
  auto get = Fn<Proc>("qdv_get_language");
  EXPECT_EQ(1, get());
  EXPECT_EQ(1, set(8));
  EXPECT_EQ(1, get());
  EXPECT_EQ(0, set(0x100));  // the low byte: 0
  EXPECT_EQ(0, get());
  EXPECT_EQ(0, set(7));
  EXPECT_EQ(7, get());
}

// The loop of the README's POS program, step by step: the keyboard's
// language set, the library opened, callbacks registered, the event
// descriptor polled and qdv_dispatch called. The default virtual keyboard
// types US; the library starts in GR, which reads the same keystrokes as
// other characters.
struct ReadmeLoopCase {
  const char* name;
  bool set_language;
  const char* barcode;    // what the program receives
  bool track2_has_equals;
};
void PrintTo(const ReadmeLoopCase& c, std::ostream* os) { *os << c.name; }

class ReadmeLoopTest : public QdvfuncHookTest,
                       public ::testing::WithParamInterface<ReadmeLoopCase> {};

TEST_P(ReadmeLoopTest, ReceivesTheKeyboardsData) {
  const ReadmeLoopCase& c = GetParam();
  constexpr char kBarcode[] = "ZY-0042/A";
  constexpr char kTrack2[] = "4711000012345678=29121010000";
  if (c.set_language) {
    ASSERT_EQ(0, Fn<QdvSetLanguageProc>("qdv_set_language")(qdv::kUS));
  }
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_callback_barcode")(
                   &Record<4>));
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_msr_callback_track2")(
                   &Record<2>));
  auto dispatch = Fn<QdvDispatchProc>("qdv_dispatch");
  pollfd fd = {Fn<QdvEventFdProc>("qdv_event_fd")(), POLLIN, 0};
  WithFirmware([&](vkbd::Firmware& firmware) {
    firmware.PresentPeripheralData(vkbd::PeripheralData::kTrack2, kTrack2);
    firmware.PresentPeripheralData(vkbd::PeripheralData::kBarcode, kBarcode);
  });
  const platform::Deadline limit(300000);
  while (calls.size() < 2 && !limit.Expired()) {
    poll(&fd, 1, 10);
    dispatch();
  }
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(c.barcode, Text(Fn<BufferProc>("qdv_get_barcode")()));
  const std::string track2 = Text(Fn<BufferProc>("qdv_msr_get_track2")());
  if (c.track2_has_equals) {
    EXPECT_EQ(kTrack2, track2);
  } else {
    EXPECT_EQ(std::string::npos, track2.find('=')) << track2;
  }
  EXPECT_TRUE(PassedPresses().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ReadmeLoopTest,
    ::testing::Values(
        ReadmeLoopCase{"LanguageSetToTheKeyboards", true, "ZY-0042/A", true},
        ReadmeLoopCase{"LanguageLeftAtItsStart", false, "YZ_0042-A", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An application's callback that throws: the exception ends in the library,
// at the procedure the host layer or the caller called, never beyond it.
void QDV_STDCALL Throw(int32_t) { throw std::runtime_error("callback"); }

TEST_F(QdvfuncHookTest, ThrowingCallbackStaysInsideTheLibrary) {
  using HookProc = intptr_t(QDV_STDCALL*)(int, uintptr_t, intptr_t);
  using TimerProc = void(QDV_STDCALL*)(void*, uint32_t, uintptr_t, uint32_t);
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_callback_barcode")(&Throw));
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_callback_data_capture")(
                   &Throw));
  // The exported procedures, called directly.
  auto hook = Fn<HookProc>("KeybrdHook");
  intptr_t swallowed = 0;
  EXPECT_EQ(1, hook(0, 0, 0x00650001));
  EXPECT_NO_THROW(swallowed = hook(0, 0, 0x00650001));
  EXPECT_EQ(1, swallowed);
  capture_data_(3, 0, 0);
  EXPECT_NO_THROW(
      Fn<TimerProc>("CaptureTimerProc")(nullptr, platform::kWmTimer, 1, 0));
  EXPECT_EQ(1, captured_());
  // The hook as the host layer calls it, inside a pump.
  Type({0x65, 0x1E, 0x65});
  EXPECT_NO_THROW(Pump());
  EXPECT_TRUE(PassedPresses().empty());
  EXPECT_EQ("a", Text(Fn<BufferProc>("qdv_get_barcode")()));
}

// --- Binding of the interface library and the reader commands -------------

TEST_F(QdvfuncHookTest, LoadIsKeptUntilUnload) {
  auto load = Fn<Proc>("load_qdvi32");
  auto unload = Fn<UnloadProc>("unload_qdvi32");
  EXPECT_EQ(0, unload());  // nothing held yet
  EXPECT_EQ(0, load());
  EXPECT_EQ(0, load());
  EXPECT_EQ(0, unload());
  EXPECT_EQ(0, unload());
  EXPECT_EQ(0, load());  // loads again after an unload
}

TEST_F(QdvfuncHookTest, InterfaceIsChosenByTheNamesLeadingCharacters) {
  platform::Module qdvi32 = Load("qdvi32.dll");
  auto get_interface = Bind<QdvByteProc>(qdvi32, "qdv_get_interface");
  auto set = Fn<SetNameProc>("qdv_set_interface");
  struct Case {
    const char* name;
    uint8_t result;
    uint8_t selected;  // the interface library's choice afterwards
  };
  const Case cases[] = {
      {"NTX", 0, 2},  {"2000", 0, 3}, {"W95", 0, 1}, {"ME", 0, 1},
      {"USB", 0, 4},  {"NT", 0, 2},   {"XP", 1, 2},  {"nt", 1, 2},
      {"W9", 1, 2},   {"", 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, set(c.name)) << c.name;
    EXPECT_EQ(c.selected, get_interface()) << c.name;
  }
}

// A copy of this program in a folder that has no "qdvi32.dll": the copy
// runs the test below, which is skipped everywhere else.
constexpr char kCopyVariable[] = "QDV_HOOK_COPY_WITHOUT_QDVI32";

TEST_F(QdvfuncHookTest, WithoutTheInterfaceLibraryEveryCommandFails) {
  if (getenv(kCopyVariable) == nullptr) GTEST_SKIP() << "runs inside a copy";
  auto load = Fn<Proc>("load_qdvi32");
  EXPECT_EQ(99, load());
  Received();
  EXPECT_EQ(1, Fn<Proc>("qdv_msr_read_data")());
  EXPECT_EQ(1, Fn<SetNameProc>("qdv_set_interface")("NT"));
  EXPECT_EQ((std::vector<uint8_t>{}), Received());
  EXPECT_EQ(99, load());  // every command tries again
  EXPECT_EQ(0, Fn<UnloadProc>("unload_qdvi32")());
}

TEST(QdvfuncCopyTest, MissingInterfaceLibrary) {
  if (getenv(kCopyVariable) != nullptr) GTEST_SKIP() << "inside a copy";
  namespace fs = std::filesystem;
  const fs::path program(platform::ProgramPath());
  const fs::path copy =
      fs::temp_directory_path() /
      ("qdvfunc-without-qdvi32-" + std::to_string(getpid()));
  fs::remove_all(copy);
  fs::create_directories(copy);
  fs::copy_file(program, copy / program.filename());
  for (const char* library :
       {"libqdvplatform.so", "libqdvvkbd.so", "libqdvfunc.so"}) {
    fs::copy_file(program.parent_path() / library, copy / library);
  }
  const fs::path output = copy / "output.txt";
  const std::string command =
      "env -u LD_LIBRARY_PATH -u LD_PRELOAD " + std::string(kCopyVariable) +
      "=1 '" + (copy / program.filename()).string() +
      "' --gtest_filter='*WithoutTheInterfaceLibrary*' > '" +
      output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::stringstream text;
  text << std::ifstream(output).rdbuf();
  fs::remove_all(copy);
  EXPECT_EQ(0, status) << text.str();
  EXPECT_NE(std::string::npos, text.str().find("[  PASSED  ] 1 test"))
      << text.str();
}

struct ReaderCommand {
  const char* name;
  uint8_t command;
};
constexpr ReaderCommand kReaderCommands[] = {
    {"qdv_msr_autoinput_on", 0x18}, {"qdv_msr_autoinput_off", 0x19},
    {"qdv_msr_read_data", 0x1A},    {"qdv_fc_autoinput_on", 0x1B},
    {"qdv_fc_autoinput_off", 0x1C}, {"qdv_fc_read_data", 0x1D},
    {"qdv_kl_autoinput_on", 0x1E},  {"qdv_kl_autoinput_off", 0x1F},
    {"qdv_kl_read_data", 0x20},     {"qdv_bar_autoinput_on", 0x21},
    {"qdv_bar_autoinput_off", 0x22}, {"qdv_bar_read_data", 0x23},
    {"qdv_kvk_mode2", 0x24},        {"qdv_kvk_mode1", 0x25},
    {"qdv_kvk_read_data", 0x26},
};
static_assert(sizeof(kReaderCommands) / sizeof(kReaderCommands[0]) == 15);

TEST_F(QdvfuncHookTest, ReaderCommandsSendTheirTwoBytes) {
  Received();
  for (const ReaderCommand& c : kReaderCommands) {
    EXPECT_EQ(0, Fn<Proc>(c.name)()) << c.name;
    EXPECT_EQ((std::vector<uint8_t>{0xEF, c.command}), Received()) << c.name;
  }
}

// On Windows 95/98 the prefix is not transmitted and each command byte goes
// through the indicator tunnel; there are no NT replies to release.
TEST_F(QdvfuncHookTest, ReaderCommandOnWindows98GoesThroughTheTunnel) {
  Configure(qdv_test::kWindows98);
  Received();
  EXPECT_EQ(0, Fn<Proc>("qdv_kvk_mode1")());
  EXPECT_EQ((std::vector<uint8_t>{0xED, 0x15, 0xED, 0x22}), Received());
}

TEST_F(QdvfuncHookTest, ReaderCommandStopsAtTheRefusedPrefix) {
  WithFirmware([](vkbd::Firmware& firmware) {
    firmware.faults().no_keyboard = true;
  });
  Received();
  EXPECT_EQ(1, Fn<Proc>("qdv_msr_read_data")());
  EXPECT_EQ((std::vector<uint8_t>{0xEF}), Received());
}

TEST_F(QdvfuncHookTest, HeldCardIsTypedOnTheReadCommand) {
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_msr_callback_track2")(
                   &Record<2>));
  ASSERT_EQ(0, Fn<Proc>("qdv_msr_autoinput_off")());
  WithFirmware([](vkbd::Firmware& firmware) {
    firmware.PresentPeripheralData(vkbd::PeripheralData::kTrack2, "4711");
  });
  Pump();
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(0, Fn<Proc>("qdv_msr_read_data")());
  EXPECT_TRUE(PumpUntil([] { return !calls.empty(); }));
  EXPECT_EQ((Calls{{2, 4}}), calls);
  EXPECT_EQ("4711", Text(Fn<BufferProc>("qdv_msr_get_track2")()));
  EXPECT_TRUE(PassedPresses().empty());
}

// --- Round trip: the keyboard types in its language, the hook reads back ---

// A keyboard language as a test parameter, shown by its name.
struct KeyboardLanguage {
  uint8_t number;
};
void PrintTo(KeyboardLanguage language, std::ostream* os) {
  *os << qdv::LanguageName(language.number);
}

class QdvfuncLanguageTest
    : public QdvfuncHookTest,
      public ::testing::WithParamInterface<KeyboardLanguage> {};

// Every character a reader can deliver (text: 0x20..0xFF without 0x7F; the
// keyboard types no control characters), in frames no longer than a reader
// holds.
TEST_P(QdvfuncLanguageTest, EveryCharacterComesBackOnTheKeyboardsLanguage) {
  const uint8_t language = GetParam().number;
  vkbd::VirtualKeyboardConfig config;
  config.language = language;
  Plug(config);
  ASSERT_EQ(0, Fn<QdvSetLanguageProc>("qdv_set_language")(language));
  ASSERT_EQ(0, open_());
  ASSERT_EQ(0, Fn<QdvCallbackRegisterProc>("qdv_callback_barcode")(
                   &Record<4>));
  constexpr size_t kChunk = 100;
  static_assert(kChunk <= vkbd::kMaxPeripheralData);
  std::string text;
  for (int c = 0x20; c < 0x100; ++c) {
    if (c != 0x7F) text.push_back(static_cast<char>(c));
  }
  for (size_t first = 0; first < text.size(); first += kChunk) {
    const std::string data = text.substr(first, kChunk);
    SCOPED_TRACE(first);
    calls.clear();
    WithFirmware([&](vkbd::Firmware& firmware) {
      firmware.PresentPeripheralData(vkbd::PeripheralData::kBarcode, data);
    });
    Pump();
    EXPECT_EQ((Calls{{4, static_cast<int32_t>(data.size())}}), calls);
    EXPECT_EQ(data, Text(Fn<BufferProc>("qdv_get_barcode")()));
  }
  EXPECT_TRUE(PassedPresses().empty());
}

std::vector<KeyboardLanguage> AllKeyboardLanguages() {
  std::vector<KeyboardLanguage> languages;
  for (size_t n = 0; n < qdv::kLanguageCount; ++n) {
    languages.push_back({static_cast<uint8_t>(n)});
  }
  return languages;
}

INSTANTIATE_TEST_SUITE_P(
    AllLanguages, QdvfuncLanguageTest,
    ::testing::ValuesIn(AllKeyboardLanguages()),
    [](const ::testing::TestParamInfo<KeyboardLanguage>& info) {
      return std::string(qdv::LanguageName(info.param.number));
    });

}  // namespace
