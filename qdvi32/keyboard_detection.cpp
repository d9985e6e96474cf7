#include "qdvi32/keyboard_detection.h"

#include <initializer_list>

#include "common/keyboard_commands.h"
#include "platform/clock.h"
#include "qdvi32/byte_path.h"
#include "qdvi32/capture_wait.h"
#include "qdvi32/captured_code_mask.h"
#include "qdvi32/library_timer.h"
#include "qdvi32/controller_path.h"
#include "qdvi32/filter_driver_path.h"
#include "qdvi32/library_state.h"
#include "qdvi32/nt4_device.h"
#include "qdvi32/operation_log.h"
#include "qdvi32/service_binding.h"
#include "qdvi32/usb_binding.h"

namespace qdvi32 {
namespace {

// Time units of the capture waits (10 ms each).
constexpr uint32_t kProbeWait = 500;       // 5 s for the probe's answer
constexpr uint32_t kNt4ProbeWait = 1500;   // 15 s on the NT 4.0 device
constexpr uint32_t kDrainWait = 50;        // late keystrokes after a failure
constexpr uint32_t kNt4DrainWait = 100;
constexpr uint32_t kNt4OpenDrainWait = 10;
constexpr uint32_t kResetPauseMs = 2000;

using qdv::keyboard::kResetByte;

using SendProc = uint8_t (*)(uint8_t);

void SendAll(SendProc send, std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) send(byte);
}

// The mode probe's command in both forms: EF 00 as it is, and the byte 00
// in indicator tunnel form.
constexpr std::initializer_list<uint8_t> kProbe = {
    qdv::keyboard::kCommandPrefix, qdv::keyboard::kModeProbe};
constexpr std::initializer_list<uint8_t> kTunnelledProbe = {
    qdv::keyboard::kSetIndicators, qdv::keyboard::kTunnelLowNibble,
    qdv::keyboard::kSetIndicators, qdv::keyboard::kTunnelHighNibble};

uint8_t SendVdd(uint8_t byte) {
  VddSendByte(byte);
  return 0;
}

// The answer table: true when a keyboard answered; sets the transfer mode.
bool ApplyReply(uint8_t reply, bool usb) {
  LibraryState& state = State();
  switch (reply) {
    case 0x00:
      return false;
    case qdv::keyboard::kNewModeAnswer:
      state.new_mode = 1;
      return true;
    case qdv::keyboard::kUsbHidDownloadAnswer:
      state.new_mode = 1;
      if (usb) state.hid_usb_download_mode = 1;
      return true;
    default:  // 0x30 and any other key code: a keyboard in classic mode
      state.new_mode = 0;
      return true;
  }
}

// OpenKeyboard for a probe. A refused qdv_open leaves the library loaded:
// it is closed here so the probe's early return leaves nothing open.
bool OpenForProbe() {
  int32_t opened = OpenKeyboard();
  if (opened == 2) CloseKeyboard();
  return opened == 0;
}

// check_w95 and check_w2000: one raw or tunnelled first attempt, then a
// reset and up to two tunnelled attempts.
uint8_t ProbePs2(SendProc send, std::initializer_list<uint8_t> first,
                 const char* failure_text) {
  if (!OpenForProbe()) return 0;
  if (!ArmCapture(kProbeWait)) {
    CloseKeyboard();
    return 0;
  }
  const platform::LogFile& log = OperationLog();
  SendAll(send, first);
  uint8_t reply = WaitForCapture();
  if (reply == 0) {
    send(kResetByte);
    log.Write("%s Reset KB 2. Versuch value %X \n", reply);
    platform::Sleep(kResetPauseMs);
    for (int attempt = 0; attempt < 2 && reply == 0; ++attempt) {
      ArmCapture(kProbeWait);
      SendAll(send, kTunnelledProbe);
      reply = WaitForCapture();
    }
  }
  log.Write("EF 00 Receive %s (0x31 is new Mode)\n", LoggedReply(reply).c_str());
  if (!ApplyReply(reply, false)) {
    State().result_text = failure_text;
    CaptureWait(kDrainWait);
    CloseKeyboard();
    return 1;
  }
  CloseKeyboard();
  return 0;
}

// Registers no capture callback; only while the library is bound.
void UnregisterCapture() {
  if (Service().qdv_callback_data_capture) {
    Service().qdv_callback_data_capture(nullptr);
  }
}

}  // namespace

