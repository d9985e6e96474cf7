#include "platform/native/keystroke_source.h"

#include <errno.h>
#include <linux/input.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/native/evdev_keys.h"
#include "platform/keyboard.h"
#include "platform/log.h"
#include "platform/native/reader_thread.h"

namespace platform {
namespace {

constexpr size_t kEventSize = sizeof(input_event);
constexpr uint32_t kNoScan = UINT32_MAX;

using KeyBits = std::array<uint8_t, KEY_MAX / 8 + 1>;

int KeysDownOfDevice(int fd, uint8_t* bits, size_t size) {
  return ioctl(fd, EVIOCGKEY(size), bits) >= 0 ? 0 : errno;
}

void WriteEvents(int fd, const input_event* events, size_t count) {
  const size_t size = count * kEventSize;
  ssize_t n;
  do {
    n = write(fd, events, size);
  } while (n < 0 && errno == EINTR);
}

input_event Event(uint16_t type, uint16_t code, int32_t value) {
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  return event;
}

// The system's side: key events written to it reach the desktop. Closed when
// the source and every keystroke that may still be passed on are gone.
class PassOnDevice final : public KeyPassOn {
 public:
  PassOnDevice(int fd, void (*destroy)(int)) : fd_(fd), destroy_(destroy) {}
  ~PassOnDevice() override {
    if (destroy_ != nullptr) destroy_(fd_);
    close(fd_);
  }

  void PassOn(uint16_t key_code, int32_t value) override {
    const input_event events[] = {Event(EV_KEY, key_code, value),
                                  Event(EV_SYN, SYN_REPORT, 0)};
    std::lock_guard<std::mutex> lock(mutex_);
    WriteEvents(fd_, events, std::size(events));
  }

  int fd() const { return fd_; }

 private:
  std::mutex mutex_;  // the pump and the reader both write
  const int fd_;
  void (*const destroy_)(int);
};

// Gathers the records of a byte stream (a stand-in socket may split them).
class RecordReader {
 public:
  // Reads what `fd` has; false when it ended or failed.
  bool Read(int fd) {
    std::array<uint8_t, 64 * kEventSize> buffer;
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    pending_.insert(pending_.end(), buffer.data(), buffer.data() + n);
    return true;
  }
  // The next whole record, if one has come.
  bool Next(input_event* event) {
    if (pending_.size() - taken_ < kEventSize) {
      pending_.erase(pending_.begin(), pending_.begin() + taken_);
      taken_ = 0;
      return false;
    }
    memcpy(event, pending_.data() + taken_, kEventSize);
    taken_ += kEventSize;
    return true;
  }

 private:
  std::vector<uint8_t> pending_;
  size_t taken_ = 0;
};

class KeystrokeSource {
 public:
  explicit KeystrokeSource(InputEnds ends)
      : ends_(std::move(ends)),
        pass_on_(std::make_shared<PassOnDevice>(ends_.pass_on,
                                                ends_.destroy_pass_on)) {}

  ~KeystrokeSource() {
    reader_.Stop();
    if (grabbed_) ends_.grab(ends_.events, false);
    close(ends_.events);
  }

  bool Start(std::string* error) {
    const int refused = ends_.grab ? ends_.grab(ends_.events, true) : EINVAL;
    if (refused != 0) {
      *error = ends_.name + ": grab refused: " +
               (refused == EBUSY ? std::string("another program holds the device")
                                 : strerror(refused));
      return false;
    }
    grabbed_ = true;
    return reader_.Start({ends_.events, ends_.pass_on},
                         [this](size_t index) {
                           return index == 0 ? ReadKeys() : ReadLights();
                         },
                         error);
  }

 private:
  bool ReadKeys() {
    if (!keys_.Read(ends_.events)) {
      LogFile().Write("%s keyboard input: %s: the device went away\n",
                      ends_.name.c_str());
      return false;
    }
    input_event event;
    while (keys_.Next(&event)) Handle(event);
    return true;
  }

  // The desktop sets the lock lights on the pass-on device; the keyboard
  // shows them.
  bool ReadLights() {
    if (!lights_.Read(ends_.pass_on)) return false;  // keys still come
    input_event event;
    while (lights_.Next(&event)) {
      if (event.type != EV_LED) continue;
      const input_event events[] = {event, Event(EV_SYN, SYN_REPORT, 0)};
      WriteEvents(ends_.events, events, std::size(events));
    }
    return true;
  }

