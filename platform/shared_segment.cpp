#include "platform/shared_segment.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "platform/ipc.h"

namespace platform {
namespace {

constexpr off_t kGuardByte = 0;
constexpr off_t kHolderByte = 1;

// Racing with a closer that removes the name costs one retry; more than a
// few in a row would mean something else keeps removing it.
constexpr int kMaxOpenAttempts = 100;

// The largest section we hand out; a bound on what a name can make us map.
constexpr uint64_t kMaxSectionSize = uint64_t{1} << 30;

// The guard lock is held for the few system calls of an open or a close.
// Only processes of this user (or root) can open an object that passed the
// owner check, so a guard held longer is one of them stopped or stuck in
// the middle: the wait for it is bounded (real time, not scaled: it guards
// against a peer, not against the keyboard). The kernel has no timed
// F_OFD_SETLKW, so the lock is tried again with a growing pause.
constexpr std::chrono::milliseconds kGuardPatience{2000};
constexpr std::chrono::microseconds kFirstGuardRetry{20};
constexpr std::chrono::microseconds kLongestGuardRetry{10000};

std::string ErrnoText(const std::string& what, int err) {
  return what + ": " + strerror(err);
}

// "the user nobody (uid 65534)", or "uid 1234" for a uid without a name.
std::string UserText(uid_t uid) {
  std::string id = "uid " + std::to_string(uid);
  struct passwd entry = {};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr) {
    return id;
  }
  return std::string("the user ") + found->pw_name + " (" + id + ")";
}

// Why an object that is not this user's alone must not be used: anyone who
// may open it may also lock it and so hold every waiter of this user.
// Empty when it is a regular file of this user, closed to everyone else.
std::string OwnershipProblem(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "is not a shared memory object";
  if (st.st_uid != geteuid()) {
    return "belongs to " + UserText(st.st_uid) + ", not to " +
           UserText(geteuid());
  }
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    snprintf(mode, sizeof mode, "%04o",
             static_cast<unsigned>(st.st_mode & 07777));
    return std::string("is open to other users (mode ") + mode +
           "): it was not made by this tool set";
  }
  return std::string();
}

// After an open that the permissions refused: whose the object is, when
// another user's (where the kernel's protected_regular rule keeps even root
// from opening another user's file in /dev/shm).
std::string RefusedOpenText(const std::string& file, int err) {
  std::string text = ErrnoText("cannot open", err);
  struct stat st = {};
  if (err == EACCES && lstat(file.c_str(), &st) == 0 && st.st_uid != geteuid())
    text += " (it belongs to " + UserText(st.st_uid) + ")";
  return text;
}

bool SetLock(int fd, off_t byte, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  while (fcntl(fd, F_OFD_SETLK, &lock) == -1) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Takes the lock, waiting at most kGuardPatience for another holder to give
// it up. False with errno set (EAGAIN: still held at the end).
bool LockByte(int fd, off_t byte, short type) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + kGuardPatience;
  std::chrono::microseconds pause = kFirstGuardRetry;
  while (!SetLock(fd, byte, type)) {
    if ((errno != EAGAIN && errno != EACCES) || Clock::now() >= give_up) {
      return false;
    }
    const auto us = pause.count();
    const timespec step = {static_cast<time_t>(us / 1000000),
                           static_cast<long>(us % 1000000 * 1000)};
    nanosleep(&step, nullptr);
    pause = std::min(pause * 2, kLongestGuardRetry);
  }
  return true;
}

std::string LockFailureText(int err) {
  if (err == EAGAIN || err == EACCES) {
    return "stays locked by another process of " + UserText(geteuid()) +
           " for more than " + std::to_string(kGuardPatience.count()) +
           " ms (one stopped while it opened or closed the object?)";
  }
  return ErrnoText("cannot lock", err);
}

void UnlockByte(int fd, off_t byte) { SetLock(fd, byte, F_UNLCK); }

// Whether an open file description other than |fd|'s holds the object.
bool OthersHold(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kHolderByte;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &lock) == -1) return true;  // keep it, to be safe
  return lock.l_type != F_UNLCK;
}

const char* KindText(SegmentKind kind) {
  switch (kind) {
    case SegmentKind::kEvent:
      return "an event";
    case SegmentKind::kSection:
      return "a shared memory section";
    case SegmentKind::kTimer:
      return "a waitable timer";
  }
  return "an unknown object";
}

uint64_t RoundUpToPage(uint64_t size) {
  uint64_t page = SegmentHeaderSize();
  return (size + page - 1) / page * page;
}

