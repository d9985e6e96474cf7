/*
 * Sends request lines to ControlCommands over a VirtualKeyboard and checks both the reply and what
 * reaches the program as keystrokes. A keyboard hook records make codes in g_typed, so a test
 * first runs a request and then calls Typed(), which pumps the queue and hands over the record.
 * Receive plays the program's side by feeding command bytes to the firmware, and Logged counts the
 * commands the firmware kept. Because g_typed is a global, the fixture clears it and sets up a
 * fresh keyboard and hook before each test.
 */
#include "vkbd/control_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/msgloop.h"

namespace vkbd {
namespace {

using Bytes = std::vector<uint8_t>;

// Make codes the hook saw, in order; the hook swallows every keystroke.
Bytes g_typed;

// The scan code sits in bits 16-23 of the keystroke word: 0x001E0001 is recorded as 0x1E.
intptr_t QDV_STDCALL RecordKeystroke(int code, uintptr_t, intptr_t flags) {
  const auto word = static_cast<uint32_t>(flags);
  // Releases are left out of the record, so a key pressed and released counts once and the
  // expected sequences list presses alone.
  if (code == platform::kHcAction && (word & platform::kFlagRelease) == 0)
    g_typed.push_back(static_cast<uint8_t>((word >> 16) & 0xFF));
  return 1;
}

class ControlCommandsTest : public ::testing::Test {
 protected:
  // Input state and record are emptied before the hook goes in, so nothing left by an earlier test
  // is counted in this one.
  void SetUp() override {
    platform::SetTimeScale(0.01);
    platform::ResetKeyboardInput();
    g_typed.clear();
    hook_ = platform::SetKeyboardHook(RecordKeystroke);
    keyboard_ = std::make_shared<VirtualKeyboard>(VirtualKeyboardConfig{});
    commands_ = std::make_unique<ControlCommands>(
        keyboard_, ControlIdentity{4711, "till", "/tmp/till.state"});
  }
  void TearDown() override {
    platform::UnhookKeyboardHook(hook_);
    platform::ResetKeyboardInput();
  }

  control::Reply Run(const std::string& line) { return commands_->Run(line); }
  // The keyboard receives bytes as from the program (its commands).
  void Receive(const Bytes& bytes) {
    keyboard_->WithFirmware([&](Firmware& firmware) { firmware.Receive(bytes); });
  }
  // Pumps the input queue; the make codes typed since the last call.
  Bytes Typed() {
    platform::Message msg;
    while (platform::PeekQueueMessage(&msg)) platform::DispatchQueueMessage(msg);
    Bytes typed;
    // The swap leaves g_typed empty, so the next call returns later keystrokes only. Tests that
    // check several requests in a row rely on this.
    typed.swap(g_typed);
    return typed;
  }
  size_t Logged() {
    size_t count = 0;
    // The count is copied out inside the callback, because the firmware is reached through
    // WithFirmware and no reference to it should outlive the call.
    keyboard_->WithFirmware(
        [&](Firmware& firmware) { count = firmware.device_commands().size(); });
    return count;
  }