  void Handle(const input_event& event) {
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
      dropping_ = true;
      have_scan_ = false;
      return;
    }
    if (dropping_) {
      // The rest of the report the kernel cut short says nothing sure.
      if (event.type == EV_SYN && event.code == SYN_REPORT) {
        dropping_ = false;
        Resynchronise();
      }
      return;
    }
    if (event.type == EV_MSC && event.code == MSC_SCAN) {
      scan_ = static_cast<uint32_t>(event.value);
      have_scan_ = true;
      return;
    }
    if (event.type == EV_SYN) {
      have_scan_ = false;
      return;
    }
    if (event.type != EV_KEY || event.code > KEY_MAX) return;
    const uint32_t scan = have_scan_ ? scan_ : kNoScan;
    have_scan_ = false;
    if (released_here_.test(event.code)) {
      released_here_.reset(event.code);
      if (event.value == 0) return;  // its release was passed on already
    }
    down_.set(event.code, event.value != 0);
    if (event.value != 0) scan_of_down_[event.code] = scan;
    Deliver(event.code, event.value, scan);
  }

  // One key event to the hooks (by its AT scancode where the keyboard gives
  // one, else by its key code), or straight to the system.
  void Deliver(uint16_t code, int32_t value, uint32_t scan) {
    uint8_t bytes[kMaxSet1KeystrokeBytes];
    size_t count = 0;
    if (ends_.at_scancodes && scan != kNoScan && code != KEY_PAUSE) {
      count = Set1OfAtScancode(scan, value, bytes);
    }
    if (count == 0) count = Set1OfEvdevKey(code, value, bytes);
    if (count == 0 || !InjectPassedOnKeystroke(bytes, count, code, value,
                                               pass_on_)) {
      pass_on_->PassOn(code, value);
    }
  }

  // After lost events: every key seen pressed that the device has up now
  // is released. A device that cannot say has none down.
  void Resynchronise() {
    KeyBits now{};
    const int failed = (ends_.keys_down ? ends_.keys_down : KeysDownOfDevice)(
        ends_.events, now.data(), now.size());
    int released = 0;
    for (uint16_t code = 0; code <= KEY_MAX; ++code) {
      const bool still_down = failed == 0 && (now[code / 8] >> (code % 8)) & 1;
      if (!down_.test(code) || still_down) continue;
      down_.reset(code);
      released_here_.set(code);
      Deliver(code, 0, scan_of_down_[code]);
      ++released;
    }
    LogFile().Write(
        "%s keyboard input: %s: events lost (the program fell behind the "
        "keyboard); keys released: %d%s%s%s\n",
        ends_.name.c_str(), released,
        failed == 0 ? "" : " (which keys are down is unknown: ",
        failed == 0 ? "" : strerror(failed), failed == 0 ? "" : ")");
  }

  InputEnds ends_;
  std::shared_ptr<PassOnDevice> pass_on_;
  bool grabbed_ = false;
  RecordReader keys_;    // reader thread only
  RecordReader lights_;  // reader thread only
  uint32_t scan_ = 0;
  bool have_scan_ = false;
  // Reader thread only: the keys pressed as the source saw them, the AT
  // scancode each came with, and those a resynchronisation released, whose
  // own release is then not passed on again.
  std::bitset<KEY_MAX + 1> down_;
  std::array<uint32_t, KEY_MAX + 1> scan_of_down_{};
  std::bitset<KEY_MAX + 1> released_here_;
  bool dropping_ = false;  // after SYN_DROPPED, up to the next SYN_REPORT
  ReaderThread reader_;  // last: stopped before the rest goes
};

struct SourceState {
  std::mutex mutex;
  std::unique_ptr<KeystrokeSource> source;
};

SourceState& State() {
  static auto* state = new SourceState;  // used until exit
  return *state;
}

}  // namespace

bool StartKeystrokeSource(InputEnds ends, std::string* error) {
  StopKeystrokeSource();
  auto source = std::make_unique<KeystrokeSource>(std::move(ends));
  if (!source->Start(error)) return false;
  SourceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.source = std::move(source);
  return true;
}

void StopKeystrokeSource() {
  std::unique_ptr<KeystrokeSource> stopping;
  {
    SourceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    stopping = std::move(state.source);
  }
}

bool KeystrokeSourceRunning() {
  SourceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.source != nullptr;
}

}  // namespace platform
