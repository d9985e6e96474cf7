// The native back end of device.h: named devices as device nodes mapped in
// the settings' [devices] section, the controller ports through ioperm.
//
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
#include <utility>

#include "platform/device_backend.h"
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

std::unique_ptr<DeviceHandle> Open(std::string_view name, std::string* error) {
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
bool HavePortAccess() {
  thread_local bool granted = false;
  if (!granted) granted = ioperm(0x60, 1, 1) == 0 && ioperm(0x64, 1, 1) == 0;
  return granted;
}

bool PortIn(uint16_t port, uint8_t* value) {
  if (!HavePortAccess()) return false;
  *value = inb(port);
  return true;
}

bool PortOut(uint16_t port, uint8_t value) {
  if (!HavePortAccess()) return false;
  outb(value, port);
  return true;
}
#else
bool PortIn(uint16_t, uint8_t*) { return false; }
bool PortOut(uint16_t, uint8_t) { return false; }
#endif

}  // namespace

const DeviceBackend kNativeDeviceBackend = {Open, PortIn, PortOut};

}  // namespace platform
