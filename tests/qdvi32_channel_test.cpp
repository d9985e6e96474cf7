// The interface library's selection, byte paths, serial port, detection and
// device service binding, end to end: the library loaded by name as the
// programs load it, a virtual keyboard behind the host layer, and the bytes
// as the keyboard received them.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#define QDV_QDVI32_NO_PROTOTYPES
#include "common/qdvi32.h"
#include "platform/module.h"
#include "platform/scoped_test_config.h"
#include "platform/ui.h"
#include "tests/keyboard_fixture.h"
#include "tests/qdvi32_channel_process.h"

namespace qdv_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The exports under test, bound by name.
struct Qdvi32 {
  QdvSetInterfaceProc set_interface = nullptr;
  QdvByteProc get_interface = nullptr;
  QdvByteProc chk_interface = nullptr;
  QdvByteProc echo_check = nullptr;
  QdvSendProc snd_interface = nullptr;
  QdvSendProc snd_direct = nullptr;
  QdvSndCmdProc snd_cmd = nullptr;
  QdvDownloadProc download = nullptr;
  VddRequestProc vdd_kbd_capture = nullptr;
  VddRequestProc vdd_kbd_release = nullptr;
  VddAvailableProc vdd_EF_available = nullptr;
  VddGetProc vdd_EF_get = nullptr;
  VddSendByteProc vdd_sendbyte = nullptr;
};

class ChannelTest : public KeyboardFixture {
 protected:
  void SetUp() override {
    KeyboardFixture::SetUp();
    Plug();
    OpenLibrary();
  }

  void TearDown() override {
    library_.Release();
    KeyboardFixture::TearDown();
  }

  // A fresh load: the library's state starts over, as for each command of
  // the window program.
  void OpenLibrary() {
    library_.Release();
    library_ = Load("qdvi32.dll");
    q_.set_interface = Bind<QdvSetInterfaceProc>(library_, "qdv_set_interface");
    q_.get_interface = Bind<QdvByteProc>(library_, "qdv_get_interface");
    q_.chk_interface = Bind<QdvByteProc>(library_, "qdv_chk_interface");
    q_.echo_check = Bind<QdvByteProc>(library_, "qdv_echo_check");
    q_.snd_interface = Bind<QdvSendProc>(library_, "qdv_snd_interface");
    q_.snd_direct = Bind<QdvSendProc>(library_, "qdv_snd_direct");
    q_.snd_cmd = Bind<QdvSndCmdProc>(library_, "qdv_snd_cmd");
    q_.download = Bind<QdvDownloadProc>(library_, "qdv_download");
    q_.vdd_kbd_capture = Bind<VddRequestProc>(library_, "vdd_kbd_capture");
    q_.vdd_kbd_release = Bind<VddRequestProc>(library_, "vdd_kbd_release");
    q_.vdd_EF_available = Bind<VddAvailableProc>(library_, "vdd_EF_available");
    q_.vdd_EF_get = Bind<VddGetProc>(library_, "vdd_EF_get");
    q_.vdd_sendbyte = Bind<VddSendByteProc>(library_, "vdd_sendbyte");
  }

  // Another operating system, with the library loaded afresh under it.
  void RunUnder(const std::string& os_record) {
    Configure(os_record);
    OpenLibrary();
    Received();
  }

  struct Command {
    int32_t result = 0;
    int32_t count = 0;
    std::string answer;  // the buffer as a C string
    std::string record;
  };

  // qdv_snd_cmd with a 257-byte buffer holding `bytes`.
  Command SendCommand(const std::string& interface_string, const Bytes& bytes) {
    Bytes buffer(QDVI32_COMMAND_BUFFER_SIZE, 0xCC);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    char record[260] = {};
    snprintf(record, sizeof record, "%s", interface_string.c_str());
    Command command;
    command.count = static_cast<int32_t>(bytes.size());
    command.result = q_.snd_cmd(&command.count, buffer.data(), record);
    command.answer.assign(buffer.begin(),
                          std::find(buffer.begin(), buffer.end(), 0));
    command.record = record;
    return command;
  }