uint8_t check_w95() {
  return ProbePs2(ControllerWrite, kTunnelledProbe,
                  "No Zarn Keyboard detected: check_w95()n fail\n");
}

uint8_t check_w2000() {
  return ProbePs2(FilterDriverSend, kProbe,
                  "No Zarn Keyboard detected: check_w2000() XPn fail\n");
}

uint8_t check_nt4() {
  StopTimer();
  if (!OpenForProbe()) return 0;
  const platform::LogFile& log = OperationLog();
  log.Write("Open Keyboard \n");
  CaptureWait(kNt4OpenDrainWait);
  if (!ArmCapture(kNt4ProbeWait)) {
    UnregisterCapture();
    CloseKeyboard();
    return 0;
  }
  SendAll(SendVdd, kProbe);
  uint8_t reply = WaitForCapture();
  if (reply == 0) {
    VddSendByte(kResetByte);
    log.Write("%s Reset KB 2. Versuch value %X \n", reply);
    platform::Sleep(kResetPauseMs);
    if (ArmCapture(kNt4ProbeWait)) {
      SendAll(SendVdd, kProbe);
      reply = WaitForCapture();
    }
  }
  log.Write("NT4.0 EF 00 sent, %s Received \n", LoggedReply(reply).c_str());
  if (!ApplyReply(reply, false)) {
    LibraryState& state = State();
    state.result_text = "No Zarn Keyboard detected: check_nt4() fail\n";
    log.Write("%s", state.result_text.c_str());
    CaptureWait(kNt4DrainWait);
    log.Write("Close Keyboard \n");
    CaptureWait(kNt4DrainWait);
    // The callback goes before the library does: once CloseKeyboard has
    // unloaded it there is nothing left to unregister from.
    UnregisterCapture();
    CloseKeyboard();
    log.Write("Return check_nt4() mit Fehler \n");
    return 1;
  }
  UnregisterCapture();
  CloseKeyboard();
  return 0;
}

uint8_t CheckUsb() {
  if (!UsbBound() && UsbBind() != 0) return 1;
  uint8_t checked = UsbCheck();
  if (checked != 0) return checked;
  if (!OpenForProbe()) return 0;
  if (!ArmCapture(kProbeWait)) {
    CloseKeyboard();
    return 0;
  }
  const platform::LogFile& log = OperationLog();
  SendAll(UsbSendByte, kProbe);
  uint8_t reply = WaitForCapture();
  if (reply == 0) {
    UsbSendByte(kResetByte);
    log.Write("%s Reset USB 2. Versuch value %X \n", reply);
    platform::Sleep(kResetPauseMs);
    ArmCapture(kNt4ProbeWait);
    SendAll(UsbSendByte, kProbe);
    reply = WaitForCapture();
  }
  log.Write("%s ef 00 value %s \n", LoggedReply(reply, "%X").c_str());
  if (!ApplyReply(reply, true)) {
    State().result_text = "No Zarn USB Keyboard detected:\n";
    CaptureWait(kDrainWait);
    CloseKeyboard();
    return 1;
  }
  CloseKeyboard();
  return 0;
}

bool DetectForDownload() {
  State().probe_pending = 0;
  const BytePath& path = PathFor(PathUse::kDirect);
  for (int run = 0; run < path.probe_runs(); ++run) {
    if (path.Probe() == 0) return true;
  }
  State().result_text = path.detection_failure();
  return false;
}

}  // namespace qdvi32
