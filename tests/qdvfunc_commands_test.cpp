// The customer display and the device commands of "QDVFUNC.DLL", loaded by
// name, against the virtual keyboard: the bytes the keyboard receives on
// each path and what its display shows.
//
// Refresh ticks are driven by calling the exported timer procedures, with
// the display's own timers set far into the future, so each test knows
// exactly which tick sent what. One test lets the message loop run the
// timers by themselves.
#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#define QDV_QDVFUNC_NO_PROTOTYPES
#include "common/qdvfunc.h"
#include "tests/keyboard_fixture.h"

namespace qdv_test {
namespace {

using Bytes = std::vector<uint8_t>;

using DisplayProc = uint8_t(QDV_STDCALL*)(const char*, uint8_t, int32_t);
using VbaDisplayProc = uint8_t(QDV_STDCALL*)(uint8_t, int32_t, const char*);
using TextProc = uint8_t(QDV_STDCALL*)(const char*);
using ByteArgProc = uint8_t(QDV_STDCALL*)(uint32_t);
using UnloadProc = int32_t(QDV_STDCALL*)(void);
using TimerProcType = void(QDV_STDCALL*)(void*, uint32_t, uintptr_t, uint32_t);

// Far beyond any test's run time, even scaled by 0.01: the display's own
// timers never fire unless a test runs them.
constexpr int32_t kNeverMs = 100000000;

std::vector<int32_t> completions;
void QDV_STDCALL OnDisplayComplete(int32_t count) {
  completions.push_back(count);
}

// The library and its exports, loaded as a POS application loads them.
class Qdvfunc {
 public:
  Qdvfunc() {
    std::string error;
    module_ = platform::Module::Load("QDVFUNC.DLL", &error);
    EXPECT_TRUE(module_.ok()) << error;
    open = Bind<QdvfuncByteProc>("qdv_open");
    close = Bind<QdvfuncByteProc>("qdv_close");
    unload_qdvi32 = Bind<UnloadProc>("unload_qdvi32");
    display_open = Bind<QdvfuncByteProc>("qdv_display_open");
    display_close = Bind<QdvfuncByteProc>("qdv_display_close");
    display = Bind<DisplayProc>("qdv_display");
    vba_display = Bind<VbaDisplayProc>("qdv_vba_display");
    display_data = Bind<TextProc>("qdv_display_data");
    callback_displaycomplete =
        Bind<QdvCallbackRegisterProc>("qdv_callback_displaycomplete");
    timer_proc = Bind<TimerProcType>("TimerProc");
    key_timer_proc = Bind<TimerProcType>("KeyTimerProc");
    refresh_timer_proc = Bind<TimerProcType>("RefreshTimerProc");
    beep = Bind<QdvfuncByteProc>("qdv_beep");
    fat_finger_on = Bind<QdvfuncByteProc>("qdv_fat_finger_on");
    fat_finger_off = Bind<QdvfuncByteProc>("qdv_fat_finger_off");
    msr_cancel_read = Bind<QdvfuncByteProc>("qdv_msr_cancel_read");
    msr_delete_data = Bind<QdvfuncByteProc>("qdv_msr_delete_data");
    msr_set_tracks = Bind<ByteArgProc>("qdv_msr_set_tracks");
    msr_set_leds = Bind<ByteArgProc>("qdv_msr_set_leds");
    barcode_data = Bind<TextProc>("qdv_barcode_data");
    barcode_config = Bind<TextProc>("qdv_barcode_config");
    sendbyte = Bind<ByteArgProc>("sendbyte");
    snd_data = Bind<ByteArgProc>("qdv_snd_data");
    sendstring = Bind<TextProc>("qdv_sendstring");
  }

  // Leaves nothing of the library behind: no display timers, no hook, the
  // interface library released.
  ~Qdvfunc() {
    if (display_close) display_close();
    if (close) close();
    if (unload_qdvi32) unload_qdvi32();
  }

  QdvfuncByteProc open, close;
  UnloadProc unload_qdvi32;
  QdvfuncByteProc display_open, display_close;
  DisplayProc display;
  VbaDisplayProc vba_display;
  TextProc display_data;
  QdvCallbackRegisterProc callback_displaycomplete;
  TimerProcType timer_proc, key_timer_proc, refresh_timer_proc;
  QdvfuncByteProc beep, fat_finger_on, fat_finger_off, msr_cancel_read,
      msr_delete_data;
  ByteArgProc msr_set_tracks, msr_set_leds;
  TextProc barcode_data, barcode_config;
  ByteArgProc sendbyte, snd_data;
  TextProc sendstring;

  bool ok() const { return module_.ok() && sendstring != nullptr; }

  template <class F>
  F Bind(const char* name) {
    F f = module_.Function<F>(name);
    EXPECT_NE(nullptr, f) << name;
    return f;
  }

 private:
  platform::Module module_;
};

class CommandsTest : public KeyboardFixture {
 protected:
  explicit CommandsTest(std::string ini = kWindows2000)
      : KeyboardFixture(std::move(ini)) {}

