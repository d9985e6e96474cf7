#include "platform/device.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/scoped_test_config.h"
#include "platform/virtual/virtual_hardware.h"

namespace platform {
namespace {

// A driver that records every request and answers with fixed bytes.
class RecordingDriver : public DeviceProvider {
 public:
  struct Request {
    std::string device;
    uint32_t code;
    std::vector<uint8_t> input;
    size_t output_size;
  };

  std::vector<uint8_t> answer = {0xFA};
  size_t claimed_count = 0;  // when not 0, reported instead of the real one
  bool refuse = false;

  bool Control(std::string_view device_name, uint32_t code,
               std::span<const uint8_t> input, std::span<uint8_t> output,
               size_t* bytes_returned) override {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back({std::string(device_name),
                         code,
                         {input.begin(), input.end()},
                         output.size()});
    if (refuse) return false;
    size_t n = std::min(answer.size(), output.size());
    std::copy_n(answer.begin(), n, output.begin());
    *bytes_returned = claimed_count != 0 ? claimed_count : n;
    return true;
  }

  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::vector<Request> requests_;
};

// A keyboard controller that records writes and reads back a status.
class RecordingController : public PortProvider {
 public:
  uint8_t status = 0x1C;
  std::vector<std::pair<uint16_t, uint8_t>> outs;
  std::vector<uint16_t> ins;

  uint8_t In(uint16_t port) override {
    ins.push_back(port);
    return port == kControllerStatusPort ? status : 0xFA;
  }
  void Out(uint16_t port, uint8_t value) override {
    outs.emplace_back(port, value);
  }
};

constexpr char kFilterDriver[] = "\\\\.\\ZarnQdvDrv";
constexpr char kKeyboard[] = "\\\\.\\KEYBOARD";

class VirtualDeviceTest : public ::testing::Test {
 protected:
  VirtualDeviceTest() : config_("[hardware]\nbackend=virtual\n") {
    RegisterDeviceProvider("ZarnQdvDrv", driver_);
  }
  ~VirtualDeviceTest() override {
    UnregisterDeviceProvider("ZarnQdvDrv", driver_.get());
    UnregisterDeviceProvider("KEYBOARD", driver_.get());
  }

