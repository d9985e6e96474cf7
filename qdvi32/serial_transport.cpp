#include "qdvi32/serial_transport.h"

#include <stdio.h>

#include <string>

#include "common/keyboard_commands.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "qdvi32/keytable_upload.h"
#include "qdvi32/library_state.h"
#include "qdvi32/operation_log.h"
#include "qdvi32/serial_parameters.h"

namespace qdvi32 {
namespace {

// A one-byte read waits at most 50 + 200 ms; a write at most 200 ms.
constexpr platform::Timeouts kTimeouts = {.read_interval = 0,
                                          .read_multiplier = 50,
                                          .read_constant = 200,
                                          .write_multiplier = 0,
                                          .write_constant = 200};
// The answer to a command (qdv_snd_cmd) under the same total, 50 ms a byte
// for 256 bytes plus 200 ms; but once an answer has begun, 100 ms without a
// byte end it. The written time-outs had no such interval: an artefact of
// the serial API they were written for, where a read ended only at its
// count or its total, so every answer cost the whole 13 s. An answer is one
// burst from the keyboard; a keyboard that says nothing still gets the
// whole time-out.
constexpr platform::Timeouts kAnswerTimeouts = {.read_interval = 100,
                                                .read_multiplier = 50,
                                                .read_constant = 200,
                                                .write_multiplier = 0,
                                                .write_constant = 200};
constexpr uint32_t kBufferSize = 512;
constexpr uint32_t kEchoFirstReadMs = 60;
using qdv::keyboard::kAcknowledge;
using qdv::keyboard::kEcho;

struct SerialState {
  std::string copy;       // the interface string, at most 23 characters
  std::string port_name;  // e.g. "COM1"
  platform::SerialPort port;
};

SerialState& Serial() {
  static SerialState state;
  return state;
}

// The result text with the port name filled in; `format` holds one %s.
void SetText(const char* format, const std::string& name) {
  char text[128];
  snprintf(text, sizeof text, format, name.c_str());
  State().result_text = text;
}

int32_t Fail(int32_t code, const char* format) {
  SerialState& serial = Serial();
  SetText(format, serial.port_name);
  serial.port.Close();
  return code;
}

void ApplyFixedSettings(const SerialParameters& parameters,
                        platform::LineSettings* line) {
  line->baud_rate = parameters.baud_rate;
  line->parity = parameters.parity;
  line->data_bits = parameters.data_bits;
  line->stop_bits = platform::StopBits::kOne;
  line->binary = true;
  line->parity_check = true;
  line->outx_cts_flow = false;
  line->outx_dsr_flow = false;
  line->dsr_sensitivity = false;
  line->dtr_control = platform::DtrControl::kDisable;
  line->rts_control = platform::RtsControl::kDisable;
  line->out_x = false;
  line->in_x = false;
  line->error_char = false;
  line->null_strip = false;
  line->abort_on_error = false;
}

// Opens the port with a parameter text: 0, or the set-up codes 1-8.
int32_t OpenWithText(std::string_view text) {
  SerialState& serial = Serial();
  std::string reason;
  serial.port = platform::SerialPort::Open(serial.port_name, &reason);
  if (!serial.port.ok()) {
    // The result text stays the library's own; why the port would not open
    // goes to the log, and a program asks platform::LastSerialOpenFailure.
    SetText("Can't open %s.", serial.port_name);
    OperationLog().Write("%s %s\n", reason.c_str());
    return 1;
  }
  platform::LineSettings line;
  if (!serial.port.GetLineSettings(&line)) {
    return Fail(2, "Can't get state of %s");
  }
  const SerialParameters parameters = ParseParameterText(text);
  ApplyFixedSettings(parameters, &line);
  if (!serial.port.SetLineSettings(line)) {
    return Fail(3, "Can\xB4t set com state of %s.");
  }
  platform::Sleep(10);
  if (!serial.port.SetBufferSizes(kBufferSize, kBufferSize)) {
    return Fail(4, "Can\xB4t setup buffer size of %s.");
  }
  platform::Timeouts timeouts;
  if (!serial.port.GetTimeouts(&timeouts)) {
    return Fail(5, "Can\xB4t get timeout of %s.");
  }
  if (!serial.port.SetTimeouts(kTimeouts)) {
    return Fail(6, "Can\xB4t set timeout of %s.");
  }
  if (!serial.port.Purge(platform::kPurgeOutput)) {
    return Fail(7, "Can't clear transmit buffer of %s.");
  }
  if (!serial.port.Purge(platform::kPurgeInput)) {
    return Fail(8, "Can't clear receive buffer ");
  }
  char result[96];
  snprintf(result, sizeof result, "%s: %d, %c, %d", serial.port_name.c_str(),
           static_cast<int>(parameters.baud_rate),
           ParityLetter(parameters.parity),
           static_cast<int>(parameters.data_bits));
  State().result_text = result;
  return 0;
}

// Waits for the echo: the first read is repeated while it fails, for at
// most 60 ms; a byte other than EE earns two more reads.
bool EchoAnswered() {
  platform::SerialPort& port = Serial().port;
  uint8_t reply = 0;
  platform::Deadline first_read(kEchoFirstReadMs);
  while (!port.ReadByte(&reply) && !first_read.Expired()) {
  }
  for (int extra = 0; extra < 2 && reply != kEcho; ++extra) {
    port.ReadByte(&reply);
  }
  return reply == kEcho;
}

// The table search: the first setting at which the keyboard echoes EE.
int32_t SearchParameters() {
  SerialState& serial = Serial();
  for (const char* entry : kParameterTable) {
    if (std::string_view(entry).size() <= 4) break;
    int32_t opened = OpenWithText(entry);
    if (opened != 0) return opened;
    size_t written = 0;
    if (!serial.port.WriteByte(kEcho, &written) || written == 0) {
      State().result_text = "Can't send data (0xEE).";
      platform::ShowMessageBox({.caption = "",
                                .text = State().result_text,
                                .buttons = platform::MessageButtons::kOk});
      serial.port.Close();
      return 9;
    }
    if (EchoAnswered()) return 0;
    serial.port.Close();
  }
  State().result_text = "Can't find correct COM parameter.";
  return 2;
}

}  // namespace

int32_t SerialOpen(std::string_view interface_string) {
  SerialState& serial = Serial();
  serial.port.Close();
  serial.copy = SerialCopy(interface_string);
  serial.port_name = PortName(serial.copy);
  size_t colon = serial.copy.find(':');
  if (colon != std::string::npos) {
    return OpenWithText(std::string_view(serial.copy).substr(colon + 1));
  }
  return SearchParameters();
}

uint8_t SerialSendByte(uint8_t byte) {
  platform::SerialPort& port = Serial().port;
  std::string& text = State().result_text;
  if (!port.Purge(platform::kPurgeInput)) {
    text = " error clear receive buffer ";
    return 145;
  }
  // Pending output is discarded before the byte goes out, not after: a
  // Linux line still holds a written byte when write() returns (on a
  // pseudo-terminal until the far end reads it), and discarding then would
  // throw the byte itself away now and then. Windows had sent it by then.
  if (!port.Purge(platform::kPurgeOutput)) {
    text = " error clear transmit buffer ";
    return 148;
  }
  size_t written = 0;
  if (!port.WriteByte(byte, &written) || written == 0) {
    text = " unable to send data ";
    return 146;
  }
  if (!port.SetTimeouts(kTimeouts)) {
    text = " can\xB4t setup timeout ";
    return 147;
  }
  uint8_t reply = 0;
  size_t count = 0;
  if (!port.ReadByte(&reply, &count) || count == 0 || reply != kAcknowledge) {
    text = " download failed ";
    return 149;
  }
  return 0;
}

bool SerialRead(uint8_t* buffer, size_t size, size_t* count) {
  *count = 0;
  platform::SerialPort& port = Serial().port;
  if (!port.ok()) return false;
  return port.Read(buffer, size, count);
}

bool SerialReadAnswer(uint8_t* buffer, size_t size, size_t* count) {
  *count = 0;
  platform::SerialPort& port = Serial().port;
  if (!port.ok() || !port.SetTimeouts(kAnswerTimeouts)) return false;
  const bool read = port.Read(buffer, size, count);
  // Every other read of the operation keeps the written time-outs.
  port.SetTimeouts(kTimeouts);
  return read;
}

int32_t SerialClose() {
  platform::SerialPort& port = Serial().port;
  if (!port.ok()) return 0;
  return port.Close() ? 0 : 15;
}

namespace {

class SerialLine final : public BytePath {
 public:
  uint8_t Send(uint8_t byte) const override { return SerialSendByte(byte); }
  uint8_t SendDirect(uint8_t byte) const override {
    return SerialSendByte(byte);
  }
  uint8_t Probe() const override { return 0; }
  const char* detection_failure() const override { return ""; }
  uint8_t number() const override { return 0; }
  uint8_t ReceiveBlock(uint16_t address, uint8_t length) const override {
    return ReceiveSerialBlock(address, length);
  }
  bool replies_typed() const override { return false; }
  size_t ReadAnswer(uint8_t* buffer, size_t size) const override {
    size_t got = 0;
    SerialReadAnswer(buffer, size, &got);
    return got;
  }
};

}  // namespace

const BytePath& SerialPath() {
  static const SerialLine path;
  return path;
}

}  // namespace qdvi32
