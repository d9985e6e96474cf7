#include "platform/native/device_native.h"

// A Linux driver that stands in for "\\.\ZarnQdvDrv" or "\\.\KEYBOARD"
// takes each DeviceIoControl as one ioctl QDV_IOCTL_CONTROL carrying a
// QdvControlRequest: the Windows control code, the input and output buffers
// (user addresses and sizes), and the count the driver wrote, which it sets
// before returning 0. Any failure of the ioctl is a refused request.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "common/keyboard_commands.h"
#include "platform/device.h"
#include "platform/settings.h"

// Port I/O exists on x86 only; elsewhere the ports are simply not there.
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define QDV_HAVE_PORT_IO 1
#else
#define QDV_HAVE_PORT_IO 0
#endif

namespace platform {
namespace {

struct QdvControlRequest {
  uint32_t code;
  uint32_t input_size;
  uint32_t output_size;
  uint32_t bytes_returned;  // written by the driver
  uint64_t input;           // address of input_size bytes
  uint64_t output;          // address of output_size bytes
};
static_assert(sizeof(QdvControlRequest) == 32);

constexpr unsigned long kQdvIoctlControl =  // QDV_IOCTL_CONTROL
    _IOWR('Q', 0x01, QdvControlRequest);

class NativeDevice final : public DeviceHandle {
 public:
  explicit NativeDevice(int fd) : fd_(fd) {}
  ~NativeDevice() override { Close(); }

  bool Control(uint32_t code, std::span<const uint8_t> input,
               std::span<uint8_t> output, size_t* bytes_returned) override {
    constexpr size_t kMax = std::numeric_limits<uint32_t>::max();
    if (fd_ < 0 || input.size() > kMax || output.size() > kMax) return false;
    QdvControlRequest request = {
        code,
        static_cast<uint32_t>(input.size()),
        static_cast<uint32_t>(output.size()),
        0,
        reinterpret_cast<uintptr_t>(input.data()),
        reinterpret_cast<uintptr_t>(output.data()),
    };
    int r;
    do {
      r = ioctl(fd_, kQdvIoctlControl, &request);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return false;
    *bytes_returned = request.bytes_returned;
    return true;
  }

  bool Close() override {
    if (fd_ < 0) return false;
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0;
  }

 private:
  int fd_;
};

// What the filter driver did with a set-indicators request, done on the
// PS/2 port itself: the unit id 0x00EF asks for the word's low byte to be
// sent as it is; any other unit sets the lock lights, ED and then the
// value. The request succeeds when the keyboard took every byte (FA, or EE
// for its echo command); the last answer is the output byte.
class FilterDriverOnPort final : public DeviceHandle {
 public:
  explicit FilterDriverOnPort(KeyboardByteSender send) : send_(std::move(send)) {}

  bool Control(uint32_t code, std::span<const uint8_t> input,
               std::span<uint8_t> output, size_t* bytes_returned) override {
    if (!send_ || code != kIoctlKeyboardSetIndicators || input.size() < 4)
      return false;
    const uint16_t unit = static_cast<uint16_t>(input[0] | input[1] << 8);
    const uint16_t value = static_cast<uint16_t>(input[2] | input[3] << 8);
    std::optional<uint8_t> answer;
    if (unit == kRawByteUnit) {
      answer = send_(static_cast<uint8_t>(value));
    } else {
      answer = send_(qdv::keyboard::kSetIndicators);
      if (Taken(answer)) answer = send_(value & kLockLights);
    }
    if (answer && !output.empty()) {
      output[0] = *answer;
      *bytes_returned = 1;
    }
    return Taken(answer);
  }

  bool Close() override {
    const bool was_open = send_ != nullptr;
    send_ = nullptr;
    return was_open;
  }

 private:
  static constexpr uint16_t kRawByteUnit = 0x00EF;
  static constexpr uint16_t kLockLights = 0x0007;

  static bool Taken(const std::optional<uint8_t>& answer) {
    return answer == qdv::keyboard::kAcknowledge ||
           answer == qdv::keyboard::kEcho;
  }

  KeyboardByteSender send_;
};

}  // namespace

std::unique_ptr<DeviceHandle> OpenFilterDriverOn(KeyboardByteSender send) {
  return std::make_unique<FilterDriverOnPort>(std::move(send));
}

std::unique_ptr<DeviceHandle> OpenDeviceNode(std::string_view name,
                                             std::string* error) {
  std::string path = Settings::Get().Value("devices", name);
  if (path.empty()) {
    *error = "no such device (not mapped in [devices])";
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = "no such device (" + path + ": " + strerror(errno) + ")";
    return nullptr;
  }
  return std::make_unique<NativeDevice>(fd);
}

#if QDV_HAVE_PORT_IO
// ioperm grants belong to the calling thread, so each thread asks once.
static bool HavePortAccess() {
  thread_local bool granted = false;
  if (!granted) granted = ioperm(0x60, 1, 1) == 0 && ioperm(0x64, 1, 1) == 0;
  return granted;
}

bool NativePortIn(uint16_t port, uint8_t* value) {
  if (!HavePortAccess()) return false;
  *value = inb(port);
  return true;
}

bool NativePortOut(uint16_t port, uint8_t value) {
  if (!HavePortAccess()) return false;
  outb(value, port);
  return true;
}
#else
bool NativePortIn(uint16_t, uint8_t*) { return false; }
bool NativePortOut(uint16_t, uint8_t) { return false; }
#endif

}  // namespace platform