  ScopedTestConfig config_;
  std::shared_ptr<RecordingDriver> driver_ =
      std::make_shared<RecordingDriver>();
};

TEST_F(VirtualDeviceTest, AControlRequestReachesTheProvider) {
  std::string error;
  Device device = Device::Open(kFilterDriver, &error);
  ASSERT_TRUE(device.ok()) << error;
  // The filter driver's way of sending a keyboard byte: two 16-bit words.
  const uint8_t input[4] = {0xEF, 0x00, 0x41, 0x00};
  uint8_t output[1] = {0};
  size_t returned = 99;
  ASSERT_TRUE(device.Control(kIoctlKeyboardSetIndicators, input, sizeof input,
                             output, sizeof output, &returned));
  EXPECT_EQ(1u, returned);
  EXPECT_EQ(0xFA, output[0]);

  std::vector<RecordingDriver::Request> seen = driver_->requests();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("ZarnQdvDrv", seen[0].device);
  EXPECT_EQ(0x000B0008u, seen[0].code);
  EXPECT_EQ(std::vector<uint8_t>(input, input + 4), seen[0].input);
  EXPECT_EQ(1u, seen[0].output_size);
  EXPECT_TRUE(device.Close());
  EXPECT_FALSE(device.Close());
}

TEST_F(VirtualDeviceTest, RequestsWithoutBuffersAndRefusals) {
  Device device = Device::Open(kFilterDriver);
  ASSERT_TRUE(device.ok());
  size_t returned = 99;
  EXPECT_TRUE(device.Control(0x000B4014, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(0u, returned);

  driver_->refuse = true;
  uint8_t out[4];
  EXPECT_FALSE(device.Control(0x000B0400, nullptr, 0, out, sizeof out));
}

TEST_F(VirtualDeviceTest, TheReturnedCountNeverExceedsTheOutputBuffer) {
  driver_->claimed_count = 4096;
  Device device = Device::Open(kFilterDriver);
  uint8_t out[4];
  size_t returned = 0;
  ASSERT_TRUE(
      device.Control(0x000B0400, nullptr, 0, out, sizeof out, &returned));
  EXPECT_EQ(sizeof out, returned);
}

TEST_F(VirtualDeviceTest, DeviceNamesIgnoreCaseAndProvidersGetTheirOwnName) {
  RegisterDeviceProvider("KEYBOARD", driver_);
  Device lower = Device::Open("\\\\.\\zarnqdvdrv");
  ASSERT_TRUE(lower.ok());
  Device keyboard = Device::Open("\\\\.\\Keyboard");
  ASSERT_TRUE(keyboard.ok());
  uint8_t out[1];
  ASSERT_TRUE(lower.Control(1, nullptr, 0, out, 1));
  ASSERT_TRUE(keyboard.Control(2, nullptr, 0, out, 1));
  std::vector<RecordingDriver::Request> seen = driver_->requests();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("ZarnQdvDrv", seen[0].device);
  EXPECT_EQ("KEYBOARD", seen[1].device);
}

TEST_F(VirtualDeviceTest, AMissingDeviceFailsToOpen) {
  const char* kPaths[] = {
      kKeyboard,     // nobody serves it
      "ZarnQdvDrv",  // not a device path
      "\\\\.\\",     // no name
      "\\\\.\\ZarnQdvDrvX",
      "",
  };
  for (const char* path : kPaths) {
    std::string error;
    Device device = Device::Open(path, &error);
    EXPECT_FALSE(device.ok()) << path;
    EXPECT_FALSE(error.empty()) << path;
    uint8_t out[1];
    EXPECT_FALSE(device.Control(1, nullptr, 0, out, 1)) << path;
  }
}

TEST_F(VirtualDeviceTest, UnregisteringRemovesTheDeviceForNewOpens) {
  Device open_before = Device::Open(kFilterDriver);
  ASSERT_TRUE(open_before.ok());
  UnregisterDeviceProvider("zarnqdvdrv", driver_.get());
  uint8_t out[1];
  EXPECT_TRUE(open_before.Control(1, nullptr, 0, out, 1));
  open_before.Close();
  EXPECT_FALSE(Device::Open(kFilterDriver).ok());
}

TEST_F(VirtualDeviceTest, AStaleUnregisterLeavesTheSuccessor) {
  auto successor = std::make_shared<RecordingDriver>();
  RegisterDeviceProvider("ZarnQdvDrv", successor);
  UnregisterDeviceProvider("ZarnQdvDrv", driver_.get());
  Device device = Device::Open(kFilterDriver);
  ASSERT_TRUE(device.ok());
  uint8_t out[1];
  ASSERT_TRUE(device.Control(5, nullptr, 0, out, 1));
  EXPECT_EQ(1u, successor->requests().size());
  EXPECT_TRUE(driver_->requests().empty());
  device.Close();
  UnregisterDeviceProvider("ZarnQdvDrv", successor.get());
}

// The filter driver's device is kept after each close for the next open;
// a provider registered in its place is what the next open reaches, and
// the replaced one is not kept alive by it.
TEST_F(VirtualDeviceTest, AKeptDeviceNeverOutlivesItsProvider) {
  auto first = std::make_shared<RecordingDriver>();
  RegisterDeviceProvider("ZarnQdvDrv", first);
  uint8_t out[1];
  for (int i = 0; i < 2; ++i) {
    Device device = Device::Open(kFilterDriver);
    ASSERT_TRUE(device.ok());
    ASSERT_TRUE(device.Control(1, nullptr, 0, out, 1));
  }
  EXPECT_EQ(2u, first->requests().size());
  std::weak_ptr<RecordingDriver> replaced = first;
  auto successor = std::make_shared<RecordingDriver>();
  RegisterDeviceProvider("ZarnQdvDrv", successor);
  first.reset();
  EXPECT_TRUE(replaced.expired()) << "the device kept after its close holds it";
  Device device = Device::Open(kFilterDriver);
  ASSERT_TRUE(device.ok());
  ASSERT_TRUE(device.Control(2, nullptr, 0, out, 1));
  EXPECT_EQ(1u, successor->requests().size());
  device.Close();
  UnregisterDeviceProvider("ZarnQdvDrv", successor.get());
}

// Share mode 0: two opens of one device exclude each other.
TEST_F(VirtualDeviceTest, ADeviceOpensOnceAtATime) {
  Device first = Device::Open(kFilterDriver);
  ASSERT_TRUE(first.ok());
  std::string error;
  EXPECT_FALSE(Device::Open("\\\\.\\ZARNQDVDRV", &error).ok());
  EXPECT_NE(std::string::npos, error.find("in use")) << error;
  Device moved = std::move(first);
  EXPECT_FALSE(Device::Open(kFilterDriver).ok());
  moved = Device();  // closes
  EXPECT_TRUE(Device::Open(kFilterDriver).ok());
}

TEST_F(VirtualDeviceTest, ControllerPortsReachTheProvider) {
  auto controller = std::make_shared<RecordingController>();
  RegisterPortProvider(controller);
  uint8_t status = 0;
  ASSERT_TRUE(ReadControllerPort(0x64, &status));
  EXPECT_EQ(0x1C, status);
  ASSERT_TRUE(WriteControllerPort(0x64, 0x60));
  ASSERT_TRUE(WriteControllerPort(0x60, 0x00));

  // Only the two controller ports exist.
  uint8_t value = 0x77;
  EXPECT_FALSE(ReadControllerPort(0x61, &value));
  EXPECT_FALSE(WriteControllerPort(0x80, 1));
  EXPECT_EQ(0x77, value);

  EXPECT_EQ((std::vector<uint16_t>{0x64}), controller->ins);
  EXPECT_EQ(
      (std::vector<std::pair<uint16_t, uint8_t>>{{0x64, 0x60}, {0x60, 0x00}}),
      controller->outs);
  UnregisterPortProvider(controller.get());

  EXPECT_FALSE(ReadControllerPort(0x60, &value));
  EXPECT_FALSE(WriteControllerPort(0x60, 1));
  EXPECT_EQ(0x77, value);
}

TEST(NativeDeviceTest, OnlyDevicesMappedToANodeOpen) {
  // A provider registered for the virtual back end is not used by native.
  auto driver = std::make_shared<RecordingDriver>();
  RegisterDeviceProvider("ZarnQdvDrv", driver);
  {
    ScopedTestConfig config(
        "[hardware]\nbackend=native\n"
        "[devices]\nKEYBOARD=/nonexistent/qdvkbd\nZarnQdvDrv=/dev/null\n");
    std::string error;
    EXPECT_FALSE(Device::Open("\\\\.\\Other", &error).ok());
    EXPECT_NE(std::string::npos, error.find("not mapped")) << error;
    EXPECT_FALSE(Device::Open(kKeyboard, &error).ok());
    EXPECT_NE(std::string::npos, error.find("/nonexistent/qdvkbd")) << error;

    // /dev/null opens but is no driver of ours: every request is refused.
    Device device = Device::Open(kFilterDriver, &error);
    ASSERT_TRUE(device.ok()) << error;
    uint8_t out[1];
    size_t returned = 99;
    EXPECT_FALSE(device.Control(kIoctlKeyboardSetIndicators, nullptr, 0, out, 1,
                                &returned));
    EXPECT_EQ(0u, returned);
    EXPECT_TRUE(driver->requests().empty());
  }
  UnregisterDeviceProvider("ZarnQdvDrv", driver.get());
}

TEST(OsVersionTest, ComesFromTheSystemSection) {
  {
    ScopedTestConfig config("[system]\nplatform=Windows\nmajor=4\nminor=10\n");
    OsVersion v = GetOsVersion();
    EXPECT_FALSE(v.nt_family);
    EXPECT_EQ(4, v.major);
    EXPECT_EQ(10, v.minor);
  }
  ScopedTestConfig config("[system]\nplatform=NT\nmajor=4\n");
  OsVersion v = GetOsVersion();
  EXPECT_TRUE(v.nt_family);
  EXPECT_EQ(4, v.major);
}

}  // namespace
}  // namespace platform