  void SetUp() override {
    KeyboardFixture::SetUp();
    completions.clear();
    Plug(PlugConfig());
    lib_.emplace();
    ASSERT_TRUE(lib_->ok());
  }
  void TearDown() override {
    lib_.reset();
    KeyboardFixture::TearDown();
  }
  virtual vkbd::VirtualKeyboardConfig PlugConfig() { return {}; }

  // Opens the display with its timers held back; the bytes of the opening
  // are taken.
  void OpenDisplay() {
    ASSERT_EQ(0, lib().display_open());
    ASSERT_EQ(0, lib().display("BLOCKDELAY", 0, kNeverMs));
    ASSERT_EQ(0, lib().display("KEYDELAY", 0, kNeverMs));
    Tick();  // re-arms the refresh timer with the new delay
    Received();
  }
  // One refresh tick.
  void Tick() { lib().timer_proc(nullptr, platform::kWmTimer, 0, 0); }

  std::string Shown(int row) {
    std::string text;
    WithFirmware([&](vkbd::Firmware& f) { text = f.display().Row(row); });
    return text;
  }

  Qdvfunc& lib() { return *lib_; }
  // Releases the library as an application does at its end.
  void Unload() { lib_.reset(); }

  // The keyboard answers FE to every |nth| byte (counted from its power-on,
  // which the opening's three bytes follow); 0 = none.
  void RefuseByte(uint32_t nth) {
    WithFirmware(
        [nth](vkbd::Firmware& f) { f.faults().resend_every_nth_byte = nth; });
  }

 private:
  std::optional<Qdvfunc> lib_;
};

// --- customer display ------------------------------------------------------

TEST_F(CommandsTest, OpenClearsTheDisplayAndCloseStopsIt) {
  EXPECT_EQ(1, lib().display("AB", 1, 1)) << "closed display takes nothing";
  EXPECT_EQ(1, lib().display_close());
  ASSERT_EQ(0, lib().display_open());
  EXPECT_EQ((Bytes{0xEC, 0x01, 0x00}), Received());
  EXPECT_EQ(0, lib().display_close());
  EXPECT_EQ(1, lib().display_close());
  EXPECT_EQ(1, lib().display("AB", 1, 1));
}

TEST_F(CommandsTest, UnloadWithTheDisplayOpenLeavesNoTimerBehind) {
  ASSERT_EQ(0, lib().display_open());
  ASSERT_EQ(0, lib().display("REFRESH", 0, 1));
  lib().display_close = nullptr;  // the application never closes it
  Unload();
  platform::Sleep(1500);  // past the block delay and the full redraw
  platform::Message msg;
  EXPECT_FALSE(platform::PeekQueueMessage(&msg))
      << "a timer of the unloaded library is still due: " << msg.message;
}

// A program may close the display, or unload the library, on another thread
// than the one that set the timers (the display's three and the capture's):
// they stop on their own thread, which afterwards has nothing of the
// library left to call.
struct OtherThreadCase {
  const char* name;
  bool unload;  // else close the display and the library
};
void PrintTo(const OtherThreadCase& c, std::ostream* os) { *os << c.name; }

class OtherThreadTest : public CommandsTest,
                        public ::testing::WithParamInterface<OtherThreadCase> {};

TEST_P(OtherThreadTest, TimersStopOnTheThreadThatSetThem) {
  ASSERT_EQ(0, lib().open());
  ASSERT_EQ(0, lib().display_open());
  // Every timer due within the sleep below, none before the other thread
  // is done.
  ASSERT_EQ(0, lib().display("BLOCKDELAY", 0, 1000));
  ASSERT_EQ(0, lib().display("KEYDELAY", 0, 1000));
  ASSERT_EQ(0, lib().display("REFRESH", 0, 1));
  Tick();  // the refresh timer with the new delay
  const uint8_t key[] = {0x1E, 0x9E};  // the key-pause timer
  ASSERT_TRUE(platform::InjectScancodes(key, sizeof key));
  Pump();
  auto capture_data = lib().Bind<QdvCaptureDataProc>("qdv_capture_data");
  ASSERT_EQ(0, capture_data(5, 0, 100));

  std::thread([this] {
    if (GetParam().unload) {
      lib().display_close = nullptr;  // the library's unload stops them
      lib().close = nullptr;
      Unload();
    } else {
      EXPECT_EQ(0, lib().display_close());
      EXPECT_EQ(0, lib().close());
    }
  }).join();

  platform::Sleep(1500);  // past every interval above
  platform::Message msg;
  EXPECT_FALSE(platform::PeekQueueMessage(&msg))
      << "a timer of the library is still due: " << msg.message;
}

INSTANTIATE_TEST_SUITE_P(
    Stop, OtherThreadTest,
    ::testing::Values(OtherThreadCase{"CloseOnAnotherThread", false},
                      OtherThreadCase{"UnloadOnAnotherThread", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A completion callback that throws: the exception ends in the library,
// and the display goes on.
void QDV_STDCALL ThrowOnComplete(int32_t) {
  throw std::runtime_error("callback");
}

TEST_F(CommandsTest, ThrowingCompletionCallbackStaysInsideTheLibrary) {
  ASSERT_EQ(0, lib().open());
  ASSERT_EQ(0, lib().callback_displaycomplete(&ThrowOnComplete));
  OpenDisplay();
  ASSERT_EQ(0, lib().display("AB", 1, 1));
  EXPECT_NO_THROW(Tick());
  EXPECT_EQ((Bytes{0xEC, 'A', 'B', 0x00}), Received());
  ASSERT_EQ(0, lib().display("C", 1, 3));
  EXPECT_NO_THROW(Tick());
  EXPECT_EQ((Bytes{0xEC, 'C', 0x00}), Received());
}

TEST_F(CommandsTest, TextIsSentOnTheNextTickAndCompletionIsReported) {
  ASSERT_EQ(0, lib().open());
  ASSERT_EQ(0, lib().callback_displaycomplete(&OnDisplayComplete));
  OpenDisplay();
  ASSERT_EQ(0, lib().display("AB", 1, 3));
  EXPECT_EQ(Bytes{}, Received()) << "writing sends nothing by itself";
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x82, 0x41, 0x42, 0x00}), Received());
  EXPECT_EQ(std::vector<int32_t>{1}, completions);
  EXPECT_EQ("  AB  ", Shown(0).substr(0, 6));
  Tick();
  EXPECT_EQ(Bytes{}, Received()) << "nothing changed, nothing sent";
  EXPECT_EQ(std::vector<int32_t>{1}, completions);
}

// A full redraw marks for sending exactly the rows the refresh sends, so
// once the redraw is out the completion is reported again for later text.
TEST_F(CommandsTest, CompletionIsReportedAfterAFullRedraw) {
  ASSERT_EQ(0, lib().open());
  ASSERT_EQ(0, lib().callback_displaycomplete(&OnDisplayComplete));
  OpenDisplay();
  ASSERT_EQ(0, lib().display("HELLO", 1, 1));
  Tick();
  ASSERT_EQ(std::vector<int32_t>{1}, completions);
  Received();
  lib().refresh_timer_proc(nullptr, platform::kWmTimer, 0, 0);
  // Two rows of 24 columns in blocks of 7 go out again, a few ticks long.
  int ticks = 0;
  do {
    Tick();
  } while (!Received().empty() && ++ticks < 10);
  ASSERT_LT(ticks, 10) << "the redraw never ends";
  completions.clear();
  ASSERT_EQ(0, lib().display("BYE", 2, 1));
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xC1, 'B', 'Y', 'E', 0x00}), Received());
  EXPECT_EQ(std::vector<int32_t>{1}, completions);
}

