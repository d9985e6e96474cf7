#include "platform/shared_segment.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string ErrnoText(const std::string& what, int err) {
  return what + ": " + strerror(err);
}

bool LockByte(int fd, off_t byte, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == -1) {
    if (errno != EINTR) return false;
  }
  return true;
}

void UnlockByte(int fd, off_t byte) { LockByte(fd, byte, F_UNLCK, false); }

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
  int fd = shm_open(posix_name.c_str(),
                    O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd == -1) {
    *error =
        errno == ENOENT ? "does not exist" : ErrnoText("cannot open", errno);
    return Attempt::kFailed;
  }
  auto fail = [&](Attempt attempt) {
    close(fd);  // drops the guard lock with the descriptor
    return attempt;
  };
  if (!LockByte(fd, kGuardByte, F_WRLCK, true)) {
    *error = ErrnoText("cannot lock", errno);
    return fail(Attempt::kFailed);
  }
  struct stat st = {};
  if (fstat(fd, &st) == -1) {
    *error = ErrnoText("cannot inspect", errno);
    return fail(Attempt::kFailed);
  }
  if (st.st_nlink == 0) return fail(Attempt::kRetry);
  if (st.st_uid != geteuid()) {
    *error = "belongs to another user";
    return fail(Attempt::kFailed);
  }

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
  if (!LockByte(fd, kHolderByte, F_RDLCK, false)) {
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
        *error = quoted + " (" + posix_name + ") " + text;
        return nullptr;
      case Attempt::kRetry:
        break;
    }
  }
  *error = quoted + " (" + posix_name + ") keeps being removed while opened";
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
  if (!posix_name_.empty() && owner_pid_ == getpid()) {
    LockByte(fd_, kGuardByte, F_WRLCK, true);
    if (!OthersHold(fd_)) shm_unlink(posix_name_.c_str());
  }
  close(fd_);  // drops this handle's guard and holder locks
}

}  // namespace platform
