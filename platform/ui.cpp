/*
 * Sends each message box to one process-wide handler kept in a mutex-guarded slot, or to the
 * stderr writer while that slot is empty. The handler is copied out under the lock and called
 * after its release. Scripted boxes use the same slot: construction swaps their handler in and
 * destruction puts the earlier one back, so nested instances must end in reverse order of
 * creation.
 */
#include "platform/ui.h"

#include <cstdio>
#include <iterator>
#include <utility>

namespace platform {
namespace {

// The first button of each set, indexed by the set's Windows number.
constexpr int kFirstButtons[] = {kIdOk, kIdOk, kIdAbort, kIdYes, kIdYes,
                                 kIdRetry};
// The highest set number is 5, so the table needs 6 entries; a missing one stops the build.
static_assert(std::size(kFirstButtons) ==
              static_cast<size_t>(MessageButtons::kRetryCancel) + 1);

// Never destroyed, so a box shown from a static destructor still works.
struct HandlerSlot {
  std::mutex mutex;
  MessageBoxHandler handler;
};

HandlerSlot& Slot() {
  static HandlerSlot* slot = new HandlerSlot;
  return *slot;
}

}  // namespace

// A number past the table, such as 6, gives kIdOk instead of an out-of-range read.
int FirstButton(MessageButtons buttons) {
  size_t index = static_cast<size_t>(buttons);
  return index < std::size(kFirstButtons) ? kFirstButtons[index] : kIdOk;
}

int WriteMessageBoxToStderr(const MessageBoxRequest& request) {
  std::string line = request.caption.empty()
                         ? request.text
                         : request.caption + ": " + request.text;
  line += '\n';
  // One write, so boxes from two threads do not mix within a line.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return FirstButton(request.buttons);
}

int ShowMessageBox(const MessageBoxRequest& request) {
  MessageBoxHandler handler = GetMessageBoxHandler();
  return handler ? handler(request) : WriteMessageBoxToStderr(request);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  HandlerSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  // After the swap the parameter holds the replaced handler, ready to be returned.
  std::swap(slot.handler, handler);
  return handler;
}

MessageBoxHandler GetMessageBoxHandler() {
  HandlerSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.handler;
}

ScriptedMessageBoxes::ScriptedMessageBoxes() {
  // The handler keeps a bare pointer to this object, so the object must outlive every box it
  // answers.
  previous_ = SetMessageBoxHandler(
      [this](const MessageBoxRequest& request) { return Handle(request); });
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() {
  SetMessageBoxHandler(std::move(previous_));
}

void ScriptedMessageBoxes::Answer(int button) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(button);
}

std::vector<MessageBoxRequest> ScriptedMessageBoxes::shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

size_t ScriptedMessageBoxes::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_.size();
}

// Recording and taking an answer share one lock, so no queued answer is given to two boxes.
int ScriptedMessageBoxes::Handle(const MessageBoxRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.push_back(request);
  if (answers_.empty()) return FirstButton(request.buttons);
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

}  // namespace platform
