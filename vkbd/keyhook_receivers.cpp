#include "vkbd/keyhook_receivers.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>

namespace vkbd {
namespace {

// What /proc says of a process: whether it has ended (a zombie has) and when
// it started, in clock ticks after boot.
struct ProcessState {
  bool ended;
  uint64_t start;
};

// None when /proc has no entry for `pid` (the process is gone, or /proc
// cannot be read).
std::optional<ProcessState> ReadProcessState(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[1024];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  // The command name (field 2) may hold blanks and parentheses: the fields
  // that follow start after its last ')'. Field 3 is the state, field 22
  // the start time.
  const char* rest = strrchr(text, ')');
  if (rest == nullptr) return std::nullopt;
  char state = 0;
  unsigned long long start = 0;
  if (sscanf(rest + 1,
             " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s "
             "%*s %*s %*s %*s %llu",
             &state, &start) != 2) {
    return std::nullopt;
  }
  return ProcessState{state == 'Z' || state == 'X', start};
}

uint64_t PidNamespace() {
  struct stat st = {};
  return stat("/proc/self/ns/pid", &st) == 0 ? st.st_ino : 0;
}

int OpenPidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Lowers the count by one, never below 0 (a count made anew can be lower
// than the registrations some process still remembers).
void LowerCount(uint32_t* field) {
  std::atomic_ref count(*field);
  uint32_t seen = count.load();
  while (seen != 0 && !count.compare_exchange_weak(seen, seen - 1)) {
  }
}

}  // namespace

KeyhookReceivers::KeyhookReceivers()
    : self_(getpid()), self_pid_ns_(PidNamespace()) {
  const std::optional<ProcessState> self = ReadProcessState(self_);
  self_start_ = self ? self->start : 0;
}

KeyhookReceivers::~KeyhookReceivers() {
  for (uint32_t slot = 0; slot < KEYHOOK_SLOTS; ++slot) Forget(slot);
}

void KeyhookReceivers::Attach(void* section) {
  section_ = static_cast<uint8_t*>(section);
  if (section_ != nullptr)
    std::atomic_ref(*Word(KEYHOOK_SERVICE_MARK)).store(KEYHOOK_MARK_VALUE);
}

uint32_t* KeyhookReceivers::Word(size_t offset) const {
  return reinterpret_cast<uint32_t*>(section_ + offset);
}

uint64_t* KeyhookReceivers::Wide(size_t offset) const {
  return reinterpret_cast<uint64_t*>(section_ + offset);
}

void KeyhookReceivers::Insert() {
  if (section_ == nullptr) return;
  std::atomic_ref(*Word(KEYHOOK_RECEIVERS)).fetch_add(1);
  for (uint32_t slot = 0; slot < KEYHOOK_SLOTS; ++slot) {
    const size_t at = SlotAt(slot);
    uint32_t free = KEYHOOK_SLOT_FREE;
    if (!std::atomic_ref(*Word(at + KEYHOOK_SLOT_STATE))
             .compare_exchange_strong(free, KEYHOOK_SLOT_FILLING)) {
      continue;
    }
    // Nobody reads a slot's fields before it is registered (release).
    std::atomic_ref(*Word(at + KEYHOOK_SLOT_PID))
        .store(static_cast<uint32_t>(self_));
    std::atomic_ref(*Wide(at + KEYHOOK_SLOT_START)).store(self_start_);
    std::atomic_ref(*Wide(at + KEYHOOK_SLOT_PID_NS)).store(self_pid_ns_);
    std::atomic_ref(*Word(at + KEYHOOK_SLOT_REPORTER)).store(0);
    std::atomic_ref(*Word(at + KEYHOOK_SLOT_STATE))
        .store(KEYHOOK_SLOT_REGISTERED);
    return;
  }
  // The table is full: the registration is counted all the same.
}

void KeyhookReceivers::Remove() {
  if (section_ == nullptr) return;
  std::optional<uint32_t> mine;
  for (uint32_t slot = 0; slot < KEYHOOK_SLOTS; ++slot) {
    const size_t at = SlotAt(slot);
    if (std::atomic_ref(*Word(at + KEYHOOK_SLOT_STATE)).load() !=
            KEYHOOK_SLOT_REGISTERED ||
        std::atomic_ref(*Word(at + KEYHOOK_SLOT_PID)).load() !=
            static_cast<uint32_t>(self_)) {
      continue;
    }
    mine = slot;
    if (std::atomic_ref(*Word(at + KEYHOOK_SLOT_REPORTER)).load() == 0) break;
  }
  // A registration beyond the table has no slot: only its count goes.
  if (mine && !Free(*mine)) return;
  LowerCount(Word(KEYHOOK_RECEIVERS));
}

bool KeyhookReceivers::Free(uint32_t slot) {
  uint32_t registered = KEYHOOK_SLOT_REGISTERED;
  return std::atomic_ref(*Word(SlotAt(slot) + KEYHOOK_SLOT_STATE))
      .compare_exchange_strong(registered, KEYHOOK_SLOT_FREE);
}

uint32_t KeyhookReceivers::Prune() {
  if (section_ == nullptr) return 0;
  uint32_t dropped = 0;
  for (uint32_t slot = 0; slot < KEYHOOK_SLOTS; ++slot) {
    const size_t at = SlotAt(slot);
    if (std::atomic_ref(*Word(at + KEYHOOK_SLOT_STATE)).load() !=
        KEYHOOK_SLOT_REGISTERED) {
      Forget(slot);
      continue;
    }
    const auto pid = static_cast<pid_t>(
        std::atomic_ref(*Word(at + KEYHOOK_SLOT_PID)).load());
    const uint64_t start =
        std::atomic_ref(*Wide(at + KEYHOOK_SLOT_START)).load();
    const uint64_t pid_ns =
        std::atomic_ref(*Wide(at + KEYHOOK_SLOT_PID_NS)).load();
    // A pid of another namespace means another process here.
    if (pid_ns != self_pid_ns_ || pid == self_) continue;
    if (!Ended(slot, pid, start)) continue;
    Forget(slot);
    // Another instance may have freed it first; only one takes its count.
    if (Free(slot)) {
      LowerCount(Word(KEYHOOK_RECEIVERS));
      ++dropped;
    }
  }
  return dropped;
}

bool KeyhookReceivers::Ended(uint32_t slot, pid_t pid, uint64_t start) {
  Watch& watch = watches_[slot];
  if (watch.pidfd >= 0 && (watch.pid != pid || watch.start != start))
    Forget(slot);
  if (watch.pidfd < 0) {
    const int pidfd = OpenPidfd(pid);
    if (pidfd < 0 && errno == ESRCH) return true;
    // Opened first, checked second: a start that matches now means the
    // pidfd holds that very process (a pid given anew shows another start).
    // A registrant that could not read its own start recorded 0.
    const std::optional<ProcessState> state = ReadProcessState(pid);
    if (state && (state->ended || (start != 0 && state->start != start))) {
      if (pidfd >= 0) close(pidfd);
      return true;
    }
    // Without pidfds (a kernel before 5.3) the process is looked up anew
    // at every check.
    if (pidfd < 0) return !state && kill(pid, 0) == -1 && errno == ESRCH;
    watch = Watch{pid, start, pidfd};
  }
  pollfd p = {watch.pidfd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

void KeyhookReceivers::Forget(uint32_t slot) {
  Watch& watch = watches_[slot];
  if (watch.pidfd >= 0) close(watch.pidfd);
  watch = Watch{};
}

uint32_t KeyhookReceivers::Count() const {
  return section_ == nullptr ? 0
                             : std::atomic_ref(*Word(KEYHOOK_RECEIVERS)).load();
}

size_t KeyhookReceivers::Reporters(SlotList* slots) const {
  size_t count = 0;
  if (section_ == nullptr) return 0;
  for (uint32_t slot = 0; slot < KEYHOOK_SLOTS; ++slot)
    if (Reporting(slot)) (*slots)[count++] = slot;
  return count;
}

bool KeyhookReceivers::Reporting(uint32_t slot) const {
  const size_t at = SlotAt(slot);
  return std::atomic_ref(*Word(at + KEYHOOK_SLOT_STATE)).load() ==
             KEYHOOK_SLOT_REGISTERED &&
         std::atomic_ref(*Word(at + KEYHOOK_SLOT_REPORTER)).load() != 0;
}

const uint32_t* KeyhookReceivers::Taken(uint32_t slot, bool key_up) const {
  return Word(SlotAt(slot) +
              (key_up ? KEYHOOK_SLOT_UP_TAKEN : KEYHOOK_SLOT_DOWN_TAKEN));
}

}  // namespace vkbd
