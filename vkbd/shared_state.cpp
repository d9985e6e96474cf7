#include "vkbd/shared_state.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/log.h"
#include "platform/write_target.h"

namespace vkbd {
namespace {

using platform::UserText;

constexpr mode_t kStateFileMode = S_IRUSR | S_IWUSR;
// A file replaced or made under the folder lock is there on the next look;
// more rounds than this mean someone outside the protocol keeps changing it.
constexpr int kOpenRounds = 4;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Reason(const char* what) {
  return std::string(what) + ": " + strerror(errno);
}

std::string Seconds(std::chrono::steady_clock::duration span) {
  return std::to_string(
             std::chrono::duration_cast<std::chrono::seconds>(span).count()) +
         " s";
}

// The folder may hold the keyboard only when nobody but the user (and
// root) can change what is in it: another user could otherwise make the
// file first, swap it, or hold the folder's lock.
bool CheckFolder(const std::string& folder, std::string* why) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) {
    *why = Reason(("cannot look at the folder " + folder).c_str());
    return false;
  }
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    *why = "the folder " + folder + " belongs to " + UserText(info.st_uid);
    return false;
  }
  if ((info.st_mode & S_IWOTH) != 0) {
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    *why = "the folder " + folder + " is open to other users (mode " + mode + ")";
    return false;
  }
  return true;
}

// The folder's lock, held while the file is looked at, made or taken over.
// A folder that cannot be opened or a file system without flock is not
// locked; a lock held by someone else past StateLockWait() is a refusal.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    timed_out_ = !WaitForLock([this] { return flock(fd_, LOCK_EX | LOCK_NB) == 0; }) &&
                 errno == ETIMEDOUT;
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // drops the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool timed_out() const { return timed_out_; }

 private:
  int fd_;
  bool timed_out_ = false;
};

// Reads the whole file at `fd` (at most one byte more than any version).
std::vector<uint8_t> ReadAll(int fd) {
  std::vector<uint8_t> bytes(kStateFileSizeVersion1 + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got,
                            static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// What a file that cannot be shared still tells: its state where it is a
// good one, else the factory's. Quiet: the caller warns once.
KeyboardState StateIn(const std::string& path) {
  KeyboardState state = KeyboardState::Factory();
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return state;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return state;
  }
  const std::vector<uint8_t> bytes = ReadAll(fd);
  close(fd);
  std::string why;
  DecodeState(bytes, &state, &why);
  return state;
}

// How one look at the path ended.
enum class Look {
  kMapped,   // found->fd and found->image are set
  kChanged,  // the file was made or replaced: look again
  kPrivate,  // it cannot be shared: found->why, found->state
  kRefused,  // another user's, or held by someone: found->why
};

struct Found {
  int fd = -1;
  uint8_t* image = nullptr;
  std::string why;
  KeyboardState state = KeyboardState::Factory();
};

// Writes `state` as a new version-2 file at `path`; false with found->why.
bool Replace(const std::string& path, const KeyboardState& state,
             Found* found) {
  std::string error;
  if (SaveState(path, state, &error)) return true;
  found->why = error;
  found->state = state;
  return false;
}

Look MapGoodFile(const std::string& path, int fd, const struct stat& info,
                 Found* found) {
  if ((info.st_mode & 07777) != kStateFileMode) fchmod(fd, kStateFileMode);
  void* image = mmap(nullptr, kStateFileSize, PROT_READ | PROT_WRITE,
                     MAP_SHARED, fd, 0);
  if (image == MAP_FAILED) {
    found->why = Reason("cannot be mapped");
    found->state = StateIn(path);
    close(fd);
    return Look::kPrivate;
  }
  found->fd = fd;
  found->image = static_cast<uint8_t*>(image);
  return Look::kMapped;
}

// Opens the file the path names for reading and writing, never a device or
// a FIFO (a device is not even opened): the user's own regular file only.
Look OpenFile(const std::string& path, bool link, Found* found, int* fd,
              struct stat* info) {
  struct stat seen;
  if ((link ? stat(path.c_str(), &seen) : lstat(path.c_str(), &seen)) != 0) {
    found->why = Reason("cannot be looked at");
    return Look::kPrivate;
  }
  if (seen.st_uid != geteuid()) {
    found->why = "a file of " + UserText(seen.st_uid);
    return Look::kRefused;
  }
  if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) {
    found->why = std::string(platform::KindOfFile(seen.st_mode)) +
                 ", not a regular file";
    return Look::kPrivate;
  }
  *fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                               (link ? 0 : O_NOFOLLOW));
  if (*fd < 0) {
    found->why = Reason("cannot be opened for writing");
    found->state = StateIn(path);
    return Look::kPrivate;
  }
  fcntl(*fd, F_SETFL, 0);
  if (fstat(*fd, info) != 0) {
    found->why = Reason("cannot be looked at");
  } else if (info->st_uid != geteuid()) {  // swapped after the look
    found->why = "a file of " + UserText(info->st_uid);
    close(*fd);
    return Look::kRefused;
  } else if (!S_ISREG(info->st_mode)) {
    found->why = "not a regular file";
  } else {
    return Look::kMapped;
  }
  close(*fd);
  return Look::kPrivate;
}