  platform::HookHandle hook_ = 0;
  std::shared_ptr<VirtualKeyboard> keyboard_;
  std::unique_ptr<ControlCommands> commands_;
};

// A card carries its tracks in their order, whatever order the request
// names them in; each is framed by its frame key.
TEST_F(ControlCommandsTest, SwipeTypesTheTracksInTheirOrder) {
  const control::Reply reply = Run("swipe 3=c 1=a");
  ASSERT_TRUE(reply.ok) << reply.status;
  // 0x62 frames track 1 and 0x64 frames track 3; between them stand the make codes of the A key
  // (0x1E) and the C key (0x2E).
  EXPECT_EQ(Typed(), (Bytes{0x62, 0x1E, 0x62, 0x64, 0x2E, 0x64}));
  // Track 2 was not named in the request, so it gets no line. The assertion also guards the two
  // indexed reads below.
  ASSERT_EQ(reply.data.size(), 2u);
  EXPECT_EQ(reply.data[0], (control::Line{"track", {"1", "typed"}}));
  EXPECT_EQ(reply.data[1], (control::Line{"track", {"3", "typed"}}));
}

TEST_F(ControlCommandsTest, ScanKeyLockAndKeysAreTypedAsTheKeyboardTypesThem) {
  EXPECT_EQ(Run("scan A1").status, "typed");
  // 0x2A is the left Shift pressed for the capital A, then come A and 1, all between the barcode
  // frame key 0x65. The release of Shift does not show in the record.
  EXPECT_EQ(Typed(), (Bytes{0x65, 0x2A, 0x1E, 0x02, 0x65}));
  EXPECT_EQ(Run("keylock 2").status, "typed");
  // The position is typed as its decimal digit: 0x03 is the make code of the 2 key.
  EXPECT_EQ(Typed(), (Bytes{0x66, 0x03, 0x66}));
  EXPECT_EQ(Run("function-card 9").status, "typed");
  EXPECT_EQ(Typed(), (Bytes{0x67, 0x0A, 0x67}));
  // "%20" is decoded to a blank before typing, hence the space bar's 0x39 between A and 1. Plain
  // typing has no frame key around it.
  EXPECT_TRUE(Run("type a%201").ok);
  EXPECT_EQ(Typed(), (Bytes{0x1E, 0x39, 0x02}));
}

TEST_F(ControlCommandsTest, HeldDataWaitsForTheProgram) {
  Receive({0xEF, 0x22});  // barcode: automatic input off
  EXPECT_EQ(Run("scan 7").status, "held");
  EXPECT_TRUE(Typed().empty());
  Receive({0xEF, 0x23});  // barcode: read data
  // Held data comes out framed just as if it had been typed at once; 0x08 is the 7 key.
  EXPECT_EQ(Typed(), (Bytes{0x65, 0x08, 0x65}));
}

// The keytable switches the barcode input off (MOD -BCR) and the program
// selects track 1 only: nothing is read, and the reply says why.
TEST_F(ControlCommandsTest, SwitchedOffReadersAreErrors) {
  constexpr uint32_t kModuleFlagsAddress = 309;  // factory block type 1, byte 1
  keyboard_->WithFirmware([](Firmware& firmware) {
    // One bit is cleared from the factory value, so the other modules stay as they were and the
    // refusal can only come from the barcode switch.
    const uint8_t flags[] = {kFactoryModules & ~kModuleBarcode};
    firmware.memory().Write(kModuleFlagsAddress, flags);
  });
  control::Reply reply = Run("scan 7");
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.status.find("barcode input off (MOD -BCR)"), std::string::npos)
      << reply.status;
  // EF 36 selects the card reader's tracks; the argument 0x01 leaves track 1 alone selected.
  Receive({0xEF, 0x36, 0x01});
  reply = Run("swipe 2=5");
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.status.find("none of the tracks"), std::string::npos);
  // One selected track is enough for the swipe to succeed. The other is reported "off" and leaves
  // no keystroke: only track 1's 5 (0x06) is typed in its frame.
  reply = Run("swipe 1=5 2=5");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.data[1], (control::Line{"track", {"2", "off"}}));
  EXPECT_EQ(Typed(), (Bytes{0x62, 0x06, 0x62}));
}

TEST_F(ControlCommandsTest, ASilentKeyboardReadsAndTypesNothing) {
  VirtualKeyboardConfig config;
  config.faults.no_keyboard = true;
  // Replacing the keyboard is not enough: the commands object made in SetUp holds its own pointer
  // to the old one, so it must be built again.
  keyboard_ = std::make_shared<VirtualKeyboard>(config);
  commands_ = std::make_unique<ControlCommands>(keyboard_, ControlIdentity{});
  for (const char* request : {"scan 7", "swipe 2=7", "type 7"}) {
    const control::Reply reply = Run(request);
    EXPECT_FALSE(reply.ok) << request;
    EXPECT_NE(reply.status.find("the keyboard is silent"), std::string::npos)
        << reply.status;
  }
  EXPECT_TRUE(Typed().empty());
}

