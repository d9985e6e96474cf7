// The termios back end of a serial port: real ports, USB adapters and
// pseudo-terminals, all by device path.
//
// The line is opened non-blocking and in raw mode (no echo, no line
// editing, no character translation), so poll() does every wait and the
// bytes pass as they are. What termios cannot express (DSR flow, DSR
// sensitivity, error character, null stripping, abort on error) is kept as
// set and read back, as a Windows driver that ignores a field still
// reports it.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/clock.h"
#include "platform/serial_line.h"
#include "platform/native/serial_termios_rate.h"

namespace platform {
namespace {

struct BaudCode {
  uint32_t rate;
  speed_t code;
};

// The rates termios names. Any other rate (14400, 28800, 56000, 128000 ...)
// is set through termios2 (serial_termios_rate.h); a driver that cannot run
// at it refuses it, and SetLineSettings fails as on Windows.
constexpr BaudCode kBaudCodes[] = {
    {50, B50},           {75, B75},           {110, B110},
    {134, B134},         {150, B150},         {200, B200},
    {300, B300},         {600, B600},         {1200, B1200},
    {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},
    {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};
static_assert(std::size(kBaudCodes) == 30);

struct DataBitsFlag {
  uint8_t bits;
  tcflag_t flag;
};

constexpr DataBitsFlag kDataBits[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};
static_assert(std::size(kDataBits) == 4);

bool SpeedFor(uint32_t rate, speed_t* code) {
  for (const BaudCode& b : kBaudCodes) {
    if (b.rate == rate) {
      *code = b.code;
      return true;
    }
  }
  return false;
}

// Raw mode: bytes in and out unchanged, reads never wait inside read().
// A fresh Linux tty has XON/XOFF on, which would swallow 0x11 and 0x13 of
// a binary transfer; a line starts without it until the settings ask.
void MakeRaw(termios* t) {
  t->c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                  IXANY | IGNPAR | IXON | IXOFF | INPCK);
  t->c_oflag &= ~OPOST;
  t->c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t->c_cflag |= CREAD | CLOCAL;  // CLOCAL: no carrier needed to talk
  t->c_cc[VMIN] = 1;  // so that read() returning 0 can only mean hang-up
  t->c_cc[VTIME] = 0;
}

void ApplySettings(const LineSettings& s, speed_t speed, termios* t) {
  MakeRaw(t);
  cfsetispeed(t, speed);
  cfsetospeed(t, speed);
  t->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  for (const DataBitsFlag& d : kDataBits) {
    if (d.bits == s.data_bits) t->c_cflag |= d.flag;
  }
  switch (s.parity) {
    case Parity::kNone: break;
    case Parity::kOdd: t->c_cflag |= PARENB | PARODD; break;
    case Parity::kEven: t->c_cflag |= PARENB; break;
    case Parity::kMark: t->c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::kSpace: t->c_cflag |= PARENB | CMSPAR; break;
  }
  if (s.stop_bits != StopBits::kOne) t->c_cflag |= CSTOPB;
  // Linux has one switch for CTS output flow and RTS input handshake.
  if (s.outx_cts_flow || s.rts_control == RtsControl::kHandshake) {
    t->c_cflag |= CRTSCTS;
  }
  if (s.out_x) t->c_iflag |= IXON;
  if (s.in_x) t->c_iflag |= IXOFF;
  if (s.parity_check) t->c_iflag |= INPCK;
}

// Overwrites the fields termios holds with what the line really does. The
// rate comes from the kernel's own record where it can be read (`fd`), so
// a rate without a termios constant reads back as itself.
void ReadSettings(const termios& t, LineSettings* s, int fd = -1) {
  speed_t speed = cfgetospeed(&t);
  for (const BaudCode& b : kBaudCodes) {
    if (b.code == speed) s->baud_rate = b.rate;
  }
  uint32_t rate = 0;
  if (fd >= 0 && ReadBaudRate(fd, &rate) && rate != 0) s->baud_rate = rate;
  for (const DataBitsFlag& d : kDataBits) {
    if ((t.c_cflag & CSIZE) == d.flag) s->data_bits = d.bits;
  }
  if (!(t.c_cflag & PARENB)) {
    s->parity = Parity::kNone;
  } else if (t.c_cflag & CMSPAR) {
    s->parity = (t.c_cflag & PARODD) ? Parity::kMark : Parity::kSpace;
  } else {
    s->parity = (t.c_cflag & PARODD) ? Parity::kOdd : Parity::kEven;
  }
  if (!(t.c_cflag & CSTOPB)) {
    s->stop_bits = StopBits::kOne;
  } else if (s->stop_bits == StopBits::kOne) {
    s->stop_bits = StopBits::kTwo;
  }
  s->out_x = (t.c_iflag & IXON) != 0;
  s->in_x = (t.c_iflag & IXOFF) != 0;
  s->parity_check = (t.c_iflag & INPCK) != 0;
}

// Raises or drops DTR and RTS. A pseudo-terminal has no modem lines and
// refuses these calls; that is no error, the line simply has none.
void SetModemLines(int fd, const LineSettings& s) {
  int dtr = TIOCM_DTR;
  ioctl(fd, s.dtr_control == DtrControl::kDisable ? TIOCMBIC : TIOCMBIS, &dtr);
  int rts = TIOCM_RTS;
  ioctl(fd, s.rts_control == RtsControl::kDisable ? TIOCMBIC : TIOCMBIS, &rts);
}

// Milliseconds for poll() until `deadline`, rounded up so a wait never ends
// before it; -1 for no deadline.
int PollMs(WaitDeadline deadline) {
  if (!deadline) return -1;
  auto left = *deadline - SteadyClock::now();
  if (left <= SteadyClock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, 1 << 30));
}

// 1 when `events` are ready (or the line reports a hang-up or error, which
// the next read or write then shows), 0 at the deadline, -1 on failure.
int WaitFor(int fd, short events, WaitDeadline deadline) {
  for (;;) {
    pollfd p = {fd, events, 0};
    int r = poll(&p, 1, PollMs(deadline));
    if (r > 0) return 1;
    if (r == 0) {
      // poll() may wake a little early; the deadline decides.
      if (PollMs(deadline) == 0) return 0;
      continue;
    }
    if (errno != EINTR) return -1;
  }
}

class TermiosLine final : public SerialLine {
 public:
  TermiosLine(int fd, LineSettings kept) : fd_(fd), kept_(kept) {}
  ~TermiosLine() override { Close(); }