SegmentHeader* MapHeader(int fd) {
  void* p = mmap(nullptr, SegmentHeaderSize(), PROT_READ | PROT_WRITE,
                 MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SegmentHeader*>(p);
}

// Gives the object at |fd| the size and header of a new one. Any old content
// (of an object whose holders all died) goes with the first truncation.
SegmentHeader* Initialize(int fd, const SegmentRequest& request,
                          std::string* error) {
  uint64_t data_offset = SegmentHeaderSize();
  uint64_t total = data_offset + RoundUpToPage(request.data_size);
  if (ftruncate(fd, 0) == -1 ||
      ftruncate(fd, static_cast<off_t>(total)) == -1) {
    *error = ErrnoText("cannot size the object", errno);
    return nullptr;
  }
  void* mapping = MapHeader(fd);
  if (mapping == nullptr) {
    *error = ErrnoText("cannot map the object", errno);
    return nullptr;
  }
  auto header = new (mapping) SegmentHeader{};  // magic 0 until done
  header->kind = request.kind;
  header->data_offset = data_offset;
  header->data_size = request.data_size;
  if (request.init) request.init(header, request.init_arg);
  header->magic.store(kSegmentMagic, std::memory_order_release);
  return header;
}

// Maps an existing, initialized object and checks it is what was asked for
// and as large as its header says, so no mapping ever reaches past its end.
SegmentHeader* Validate(int fd, off_t file_size, const SegmentRequest& request,
                        std::string* error) {
  if (file_size < static_cast<off_t>(SegmentHeaderSize())) {
    *error = "is not an object of this tool set";
    return nullptr;
  }
  SegmentHeader* header = MapHeader(fd);
  if (header == nullptr) {
    *error = ErrnoText("cannot map the object", errno);
    return nullptr;
  }
  auto fail = [&](std::string text) -> SegmentHeader* {
    munmap(header, SegmentHeaderSize());
    *error = std::move(text);
    return nullptr;
  };
  if (header->magic.load(std::memory_order_acquire) != kSegmentMagic) {
    return fail("is not an object of this tool set");
  }
  if (header->kind != request.kind) {
    return fail(std::string("is ") + KindText(header->kind) + ", not " +
                KindText(request.kind));
  }
  uint64_t size = static_cast<uint64_t>(file_size);
  if (header->data_offset != SegmentHeaderSize() ||
      header->data_size > kMaxSectionSize ||
      header->data_offset + header->data_size > size) {
    return fail("has a damaged header");
  }
  if (header->data_size < request.data_size) {
    return fail("holds " + std::to_string(header->data_size) +
                " bytes, fewer than the " + std::to_string(request.data_size) +
                " asked for");
  }
  return header;
}

enum class Attempt { kDone, kRetry, kFailed };

// One try at opening |posix_name| under the guard lock. kRetry: the object
// was removed between shm_open and the lock; open the name again.
Attempt TryAcquire(const std::string& posix_name, const SegmentRequest& request,
                   int* fd_out, SegmentHeader** header_out,
                   bool* already_existed, std::string* error) {
  bool create = request.disposition == SegmentDisposition::kCreateOrOpen;
  // A link planted under the name is not followed, and a FIFO does not
  // block the open.
  int fd = shm_open(posix_name.c_str(),
                    O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                        (create ? O_CREAT : 0),
                    0600);
  if (fd == -1) {
    const int err = errno;
    *error = err == ENOENT ? "does not exist"
                           : RefusedOpenText(SegmentFilePath(posix_name), err);
    return Attempt::kFailed;
  }
  auto fail = [&](Attempt attempt) {
    close(fd);  // drops the guard lock with the descriptor
    return attempt;
  };
  // Whose it is before anything waits on it: another user's object could
  // be held locked for good.
  struct stat st = {};
  if (fstat(fd, &st) == -1) {
    *error = ErrnoText("cannot inspect", errno);
    return fail(Attempt::kFailed);
  }
  if (std::string problem = OwnershipProblem(st); !problem.empty()) {
    *error = std::move(problem);
    return fail(Attempt::kFailed);
  }
  if (!LockByte(fd, kGuardByte, F_WRLCK)) {
    *error = LockFailureText(errno);
    return fail(Attempt::kFailed);
  }
  // Again under the lock: the size, and whether a closer removed the name
  // in the meantime.
  if (fstat(fd, &st) == -1) {
    *error = ErrnoText("cannot inspect", errno);
    return fail(Attempt::kFailed);
  }
  if (st.st_nlink == 0) return fail(Attempt::kRetry);

  // No holder: new, or left behind by processes that died. Either way it is
  // gone as far as Windows semantics go.
  SegmentHeader* header = nullptr;
  bool existed = OthersHold(fd);
  if (!existed) {
    if (!create) {
      shm_unlink(posix_name.c_str());
      *error = "does not exist";
      return fail(Attempt::kFailed);
    }
    if (fchmod(fd, 0600) == -1) {  // whatever the umask took away
      *error = ErrnoText("cannot set permissions", errno);
      return fail(Attempt::kFailed);
    }
    header = Initialize(fd, request, error);
  } else {
    header = Validate(fd, st.st_size, request, error);
  }
  if (header == nullptr) return fail(Attempt::kFailed);

  // No one ever takes the holder byte exclusively, so this cannot block.
  if (!SetLock(fd, kHolderByte, F_RDLCK)) {
    *error = ErrnoText("cannot lock", errno);
    munmap(header, SegmentHeaderSize());
    return fail(Attempt::kFailed);
  }
  UnlockByte(fd, kGuardByte);
  *fd_out = fd;
  *header_out = header;
  if (already_existed) *already_existed = existed;
  return Attempt::kDone;
}

}  // namespace

