#include "qdvd/port_keeper.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/clock.h"
#include "qdvd/service_log.h"

namespace qdvd {
namespace {

using platform::kKeyboardDriver;
using platform::kSerioRawDriver;

// At least a millisecond of real time between tries, whatever the scale.
platform::SteadyClock::duration Interval(uint32_t milliseconds) {
  return std::max<platform::SteadyClock::duration>(platform::ScaledDuration(milliseconds),
                                                   std::chrono::milliseconds(1));
}

// An open that may succeed once udev has made the node and given it to the
// service's group.
bool WorthWaiting(int code) {
  return code == ENOENT || code == EACCES || code == EPERM || code == ENODEV ||
         code == ENXIO;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

PortKeeper::PortKeeper(Config config)
    : config_(std::move(config)), name_(config_.port ? config_.port->name : config_.device) {}

PortKeeper::~PortKeeper() {
  if (fd_ >= 0) close(fd_);
}

std::optional<TimePoint> PortKeeper::NextDeadline() const {
  switch (state_) {
    case State::kTaking:
    case State::kAwaitingDevice:
    case State::kWaitingToRetry:
      return next_try_;
    case State::kOpen:
      return std::nullopt;
  }
  return std::nullopt;
}

void PortKeeper::Advance(TimePoint now) {
  if (state_ == State::kOpen || now < next_try_) return;
  if (state_ == State::kWaitingToRetry) state_ = State::kTaking;
  if (state_ == State::kTaking) Take(now);
  if (state_ == State::kAwaitingDevice) TryDevice(now);
}

void PortKeeper::Take(TimePoint now) {
  if (config_.port) {
    const platform::SerioPortConfig& port = *config_.port;
    if (!Exists(port.folder)) {
      Fail(port.folder + ": no such PS/2 port", now);
      return;
    }
    const std::string driver = platform::SerioDriverOf(port.folder);
    if (restore_driver_.empty()) {
      restore_driver_ =
          driver.empty() || driver == kSerioRawDriver ? kKeyboardDriver : driver;
    }
    if (driver == kSerioRawDriver) {
      if (!taken_) Log("%s: on serio_raw already: taken as it is", name_.c_str());
    } else {
      std::string why;
      if (!platform::BindSerioDriver(port.folder, kSerioRawDriver, &why)) {
        Fail(why, now);
        return;
      }
      Log("%s: taken from %s onto serio_raw", name_.c_str(),
          driver.empty() ? "no driver" : driver.c_str());
    }
    taken_ = true;
  }
  state_ = State::kAwaitingDevice;
  device_due_ = now + platform::ScaledDuration(kDeviceWaitMs);
}

std::string PortKeeper::DevicePath(std::string* why) const {
  if (!config_.port) return config_.device;
  return platform::SerioRawDeviceOf(*config_.port, why);
}

void PortKeeper::TryDevice(TimePoint now) {
  std::string why;
  const std::string path = DevicePath(&why);
  int code = ENOENT;
  if (!path.empty()) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    code = errno;
    if (fd_ >= 0) {
      state_ = State::kOpen;
      device_ = path;
      tried_ = true;
      last_failure_.clear();
      Log("%s: the keyboard's raw device %s is open", name_.c_str(), path.c_str());
      return;
    }
    why = path + ": " + strerror(code);
  }
  if (WorthWaiting(code) && now < device_due_) {
    next_try_ = now + Interval(kDevicePollMs);
    return;
  }
  Fail(why, now);
}

void PortKeeper::Fail(const std::string& why, TimePoint now) {
  state_ = State::kWaitingToRetry;
  next_try_ = now + Interval(kRetryMs);
  tried_ = true;
  if (why != last_failure_) {
    Log("%s: cannot take the keyboard: %s; trying again", name_.c_str(), why.c_str());
    last_failure_ = why;
  }
}

void PortKeeper::Lost(const std::string& why, TimePoint now) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  Log("%s: the keyboard's raw device %s is gone (%s): taking the port again",
      name_.c_str(), device_.c_str(), why.c_str());
  device_.clear();
  last_failure_.clear();
  state_ = State::kWaitingToRetry;
  next_try_ = now + Interval(kDevicePollMs);
}

bool PortKeeper::GiveBack(std::string* error) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  state_ = State::kWaitingToRetry;
  if (!config_.port || !taken_) return true;
  taken_ = false;
  if (!platform::BindSerioDriver(config_.port->folder, restore_driver_, error)) {
    Log("%s: cannot give the port back to %s: %s", name_.c_str(), restore_driver_.c_str(),
        error->c_str());
    return false;
  }
  Log("%s: given back to %s", name_.c_str(), restore_driver_.c_str());
  return true;
}

}  // namespace qdvd
