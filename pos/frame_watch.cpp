#include "pos/frame_watch.h"

namespace qdvpos {

namespace {

constexpr uint8_t kFirstFrameKey = 0x62;
constexpr uint8_t kLastFrameKey = 0x67;
constexpr uint8_t kNotAFramePress = 0xB7;  // release, extended, Alt, ...

}  // namespace

uint8_t FrameKeyType(uint32_t flags_word) {
  const uint8_t flags = static_cast<uint8_t>(flags_word >> 24);
  const uint8_t scancode = static_cast<uint8_t>(flags_word >> 16);
  if ((flags & kNotAFramePress) != 0) return 0;
  if (scancode < kFirstFrameKey || scancode > kLastFrameKey) return 0;
  return static_cast<uint8_t>(scancode - (kFirstFrameKey - 1));
}

FrameWatch::Step FrameWatch::OnKeystroke(uint32_t flags_word, bool capturing) {
  const uint8_t type = FrameKeyType(flags_word);
  if (type == 0 || capturing) return {};
  if (open_ == type) {
    open_ = 0;
    return {Change::kClosed, type, 0};
  }
  const uint8_t cut = open_;
  open_ = type;
  if (cut != 0) return {Change::kCut, type, cut};
  return {Change::kOpened, type, 0};
}

}  // namespace qdvpos
