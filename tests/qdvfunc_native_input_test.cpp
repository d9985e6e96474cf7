// The device service library on a till's keyboard: its hook fed by the
// native keystroke source, as a POS program uses it. The keyboard's evdev
// device is a socket carrying struct input_event records (the kernel's
// format, a translated AT keyboard's scancodes included) and the uinput
// device a socket whose far end records what the desktop would receive. The
// library is loaded by name from the bin folder and pumped as the program's
// loop pumps it.
#include <errno.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/keyboard.h"
#include "platform/native/keystroke_source.h"
#include "platform/module.h"
#include "platform/msgloop.h"
#include "platform/scoped_test_config.h"
#include "platform/native/test_input_events.h"
#include "tests/as_nobody.h"

#define QDV_QDVFUNC_NO_PROTOTYPES
#include "common/qdvfunc.h"

namespace {

namespace fs = std::filesystem;

using platform::Event;
using platform::Record;

std::vector<int32_t> barcodes;
void QDV_STDCALL OnBarcode(int32_t count) { barcodes.push_back(count); }

int StandInGrab(int, bool) { return 0; }

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class QdvfuncNativeInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTimeScale(0.01);
    platform::ResetKeyboardInput();
    barcodes.clear();
    old_folder_ = fs::current_path();
    char pattern[] = "/tmp/qdv-native-input-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    chmod(folder_.c_str(), 0755);
    fs::current_path(folder_);
  }
  void TearDown() override {
    if (close_ != nullptr) close_();
    platform::StopKeystrokeSource();
    qdvfunc_.Release();
    platform::ResetKeyboardInput();
    config_.reset();
    fs::current_path(old_folder_);
    fs::remove_all(folder_);
    for (int fd : {device_, system_}) {
      if (fd >= 0) close(fd);
    }
  }

  void Configure(const std::string& ini) { config_.emplace(ini); }

  void LoadLibrary() {
    std::string error;
    qdvfunc_ = platform::Module::Load("QDVFUNC.DLL", &error);
    ASSERT_TRUE(qdvfunc_.ok()) << error;
    open_ = qdvfunc_.Function<QdvfuncByteProc>("qdv_open");
    close_ = qdvfunc_.Function<QdvfuncByteProc>("qdv_close");
    ASSERT_NE(open_, nullptr);
    ASSERT_NE(close_, nullptr);
  }

  // The source on stand-ins of a translated AT keyboard and of uinput.
  void StartSource() {
    int device[2], system[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, device));
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, system));
    platform::InputEnds ends;
    ends.events = device[0];
    ends.pass_on = system[0];
    ends.name = "AT Translated Set 2 keyboard (stand-in)";
    ends.at_scancodes = true;
    ends.grab = StandInGrab;
    std::string error;
    ASSERT_TRUE(platform::StartKeystrokeSource(ends, &error)) << error;
    device_ = device[1];
    system_ = system[1];
  }

  // One key event as the kernel reports it for an AT keyboard: its scancode,
  // its key code, the end of the report.
  void Key(uint8_t scancode, uint16_t code, int32_t value) {
    const input_event events[] = {Event(EV_MSC, MSC_SCAN, scancode),
                                  Event(EV_KEY, code, value),
                                  Event(EV_SYN, SYN_REPORT, 0)};
    ASSERT_EQ(static_cast<ssize_t>(sizeof events), write(device_, events, sizeof events));
  }
  void Tap(uint8_t scancode, uint16_t code) {
    Key(scancode, code, 1);
    Key(scancode, code, 0);
  }

  // Pumps until `done`, within a wide real-time limit.
  template <class Done>
  static bool PumpUntil(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      if (!platform::PumpOne()) usleep(1000);
    }
    return done();
  }

  // What the desktop received, SYN_REPORTs left out: `count` key events, or
  // fewer when no more come for a while.
  std::vector<Record> Desktop(size_t count, int quiet_ms = 10000) {
    std::vector<Record> got;
    while (got.size() < count) {
      pollfd p = {system_, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) != 1) break;
      input_event event;
      if (read(system_, &event, sizeof event) != sizeof event) break;
      if (event.type != EV_SYN) got.push_back({event.type, event.code, event.value});
    }
    return got;
  }

  std::string Log() const { return Slurp(folder_ / "qdvi32.log"); }

  fs::path folder_;
  fs::path old_folder_;
  std::optional<platform::ScopedTestConfig> config_;
  platform::Module qdvfunc_;
  QdvfuncByteProc open_ = nullptr;
  QdvfuncByteProc close_ = nullptr;
  int device_ = -1;  // the kernel's side of the keyboard's device
  int system_ = -1;  // the desktop's side of the pass-on device
};