TEST_F(CommandsTest, CompletionCallbackIsRefusedWhileTheLibraryIsNotOpened) {
  EXPECT_EQ(1, lib().callback_displaycomplete(&OnDisplayComplete));
  OpenDisplay();
  ASSERT_EQ(0, lib().display("AB", 1, 1));
  Tick();
  EXPECT_TRUE(completions.empty());
}

TEST_F(CommandsTest, LongTextGoesOutInBlocksOverTwoTicks) {
  ASSERT_EQ(0, lib().open());
  ASSERT_EQ(0, lib().callback_displaycomplete(&OnDisplayComplete));
  OpenDisplay();
  ASSERT_EQ(0, lib().vba_display(1, 1, "ABCDEFGHIJ"));
  Tick();
  // The cursor already stands at row 1, column 1 after the clear.
  EXPECT_EQ((Bytes{0xEC, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 0x00}),
            Received());
  EXPECT_TRUE(completions.empty()) << "not all sent yet";
  Tick();
  EXPECT_EQ((Bytes{0xEC, 'H', 'I', 'J', 0x00}), Received());
  EXPECT_EQ(std::vector<int32_t>{1}, completions);
  EXPECT_EQ("ABCDEFGHIJ ", Shown(0).substr(0, 11));
}

TEST_F(CommandsTest, SecondRowGetsItsCursorBytes) {
  OpenDisplay();
  ASSERT_EQ(0, lib().display("XY", 2, 1));
  ASSERT_EQ(0, lib().display("Z", 1, 5));
  Tick();  // both rows in one tick, row 1 first
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x84, 'Z', 0x00, 0xEC, 0xC1, 'X', 'Y', 0x00}),
            Received());
  EXPECT_EQ("    Z ", Shown(0).substr(0, 6));
  EXPECT_EQ("XY ", Shown(1).substr(0, 3));
}