  // Logging on: an empty qdvi32.log in the current folder.
  void TurnLogOn() { std::ofstream(File("qdvi32.log")); }
  std::string LogText() {
    std::ifstream in(File("qdvi32.log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  // A keytable file just good enough to reach the detection of a download.
  void WriteSmallKeytable(const fs::path& path) {
    Bytes image(320, 0);
    memcpy(image.data(), "Zarn", 4);
    image[6] = 320 >> 8;
    image[7] = 320 & 0xFF;
    WriteFile(path, image);
  }

  platform::Module library_;
  Qdvi32 q_;
};

// --- Selection -------------------------------------------------------------

TEST_F(ChannelTest, AutomaticChoiceFollowsTheOperatingSystemRecord) {
  const struct {
    const char* os;
    uint8_t interface;
    Bytes wire;  // what 41 becomes on that path
  } cases[] = {
      {kWindows98, 1, {0xED, 0x11, 0xED, 0x24}},
      {kWindowsNt4, 2, {0x41}},
      {kWindows2000, 3, {0x41}},
      {"[system]\nplatform=NT\nmajor=6\nminor=1\n", 1, {0xED, 0x11, 0xED, 0x24}},
      {"[system]\nplatform=NT\nmajor=5\nminor=1\n", 3, {0x41}},  // XP
  };
  for (const auto& c : cases) {
    RunUnder(c.os);
    EXPECT_EQ(q_.get_interface(), 0) << "no automatic choice yet: " << c.os;
    EXPECT_EQ(q_.snd_interface(0x41), 0) << c.os;
    EXPECT_EQ(q_.get_interface(), c.interface) << c.os;
    EXPECT_EQ(Received(), c.wire) << c.os;
  }
}

TEST_F(ChannelTest, SetInterfaceSelectsAndRefusesNumbersAboveFour) {
  EXPECT_EQ(q_.set_interface(2), 0);
  EXPECT_EQ(q_.get_interface(), 2);
  EXPECT_EQ(q_.set_interface(0x103), 0) << "only the low byte counts";
  EXPECT_EQ(q_.get_interface(), 3);
  EXPECT_EQ(q_.set_interface(0), 0);
  EXPECT_EQ(q_.get_interface(), 3) << "Windows 2000 record";

  EXPECT_EQ(q_.set_interface(7), 1);
  EXPECT_EQ(q_.get_interface(), 0);
  // A selection was made before: bytes now take the controller ports.
  EXPECT_EQ(q_.snd_interface(0x41), 0);
  EXPECT_EQ(Received(), (Bytes{0xED, 0x11, 0xED, 0x24}));
}

TEST_F(ChannelTest, SetInterfaceWritesItsLogLineOnlyWhenTheLogExists) {
  q_.set_interface(3);
  EXPECT_FALSE(fs::exists(File("qdvi32.log"))) << "a log was created";
  TurnLogOn();
  q_.set_interface(0x10A);
  q_.get_interface();
  EXPECT_EQ(LogText(), "qdv_set_interface 0A \nqdv_get_interface \n");
}

// --- The byte paths --------------------------------------------------------

TEST_F(ChannelTest, ControllerPortsTunnelBytesAsIndicatorCommands) {
  RunUnder(kWindows98);
  EXPECT_EQ(q_.snd_interface(0xEC), 0);
  EXPECT_EQ(Received(), Bytes{}) << "EC only opens the display sequence";
  EXPECT_EQ(q_.snd_interface(0x41), 0);
  EXPECT_EQ(Received(), (Bytes{0xED, 0x11, 0xED, 0x34}));
  EXPECT_EQ(q_.snd_interface(0x00), 0);
  EXPECT_EQ(Received(), (Bytes{0xED, 0x10, 0xED, 0x30}));
  // The 00 ended the display sequence.
  EXPECT_EQ(q_.snd_interface(0x41), 0);
  EXPECT_EQ(Received(), (Bytes{0xED, 0x11, 0xED, 0x24}));
  EXPECT_EQ(q_.snd_interface(0xEF), 0);
  EXPECT_EQ(Received(), Bytes{});

  EXPECT_EQ(q_.snd_direct(0xF4), 0);
  EXPECT_EQ(Received(), Bytes{0xF4}) << "direct bytes go as they are";
}

TEST_F(ChannelTest, ControllerPortsFailWithoutKeyboardOrController) {
  RunUnder(kWindows98);
  vkbd::VirtualKeyboardConfig silent;
  silent.faults.no_keyboard = true;
  Plug(silent);
  EXPECT_EQ(q_.snd_direct(0xF4), 1);
  EXPECT_EQ(q_.snd_interface(0x41), 1);

  vkbd::Detach(&attached_);  // no controller at all: fails, never hangs
  EXPECT_EQ(q_.snd_direct(0xF4), 1);
  EXPECT_EQ(q_.snd_interface(0x41), 1);
}

TEST_F(ChannelTest, DisplayPrefixIsAnOrdinaryByteOnTheOtherPaths) {
  for (const char* os : {kWindows2000, kWindowsNt4}) {
    RunUnder(os);
    EXPECT_EQ(q_.snd_interface(0xEC), 0) << os;
    EXPECT_EQ(q_.snd_interface(0x41), 0) << os;
    EXPECT_EQ(Received(), (Bytes{0xEC, 0x41})) << os;
  }
}

TEST_F(ChannelTest, FilterDriverFailsWithoutTheDevice) {
  vkbd::Detach(&attached_);
  EXPECT_EQ(q_.snd_interface(0x41), 1);
  EXPECT_EQ(q_.snd_direct(0x41), 1);
}

TEST_F(ChannelTest, KeyboardDeviceResendsThreeTimesThenFails) {
  RunUnder(kWindowsNt4);
  vkbd::VirtualKeyboardConfig resending;
  resending.faults.resend_every_nth_byte = 1;
  Plug(resending);
  EXPECT_EQ(q_.snd_interface(0x41), 1);
  EXPECT_EQ(Received(), (Bytes{0x41, 0x41, 0x41}));
}

TEST_F(ChannelTest, KeyboardDeviceGivesUpAfterThreeSilentWaits) {
  RunUnder(kWindowsNt4);
  vkbd::VirtualKeyboardConfig silent;
  silent.faults.no_keyboard = true;
  Plug(silent);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(q_.snd_interface(0x41), 1);
  auto waited = std::chrono::steady_clock::now() - start;
  // Three waits of 1500 ms at the test's time scale of 0.01.
  EXPECT_GE(waited, std::chrono::milliseconds(40));
}

TEST_F(ChannelTest, KeyboardDeviceRequests) {
  EXPECT_NE(q_.vdd_sendbyte(0x1EF), 0);
  EXPECT_EQ(Received(), Bytes{0xEF}) << "the low byte is sent";

  // Captured, the keyboard's answer waits in the driver's buffer.
  EXPECT_NE(q_.vdd_kbd_capture(), -1);
  q_.vdd_sendbyte(0xF4);
  EXPECT_NE(q_.vdd_EF_available(), 0u);
  EXPECT_EQ(q_.vdd_EF_get(), 0xFA);
  EXPECT_NE(q_.vdd_kbd_release(), -1);

  vkbd::Detach(&attached_);
  EXPECT_EQ(q_.vdd_kbd_capture(), -1);
  EXPECT_EQ(q_.vdd_EF_available(), 0u);
  EXPECT_EQ(q_.vdd_EF_get(), 0xFF);
  EXPECT_EQ(q_.vdd_sendbyte(0xF4), 0);
}

// --- The serial port, in this process --------------------------------------

TEST_F(ChannelTest, SerialSearchFindsTheOnlySettingTheKeyboardHears) {
  vkbd::VirtualKeyboardConfig narrow;
  narrow.serial_line.baud_rate = 4800;
  narrow.serial_line.parity = platform::Parity::kNone;
  Plug(narrow);
  // Entries 1-5 are opened and closed unheard; entry 6 (4800,N,8) echoes.
  Command version = SendCommand("com1 check", {0xEF, 0x10});
  EXPECT_EQ(version.result, 0);
  EXPECT_EQ(version.answer, "QDV VKBD V1.00");
  EXPECT_EQ(version.count, 14);
  EXPECT_EQ(version.record, "") << "a recognised string is emptied";
  EXPECT_EQ(Received(), (Bytes{0xEE, 0xEF, 0x10}));
}

// An answer on the serial line ends with its last byte: the read stops
// after 100 ms of silence rather than at its 13 s total, and the enable,
// which has no answer, reads none. A keyboard that answers nothing still
// gets the whole time-out. Real time for the first two (they end in well
// under a second; the bound only catches the 13 s), a small scale for the
// silent one, which must last at least its scaled total.
TEST_F(ChannelTest, SerialAnswerEndsWithItsLastByte) {
  using std::chrono::milliseconds;
  auto timed = [&](const Bytes& bytes, Command* command) {
    const auto start = std::chrono::steady_clock::now();
    *command = SendCommand("COM1:9600,N,8", bytes);
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  };
  Command command;
  platform::SetTimeScale(1.0);
  const milliseconds version = timed({0xEF, 0x10}, &command);
  const milliseconds enable_waited = timed({0xF4}, &command);
  const Command enable = command;
  platform::SetTimeScale(0.01);
  EXPECT_LT(version, milliseconds(5000));
  EXPECT_LT(enable_waited, milliseconds(5000));
  EXPECT_EQ(enable.result, 0);
  EXPECT_EQ(enable.count, 0);
  EXPECT_EQ(Received(), (Bytes{0xEF, 0x10, 0xF4}));

  // F5 (disable) is acknowledged and answered with nothing: 256 x 50 + 200
  // ms, scaled by 0.01.
  const milliseconds silent = timed({0xF5}, &command);
  EXPECT_EQ(command.result, 0);
  EXPECT_EQ(command.count, 0);
  EXPECT_GE(silent, milliseconds(130));
  timed({0xEF, 0x10}, &command);
  EXPECT_EQ(command.answer, "QDV VKBD V1.00") << "the whole answer still comes";
  EXPECT_EQ(command.count, 14);
}

TEST_F(ChannelTest, SerialParametersAfterAColonAreUsedWithoutEcho) {
  const struct {
    const char* interface_string;
    uint32_t heard_baud;
    platform::Parity heard_parity;
    int32_t result;
  } cases[] = {
      {"COM2:19200,N,8", 19200, platform::Parity::kNone, 0},
      {"COM 2:1000,X,9", 9600, platform::Parity::kOdd, 0},  // the defaults
      {"COM2:19200,N,8", 9600, platform::Parity::kNone, 149},
  };
  for (const auto& c : cases) {
    vkbd::VirtualKeyboardConfig config;
    config.serial_line.baud_rate = c.heard_baud;
    config.serial_line.parity = c.heard_parity;
    config.serial_line.data_bits = 8;
    Plug(config);
    Command command = SendCommand(c.interface_string, {0xF4});
    EXPECT_EQ(command.result, c.result) << c.interface_string;
    if (c.result == 0) {
      EXPECT_EQ(Received(), Bytes{0xF4}) << c.interface_string;
    } else {
      EXPECT_EQ(command.record, "Err(0x95) at Pos. 0!");
    }
  }
}

TEST_F(ChannelTest, SerialSetUpFailures) {
  vkbd::VirtualKeyboardConfig silent;
  silent.faults.no_keyboard = true;
  Plug(silent);
  // Can't open "COM".
  Command bare = SendCommand("COM", {0xF4});
  EXPECT_EQ(bare.result, 1 - 32);
  EXPECT_EQ(bare.record, "COM") << "the record keeps the interface string";
  // No setting echoes: "Can't find correct COM parameter."
  EXPECT_EQ(SendCommand("COM1", {0xF4}).result, 2 - 32);
}

// A port mapped to a device that cannot be opened: the result stays the
// library's own, and the log says why.
TEST_F(ChannelTest, SerialOpenFailureIsExplainedInTheLog) {
  Configure(std::string(kWindows2000) + "[ports]\nCOM4=/dev/qdv-no-such-port\n");
  TurnLogOn();
  Command command = SendCommand("COM4:9600,N,8", {0xF4});
  EXPECT_EQ(command.result, 1 - 32);
  EXPECT_NE(LogText().find("COM4: /dev/qdv-no-such-port: no such device"),
            std::string::npos)
      << LogText();
}

TEST_F(ChannelTest, SerialByteAnsweredWithResendFails) {
  vkbd::VirtualKeyboardConfig resending;
  resending.faults.resend_every_nth_byte = 2;
  Plug(resending);
  Command command = SendCommand("COM1:9600,O,8", {0xF4, 0xF4, 0xF4});
  EXPECT_EQ(command.result, 149);
  EXPECT_EQ(command.record, "Err(0x95) at Pos. 1!");
}

TEST_F(ChannelTest, CommandNeverReachesBeyondItsBuffer) {
  // The buffer is exactly 257 bytes; ASan stops any access beyond it.
  std::vector<uint8_t> buffer(QDVI32_COMMAND_BUFFER_SIZE, 0xF4);
  char record[260] = "COM1:9600,O,8";
  int32_t count = 100000;
  EXPECT_EQ(q_.snd_cmd(&count, buffer.data(), record), 0);
  EXPECT_EQ(Received(), Bytes(QDVI32_COMMAND_BUFFER_SIZE, 0xF4));
  EXPECT_EQ(count, 0);

  for (int32_t negative : {-1, -100000, INT32_MIN}) {
    snprintf(record, sizeof record, "COM1:9600,O,8");
    count = negative;
    EXPECT_EQ(q_.snd_cmd(&count, buffer.data(), record), 0);
    EXPECT_EQ(Received(), Bytes{}) << negative;
    EXPECT_EQ(count, 0);
  }
}

TEST_F(ChannelTest, UnknownInterfaceString) {
  Command command = SendCommand("xyz", {0xF4});
  EXPECT_EQ(command.result, -10);
  EXPECT_EQ(command.record, "XYZ");
  EXPECT_EQ(Received(), Bytes{});
}

// --- The serial port, served by qdv-vkbd on a pseudo-terminal --------------

TEST_F(ChannelTest, SerialKeyboardOnAPseudoTerminal) {
  const std::string link = File("line").string();
  Configure(std::string(kWindows2000) + "[vkbd]\nstate=" +
            File("vkbd.state").string() + "\nversion=PTY KEYBOARD 2\n" +
            "[ports]\nCOM1=" + link + "\n");
  ChildProcess server;
  ASSERT_TRUE(server.Start({QDV_VKBD_PROGRAM, "serve", "--pty", "--link", link}));
  std::string terminal = server.Read(/*one_line=*/true);
  ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << terminal;
  ASSERT_TRUE(fs::is_symlink(link));

  // Another process answers on the far end: the line's own time-outs, in
  // real time, so a busy machine cannot make the keyboard seem silent.
  platform::SetTimeScale(1.0);
  Command version = SendCommand("COM1", {0xEF, 0x10});
  platform::SetTimeScale(0.01);
  EXPECT_EQ(version.result, 0);
  EXPECT_EQ(version.answer, "PTY KEYBOARD 2");
  EXPECT_EQ(version.count, 14);
  EXPECT_EQ(Received(), Bytes{}) << "the in-process keyboard heard nothing";

  // A rate termios has no constant for is set all the same: the header
  // comes back over the line at 14400 baud.
  auto get_header = library_.Function<GetQdvHeaderProc>("get_qdv_header");
  ASSERT_NE(get_header, nullptr);
  char record[260] = "COM1:14400,N,8";
  uint8_t header[8] = {};
  platform::SetTimeScale(1.0);
  EXPECT_EQ(get_header(header, record), 0) << record;
  platform::SetTimeScale(0.01);
  EXPECT_EQ(header[6] << 8 | header[7], 317) << "the factory keytable";

  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
}

// --- Detection and commands through the device service library -------------

TEST_F(ChannelTest, ProbeFindsTheKeyboard) {
  const struct {
    const char* os;
    Bytes probe;
  } cases[] = {
      {kWindows98, {0xED, 0x10, 0xED, 0x20}},
      {kWindowsNt4, {0xEF, 0x00}},
  };
  for (const auto& c : cases) {
    RunUnder(c.os);
    EXPECT_EQ(q_.echo_check(), 0) << c.os;
    EXPECT_EQ(Received(), c.probe) << c.os;
    EXPECT_EQ(q_.chk_interface(), 0) << c.os;
  }
}

TEST_F(ChannelTest, CheckOnWindows2000AsksNothing) {
  EXPECT_EQ(q_.chk_interface(), 1) << "no interface chosen yet";
  EXPECT_EQ(q_.echo_check(), 0);
  EXPECT_EQ(q_.chk_interface(), 0);
  EXPECT_EQ(Received(), Bytes{});
}

TEST_F(ChannelTest, ProbeAnsweredOnlyAfterReset) {
  RunUnder(kWindows98);
  vkbd::VirtualKeyboardConfig config;
  config.faults.probe_only_after_reset = true;
  Plug(config);
  TurnLogOn();
  EXPECT_EQ(q_.echo_check(), 0);
  EXPECT_EQ(Received(), (Bytes{0xED, 0x10, 0xED, 0x20, 0x88, 0xED, 0x10,
                               0xED, 0x20}));
  const std::string log = LogText();
  EXPECT_EQ(Occurrences(log, "Reset KB 2. Versuch value 0 \n"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "EF 00 Receive 31 (0x31 is new Mode)\n"), 1u)
      << log;
  // The capture waits and the binding log to the current folder.
  EXPECT_EQ(Occurrences(log, " DLLUPLOAD: Data Received 31\n"), 1u) << log;
  EXPECT_EQ(Occurrences(log, " OpenKeyboard \n,"), 1u) << log;
  EXPECT_EQ(Occurrences(log, " CloseKeyboard \n,"), 1u) << log;
}

TEST_F(ChannelTest, AnyOtherProbeAnswerIsAClassicKeyboard) {
  for (uint8_t answer : {0x30, 0x41}) {
    RunUnder(kWindowsNt4);
    vkbd::VirtualKeyboardConfig config;
    config.faults.probe_answer = answer;
    Plug(config);
    EXPECT_EQ(q_.echo_check(), 0) << int(answer);
  }
}

TEST_F(ChannelTest, NoKeyboardFailsTheProbeThreeTimes) {
  const struct {
    const char* os;
    const char* result_text;
    const char* probe_line;
  } cases[] = {
      {kWindows2000, "no Zarn keyboard detected (w2k xp)", "EF 00 Receive 00"},
      {kWindowsNt4, "no Zarn keyboard detected (NT4.0)",
       "NT4.0 EF 00 sent, 00 Received"},
      {kWindows98, "no Zarn keyboard detected  (w95)", "EF 00 Receive 00"},
  };
  for (const auto& c : cases) {
    RunUnder(c.os);
    vkbd::VirtualKeyboardConfig silent;
    silent.faults.no_keyboard = true;
    Plug(silent);
    TurnLogOn();
    WriteSmallKeytable(File("keys.qdv"));
    char record[260] = "AT check";
    EXPECT_EQ(q_.download(File("keys.qdv").c_str(), record, nullptr), -5)
        << c.os;
    EXPECT_STREQ(record, c.result_text);
    EXPECT_EQ(Occurrences(LogText(), c.probe_line), 3u) << c.os;
  }
}

TEST_F(ChannelTest, SingleProbeWithoutKeyboardSaysWhichPath) {
  vkbd::VirtualKeyboardConfig silent;
  silent.faults.no_keyboard = true;
  for (const char* os : {kWindows98, kWindowsNt4}) {
    RunUnder(os);
    Plug(silent);
    EXPECT_EQ(q_.echo_check(), 1) << os;
  }
}

TEST_F(ChannelTest, CommandOnTheKeyboardPathsAnswersNothing) {
  Command command = SendCommand("AT", {0xEF, 0x10});
  EXPECT_EQ(command.result, 0);
  EXPECT_EQ(command.count, 0);
  EXPECT_EQ(command.answer, "");
  EXPECT_EQ(Received(), (Bytes{0xEF, 0x10}));

  RunUnder(kWindows98);
  EXPECT_EQ(SendCommand("at", {0xF4}).result, 0);
  EXPECT_EQ(Received(), (Bytes{0xED, 0x14, 0xED, 0x2F})) << "tunnelled";
  EXPECT_EQ(SendCommand("AT0", {0xF4}).result, 0);
  EXPECT_EQ(Received(), Bytes{0xF4}) << "sent directly";
}

TEST_F(ChannelTest, CommandReportsTheFailingByte) {
  vkbd::Detach(&attached_);
  EXPECT_EQ(SendCommand("AT", {0xEF, 0x10}).record, "Err(0x01) at Pos. 0!");
  RunUnder(kWindows98);
  EXPECT_EQ(SendCommand("AT0", {0xF4}).record, "Err(0x01)(AT0) at Pos. 0!");
}

// --- The device service library missing or incomplete ----------------------
//
// This program runs again from a folder holding copies of itself, the host
// layer, the virtual keyboard and the interface library, plus either no
// "QDVFUNC.DLL" or a stand-in lacking one name. The copy runs one of the
// tests below, which are skipped anywhere else.

constexpr char kCopyVariable[] = "QDV_CHANNEL_COPY";

bool RunningAsCopy(const char* variant) {
  const char* value = getenv(kCopyVariable);
  return value != nullptr && strcmp(value, variant) == 0;
}

struct Box {
  std::string caption;
  std::string text;
};

std::vector<Box> Shown(const platform::ScriptedMessageBoxes& boxes) {
  std::vector<Box> shown;
  for (const platform::MessageBoxRequest& r : boxes.shown()) {
    shown.push_back({r.caption, r.text});
  }
  return shown;
}

bool operator==(const Box& a, const Box& b) {
  return a.caption == b.caption && a.text == b.text;
}
std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "[" << box.caption << "] " << box.text;
}

const Box kCannotLoad = {"Error", "Unable to load QDVFUNC.DLL "};
const Box kBindingFailed = {"Error", "get_function_dll() failed "};

TEST_F(ChannelTest, CopyWithoutServiceLibrary) {
  if (!RunningAsCopy("missing")) GTEST_SKIP() << "runs inside a copy";
  platform::ScriptedMessageBoxes boxes;
  Command command = SendCommand("AT", {0xEF, 0x10});
  EXPECT_EQ(command.result, 16) << "nothing sent, and not a success";
  EXPECT_EQ(Received(), Bytes{});
  EXPECT_EQ(Shown(boxes), std::vector<Box>{kCannotLoad});

  // The serial port needs no device service library: no box at all.
  platform::ScriptedMessageBoxes quiet;
  EXPECT_EQ(SendCommand("COM1:9600,O,8", {0xF4}).result, 0);
  EXPECT_EQ(Received(), Bytes{0xF4});
  EXPECT_TRUE(quiet.shown().empty());
}

// Nothing here provides "QDVUSB.DLL" either.
TEST_F(ChannelTest, CopyWithoutUsbTransport) {
  if (!RunningAsCopy("missing")) GTEST_SKIP() << "runs inside a copy";
  TurnLogOn();
  Command command = SendCommand("nocheck usb", {0xF4});
  EXPECT_EQ(command.result, -47);
  EXPECT_EQ(command.record, "NOCHECK USB");

  EXPECT_EQ(q_.set_interface(4), 0);
  EXPECT_EQ(q_.snd_interface(0x41), 1);
  EXPECT_EQ(q_.snd_direct(0x41), 1);
  EXPECT_EQ(q_.chk_interface(), 1) << "the USB probe cannot bind";
  EXPECT_EQ(q_.echo_check(), 0) << "the USB path is not probed here";
  EXPECT_EQ(Received(), Bytes{});
  const std::string log = LogText();
  EXPECT_EQ(Occurrences(log, " Error snd_data_USB No Handle \n"), 2u) << log;
  EXPECT_EQ(Occurrences(log, " Error snd_data_USB Get Handle error \n"), 2u)
      << log;
  EXPECT_EQ(Occurrences(log, " send USB 41Ret 01\n"), 1u) << log;
}

TEST_F(ChannelTest, CopyWithServiceLibraryLackingBeep) {
  if (!RunningAsCopy("beep")) GTEST_SKIP() << "runs inside a copy";
  const Box missing = {"   Error     ", "Unable to get function qdv_beep"};
  {
    platform::ScriptedMessageBoxes boxes;
    boxes.Answer(platform::kIdCancel);  // go on: qdv_beep is never called
    EXPECT_EQ(SendCommand("AT", {0xEF, 0x10}).result, 0);
    EXPECT_EQ(Received(), (Bytes{0xEF, 0x10}));
    EXPECT_EQ(Shown(boxes), std::vector<Box>{missing});
    EXPECT_EQ(boxes.shown()[0].buttons, platform::MessageButtons::kOkCancel);
  }
  {
    platform::ScriptedMessageBoxes boxes;
    boxes.Answer(platform::kIdOk);  // stop the binding
    EXPECT_EQ(SendCommand("AT", {0xEF, 0x10}).result, 1);
    EXPECT_EQ(Received(), Bytes{});
    EXPECT_EQ(Shown(boxes), (std::vector<Box>{missing, kBindingFailed}));
  }
}

TEST_F(ChannelTest, CopyWithServiceLibraryLackingCapture) {
  if (!RunningAsCopy("capture")) GTEST_SKIP() << "runs inside a copy";
  const Box missing = {"   Error     ",
                       "Unable to get function qdv_capture_data"};
  for (int answer : {platform::kIdCancel, platform::kIdOk}) {
    platform::ScriptedMessageBoxes boxes;
    boxes.Answer(answer);
    EXPECT_EQ(SendCommand("AT", {0xEF, 0x10}).result, 1) << answer;
    EXPECT_EQ(Received(), Bytes{}) << answer;
    EXPECT_EQ(Shown(boxes), (std::vector<Box>{missing, kBindingFailed}))
        << answer;
  }
}

// Copies this program and its libraries into a fresh folder, adds
// `stand_in` as the device service library (none when empty), and runs
// `test` there.
void RunInCopy(const char* variant, const std::string& stand_in,
               const std::string& tests, int count) {
  const fs::path bin = fs::path(platform::ProgramPath()).parent_path();
  const fs::path copy = fs::temp_directory_path() /
                        ("qdv-channel-copy-" + std::to_string(getpid()) + "-" +
                         variant);
  fs::remove_all(copy);
  fs::create_directories(copy);
  const fs::path program = copy / fs::path(platform::ProgramPath()).filename();
  fs::copy_file(platform::ProgramPath(), program);
  for (const char* library :
       {"libqdvplatform.so", "libqdvvkbd.so", "libqdvi32.so"}) {
    fs::copy_file(bin / library, copy / library);
  }
  if (!stand_in.empty()) fs::copy_file(stand_in, copy / "libqdvfunc.so");

  ChildProcess child;
  ASSERT_TRUE(child.Start({program.string(), "--gtest_filter=" + tests},
                          {std::string(kCopyVariable) + "=" + variant},
                          {"LD_LIBRARY_PATH", "LD_PRELOAD"}));
  std::string output = child.Read(/*one_line=*/false);
  int status = child.Wait();
  fs::remove_all(copy);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] " + std::to_string(count) + " test"),
            std::string::npos)
      << output;
}