// A barcode frame is captured by the library's hook and reaches the POS
// program's callback; the keys around it reach the desktop in the order
// typed, with the kernel's repeat and the releases, and none of the frame.
TEST_F(QdvfuncNativeInputTest, FramesAreCapturedAndOtherKeysPassedOn) {
  Configure("[hardware]\nbackend=virtual\n[vkbd]\nattach=no\n");
  StartSource();
  LoadLibrary();
  auto set_language = qdvfunc_.Function<QdvSetLanguageProc>("qdv_set_language");
  auto on_barcode = qdvfunc_.Function<QdvCallbackRegisterProc>("qdv_callback_barcode");
  auto get_barcode = qdvfunc_.Function<QdvGetDataCaptureProc>("qdv_get_barcode");
  ASSERT_EQ(set_language(0), 0);  // US, as the keyboard types
  ASSERT_EQ(open_(), 0);
  ASSERT_EQ(on_barcode(OnBarcode), 0);

  Key(0x2D, KEY_X, 1);
  Key(0x2D, KEY_X, 2);
  Key(0x2D, KEY_X, 0);
  // The barcode's frame key is unknown to the kernel's keymap unless the
  // package's hwdb entry names it; its scancode comes either way.
  Tap(0x65, KEY_F14);
  Tap(0x02, KEY_1);
  Tap(0x1E, KEY_A);
  Tap(0x03, KEY_2);
  Key(0x65, KEY_F14, 1);
  Key(0x15, KEY_Y, 1);  // typed while the frame's end key is still down
  Key(0x65, KEY_F14, 0);
  Key(0x15, KEY_Y, 0);

  ASSERT_TRUE(PumpUntil([] { return !barcodes.empty(); }));
  EXPECT_EQ(barcodes, std::vector<int32_t>{3});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(get_barcode())), "1a2");
  PumpUntil([] { return platform::QueuedKeystrokes() == 0; });
  // The frame's end key is released after the frame is over: a key of its
  // own for the desktop, as on Windows.
  EXPECT_EQ(Desktop(6), (std::vector<Record>{{EV_KEY, KEY_X, 1},
                                             {EV_KEY, KEY_X, 2},
                                             {EV_KEY, KEY_X, 0},
                                             {EV_KEY, KEY_Y, 1},
                                             {EV_KEY, KEY_F14, 0},
                                             {EV_KEY, KEY_Y, 0}}));
  EXPECT_EQ(Desktop(1, 50), std::vector<Record>{}) << "nothing else";
}

// Under the native back end the first hook starts the source on the
// configured device; a device that is not there is said in the log line of
// qdv_open, and the library opens all the same.
TEST_F(QdvfuncNativeInputTest, AMissingDeviceIsSaidInQdvOpensLogLine) {
  const std::string device = (folder_ / "event-missing").string();
  Configure("[hardware]\nbackend=native\n[input]\ndevice=" + device + "\n");
  std::ofstream("qdvi32.log");
  LoadLibrary();
  EXPECT_EQ(open_(), 0);
  EXPECT_FALSE(platform::TheHardware().KeystrokeSourceRunning());
  EXPECT_NE(Log().find(" keyboard input: " + device + ": no such device\n"), std::string::npos)
      << Log();
}

TEST_F(QdvfuncNativeInputTest, MissingRightsAreSaidInQdvOpensLogLine) {
  // The child loads the library from the test's own folder.
  const fs::path library = fs::read_symlink("/proc/self/exe").parent_path() / "libqdvfunc.so";
  if (auto why = qdv_test::NobodyCannotReach(library)) GTEST_SKIP() << *why;
  const std::string device = (folder_ / "event-of-root").string();
  std::ofstream(device) << "";
  chmod(device.c_str(), 0600);
  Configure("[hardware]\nbackend=native\n[input]\ndevice=" + device + "\n");
  std::ofstream("qdvi32.log");
  chmod("qdvi32.log", 0666);
  const pid_t child = fork();
  if (child == 0) {
    // Root may open any file: the refusal needs an unprivileged user.
    if (!qdv_test::BecomeNobody()) _exit(90);
    LoadLibrary();
    _exit(open_ != nullptr && open_() == 0 ? 0 : 91);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_NE(Log().find(" keyboard input: " + device +
                       ": permission denied: run as root, or add the user to the "
                       "group qdv (the package's udev rule)\n"),
            std::string::npos)
      << Log();
}

}  // namespace