TEST_F(CommandsTest, TextPastTheLastColumnIsDropped) {
  OpenDisplay();
  ASSERT_EQ(0, lib().display("ABCDEF", 2, 22));  // columns 22..24 of 24
  ASSERT_EQ(0, lib().display("Q", 1, 0));        // column 0: dropped
  ASSERT_EQ(0, lib().display("Q", 1, 25));       // past the end: dropped
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x55, 'A', 'B', 'C', 0x00}), Received());
}

TEST_F(CommandsTest, GermanModeConvertsUmlautsAndGermanOffEndsIt) {
  OpenDisplay();
  // GERMANOFF is GERMAN and then GERMANOFF: no conversion; a mode word sends
  // the control byte.
  ASSERT_EQ(0, lib().display("GERMANOFF", 0, 0));
  EXPECT_EQ((Bytes{0xEC, 0xC8, 0x0C, 0x00}), Received());
  ASSERT_EQ(0, lib().display("\xE4", 1, 1));
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xE4, 0x00}), Received());

  ASSERT_EQ(0, lib().display("GERMAN", 0, 0));
  Received();
  ASSERT_EQ(0, lib().display("\xC4\xFC\xDFx", 1, 2));
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0x84, 0x83, 0x87, 'x', 0x00}), Received());
}

TEST_F(CommandsTest, SettingsOutsideTheBuffersChangeNothing) {
  OpenDisplay();
  // 50 columns, 6 rows and negative counts do not fit; a negative block
  // size is refused too. Each call still succeeds.
  for (const auto& [word, value] :
       std::vector<std::pair<const char*, int32_t>>{{"SETCOLUM", 50},
                                                    {"SETCOLUM", -1},
                                                    {"SETROW", 6},
                                                    {"SETROW", -1},
                                                    {"BLOCKSIZE", -3}}) {
    EXPECT_EQ(0, lib().display(word, 0, value)) << word << " " << value;
  }
  EXPECT_EQ(Bytes{}, Received());
  // Still 24 columns, 2 rows, blocks of 7.
  ASSERT_EQ(0, lib().display("ABCDEFGHIJ", 2, 20));
  ASSERT_EQ(0, lib().display("DISPLAYOFF", 3, 0)) << "row 3 is a word";
  EXPECT_EQ((Bytes{0xEC, 0xC8, 0x08, 0x00}), Received());
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x53, 'A', 'B', 'C', 'D', 'E', 0x00}),
            Received());
  WithFirmware([](vkbd::Firmware& f) { EXPECT_FALSE(f.display().display_on()); });
}

TEST_F(CommandsTest, RowsAndColumnsFollowTheirWords) {
  OpenDisplay();
  ASSERT_EQ(0, lib().display("SETCOLUM", 0, 30));
  ASSERT_EQ(0, lib().display("BLOCKSIZE", 0, 3));
  ASSERT_EQ(0, lib().display("WXYZ", 1, 27));  // columns 27..30
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x9A, 'W', 'X', 'Y', 0x00}), Received());
  ASSERT_EQ(0, lib().display("SETROW", 0, 1));
  Tick();
  EXPECT_EQ((Bytes{0xEC, 'Z', 0x00}), Received());
  EXPECT_EQ(0, lib().display("DISPLAYON", 2, 0)) << "row 2 is now a word";
  EXPECT_EQ((Bytes{0xEC, 0xC8, 0x0C, 0x00}), Received());
}

TEST_F(CommandsTest, FlagWordsSendTheControlByte) {
  OpenDisplay();
  const struct {
    const char* word;
    uint8_t control;
  } cases[] = {
      {"DISPLAYOFF", 0x08}, {"CURSORON", 0x0A}, {"BLINKON", 0x0B},
      {"DISPLAYON", 0x0F},  {"CURSOROFF", 0x0D}, {"BLINKOFF", 0x0C},
      {"OEMON", 0x0C},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0, lib().display(c.word, 0, 0));
    EXPECT_EQ((Bytes{0xEC, 0xC8, c.control, 0x00}), Received()) << c.word;
  }
  ASSERT_EQ(0, lib().display("CURSORON", 0, 0));
  WithFirmware([](vkbd::Firmware& f) {
    EXPECT_TRUE(f.display().cursor_on());
    EXPECT_TRUE(f.display().display_on());
  });
  Received();
  EXPECT_EQ(0, lib().display("NOSUCHWORD", 0, 0));
  EXPECT_EQ(0, lib().display("REFRESH", 0, 0));
  EXPECT_EQ(Bytes{}, Received()) << "words without a flag send nothing";
}

