/*
 * Gets from a path to a descriptor in two stages: lstat follows the links at its end one at a
 * time, then the resolved path is opened and judged again by fstat. The second look repeats the
 * first because the file may be exchanged in between, so the answer on the open descriptor
 * decides. CheckWriteTarget runs the first stage alone. Refusals of both stages end in Refuse,
 * which lets a check return the result directly. No state is kept between calls.
 */
#include "platform/write_target.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path

// The result is false in every case. A null `why` drops only the sentence. errno is assigned last,
// since copying the text may allocate and so change it.
bool Refuse(std::string* why, const std::string& text, int code) {
  if (why) *why = text;
  errno = code;
  return false;
}

bool FailWith(std::string* why, const std::string& what, int code) {
  return Refuse(why, what + ": " + strerror(code), code);
}

// A folder anyone may put files into, where only the sticky bit keeps
// them from removing each other's: /tmp, /var/tmp, /dev/shm.
bool OpenToOthers(const struct stat& folder) {
  // Both bits must be set: 01777 counts, while 0777 (not sticky) and 01755 (others cannot write)
  // do not.
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

std::string OpenFolderText(const std::string& folder) {
  return " in " + folder + ", a sticky folder others may write to";
}

// Refuses `path`, which lstat found to be `mode`, unless it is a regular
// file (or no file at all).
bool CheckKind(const std::string& path, mode_t mode, std::string* why) {
  // Judges only the type bits, so it serves both the lstat before the open and the fstat after it.
  // A folder gets EISDIR, any other kind EINVAL.
  if (S_ISREG(mode)) return true;
  if (S_ISDIR(mode)) return Refuse(why, "will not write " + path + ": a folder", EISDIR);
  return Refuse(why,
                "will not write " + path + ": " + KindOfFile(mode) +
                    ", not a regular file",
                EINVAL);
}

// The protected-regular rule for an O_CREAT open of a file that was there.
bool MayTakeExisting(const std::string& path, const struct stat& info,
                     std::string* why) {
  // This also lets through a file that the open itself has just made, as it normally belongs to
  // the effective user.
  if (info.st_uid == geteuid()) return true;
  const std::string folder = FolderOfPath(path);
  struct stat folder_info;
  if (stat(folder.c_str(), &folder_info) != 0)
    return FailWith(why, "cannot look at the folder " + folder, errno);
  // For example, in a 01777 folder of root, a file of root is taken by user 1000, but a file of
  // user 1001 is not.
  if (!OpenToOthers(folder_info) || folder_info.st_uid == info.st_uid) return true;
  return Refuse(why,
                "will not write " + path + ": a file of " +
                    UserText(info.st_uid) + OpenFolderText(folder),
                EACCES);
}

// Says why opening `target` failed: something other than a regular file
// may have been put there after the look.
void ExplainFailedOpen(const std::string& target, int code, std::string* why) {
  struct stat now;
  // Asked before CheckKind, which would report a link merely as not being a regular file. lstat
  // overwrites errno, which is why the open's error comes in as `code`.
  if (lstat(target.c_str(), &now) == 0 && S_ISLNK(now.st_mode)) {
    Refuse(why, "will not follow " + target + ": a symbolic link", ELOOP);
    return;
  }
  if (lstat(target.c_str(), &now) == 0 && !CheckKind(target, now.st_mode, why))
    return;
  FailWith(why, "cannot open " + target, code);
}

}  // namespace

std::string UserText(uid_t uid) {
  std::string text = "user " + std::to_string(uid);
  passwd entry;
  passwd* found = nullptr;
  char buffer[1024];
  // The name is an extra: with no such account, or an entry too large for the buffer, the number
  // stands alone.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 &&
      found != nullptr)
    text += std::string(" (") + found->pw_name + ")";
  return text;
}

std::string FolderOfPath(const std::string& path) {
  // Works on the text alone: "a/b" gives "a", and "a/b/" gives "a/b".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

const char* KindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a regular file";
  return "a special file";
}

bool MayFollowLink(const std::string& link_path, const struct stat& link_info,
                   LinkRule rule, std::string* why) {
  // Comes before the question of ownership, so under kNone even the writer's own link is refused.
  if (rule == LinkRule::kNone)
    return Refuse(why, "will not follow " + link_path + ": a symbolic link",
                  ELOOP);
  if (link_info.st_uid == geteuid()) return true;
  const std::string refused = "will not follow " + link_path + ": a link of ";
  // Ends kOwnOnly before the folder is looked at; what follows applies to kProtected alone.
  if (rule == LinkRule::kOwnOnly)
    return Refuse(why, refused + UserText(link_info.st_uid), EACCES);
  const std::string folder = FolderOfPath(link_path);
  struct stat folder_info;
  if (stat(folder.c_str(), &folder_info) != 0)
    return FailWith(why, "cannot look at the folder " + folder, errno);
  if (!OpenToOthers(folder_info) || folder_info.st_uid == link_info.st_uid)
    return true;
  return Refuse(why, refused + UserText(link_info.st_uid) + OpenFolderText(folder),
                EACCES);
}

