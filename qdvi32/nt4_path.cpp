#include "qdvi32/nt4_path.h"

#include "platform/clock.h"
#include "qdvi32/command_channel.h"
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
      if (reply == 0xFA) return Answer::kAcknowledged;
      if (reply == 0xFE) return Answer::kResend;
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

}  // namespace qdvi32
