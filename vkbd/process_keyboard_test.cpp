// The default keyboard, seen from programs that bring no hardware of their
// own (process_keyboard_probe, run as a child with a qdv.ini of the test):
// the host layer plugs the keyboard of the [vkbd] settings in, its memory
// goes to the state file, and the next process starts from it.
#include "vkbd/process_keyboard.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "platform/scoped_test_config.h"
#include "vkbd/block_format.h"
#include "vkbd/keyboard_memory.h"
#include "vkbd/keystrokes.h"
#include "vkbd/shared_state.h"
#include "vkbd/state_file.h"
#include "vkbd/virtual_keyboard.h"
#include "vkbd/vkbd_config.h"

namespace vkbd {
namespace {

struct ProbeResult {
  int status = -1;     // the exit status; -1 when it did not exit
  std::string typed;  // what it printed: the typed make codes
};

class ProcessKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("qdv-process-keyboard-" + std::to_string(getpid()) + "-" +
               std::to_string(++counter_));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    setenv("QDV_TIME_SCALE", "0.01", 1);
  }
  void TearDown() override {
    config_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string StatePath() const { return (folder_ / "vkbd.state").string(); }

  // The qdv.ini the probes run with: the test's state file, plus `vkbd`.
  void Configure(const std::string& vkbd = "") {
    config_.reset();
    config_.emplace("[hardware]\nbackend=virtual\n[vkbd]\nstate=" +
                    StatePath() + "\n" + vkbd);
  }

  // Runs the probe: "filter" or "usb", then the bytes to send.
  static ProbeResult Probe(const std::string& path,
                           const std::vector<uint8_t>& bytes) {
    std::string command = std::string(QDV_PROBE_PROGRAM) + " " + path;
    for (uint8_t b : bytes) {
      char hex[4];
      snprintf(hex, sizeof hex, " %02X", b);
      command += hex;
    }
    ProbeResult result;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return result;
    std::array<char, 256> buffer;
    while (fgets(buffer.data(), buffer.size(), out) != nullptr)
      result.typed += buffer.data();
    const int status = pclose(out);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (!result.typed.empty() && result.typed.back() == '\n')
      result.typed.pop_back();
    return result;
  }

  std::filesystem::path folder_;

 private:
  static inline int counter_ = 0;
  std::optional<platform::ScopedTestConfig> config_;
};

// The hex digits a memory read is typed as, back to their values.
std::vector<uint8_t> Nibbles(const std::string& typed) {
  std::vector<uint8_t> nibbles;
  for (size_t i = 0; i < typed.size(); i += 3) {
    const auto code =
        static_cast<uint8_t>(strtoul(typed.substr(i, 2).c_str(), nullptr, 16));
    for (uint8_t n = 0; n < 16; ++n)
      if (KeyCodeOfHexDigit(n) == code) nibbles.push_back(n);
  }
  return nibbles;
}

TEST_F(ProcessKeyboardTest, ProgramWithoutHardwareReachesTheConfiguredKeyboard) {
  struct Case {
    const char* vkbd;
    const char* probe_answer;
  };
  const Case cases[] = {
      {"", "31"},                 // new mode, the factory's
      {"mode=classic\n", "30"},   // what the settings fix
      {"fault_probe_answer=0x44\n", "44"},
  };
  for (const Case& c : cases) {
    Configure(c.vkbd);
    const ProbeResult probe = Probe("filter", {0xEF, 0x00});
    EXPECT_EQ(probe.status, 0) << c.vkbd;
    EXPECT_EQ(probe.typed, c.probe_answer) << c.vkbd;
  }
}

// One process downloads a block over USB (the keyboard-hook service on the
// process keyboard); the state file keeps it; the next process reads it
// back over the filter driver.
TEST_F(ProcessKeyboardTest, BlockWrittenOverUsbIsReadOverPs2ByTheNextProcess) {
  Configure();
  const std::array<uint8_t, kNewModeDataBytes> data = {0x12, 0x34, 0x56, 0x78,
                                                       0x9A, 0xBC, 0xDE, 0xF0};
  std::vector<uint8_t> write = {0xEF, 0x0F};
  for (uint8_t b : EncodeNewModeBlock(0x0200, 1, data)) write.push_back(b);
  write.push_back(0xEF);
  write.push_back(0x12);  // and store the checksum
  ASSERT_EQ(Probe("usb", write).status, 0);

  KeyboardState state;
  ASSERT_EQ(LoadState(StatePath(), &state), StateLoad::kLoaded);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), state.memory.begin() + 0x0200));
  KeyboardMemory memory;
  memory.Write(0, state.memory);
  EXPECT_EQ(memory.StoredChecksum(), memory.ComputeChecksum());

  std::vector<uint8_t> read = {0xEF, 0x0E};
  for (uint8_t ch : EncodeHexHeader(0x0200, 8)) read.push_back(ch);
  const ProbeResult probe = Probe("filter", read);
  ASSERT_EQ(probe.status, 0);
  const std::vector<uint8_t> nibbles = Nibbles(probe.typed);
  ASSERT_EQ(nibbles.size(), 2 * data.size() + 2) << probe.typed;
  for (size_t i = 0; i < data.size(); ++i)
    EXPECT_EQ(nibbles[2 * i] << 4 | nibbles[2 * i + 1], data[i]) << i;
}