bool ResolveWriteTarget(const std::string& path, LinkRule rule,
                        std::string* resolved, struct stat* info,
                        bool* info_found, std::string* why) {
  std::string current = path;
  // Passes 0 to 39 can follow 40 links and pass 40 looks at what the last one names. A 41st link,
  // or links in a circle, leaves the loop and fails with ELOOP.
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (lstat(current.c_str(), info) != 0) {
      // A missing file is a success here, also at the end of a dangling link, because the caller
      // may be about to create it. `info` then holds nothing usable.
      if (errno != ENOENT) return FailWith(why, "cannot look at " + current, errno);
      *resolved = current;
      *info_found = false;
      return true;
    }
    if (!S_ISLNK(info->st_mode)) {
      *resolved = current;
      *info_found = true;
      return true;
    }
    // Each link of a chain is judged by its own owner and folder, so a permitted first link does
    // not vouch for the next.
    if (!MayFollowLink(current, *info, rule, why)) return false;
    char link[PATH_MAX];
    // readlink adds no terminating zero; the string below is built from the returned size.
    const ssize_t size = readlink(current.c_str(), link, sizeof link - 1);
    if (size < 0) return FailWith(why, "cannot read the link " + current, errno);
    const std::string next(link, static_cast<size_t>(size));
    // A relative target counts from the folder of the link, not the working directory: /tmp/a/link
    // naming "real" becomes /tmp/a/real.
    current = next.front() == '/' ? next : FolderOfPath(current) + "/" + next;
  }
  return FailWith(why, "cannot follow " + path, ELOOP);
}

bool CheckWriteTarget(const std::string& path, LinkRule rule,
                      std::string* why) {
  std::string target;
  struct stat info;
  bool exists = false;
  // The order matters: `exists` and `info` mean something only after the resolve succeeded, and
  // `info` only when the file exists.
  return ResolveWriteTarget(path, rule, &target, &info, &exists, why) &&
         (!exists || CheckKind(target, info.st_mode, why));
}

int OpenWriteTarget(const std::string& path, int flags, mode_t mode,
                    LinkRule rule, std::string* why, struct stat* info) {
  std::string target;
  struct stat seen;
  bool exists = false;
  if (!ResolveWriteTarget(path, rule, &target, &seen, &exists, why)) return -1;
  // A device is never opened at all: opening a terminal alone raises its
  // modem lines.
  if (exists && !CheckKind(target, seen.st_mode, why)) return -1;
  // O_TRUNC is held back because open would empty the file before fstat could judge it. The target
  // was no link when resolved, so O_NOFOLLOW catches one put there since, and O_NONBLOCK keeps a
  // FIFO put there from hanging the open.
  const int open_flags =
      (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd;
  do {
    fd = ::open(target.c_str(), open_flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int code = errno;
    ExplainFailedOpen(target, code, why);
    return -1;
  }
  struct stat opened;
  // From here each step runs only while `ok` holds, so the sentence and errno are those of the
  // first failure.
  bool ok = fstat(fd, &opened) == 0 || FailWith(why, "cannot look at " + target, errno);
  ok = ok && CheckKind(target, opened.st_mode, why);
  // Uses the fstat rather than `exists`, since the file may have appeared after the first look.
  ok = ok && ((flags & O_CREAT) == 0 || MayTakeExisting(target, opened, why));
  // Blocking again: a regular file never blocks, and the caller's writes
  // should not stop short on EAGAIN.
  if (ok && fcntl(fd, F_SETFL, flags & O_APPEND) != 0)
    ok = FailWith(why, "cannot set up " + target, errno);
  // Emptying comes last, when kind and owner have passed, so a refused file keeps its content.
  if (ok && (flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0)
    ok = FailWith(why, "cannot empty " + target, errno);
  if (!ok) {
    // close may change errno, which the caller is to find as the refusal set it.
    const int code = errno;
    ::close(fd);
    errno = code;
    return -1;
  }
  if (info) *info = opened;
  return fd;
}

}  // namespace platform
