#include "platform/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/write_target.h"

namespace platform {
namespace {

constexpr int kNameAttempts = 100;   // a clash of 64 random bits is already rare

struct Target {
  std::string path;                 // no symbolic link left at its end
  std::optional<struct stat> info;  // empty when there is no such file yet
};

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Fail(std::string* error, const std::string& what, int code) {
  if (error) *error = what + ": " + strerror(code);
  return false;
}

LinkRule RuleOf(FollowLinks follow) {
  return follow == FollowLinks::kOwnOnly ? LinkRule::kOwnOnly
                                         : LinkRule::kProtected;
}

// Follows symbolic links at the end of `path` to the file they name.
bool Resolve(const std::string& path, FollowLinks follow, Target* target,
             std::string* error) {
  struct stat info;
  bool exists = false;
  if (!ResolveWriteTarget(path, RuleOf(follow), &target->path, &info, &exists,
                          error))
    return false;
  target->info.reset();
  if (exists) target->info = info;
  return true;
}

bool WriteAll(int fd, std::span<const uint8_t> content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates a new file beside the target under a random name; -1 with errno
// set when the folder refuses it.
int CreateTemporary(const std::string& folder, const std::string& name,
                    mode_t mode, std::string* temporary) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random) return -1;
    char suffix[24];
    snprintf(suffix, sizeof suffix, ".%016llx",
             static_cast<unsigned long long>(random));
    *temporary = folder + "/." + name + suffix;
    const int fd = ::open(temporary->c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the rename is durable only once the folder is on disk
  ::close(fd);
}

// Rewrites an existing regular file where it stands, opened without
// following a link or blocking, and only while it is still the file that
// was looked at.
bool WriteInPlace(const Target& target, std::span<const uint8_t> content,
                  std::string* error, AtomicFileStep* step) {
  struct stat opened;
  const int fd = OpenWriteTarget(target.path, O_WRONLY, 0, LinkRule::kNone,
                                 error, &opened);
  if (fd < 0) return false;
  if (opened.st_dev != target.info->st_dev ||
      opened.st_ino != target.info->st_ino) {
    ::close(fd);
    if (error) *error = "will not write " + target.path + ": it was replaced meanwhile";
    return false;
  }
  *step = AtomicFileStep::kWrite;
  const off_t size = static_cast<off_t>(content.size());
  const bool ok = WriteAll(fd, content) && ftruncate(fd, size) == 0 &&
                  fsync(fd) == 0;
  const int code = errno;
  ::close(fd);
  if (ok) *step = AtomicFileStep::kNone;
  return ok || Fail(error, "cannot write " + target.path, code);
}

bool ReplaceByRename(const Target& target, const std::string& temporary,
                     int fd, std::span<const uint8_t> content,
                     std::string* error) {
  if (target.info) {
    fchmod(fd, target.info->st_mode & 07777);
    // Only a privileged writer can give the file to someone else; for
    // everyone else the owner is the writer already.
    if (target.info->st_uid != geteuid() || target.info->st_gid != getegid()) {
      if (fchown(fd, target.info->st_uid, target.info->st_gid) == 0)
        fchmod(fd, target.info->st_mode & 07777);  // chown clears set-id bits
    }
  }
  bool ok = WriteAll(fd, content) && fsync(fd) == 0;
  int code = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    return Fail(error, "cannot write " + temporary, code);
  }
  if (rename(temporary.c_str(), target.path.c_str()) != 0) {
    code = errno;
    unlink(temporary.c_str());
    return Fail(error, "cannot replace " + target.path, code);
  }
  SyncFolder(FolderOfPath(target.path));
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path,
                         std::span<const uint8_t> content,
                         mode_t new_file_mode, std::string* error,
                         AtomicFileStep* failed_step, FollowLinks follow) {
  AtomicFileStep ignored;
  AtomicFileStep& step = failed_step ? *failed_step : ignored;
  step = AtomicFileStep::kCreate;
  if (path.empty()) return Fail(error, "no file name", ENOENT);
  Target target;
  if (!Resolve(path, follow, &target, error)) return false;
  if (target.info && S_ISDIR(target.info->st_mode))
    return Fail(error, "cannot write " + target.path, EISDIR);
  if (target.info && !S_ISREG(target.info->st_mode)) {
    if (error)
      *error = "will not write " + target.path + ": " +
               KindOfFile(target.info->st_mode) + ", not a regular file";
    return false;
  }
  if (target.info && target.info->st_nlink > 1)
    return WriteInPlace(target, content, error, &step);

  const std::string folder = FolderOfPath(target.path);
  std::string temporary;
  const mode_t mode = target.info ? S_IRUSR | S_IWUSR : new_file_mode;
  const int fd = CreateTemporary(folder, NameOf(target.path), mode, &temporary);
  if (fd < 0) {
    const int code = errno;
    const bool folder_closed = code == EACCES || code == EPERM;
    if (folder_closed && target.info &&
        access(target.path.c_str(), W_OK) == 0)
      return WriteInPlace(target, content, error, &step);
    return Fail(error, "cannot create a temporary file in " + folder, code);
  }
  step = AtomicFileStep::kWrite;
  const bool written = ReplaceByRename(target, temporary, fd, content, error);
  if (written) step = AtomicFileStep::kNone;
  return written;
}

}  // namespace platform
