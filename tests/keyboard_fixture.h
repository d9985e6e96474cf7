// The set-up every end-to-end test of the interface and device service
// libraries shares: a virtual keyboard plugged into this process's host
// layer (controller ports, the two named devices, the in-process serial
// line), settings written for the test (operating-system record, ports), a
// small time scale, and the libraries loaded by name as a program loads
// them.
//
// Verbs: Plug(config) plugs a keyboard (the healthy default unless the test
// says otherwise); WithFirmware(fn) reads or changes it; Received() is every
// byte the host sent since the last call; Pump() dispatches this thread's
// queue until nothing is due. Tests run in a fresh temporary folder (the
// current folder during the test), so log files and keytables they write
// never meet those of another test.
#ifndef QDV_TESTS_KEYBOARD_FIXTURE_H_
#define QDV_TESTS_KEYBOARD_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/module.h"
#include "platform/msgloop.h"
#include "platform/scoped_test_config.h"
#include "vkbd/attachments.h"
#include "vkbd/virtual_keyboard.h"

namespace qdv_test {

// The operating-system records behind the automatic interface choice.
inline constexpr char kWindows98[] = "[system]\nplatform=Windows\nmajor=4\n";
inline constexpr char kWindowsNt4[] = "[system]\nplatform=NT\nmajor=4\n";
inline constexpr char kWindows2000[] = "[system]\nplatform=NT\nmajor=5\n";

class KeyboardFixture : public ::testing::Test {
 protected:
  // The virtual back end without the process's default keyboard: a test
  // reaches only the keyboard it plugs (never the user's state file). The
  // state file named is the test folder's own, so the keyboard's named
  // objects (the USB service's) are this test's alone, whatever else of
  // this user runs.
  std::string Hardware() const {
    return "[hardware]\nbackend=virtual\n[vkbd]\nattach=no\nstate=" +
           StatePath().string() + "\n";
  }

  // `ini`: the qdv.ini of the test ([hardware] backend=virtual is added).
  explicit KeyboardFixture(std::string ini = kWindows2000) : ini_(std::move(ini)) {}

  void SetUp() override {
    platform::SetTimeScale(0.01);
    platform::ResetKeyboardInput();
    old_folder_ = std::filesystem::current_path();
    folder_ = std::filesystem::temp_directory_path() /
              ("qdv-e2e-" + std::to_string(getpid()) + "-" +
               std::to_string(++counter_));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
    config_.emplace(Hardware() + ini_);
  }

  void TearDown() override {
    Pump();
    vkbd::Detach(&attached_);
    keyboard_.reset();
    platform::ResetKeyboardInput();
    config_.reset();
    std::filesystem::current_path(old_folder_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Plugs a keyboard with `config` (replacing one plugged before).
  void Plug(vkbd::VirtualKeyboardConfig config = {}) {
    vkbd::Detach(&attached_);
    keyboard_ = std::make_shared<vkbd::VirtualKeyboard>(config);
    attached_ = vkbd::Attach(keyboard_);
  }

  // Replaces the settings mid-test (e.g. another operating-system record).
  void Configure(const std::string& ini) {
    config_.reset();
    config_.emplace(Hardware() + ini);
  }

  void WithFirmware(const std::function<void(vkbd::Firmware&)>& fn) {
    keyboard_->WithFirmware(fn);
  }

  std::vector<uint8_t> Received() { return keyboard_->TakeReceivedBytes(); }

  // Dispatches this thread's queue until nothing is due.
  static void Pump() {
    while (platform::PumpOne()) {
    }
  }

  // A library loaded by its Windows name, as the programs load it.
  static platform::Module Load(const char* windows_name) {
    std::string error;
    platform::Module module = platform::Module::Load(windows_name, &error);
    EXPECT_TRUE(module.ok()) << windows_name << ": " << error;
    return module;
  }

  template <class F>
  static F Bind(const platform::Module& module, const char* name) {
    F f = module.Function<F>(name);
    EXPECT_NE(nullptr, f) << name;
    return f;
  }

  // A file of the test folder.
  std::filesystem::path File(const std::string& name) const {
    return folder_ / name;
  }
  // The state file the test's settings name: another process of the test
  // that names it too meets this keyboard's named objects.
  std::filesystem::path StatePath() const { return File("keyboard.state"); }
  static std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::filesystem::path& path,
                        const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::shared_ptr<vkbd::VirtualKeyboard> keyboard_;
  vkbd::AttachedHardware attached_;

 private:
  static inline int counter_ = 0;
  std::string ini_;
  std::optional<platform::ScopedTestConfig> config_;
  std::filesystem::path folder_;
  std::filesystem::path old_folder_;
};

}  // namespace qdv_test

#endif  // QDV_TESTS_KEYBOARD_FIXTURE_H_
