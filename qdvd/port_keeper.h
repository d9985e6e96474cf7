// The PS/2 port held on serio_raw for the service's whole life, its raw
// device open: taken at the start, taken again whenever it is lost, given
// back to its driver at the stop.
//
// What it promises:
//   - Taking: the port's driver is read and remembered for the stop (a
//     port found on serio_raw already, as after a crash, is taken as it is
//     and given back to atkbd); serio_raw is bound unless it is bound
//     already; then the raw device is opened. The node udev makes after the
//     switch may not be there yet, or not yet of the service's group: its
//     open is tried every kDevicePollMs for up to kDeviceWaitMs.
//   - A try that fails (no port, the switch refused, no device in time) is
//     said once in the log and tried again every kRetryMs, for as long as
//     the service runs; each reason is logged when it first appears.
//   - Lost: a raw device that failed or hung up is closed and looked up
//     again the same way (the port switched again if something bound
//     another driver meanwhile).
//   - A stand-in (Config without a port): the device is opened as it is,
//     nothing is switched or given back.
//   - Nothing here blocks: Advance does what is due and says by
//     NextDeadline when to call it again. Times are the platform clock's.
//
// Owns the raw device's descriptor. Thread: the service's loop.
#ifndef QDV_QDVD_PORT_KEEPER_H_
#define QDV_QDVD_PORT_KEEPER_H_

#include <stdint.h>

#include <optional>
#include <string>

#include "platform/native/serio_port.h"
#include "qdvd/key_chain.h"

namespace qdvd {

class PortKeeper {
 public:
  static constexpr uint32_t kDevicePollMs = 20;
  static constexpr uint32_t kDeviceWaitMs = 3000;
  static constexpr uint32_t kRetryMs = 1000;

  struct Config {
    // The port switched to serio_raw; none: `device` is a stand-in.
    std::optional<platform::SerioPortConfig> port;
    // The raw device; empty: the one serio_raw makes for the port.
    std::string device;
  };

  enum class State {
    kTaking,          // to read the driver and switch
    kAwaitingDevice,  // switched: the raw device's open is tried
    kOpen,            // the raw device is open: fd()
    kWaitingToRetry,  // a try failed, or the device was lost
  };

  explicit PortKeeper(Config config);
  ~PortKeeper();
  PortKeeper(const PortKeeper&) = delete;
  PortKeeper& operator=(const PortKeeper&) = delete;

  void Advance(TimePoint now);
  void Lost(const std::string& why, TimePoint now);
  // Closes the raw device and binds the remembered driver again (only when
  // the service took the port). False with `error` set.
  bool GiveBack(std::string* error);

  State state() const { return state_; }
  int fd() const { return fd_; }
  std::optional<TimePoint> NextDeadline() const;
  // The port's name as configured, or the stand-in's path.
  const std::string& name() const { return name_; }
  // Whether the first try has ended, taken or not: the service is ready.
  bool tried() const { return tried_; }

 private:
  void Take(TimePoint now);
  void TryDevice(TimePoint now);
  void Fail(const std::string& why, TimePoint now);
  std::string DevicePath(std::string* why) const;

  const Config config_;
  const std::string name_;
  State state_ = State::kTaking;
  int fd_ = -1;
  bool tried_ = false;
  bool taken_ = false;          // switched to serio_raw, or found there
  std::string restore_driver_;  // what the stop binds
  std::string device_;          // the device open now
  std::string last_failure_;    // logged once
  TimePoint device_due_{};      // the end of the wait for the device
  TimePoint next_try_{};
};

}  // namespace qdvd

#endif  // QDV_QDVD_PORT_KEEPER_H_