// One look at the path, under the folder lock.
Look LookAt(const std::string& path, Found* found) {
  struct stat link_info;
  if (lstat(path.c_str(), &link_info) != 0) {
    if (errno != ENOENT) {
      found->why = Reason("cannot be looked at");
      return Look::kPrivate;
    }
    return Replace(path, KeyboardState::Factory(), found) ? Look::kChanged
                                                          : Look::kPrivate;
  }
  const bool link = S_ISLNK(link_info.st_mode);
  if (link && link_info.st_uid != geteuid()) {
    found->why = "a link of " + UserText(link_info.st_uid) + ", not followed";
    return Look::kRefused;
  }
  struct stat target;
  if (link && stat(path.c_str(), &target) != 0 && errno == ENOENT) {
    // The user's link names no file yet.
    return Replace(path, KeyboardState::Factory(), found) ? Look::kChanged
                                                          : Look::kPrivate;
  }
  int fd = -1;
  struct stat info;
  const Look opened = OpenFile(path, link, found, &fd, &info);
  if (opened != Look::kMapped) return opened;
  // Against a process that mapped it already.
  if (!LockStateFile(fd, F_WRLCK) && errno == ETIMEDOUT) {
    close(fd);
    found->why = "held by another process (one stopped while it used the "
                 "keyboard?) for more than " + Seconds(StateLockWait());
    return Look::kRefused;
  }
  const std::vector<uint8_t> bytes = ReadAll(fd);
  KeyboardState state;
  std::string why;
  uint32_t version = 0;
  const bool good = DecodeState(bytes, &state, &why, &version);
  if (good && version == kStateFormatVersion) {
    LockStateFile(fd, F_UNLCK);
    return MapGoodFile(path, fd, info, found);
  }
  close(fd);  // drops the lock
  if (good) {  // version 1: taken over
    return Replace(path, state, found) ? Look::kChanged : Look::kPrivate;
  }
  if (version > kStateFormatVersion) {  // a newer program's: left alone
    found->why = why;
    return Look::kPrivate;
  }
  fprintf(stderr, "qdv-vkbd: warning: %s: %s; using the factory state\n",
          path.c_str(), why.c_str());
  return Replace(path, KeyboardState::Factory(), found) ? Look::kChanged
                                                        : Look::kPrivate;
}

}  // namespace

SharedState::SharedState(std::string path, int fd, uint8_t* image)
    : path_(std::move(path)), fd_(fd), image_(image) {}

SharedState::~SharedState() {
  if (fd_ < 0) return;
  munmap(image_, kStateFileSize);
  close(fd_);
}

std::shared_ptr<SharedState> SharedState::Open(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (!MakeStateFolders(folder))
    return Private(path, KeyboardState::Factory(),
                   Reason(("cannot make the folder " + folder).c_str()));
  std::string why;
  if (!CheckFolder(folder, &why)) return Refused(path, why);
  FolderLock folder_lock(folder);
  if (folder_lock.timed_out())
    return Refused(path, "the folder " + folder +
                             " stays locked by another process for more than " +
                             Seconds(StateLockWait()));
  Found found;
  for (int round = 0; round < kOpenRounds; ++round) {
    switch (LookAt(path, &found)) {
      case Look::kMapped:
        return std::shared_ptr<SharedState>(
            new SharedState(path, found.fd, found.image));
      case Look::kChanged:
        continue;
      case Look::kPrivate:
        return Private(path, found.state, found.why);
      case Look::kRefused:
        return Refused(path, found.why);
    }
  }
  return Private(path, StateIn(path), "keeps changing while it is opened");
}

