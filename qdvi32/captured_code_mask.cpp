#include "qdvi32/captured_code_mask.h"

#include <stdio.h>

#include <string_view>

#include "qdvi32/block_sender.h"

namespace qdvi32 {

namespace {

constexpr uint8_t kFirstFrameKey = 0x62;
constexpr uint8_t kLastFrameKey = 0x67;

}  // namespace

bool CapturedCodeMask::Hide(uint8_t code) {
  const bool frame_key = code >= kFirstFrameKey && code <= kLastFrameKey;
  last_hidden_ = open_frame_ != 0 || frame_key;
  if (frame_key) open_frame_ = open_frame_ == code ? 0 : code;
  return last_hidden_;
}

void CapturedCodeMask::Reset() {
  open_frame_ = 0;
  last_hidden_ = false;
}

CapturedCodeMask& CaptureMask() {
  static CapturedCodeMask mask;
  return mask;
}

std::string LoggedCode(uint8_t code, bool hidden, const char* format) {
  if (hidden) return "--";
  // Every block of a transfer logs its reply, mostly to no log at all: the
  // two formats in use are spelt out without the printf machinery.
  const std::string_view wanted(format);
  if (wanted == "%02X" || (wanted == "%X" && code > 0x0F)) {
    return {HexDigit(static_cast<uint8_t>(code >> 4)), HexDigit(code)};
  }
  if (wanted == "%X") return {HexDigit(code)};
  char text[8];
  snprintf(text, sizeof text, format, code);
  return text;
}

}  // namespace qdvi32
