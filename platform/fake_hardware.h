// Tests only: a hardware back end of the test's own (hardware.h), as
// leveldb's in-memory Env: it counts what the host layer asks of it and
// answers as the test sets it up. Install it with ScopedHardware.
//
//   - no named devices, no controller ports, no serial lines;
//   - HoldPs2Port holds (a FakePs2Hold counted in `holds`, given back into
//     `releases`) unless `ps2_error` is set;
//   - the keystroke source's starts and stops are counted;
//   - AttachKeyboard is counted; the rest answers from its fields.
// Header only. Thread: the counters are atomics; set the fields before the
// test starts threads.
#ifndef QDV_PLATFORM_FAKE_HARDWARE_H_
#define QDV_PLATFORM_FAKE_HARDWARE_H_

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/hardware.h"
#include "platform/serial_line.h"

namespace platform {

class FakeHardware final : public Hardware {
 public:
  const char* name() const override { return "fake"; }

  std::unique_ptr<DeviceHandle> OpenDevice(std::string_view, std::string* error) override {
    *error = "no such device";
    return nullptr;
  }
  bool ReadControllerPort(uint16_t, uint8_t*) override { return false; }
  bool WriteControllerPort(uint16_t, uint8_t) override { return false; }
  std::unique_ptr<SerialLine> OpenSerialLine(int, std::string* error) override {
    *error = "no such line";
    return nullptr;
  }

  std::unique_ptr<Ps2Hold> HoldPs2Port(std::string* error) override {
    if (!ps2_error.empty()) {
      *error = ps2_error;
      return nullptr;
    }
    ++holds;
    return std::make_unique<FakePs2Hold>(this);
  }

  void StartKeystrokeSource() override {
    ++source_starts;
    running = true;
  }
  void StopKeystrokeSource() override {
    ++source_stops;
    running = false;
  }
  bool KeystrokeSourceRunning() override { return running; }
  void AttachKeyboard() override { ++attaches; }
  std::string DefaultUsbService() override { return usb_service; }
  std::string NamedObjectScope() override { return scope; }
  std::vector<Finding> Diagnose() override { return findings; }

  // What the test sets.
  std::string ps2_error;
  std::string usb_service;
  std::string scope = "fake";
  std::vector<Finding> findings;

  // What the host layer asked.
  std::atomic<int> holds{0};
  std::atomic<int> releases{0};
  std::atomic<int> source_starts{0};
  std::atomic<int> source_stops{0};
  std::atomic<int> attaches{0};
  std::atomic<bool> running{false};

 private:
  class FakePs2Hold final : public Ps2Hold {
   public:
    explicit FakePs2Hold(FakeHardware* hardware) : hardware_(hardware) {}
    ~FakePs2Hold() override { Release(nullptr); }
    bool Release(std::string*) override {
      if (hardware_ != nullptr) ++hardware_->releases;
      hardware_ = nullptr;
      return true;
    }

   private:
    FakeHardware* hardware_;
  };
};

}  // namespace platform

#endif  // QDV_PLATFORM_FAKE_HARDWARE_H_