std::string SegmentFilePath(const std::string& posix_name) {
  return "/dev/shm" + posix_name;
}

size_t SegmentHeaderSize() {
  static const size_t size = [] {
    long page = sysconf(_SC_PAGESIZE);
    size_t header = page > 0 ? static_cast<size_t>(page) : 4096;
    return header < sizeof(SegmentHeader) ? sizeof(SegmentHeader) : header;
  }();
  return size;
}

std::shared_ptr<SharedSegment> SharedSegment::Acquire(
    std::string_view name, const SegmentRequest& request, bool* already_existed,
    std::string* error) {
  std::string text;
  std::string quoted = "\"" + std::string(name) + "\"";
  if (request.data_size > kMaxSectionSize ||
      (request.kind == SegmentKind::kSection && request.data_size == 0)) {
    *error = quoted + ": a section needs a size from 1 to " +
             std::to_string(kMaxSectionSize) + " bytes";
    return nullptr;
  }

  if (name.empty()) {
    if (request.disposition == SegmentDisposition::kOpenExisting) {
      *error = "an unnamed object cannot be opened by name";
      return nullptr;
    }
    int fd = memfd_create("qdv-ipc", MFD_CLOEXEC);
    SegmentHeader* header = fd == -1 ? nullptr : Initialize(fd, request, &text);
    if (header == nullptr) {
      *error = fd == -1 ? ErrnoText("cannot create an unnamed object", errno)
                        : "unnamed object: " + text;
      if (fd != -1) close(fd);
      return nullptr;
    }
    if (already_existed) *already_existed = false;
    return std::shared_ptr<SharedSegment>(
        new SharedSegment(fd, header, std::string(), std::string()));
  }

  std::string posix_name;
  if (!IpcObjectPath(name, &posix_name, error)) return nullptr;
  for (int i = 0; i < kMaxOpenAttempts; ++i) {
    int fd = -1;
    SegmentHeader* header = nullptr;
    switch (
        TryAcquire(posix_name, request, &fd, &header, already_existed, &text)) {
      case Attempt::kDone:
        return std::shared_ptr<SharedSegment>(
            new SharedSegment(fd, header, std::string(name), posix_name));
      case Attempt::kFailed:
        *error = quoted + ": " + SegmentFilePath(posix_name) + " " + text;
        return nullptr;
      case Attempt::kRetry:
        break;
    }
  }
  *error = quoted + ": " + SegmentFilePath(posix_name) +
           " keeps being removed while opened";
  return nullptr;
}

SharedSegment::SharedSegment(int fd, SegmentHeader* header, std::string name,
                             std::string posix_name)
    : fd_(fd),
      header_(header),
      name_(std::move(name)),
      posix_name_(std::move(posix_name)),
      owner_pid_(getpid()) {}

SharedSegment::~SharedSegment() {
  munmap(header_, SegmentHeaderSize());
  // In a forked child the descriptor shares the parent's locks: closing it
  // there must not give up the parent's reference.
  // Without the guard (held too long by a stuck process) the name stays:
  // the next opener finds no holder and makes the object afresh.
  if (!posix_name_.empty() && owner_pid_ == getpid() &&
      LockByte(fd_, kGuardByte, F_WRLCK) && !OthersHold(fd_)) {
    shm_unlink(posix_name_.c_str());
  }
  close(fd_);  // drops this handle's guard and holder locks
}

}  // namespace platform