// One bad request and the reason expected for it. The line is a std::string because the over-long
// requests are put together at run time.
struct Refusal {
  const char* name;
  std::string line;
  const char* why;  // a part of the error message
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure instead of the struct's raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class ControlCommandsRefusalTest
    : public ControlCommandsTest,
      public ::testing::WithParamInterface<Refusal> {};

// A bad request gets an error and changes nothing: no key typed, nothing
// logged.
TEST_P(ControlCommandsRefusalTest, ChangesNothing) {
  const control::Reply reply = Run(GetParam().line);
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.status.find(GetParam().why), std::string::npos)
      << reply.status;
  EXPECT_TRUE(Typed().empty());
  EXPECT_EQ(Logged(), 0u);
}

// The limits are tested one step past the edge: 129 characters against 128, 257 against 256,
// position 256 against 255. TrackTooLong puts a good track 2 before the bad track 1, so it also
// shows that a valid track is not read when a later one is refused.
INSTANTIATE_TEST_SUITE_P(
    Requests, ControlCommandsRefusalTest,
    ::testing::Values(
        Refusal{"UnknownCommand", "frobnicate", "unknown command \"frobnicate\""},
        Refusal{"ScanWithoutText", "scan", "scan takes one field"},
        Refusal{"ScanWithTwoFields", "scan a b", "scan takes one field"},
        Refusal{"ControlCharacter", "scan A%07", "(0x07) is a control character"},
        Refusal{"BarcodeTooLong", "scan " + std::string(129, '1'),
                "129 characters long; the reader holds at most 128"},
        Refusal{"SwipeWithoutTracks", "swipe", "one or more tracks"},
        Refusal{"TrackFour", "swipe 4=1", "N 1, 2 or 3"},
        Refusal{"TrackTwice", "swipe 1=1 1=2", "track 1 is given twice"},
        Refusal{"TrackTooLong", "swipe 2=1 1=" + std::string(200, 'x'),
                "track 1 is 200 characters long"},
        Refusal{"KeyLockTooHigh", "keylock 256", "the position, 0-255"},
        Refusal{"KeyLockNotANumber", "keylock 2a", "the position, 0-255"},
        Refusal{"TypeTooLong", "type " + std::string(257, 'a'),
                "at most 256 are typed"},
        Refusal{"LogWithJunk", "log everything", "log takes no field, a number N"},
        Refusal{"LogClearWithoutNumber", "log clear", "\"clear\" and a number N"},
        Refusal{"LogWithTwoNumbers", "log 1 2", "log takes no field, a number N"},
        Refusal{"BrokenEscape", "scan %4", "two hexadecimal digits"}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
      // GoogleTest wants unique test names of letters and digits, which the request lines
      // themselves are not.
      return std::string(info.param.name);
    });

TEST_F(ControlCommandsTest, DisplayShowsTheRowsAsTheKeyboardShowsThem) {
  // The byte 0xC1 shows in neither row; the text after it lands on row 2. "Total" fills columns
  // 1-5 there, so the cursor is expected at column 6. The byte 0x81 must come back unchanged, in
  // the keyboard's code page.
  Receive({0xEC, 0x01, 'H', 'i', 0x81, 0xC1, 'T', 'o', 't', 'a', 'l', 0x00});
  const control::Reply reply = Run("display");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.data[0], (control::Line{"row", {"1", "Hi\x81"}}));
  EXPECT_EQ(reply.data[1], (control::Line{"row", {"2", "Total"}}));
  EXPECT_EQ(*reply.Find("state"), (control::Line{"state", {"on", "off", "off"}}));
  EXPECT_EQ(*reply.Find("cursor"), (control::Line{"cursor", {"2", "6"}}));
}

