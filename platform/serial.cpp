#include "platform/serial.h"

#include <stdio.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/serial_line.h"
#include "platform/settings.h"

namespace platform {
namespace {

// How one read waits, decided from the time-out block once per read.
enum class ReadKind {
  kAtOnce,     // take what has arrived, never wait
  kFirstByte,  // take what has arrived; if nothing, wait for one byte
  kCounted,    // wait for all bytes, within the total and interval limits
};

struct ReadPlan {
  ReadKind kind = ReadKind::kCounted;
  std::optional<uint32_t> total_ms;     // from the start of the read
  std::optional<uint32_t> interval_ms;  // from the last byte, once one is in
};

// multiplier * count + constant, held at MAXDWORD: a huge read must still
// mean "a very long time", not wrap round to a short one.
uint32_t TotalMs(uint32_t multiplier, uint32_t constant, size_t count) {
  uint64_t total = uint64_t{multiplier} * std::min<uint64_t>(count, kMaxDword);
  total = std::min<uint64_t>(total + constant, kMaxDword);
  return static_cast<uint32_t>(total);
}

ReadPlan PlanRead(const Timeouts& t, size_t count) {
  ReadPlan plan;
  if (t.read_interval == kMaxDword) {
    if (t.read_multiplier == 0 && t.read_constant == 0) {
      plan.kind = ReadKind::kAtOnce;
      return plan;
    }
    if (t.read_multiplier == kMaxDword && t.read_constant != 0 &&
        t.read_constant != kMaxDword) {
      plan.kind = ReadKind::kFirstByte;
      plan.total_ms = t.read_constant;
      return plan;
    }
  }
  if (t.read_multiplier != 0 || t.read_constant != 0) {
    plan.total_ms = TotalMs(t.read_multiplier, t.read_constant, count);
  }
  if (t.read_interval != 0) plan.interval_ms = t.read_interval;
  return plan;
}

WaitDeadline Earlier(WaitDeadline a, WaitDeadline b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

std::string PortName(int number) { return "COM" + std::to_string(number); }

// "COMn" or "\\.\COMn" (ASCII case ignored) to n; 0 for any other name.
int PortNumberOf(std::string_view name) {
  if (name.substr(0, 4) == "\\\\.\\") name.remove_prefix(4);
  if (name.size() < 4 || !ascii::EqualsIgnoringCase(name.substr(0, 3), "COM"))
    return 0;
  int number = 0;
  for (char c : name.substr(3)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
    if (number > kMaxComPortNumber) return 0;
  }
  return number;
}

// Why the last open on this thread failed (LastSerialOpenFailure).
thread_local std::string last_open_failure;

void SetError(std::string* error, std::string text) {
  last_open_failure = text;
  if (error != nullptr) *error = std::move(text);
}

// The one place a COM number is mapped to a line: a mapped one is a device
// path whatever the hardware, the others are the hardware's.
std::unique_ptr<SerialLine> OpenLine(int number, std::string* error) {
  std::string path = Settings::Get().ComPortPath(number);
  if (!path.empty()) return OpenTermiosLine(path, error);
  return TheHardware().OpenSerialLine(number, error);
}

}  // namespace

std::string LastSerialOpenFailure() { return last_open_failure; }

bool ValidLineSettings(const LineSettings& s, std::string* error) {
  const char* wrong = nullptr;
  if (s.baud_rate == 0) {
    wrong = "baud rate 0";
  } else if (s.data_bits < 5 || s.data_bits > 8) {
    wrong = "data bits outside 5-8";
  } else if (s.data_bits == 5 && s.stop_bits == StopBits::kTwo) {
    wrong = "two stop bits with 5 data bits";
  } else if (s.data_bits > 5 && s.stop_bits == StopBits::kOneAndHalf) {
    wrong = "one and a half stop bits with more than 5 data bits";
  } else if (s.parity > Parity::kSpace || s.stop_bits > StopBits::kTwo ||
             s.dtr_control > DtrControl::kHandshake ||
             s.rts_control > RtsControl::kToggle) {
    wrong = "a field out of range";
  }
  if (wrong != nullptr && error != nullptr)
    *error = std::string("invalid settings: ") + wrong;
  return wrong == nullptr;
}

SerialPort::SerialPort() = default;
SerialPort::SerialPort(std::unique_ptr<SerialLine> line)
    : line_(std::move(line)) {}
SerialPort::~SerialPort() = default;
SerialPort::SerialPort(SerialPort&& other) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&& other) noexcept = default;

SerialPort SerialPort::Open(int number, std::string* error) {
  if (number < 1 || number > kMaxComPortNumber) {
    SetError(error, "COM" + std::to_string(number) + ": no such port");
    return SerialPort();
  }
  std::string reason;
  std::unique_ptr<SerialLine> line = OpenLine(number, &reason);
  if (!line) {
    SetError(error, PortName(number) + ": " + reason);
    return SerialPort();
  }
  last_open_failure.clear();
  return SerialPort(std::move(line));
}

SerialPort SerialPort::Open(std::string_view name, std::string* error) {
  int number = PortNumberOf(name);
  if (number == 0) {
    SetError(error, std::string(name) + ": no such port");
    return SerialPort();
  }
  return Open(number, error);
}

bool SerialPort::GetLineSettings(LineSettings* settings) const {
  return line_ && line_->GetLineSettings(settings);
}

bool SerialPort::SetLineSettings(const LineSettings& settings) {
  return line_ && ValidLineSettings(settings) &&
         line_->SetLineSettings(settings);
}

bool SerialPort::SetBufferSizes(uint32_t input_size, uint32_t output_size) {
  if (!line_ || input_size == 0 || output_size == 0) return false;
  input_buffer_size_ = input_size;
  output_buffer_size_ = output_size;
  return true;
}

bool SerialPort::GetTimeouts(Timeouts* timeouts) const {
  if (!line_) return false;
  *timeouts = timeouts_;
  return true;
}

bool SerialPort::SetTimeouts(const Timeouts& timeouts) {
  if (!line_) return false;
  timeouts_ = timeouts;
  return true;
}

bool SerialPort::Purge(unsigned flags) {
  return line_ && line_->Purge(flags & (kPurgeInput | kPurgeOutput));
}

bool SerialPort::Write(const void* data, size_t size, size_t* written) {
  if (written != nullptr) *written = 0;
  if (!line_) return false;
  WaitDeadline deadline;
  if (timeouts_.write_multiplier != 0 || timeouts_.write_constant != 0) {
    deadline = SteadyClock::now() +
               ScaledDuration(TotalMs(timeouts_.write_multiplier,
                                      timeouts_.write_constant, size));
  }
  ssize_t n = line_->Write({static_cast<const uint8_t*>(data), size}, deadline);
  if (n < 0) return false;
  if (written != nullptr) *written = static_cast<size_t>(n);
  return true;
}

bool SerialPort::WriteByte(uint8_t byte, size_t* written) {
  return Write(&byte, 1, written);
}

bool SerialPort::Read(void* data, size_t size, size_t* count) {
  if (count != nullptr) *count = 0;
  if (!line_) return false;
  uint8_t* out = static_cast<uint8_t*>(data);
  const ReadPlan plan = PlanRead(timeouts_, size);
  const SteadyClock::time_point start = SteadyClock::now();
  WaitDeadline total;
  if (plan.total_ms) total = start + ScaledDuration(*plan.total_ms);
  WaitDeadline gap;  // end of the interval after the last byte
  size_t got = 0;
  bool ok = true;
  while (got < size) {
    // A deadline already passed asks the line for what is there now.
    WaitDeadline deadline;
    if (plan.kind == ReadKind::kAtOnce ||
        (plan.kind == ReadKind::kFirstByte && got > 0)) {
      deadline = start;
    } else {
      deadline = Earlier(total, gap);
    }
    ssize_t n = line_->ReadSome({out + got, size - got}, deadline);
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += std::min(static_cast<size_t>(n), size - got);
    if (plan.interval_ms) {
      gap = SteadyClock::now() + ScaledDuration(*plan.interval_ms);
    }
  }
  if (count != nullptr) *count = got;
  return ok;
}

bool SerialPort::ReadByte(uint8_t* byte, size_t* count) {
  uint8_t got = 0;
  size_t n = 0;
  bool ok = Read(&got, 1, &n);
  if (n == 1) *byte = got;
  if (count != nullptr) *count = n;
  return ok;
}

bool SerialPort::Close() {
  if (!line_) return false;
  bool ok = line_->Close();
  line_.reset();
  timeouts_ = Timeouts();
  return ok;
}

}  // namespace platform