TEST(ServiceBindingTest, MissingOrIncompleteLibraries) {
  if (getenv(kCopyVariable) != nullptr) GTEST_SKIP() << "inside a copy";
  RunInCopy("missing", "", "ChannelTest.CopyWithout*", 2);
  RunInCopy("beep", QDV_LACKING_BEEP_LIBRARY,
            "ChannelTest.CopyWithServiceLibraryLackingBeep", 1);
  RunInCopy("capture", QDV_LACKING_CAPTURE_LIBRARY,
            "ChannelTest.CopyWithServiceLibraryLackingCapture", 1);
}

// Under the native back end a PS/2 port the kernel's keyboard driver still
// holds (a program other than qdv and kdl sending a command): the byte
// fails, and the log says why.
TEST(Ps2PortLeftToTheKeyboardDriverTest, TheLogSaysWhy) {
  // A folder of the test's own, made like the port's sysfs folder, and the
  // current folder while the test runs (the log is looked for there).
  struct PortFolder {
    fs::path path = fs::temp_directory_path() / ("qdvi32-ps2-" + std::to_string(getpid()));
    fs::path old = fs::current_path();
    PortFolder() {
      fs::remove_all(path);
      fs::create_directories(path / "serio0");
      fs::create_directories(path / "drivers" / "atkbd");
      fs::create_symlink("../drivers/atkbd", path / "serio0" / "driver");
      fs::current_path(path);
    }
    ~PortFolder() {
      fs::current_path(old);
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } folder;
  std::ofstream("qdvi32.log").close();
  {
    platform::ScopedTestConfig config(
        "[hardware]\nbackend=native\n[system]\nplatform=NT\nmajor=5\n"
        "[ps2]\nport=" + (folder.path / "serio0").string() + "\n");
    platform::Module library = platform::Module::Load("qdvi32.dll");
    ASSERT_TRUE(library.ok());
    const auto snd_cmd = library.Function<QdvSndCmdProc>("qdv_snd_cmd");
    ASSERT_NE(snd_cmd, nullptr);
    uint8_t command[QDVI32_COMMAND_BUFFER_SIZE] = {0xF4};
    int32_t count = 1;
    char record[QDVI32_RECORD_SIZE] = "AT";
    EXPECT_NE(snd_cmd(&count, command, record), 0);
  }
  std::ifstream log("qdvi32.log");
  const std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find(" \\\\.\\ZarnQdvDrv: " + (folder.path / "serio0").string() +
                      " is driven by atkbd, not serio_raw\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace qdv_test