TEST_F(CommandsTest, CursorWordsMoveTheDisplaysCursor) {
  OpenDisplay();
  ASSERT_EQ(0, lib().display("CURSORROW", 0, 5));  // the column
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x84, 0x00}), Received());
  ASSERT_EQ(0, lib().display("C_ROW", 0, 2));  // the row
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x44, 0x00}), Received());
  WithFirmware([](vkbd::Firmware& f) {
    EXPECT_EQ(1, f.display().cursor_row());
    EXPECT_EQ(4, f.display().cursor_column());
  });
  ASSERT_EQ(0, lib().display("CURSORCOLUM", 0, 3));
  EXPECT_EQ(Bytes{}, Received()) << "row 3 does not exist";
  ASSERT_EQ(0, lib().display("CURSORCOLUM", 0, 1));
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x84, 0x00}), Received());
  // The refresh knows where the cursor stands: text at row 1, column 5
  // needs no cursor bytes.
  ASSERT_EQ(0, lib().display("K", 1, 5));
  Tick();
  EXPECT_EQ((Bytes{0xEC, 'K', 0x00}), Received());
}

// qdv_set_interface begins a command and leaves it begun: until a byte goes
// out, the display's words must not send.
TEST_F(CommandsTest, BegunCommandHoldsTheDisplayWordsBack) {
  OpenDisplay();
  auto set_interface = lib().Bind<TextProc>("qdv_set_interface");
  ASSERT_EQ(0, set_interface("AUTO"));
  EXPECT_EQ(1, lib().display("CURSORROW", 0, 2));
  EXPECT_EQ(1, lib().display("C_ROW", 0, 2));
  EXPECT_EQ(0, lib().display("DISPLAYOFF", 0, 0));
  EXPECT_EQ(0, lib().display("CLEAR", 0, 0));
  EXPECT_EQ(Bytes{}, Received());
  ASSERT_EQ(0, lib().beep());  // its bytes end the command state
  Received();
  EXPECT_EQ(0, lib().display("CURSORROW", 0, 2));
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x81, 0x00}), Received());
}

TEST_F(CommandsTest, ClearAndLineClear) {
  OpenDisplay();
  ASSERT_EQ(0, lib().display("ABC", 1, 1));
  ASSERT_EQ(0, lib().display("DEF", 2, 1));
  Tick();
  Received();
  EXPECT_EQ(1, lib().display("LINECLEAR", 0, 0));
  EXPECT_EQ(1, lib().display("LINECLEAR", 0, 8));
  ASSERT_EQ(0, lib().display("LINECLEAR", 0, 2));
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xC1, ' ', ' ', ' ', 0x00}), Received());
  EXPECT_EQ("ABC ", Shown(0).substr(0, 4));
  EXPECT_EQ("    ", Shown(1).substr(0, 4));

  ASSERT_EQ(0, lib().display("CLEAR", 0, 0));
  EXPECT_EQ((Bytes{0xEC, 0x01, 0x00}), Received());
  EXPECT_EQ("    ", Shown(0).substr(0, 4));
  Tick();
  EXPECT_EQ(Bytes{}, Received()) << "both buffers were blanked";
  // The clear homed the cursor, which the last block had left at row 2,
  // column 4: text there needs its cursor bytes again.
  ASSERT_EQ(0, lib().display("Z", 2, 4));
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x43, 'Z', 0x00}), Received());
  EXPECT_EQ("   Z", Shown(1).substr(0, 4));
}

TEST_F(CommandsTest, TypingPausesTheRefresh) {
  ASSERT_EQ(0, lib().open());  // the hook sees the keystrokes
  OpenDisplay();
  ASSERT_EQ(0, lib().display("AB", 1, 1));
  const uint8_t key[] = {0x1E, 0x9E};  // A pressed and released
  ASSERT_TRUE(platform::InjectScancodes(key, sizeof key));
  Pump();
  Tick();
  EXPECT_EQ(Bytes{}, Received()) << "a key came within the key delay";
  lib().key_timer_proc(nullptr, platform::kWmTimer, 0, 0);  // pause over
  Tick();
  EXPECT_EQ((Bytes{0xEC, 'A', 'B', 0x00}), Received());
}

TEST_F(CommandsTest, FullRedrawSendsEverythingAgain) {
  OpenDisplay();
  ASSERT_EQ(0, lib().display("HELLO", 1, 1));
  Tick();
  Received();
  lib().refresh_timer_proc(nullptr, platform::kWmTimer, 0, 0);
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xC0, 'H', 'E', 'L', 'L', 'O', ' ', ' ', 0x00,
                   0xEC, 0xC1, ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x00}),
            Received());
}

TEST_F(CommandsTest, OpeningAgainStartsAfresh) {
  OpenDisplay();
  ASSERT_EQ(0, lib().display("AB", 1, 1));
  ASSERT_EQ(0, lib().display_open());
  EXPECT_EQ((Bytes{0xEC, 0x01, 0x00}), Received());
  Tick();
  EXPECT_EQ(Bytes{}, Received()) << "the new buffers are blank";
  EXPECT_EQ(0, lib().display_close());
  EXPECT_EQ(1, lib().display_close());
}

TEST_F(CommandsTest, RefusedCharacterEndsTheBlockAndIsSentLater) {
  OpenDisplay();
  ASSERT_EQ(0, lib().display("ABCD", 1, 1));
  RefuseByte(6);  // EC(4) A(5) B(6)
  Tick();
  EXPECT_EQ((Bytes{0xEC, 'A', 'B', 0x00}), Received());
  RefuseByte(0);
  Tick();  // the cursor is unknown now: the block positions it
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x81, 'B', 'C', 'D', 0x00}), Received());
  EXPECT_EQ("ABCD ", Shown(0).substr(0, 5));
}

