#include "cli/typed_text.h"

#include <optional>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/msgloop.h"

namespace qdv {
namespace {

// A keyboard types its replies in bursts; this many characters is far more
// than any reply (a version string is 64 at most), and bounds the text.
constexpr size_t kMaxTypedCharacters = 4096;

}  // namespace

TypedText::TypedText() { platform::SetKeySink(&Sink, this); }

TypedText::~TypedText() { platform::SetKeySink(nullptr, nullptr); }

void TypedText::Sink(void* context, uint32_t message, uint8_t vk, uint32_t flags) {
  auto* self = static_cast<TypedText*>(context);
  if (message != platform::kWmKeyDown && message != platform::kWmSysKeyDown) return;
  ++self->keystrokes_;
  char c = platform::UsCharacterOf(vk, flags);
  if (c == '\r') c = '\n';
  if (c != 0 && self->text_.size() < kMaxTypedCharacters) {
    self->text_.push_back(c);
  }
}

std::string TypedText::Collect() {
  const platform::Deadline longest(kLongestMs);
  std::optional<platform::Deadline> quiet(std::in_place, kQuietMs);
  size_t seen = keystrokes_;
  while (!quiet->Expired() && !longest.Expired()) {
    if (!platform::PumpOne()) {
      platform::Sleep(1);  // nothing due: let the keyboard go on typing
      continue;
    }
    if (keystrokes_ != seen) {
      seen = keystrokes_;
      quiet.emplace(kQuietMs);
    }
  }
  // Keystrokes already queued belong to the reply even at the deadline.
  while (platform::PumpOne()) {
  }
  return text_;
}

}  // namespace qdv
