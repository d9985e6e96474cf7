#include "qdvi32/nt4_path.h"

#include "platform/clock.h"
#include "common/keyboard_commands.h"
#include "qdvi32/keyboard_detection.h"
#include "qdvi32/library_timer.h"
#include "qdvi32/nt4_device.h"
#include "qdvi32/operation_log.h"

namespace qdvi32 {
namespace {

constexpr uint32_t kAcknowledgeTimeoutMs = 1500;
constexpr int kAttempts = 3;

enum class Answer { kAcknowledged, kResend, kSilent };

// Polls the driver's reply buffer until FA or FE comes or the time is up;
// other replies are skipped.
Answer PollForAnswer() {
  platform::Deadline deadline(kAcknowledgeTimeoutMs);
  while (!deadline.Expired()) {
    if (VddReplyAvailable() != 0) {
      uint8_t reply = VddGetReply();
      if (reply == qdv::keyboard::kAcknowledge) return Answer::kAcknowledged;
      if (reply == qdv::keyboard::kResend) return Answer::kResend;
    } else {
      platform::Sleep(0);  // yields; the poll stays a poll
    }
  }
  return Answer::kSilent;
}

}  // namespace

uint8_t Nt4Send(uint8_t byte) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    VddCapture();
    VddSendByte(byte);
    OperationLog().Write("NT4.0 vdd_sendbyte %02X \n", byte);
    StartTimer(kAcknowledgeTimeoutMs, TimeoutTimer);
    if (PollForAnswer() == Answer::kAcknowledged) {
      VddClear();
      VddRelease();
      StopTimer();
      return 0;
    }
  }
  StopTimer();
  VddClear();
  VddRelease();
  return 1;
}

namespace {

class Nt4 final : public BytePath {
 public:
  uint8_t Send(uint8_t byte) const override {
    const uint8_t result = Nt4Send(byte);
    OperationLog().Write("send NT %02XRet %02X\n", byte, result);
    return result;
  }
  uint8_t SendDirect(uint8_t byte) const override { return Nt4Send(byte); }
  uint8_t Probe() const override { return check_nt4(); }
  const char* detection_failure() const override {
    return "no Zarn keyboard detected (NT4.0)";
  }
  bool probed_by_echo_check() const override { return true; }
  uint8_t number() const override { return 2; }
  // The keyboard device cannot read the header back.
  bool reads_header_back() const override { return false; }
};

}  // namespace

const BytePath& Nt4Path() {
  static const Nt4 path;
  return path;
}

}  // namespace qdvi32