TEST_F(CommandsTest, RefusedCursorByteHoldsTheCharactersBack) {
  OpenDisplay();
  ASSERT_EQ(0, lib().display("AB", 1, 3));
  RefuseByte(6);  // EC(4) C9(5) 82(6)
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x82, 0x00}), Received());
  RefuseByte(0);
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xC9, 0x82, 'A', 'B', 0x00}), Received());
  EXPECT_EQ("  AB ", Shown(0).substr(0, 5));
}

TEST_F(CommandsTest, SilentKeyboardFailsEveryCommand) {
  WithFirmware([](vkbd::Firmware& f) { f.faults().no_keyboard = true; });
  EXPECT_EQ(1, lib().display_open());
  EXPECT_EQ(1, lib().display("AB", 1, 1)) << "the display stayed closed";
  EXPECT_EQ(1, lib().display_data("X"));
  EXPECT_EQ(1, lib().beep());
  EXPECT_EQ(1, lib().msr_set_tracks(5));
  EXPECT_EQ(1, lib().msr_set_leds(1));
  EXPECT_EQ(1, lib().barcode_data("X"));
  EXPECT_EQ(1, lib().sendbyte(0xF4)) << "no reply within the polls";
}

// A completion callback that closes the display: the refresh must not come
// back to the freed buffers.
QdvfuncByteProc close_from_callback = nullptr;
void QDV_STDCALL CloseOnComplete(int32_t count) {
  completions.push_back(count);
  close_from_callback();
}