// A keyboard attached before another process downloads (a POS program that
// runs all day) reads that download at once, and what it writes itself
// afterwards never brings the older memory back.
TEST_F(ProcessKeyboardTest, AKeyboardAttachedEarlierSharesEveryLaterDownload) {
  Configure();
  VirtualKeyboard early(VirtualKeyboardConfig::From(
      LoadVkbdConfig(), SharedState::Open(StatePath())));

  const std::array<uint8_t, kNewModeDataBytes> data = {0x12, 0x34, 0x56, 0x78,
                                                       0x9A, 0xBC, 0xDE, 0xF0};
  std::vector<uint8_t> write = {0xEF, 0x0F};
  for (uint8_t b : EncodeNewModeBlock(0x0200, 1, data)) write.push_back(b);
  write.push_back(0xEF);
  write.push_back(0x12);
  ASSERT_EQ(Probe("usb", write).status, 0);
  early.WithFirmware([&](Firmware& firmware) {
    std::array<uint8_t, kNewModeDataBytes> seen{};
    ASSERT_TRUE(firmware.memory().Read(0x0200, seen));
    EXPECT_EQ(seen, data);
    EXPECT_EQ(firmware.memory().StoredChecksum(),
              firmware.memory().ComputeChecksum());
  });

  // The early keyboard writes a block of its own, elsewhere.
  const std::array<uint8_t, kNewModeDataBytes> own = {1, 2, 3, 4, 5, 6, 7, 8};
  early.Send(Path::kFilterDriver, 0xEF, nullptr);
  early.Send(Path::kFilterDriver, 0x0F, nullptr);
  for (uint8_t b : EncodeNewModeBlock(0x0300, 2, own))
    early.Send(Path::kFilterDriver, b, nullptr);
  platform::ResetKeyboardInput();  // its typed acknowledgement

  KeyboardState state;
  ASSERT_EQ(LoadState(StatePath(), &state), StateLoad::kLoaded);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), state.memory.begin() + 0x0200));
  EXPECT_TRUE(std::equal(own.begin(), own.end(), state.memory.begin() + 0x0300));
}

TEST_F(ProcessKeyboardTest, AttachNoLeavesTheHardwareMissing) {
  for (const char* no : {"attach=no\n", "attach=OFF\n"}) {
    Configure(no);
    EXPECT_EQ(Probe("filter", {0xEF, 0x00}).status, 3) << no;
    EXPECT_EQ(Probe("usb", {0xEF, 0x00}).status, 3) << no;
  }
  EXPECT_FALSE(std::filesystem::exists(StatePath()));
}

}  // namespace
}  // namespace vkbd