std::shared_ptr<SharedState> SharedState::Refused(const std::string& path,
                                                  const std::string& why) {
  fprintf(stderr,
          "qdv-vkbd: error: %s: %s; not used (keep the state file in a "
          "folder of your own)\n",
          path.c_str(), why.c_str());
  platform::LogFile().Write("%s virtual keyboard: %s: %s; not used\n",
                            path.c_str(), why.c_str());
  return nullptr;
}

std::shared_ptr<SharedState> SharedState::Private(const std::string& path,
                                                  const KeyboardState& state,
                                                  const std::string& why) {
  fprintf(stderr,
          "qdv-vkbd: warning: %s: %s; this process keeps its keyboard to "
          "itself\n",
          path.c_str(), why.c_str());
  std::shared_ptr<SharedState> shared(new SharedState(path, -1, nullptr));
  shared->private_image_ = EncodeState(state);
  shared->image_ = shared->private_image_.data();
  return shared;
}

std::span<uint8_t, kMemorySize> SharedState::bytes() {
  return std::span<uint8_t, kMemorySize>(image_ + kStateMemoryOffset,
                                         kMemorySize);
}

void SharedState::Lock() {
  mutex_.lock();
  locked_ = false;
  if (fd_ < 0) return;
  if (lock_given_up_) {
    // Once a holder kept it past the bound, every access asks only once:
    // a stopped process must not cost every byte the whole wait.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_len = 1;
    locked_ = fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    lock_given_up_ = !locked_;  // a lock taken again is waited for again
    return;
  }
  locked_ = LockStateFile(fd_, F_WRLCK);
  if (locked_) return;
  const bool timed_out = errno == ETIMEDOUT;
  lock_given_up_ = timed_out;
  if (lock_warned_) return;
  lock_warned_ = true;
  const std::string why =
      timed_out ? "held by another process (one stopped while it used the "
                  "keyboard?) for more than " + Seconds(StateLockWait())
                : Reason("cannot be locked");
  fprintf(stderr, "qdv-vkbd: warning: %s: %s; going on unlocked\n",
          path_.c_str(), why.c_str());
}

void SharedState::Unlock() {
  if (locked_) LockStateFile(fd_, F_UNLCK);
  locked_ = false;
  mutex_.unlock();
}

KeyboardState SharedState::ReadLocked() {
  KeyboardState state;
  std::string why;
  if (!DecodeFields(std::span<const uint8_t>(image_, kStateFileSize), &state,
                    &why))
    state.PowerOn();
  std::span<const uint8_t, kMemorySize> memory = bytes();
  std::copy(memory.begin(), memory.end(), state.memory.begin());
  return state;
}

KeyboardState SharedState::Read() {
  StoreLock lock(*this);
  return ReadLocked();
}

void SharedState::Change(const std::function<void(KeyboardState*)>& change) {
  StoreLock lock(*this);
  const KeyboardState before = ReadLocked();
  KeyboardState state = before;
  change(&state);
  EncodeFields(state, std::span<uint8_t>(image_, kStateFileSize));
  // Byte by byte: a block another process writes meanwhile (under its
  // mutex only) is not overwritten with what this one read before it.
  std::span<uint8_t, kMemorySize> memory = bytes();
  for (size_t i = 0; i < kMemorySize; ++i) {
    if (state.memory[i] != before.memory[i]) memory[i] = state.memory[i];
  }
}

void SharedState::WritePicture(const KeyboardPicture& picture) {
  StoreLock lock(*this);
  KeyboardState state;
  std::string why;
  std::span<uint8_t> image(image_, kStateFileSize);
  if (!DecodeFields(image, &state, &why)) state.mode = TransferMode::kNew;
  state.picture = picture;
  EncodeFields(state, image);
}

PicturePublisher::PicturePublisher(std::shared_ptr<SharedState> state,
                                   const Firmware& firmware)
    : state_(std::move(state)),
      seen_changes_(firmware.picture_changes()),
      last_(KeyboardPicture::Of(firmware)) {}

void PicturePublisher::Publish(const Firmware& firmware) {
  if (!look_ && firmware.picture_changes() == seen_changes_) return;
  look_ = false;
  seen_changes_ = firmware.picture_changes();
  KeyboardPicture now = KeyboardPicture::Of(firmware);
  if (now == last_) return;
  state_->WritePicture(now);
  last_ = now;
}

void PicturePublisher::PublishNow(const Firmware& firmware) {
  look_ = false;
  seen_changes_ = firmware.picture_changes();
  last_ = KeyboardPicture::Of(firmware);
  state_->WritePicture(last_);
}

}  // namespace vkbd