TEST_F(CommandsTest, CallbackMayCloseTheDisplay) {
  ASSERT_EQ(0, lib().open());
  close_from_callback = lib().display_close;
  ASSERT_EQ(0, lib().callback_displaycomplete(&CloseOnComplete));
  ASSERT_EQ(0, lib().display_open());  // the default delays: timers run
  ASSERT_EQ(0, lib().display("AB", 1, 1));
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (completions.empty() && std::chrono::steady_clock::now() < give_up) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Many refresh intervals more: a refresh left running would tick now.
  for (int i = 0; i < 50; ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(std::vector<int32_t>{1}, completions);
  EXPECT_EQ(1, lib().display_close()) << "closed by the callback";
  EXPECT_EQ("AB ", Shown(0).substr(0, 3));
}

TEST_F(CommandsTest, DisplayDataGoesOutAtOnce) {
  EXPECT_EQ(0, lib().display_data("HI"));
  EXPECT_EQ((Bytes{0xEC, 'H', 'I', 0x00}), Received());
  EXPECT_EQ("HI ", Shown(0).substr(0, 3));
  EXPECT_EQ(0, lib().display_data(""));
  EXPECT_EQ((Bytes{0xEC, 0x00}), Received());
}

TEST_F(CommandsTest, RefreshPlacesTheCursorAfterDirectData) {
  OpenDisplay();
  ASSERT_EQ(0, lib().display_data("HI"));  // the cursor now stands at 3
  Received();
  ASSERT_EQ(0, lib().display("AB", 1, 1));
  Tick();
  EXPECT_EQ((Bytes{0xEC, 0xC0, 'A', 'B', 0x00}), Received());
  EXPECT_EQ("AB ", Shown(0).substr(0, 3));
}

// The refresh timer runs only while something is left to send, so an idle
// till sleeps. With both delays 0 a running refresh timer is due at every
// pump: a queue that drains has no timer left in it.
TEST_F(CommandsTest, RefreshRunsOnlyWhileSomethingIsLeftToSend) {
  auto drains = [] {
    for (int i = 0; i < 1000; ++i) {
      if (!platform::PumpOne()) return true;
    }
    return false;
  };
  ASSERT_EQ(0, lib().open());
  ASSERT_EQ(0, lib().callback_displaycomplete(&OnDisplayComplete));
  ASSERT_EQ(0, lib().display_open());
  ASSERT_EQ(0, lib().display("BLOCKDELAY", 0, 0));
  ASSERT_EQ(0, lib().display("KEYDELAY", 0, 0));
  EXPECT_TRUE(drains()) << "an open display with nothing to send keeps a timer";
  EXPECT_TRUE(completions.empty());

  // Text starts it; more than a block per row goes out over several ticks,
  // and the timer stops once all of it is shown.
  ASSERT_EQ(0, lib().display("Total 12.50 EUR", 1, 1));
  ASSERT_EQ(0, lib().display("Thank you", 2, 1));
  EXPECT_EQ("               ", Shown(0).substr(0, 15)) << "nothing sent yet";
  EXPECT_TRUE(drains());
  EXPECT_EQ("Total 12.50 EUR", Shown(0).substr(0, 15));
  EXPECT_EQ("Thank you", Shown(1).substr(0, 9));
  EXPECT_EQ(std::vector<int32_t>{1}, completions);

  // Text left unsent outside a narrowed region waits there: the word that
  // widens the region again starts the timer; a cleared line is sent too.
  ASSERT_EQ(0, lib().display("LINECLEAR", 0, 1));
  ASSERT_EQ(0, lib().display("0123456789", 1, 1));
  ASSERT_EQ(0, lib().display("SETCOLUM", 0, 5));
  EXPECT_TRUE(drains());
  EXPECT_EQ("01234 12.5", Shown(0).substr(0, 10));
  ASSERT_EQ(0, lib().display("SETCOLUM", 0, 24));
  EXPECT_TRUE(drains());
  EXPECT_EQ("0123456789     ", Shown(0).substr(0, 15));
  ASSERT_EQ(0, lib().display("LINECLEAR", 0, 2));
  EXPECT_TRUE(drains());
  EXPECT_EQ("         ", Shown(1).substr(0, 9));

  // A full redraw sends everything again, then the timer stops.
  Received();
  lib().refresh_timer_proc(nullptr, platform::kWmTimer, 0, 0);
  EXPECT_TRUE(drains());
  EXPECT_FALSE(Received().empty());
}

// The timers run by themselves in a pumping program.
TEST_F(CommandsTest, MessageLoopRunsTheRefreshAndTheFullRedraw) {
  ASSERT_EQ(0, lib().display_open());
  ASSERT_EQ(0, lib().display("HELLO", 1, 1));
  auto pump_until = [&](const std::function<bool()>& done) {
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  EXPECT_TRUE(pump_until([&] { return Shown(0).substr(0, 5) == "HELLO"; }));
  Received();
  ASSERT_EQ(0, lib().display("REFRESH", 0, 1));  // every second (scaled)
  Bytes seen;
  EXPECT_TRUE(pump_until([&] {
    const Bytes now = Received();
    seen.insert(seen.end(), now.begin(), now.end());
    return std::search(seen.begin(), seen.end(), std::begin("HELLO"),
                       std::end("HELLO") - 1) != seen.end();
  })) << "the full redraw sends the row again";
  EXPECT_EQ(0, lib().display_close());
}

// --- device commands -------------------------------------------------------

TEST_F(CommandsTest, FixedCommands) {
  const struct {
    const char* name;
    QdvfuncByteProc Qdvfunc::*command;
    uint8_t byte;
  } cases[] = {
      {"beep", &Qdvfunc::beep, 0x2B},
      {"delete", &Qdvfunc::msr_delete_data, 0x31},
      {"fat finger off", &Qdvfunc::fat_finger_off, 0x32},
      {"fat finger on", &Qdvfunc::fat_finger_on, 0x33},
      {"cancel", &Qdvfunc::msr_cancel_read, 0x37},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(0, (lib().*c.command)()) << c.name;
    EXPECT_EQ((Bytes{0xEF, c.byte}), Received()) << c.name;
  }
  WithFirmware([](vkbd::Firmware& f) {
    ASSERT_EQ(5u, f.device_commands().size());
    EXPECT_EQ(0x2B, f.device_commands()[0].command);
  });
}

TEST_F(CommandsTest, CommandsWithAParameter) {
  EXPECT_EQ(1, lib().msr_set_tracks(8));
  EXPECT_EQ(Bytes{}, Received());
  EXPECT_EQ(0, lib().msr_set_tracks(5));
  EXPECT_EQ((Bytes{0xEF, 0x36, 0x05}), Received());
  EXPECT_EQ(1, lib().msr_set_leds(3));
  EXPECT_EQ(Bytes{}, Received());
  for (uint8_t state : {0, 1, 2}) {
    EXPECT_EQ(0, lib().msr_set_leds(state));
    EXPECT_EQ((Bytes{0xEF, static_cast<uint8_t>(0x42 + state)}), Received());
  }
  EXPECT_EQ(0, lib().snd_data(0x2B));
  EXPECT_EQ(Bytes{0x2B}, Received());
}

TEST_F(CommandsTest, BarcodeStrings) {
  EXPECT_EQ(0, lib().barcode_data(""));
  EXPECT_EQ((Bytes{0xEF, 0x28, 0x00}), Received());
  EXPECT_EQ(0, lib().barcode_config("S1"));
  EXPECT_EQ((Bytes{0xEF, 0x27, 'S', '1', 0x00}), Received());
  WithFirmware([](vkbd::Firmware& f) {
    ASSERT_EQ(2u, f.device_commands().size());
    const vkbd::DeviceCommand& config = f.device_commands()[1];
    EXPECT_EQ(0x27, config.command);
    EXPECT_EQ((Bytes{'S', '1'}),
              Bytes(config.Argument().begin(), config.Argument().end()));
  });
}

TEST_F(CommandsTest, SendStringOfNothingSucceedsAtOnce) {
  EXPECT_EQ(1, lib().sendstring(""));
  EXPECT_EQ(Bytes{}, Received());
}

// --- sendbyte on the NT family: the NT 4.0 keyboard device ---------------

class NtCommandsTest : public CommandsTest {
 protected:
  NtCommandsTest() : CommandsTest(kWindowsNt4) {}
};

TEST_F(NtCommandsTest, SendByteThroughTheKeyboardDevice) {
  EXPECT_EQ(0, lib().sendbyte(0xF4));
  EXPECT_EQ(1, lib().sendstring("AB"));
  const std::vector<vkbd::VirtualKeyboard::ReceivedByte> got =
      keyboard_->TakeReceived();
  const std::vector<vkbd::VirtualKeyboard::ReceivedByte> want = {
      {vkbd::Path::kKeyboardDevice, 0xF4},
      {vkbd::Path::kKeyboardDevice, 'A'},
      {vkbd::Path::kKeyboardDevice, 'B'},
  };
  EXPECT_EQ(want, got);
}

class NtResendTest : public NtCommandsTest {
 protected:
  vkbd::VirtualKeyboardConfig PlugConfig() override {
    vkbd::VirtualKeyboardConfig config;
    config.faults.resend_every_nth_byte = 1;
    return config;
  }
};

TEST_F(NtResendTest, ResendAnswerFailsAndSendStringGivesUpAfterAHundred) {
  EXPECT_EQ(1, lib().sendbyte(0xF4));
  EXPECT_EQ(Bytes{0xF4}, Received());
  EXPECT_EQ(0, lib().sendstring("AB"));
  EXPECT_EQ(Bytes(100, 'A'), Received());
}

// --- Windows 98: the keyboard controller ports -----------------------------

class Win98CommandsTest : public CommandsTest {
 protected:
  Win98CommandsTest() : CommandsTest(kWindows98) {}
};

TEST_F(Win98CommandsTest, SendByteThroughTheControllerPorts) {
  EXPECT_EQ(0, lib().sendbyte(0xF4));
  EXPECT_EQ(1, lib().sendstring("AB"));
  const std::vector<vkbd::VirtualKeyboard::ReceivedByte> got =
      keyboard_->TakeReceived();
  const std::vector<vkbd::VirtualKeyboard::ReceivedByte> want = {
      {vkbd::Path::kControllerPorts, 0xF4},
      {vkbd::Path::kControllerPorts, 'A'},
      {vkbd::Path::kControllerPorts, 'B'},
  };
  EXPECT_EQ(want, got);
}

// Without a keyboard controller the ports cannot be read: the send fails at
// once instead of waiting for an input buffer that never empties.
TEST_F(Win98CommandsTest, SendByteWithoutControllerFailsAtOnce) {
  vkbd::Detach(&attached_);
  EXPECT_EQ(1, lib().sendbyte(0xF4));
  EXPECT_EQ(0, lib().sendstring("A"));
}

TEST_F(Win98CommandsTest, CommandsTravelThroughTheIndicatorTunnel) {
  EXPECT_EQ(0, lib().beep());
  EXPECT_EQ((Bytes{0xED, 0x1B, 0xED, 0x22}), Received());
  EXPECT_EQ(0, lib().msr_set_tracks(5));
  EXPECT_EQ((Bytes{0xED, 0x16, 0xED, 0x23, 0xED, 0x15, 0xED, 0x20}),
            Received());
  WithFirmware([](vkbd::Firmware& f) {
    ASSERT_EQ(2u, f.device_commands().size());
    EXPECT_EQ(0x2B, f.device_commands()[0].command);
    EXPECT_EQ(0x36, f.device_commands()[1].command);
    EXPECT_EQ(Bytes{5}, Bytes(f.device_commands()[1].Argument().begin(),
                              f.device_commands()[1].Argument().end()));
  });
}

TEST_F(Win98CommandsTest, DisplayTextTravelsThroughTheIndicatorTunnel) {
  ASSERT_EQ(0, lib().display_open());
  // EC sends nothing; 01 and 00 go as display-stream bytes.
  EXPECT_EQ((Bytes{0xED, 0x11, 0xED, 0x30, 0xED, 0x10, 0xED, 0x30}),
            Received());
  ASSERT_EQ(0, lib().display("BLOCKDELAY", 0, kNeverMs));
  Tick();
  ASSERT_EQ(0, lib().display("OK", 2, 3));
  Tick();
  EXPECT_EQ((Bytes{0xED, 0x19, 0xED, 0x3C, 0xED, 0x12, 0xED, 0x34,  // C9 42
                   0xED, 0x1F, 0xED, 0x34, 0xED, 0x1B, 0xED, 0x34,  // O K
                   0xED, 0x10, 0xED, 0x30}),                        // 00
            Received());
  EXPECT_EQ("  OK ", Shown(1).substr(0, 5));
}

}  // namespace
}  // namespace qdv_test