TEST_F(ControlCommandsTest, LogListsTheCommandsReceivedAndClears) {
  // Four commands in one run of bytes: beep without an argument, track selection with one byte,
  // barcode data ended by 00, and a reader mode without an argument. They are numbered 0-3, so
  // "next" is 4.
  Receive({0xEF, 0x2B, 0xEF, 0x36, 0x05, 0xEF, 0x28, 'A', 0x00, 0xEF, 0x25});
  control::Reply reply = Run("log");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.status, "");
  ASSERT_EQ(reply.data.size(), 5u);
  EXPECT_EQ(reply.data[0], (control::Line{"entry", {"2B", "beep"}}));
  EXPECT_EQ(reply.data[1],
            (control::Line{"entry", {"36", "card reader: tracks", "\x05"}}));
  EXPECT_EQ(reply.data[2],
            (control::Line{"entry", {"28", "barcode input: data", "A"}}));
  EXPECT_EQ(reply.data[3], (control::Line{"entry", {"25", "KVK reader: mode 1"}}));
  EXPECT_EQ(reply.data[4], (control::Line{"next", {"4"}}));
  EXPECT_EQ(Run("log 3").data.front(),
            (control::Line{"entry", {"25", "KVK reader: mode 1"}}));

  // A command that comes after the reader's last page is not forgotten.
  Receive({0xEF, 0x2B});
  // Clearing below 4 drops entries 0-3 and keeps the beep just received, which has number 4.
  EXPECT_TRUE(Run("log clear 4").ok);
  reply = Run("log");
  ASSERT_EQ(reply.data.size(), 2u);
  EXPECT_EQ(reply.data[0], (control::Line{"entry", {"2B", "beep"}}));
  EXPECT_EQ(reply.data[1], (control::Line{"next", {"5"}}));
  EXPECT_TRUE(Run("log clear 5").ok);
  // Numbering goes on after a clear: the empty log still answers "next 5", so a reader's
  // remembered number stays valid.
  EXPECT_EQ(Run("log").data, (std::vector<control::Line>{{"next", {"5"}}}));
}

// A full log of the longest entries is far more than one reply may hold:
// it comes in pages, each within the bound, together every entry once, in
// order; a number that fell out of the kept 256 starts at the oldest kept.
TEST_F(ControlCommandsTest, ALongLogComesInPagesOfBoundedSize) {
  // Barcode data (EF 28), its longest argument of "%" (three bytes each in
  // a field), its end (00).
  std::vector<uint8_t> barcode(2 + kMaxDeviceArgument + 1, '%');
  barcode[0] = 0xEF;
  barcode[1] = 0x28;
  barcode.back() = 0x00;
  // Ten more than are kept, so entries 0-9 fall out and number 10 becomes the oldest.
  for (size_t i = 0; i < kMaxRecordedCommands + 10; ++i) Receive(barcode);
  size_t entries = 0;
  int pages = 0;
  std::string request = "log 0";
  while (true) {
    const control::Reply reply = Run(request);
    ASSERT_TRUE(reply.ok) << reply.status;
    ++pages;
    // The limit covers the whole formatted reply, "next" and status lines included: 16384 + 4 *
    // 1024 = 20480 bytes.
    EXPECT_LE(control::FormatReply(reply).size(),
              ControlCommands::kLogPageBytes + control::kMaxLineLength * 4);
    for (const control::Line& line : reply.data) {
      if (line.word == "entry") {
        EXPECT_EQ(line.fields[2], std::string(kMaxDeviceArgument, '%'));
        ++entries;
      }
    }
    const control::Line* next = reply.Find("next");
    ASSERT_NE(next, nullptr);
    if (pages == 1) {
      // The data holds the "next" line besides the entries, hence the minus one: a first page of 5
      // entries has 6 lines and must say "next 15".
      EXPECT_EQ(next->fields[0], std::to_string(10 + reply.data.size() - 1))
          << "the oldest kept is number 10";
    }
    if (reply.status != "more") break;
    // Each page starts at the number the last one ended with, so a gap or an overlap would show in
    // the total counted below.
    request = "log " + next->fields[0];
  }
  EXPECT_EQ(entries, kMaxRecordedCommands);
  EXPECT_GT(pages, 4);
}

// The pid and paths are those handed over in ControlIdentity, not looked up from the running test
// process. "US" is the language of a default configuration.
TEST_F(ControlCommandsTest, InfoNamesTheProcessAndItsKeyboard) {
  const control::Reply reply = Run("info");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.Find("pid")->fields, std::vector<std::string>{"4711"});
  EXPECT_EQ(reply.Find("program")->fields, std::vector<std::string>{"till"});
  EXPECT_EQ(reply.Find("language")->fields, std::vector<std::string>{"US"});
  EXPECT_EQ(reply.Find("state")->fields,
            std::vector<std::string>{"/tmp/till.state"});
}

}  // namespace
}  // namespace vkbd