  bool GetLineSettings(LineSettings* settings) override {
    termios t;
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return false;
    *settings = kept_;
    ReadSettings(t, settings, fd_);
    return true;
  }

  bool SetLineSettings(const LineSettings& settings) override {
    termios t;
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return false;
    speed_t speed;
    const bool named = SpeedFor(settings.baud_rate, &speed);
    // What a pseudo-terminal ignores (data bits, parity) it ignores
    // silently; the call itself only fails for a line that is gone.
    ApplySettings(settings, named ? speed : cfgetospeed(&t), &t);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    if (!named && !SetArbitraryBaudRate(fd_, settings.baud_rate)) return false;
    SetModemLines(fd_, settings);
    kept_ = settings;
    return true;
  }

  bool Purge(unsigned flags) override {
    if (fd_ < 0) return false;
    bool input = flags & kPurgeInput, output = flags & kPurgeOutput;
    if (!input && !output) return true;
    int queue = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return tcflush(fd_, queue) == 0;
  }

  ssize_t Write(std::span<const uint8_t> bytes,
                WaitDeadline deadline) override {
    if (fd_ < 0) return -1;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return -1;
      int ready = WaitFor(fd_, POLLOUT, deadline);
      if (ready < 0) return -1;
      if (ready == 0) break;
    }
    return static_cast<ssize_t>(done);
  }

  ssize_t ReadSome(std::span<uint8_t> buffer, WaitDeadline deadline) override {
    if (fd_ < 0) return -1;
    if (buffer.empty()) return 0;
    for (;;) {
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n > 0) return n;
      if (n == 0) return -1;  // hung up: the other side or the device is gone
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return -1;
      int ready = WaitFor(fd_, POLLIN, deadline);
      if (ready <= 0) return ready;
    }
  }

  bool Close() override {
    if (fd_ < 0) return false;
    ioctl(fd_, TIOCNXCL);
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0;
  }

 private:
  int fd_;
  LineSettings kept_;
};

// What a user refused `path` can do: join the device's group when the
// group may read and write it (not root's group, which no user joins for a
// port); else the device is its owner's alone, and a udev rule can give it
// to the group serial ports have on Debian.
std::string PermissionAdvice(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "add the user to the group dialout";
  const group* owning_group = getgrgid(info.st_gid);
  const mode_t group_rw = S_IRGRP | S_IWGRP;
  if (owning_group != nullptr && info.st_gid != 0 &&
      (info.st_mode & group_rw) == group_rw) {
    return std::string("add the user to the group ") + owning_group->gr_name;
  }
  const passwd* owner = getpwuid(info.st_uid);
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return std::string("no group of users may open it (owner ") +
         (owner != nullptr ? owner->pw_name : std::to_string(info.st_uid)) +
         ", mode " + mode + "): a udev rule can give it to the group dialout";
}

// Why `path` cannot be opened, as a user can act on it: the device is
// missing, the user lacks the device's group, another program has it.
std::string OpenFailure(const std::string& path, int code) {
  switch (code) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return path + ": no such device";
    case EACCES:
    case EPERM:
      return path + ": permission denied: " + PermissionAdvice(path);
    case EBUSY:
      return path + ": in use by another program";
    default:
      return path + ": " + strerror(code);
  }
}

}  // namespace

std::unique_ptr<SerialLine> OpenTermiosLine(const std::string& path,
                                            std::string* error) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = OpenFailure(path, errno);
    return nullptr;
  }
  termios t;
  if (tcgetattr(fd, &t) != 0) {
    *error = path + ": not a serial line";
    ::close(fd);
    return nullptr;
  }
  // Windows opens a COM port without sharing. The lock keeps out a second
  // open through this layer, TIOCEXCL any other program (root excepted).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *error = OpenFailure(path, EBUSY);
    ::close(fd);
    return nullptr;
  }
  ioctl(fd, TIOCEXCL);
  MakeRaw(&t);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    *error = path + ": cannot set raw mode: " + strerror(errno);
    ::close(fd);
    return nullptr;
  }
  LineSettings kept;
  ReadSettings(t, &kept, fd);
  return std::make_unique<TermiosLine>(fd, kept);
}

}  // namespace platform
