/*
 * Picks the folder for a user's control sockets, checks it and its parent by owner, type and mode,
 * and converts between a pid and a socket's file name. CheckControlFolder judges the parent first,
 * then makes the folder if asked, and applies the same checks to a folder it found and one it just
 * made. A refusal puts its reason in why, and where the code chooses the errno itself, it sets it
 * after building that text.
 */
#include "vkbd/control_folder.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

namespace vkbd {
namespace {

constexpr std::string_view kPrefix = "vkbd-";
constexpr std::string_view kSuffix = ".sock";

// The mask drops the file type bits: a folder's 040755 becomes "0755".
std::string ModeText(mode_t mode) {
  char text[8];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// "/run/a/qdv" gives "/run/a", "/qdv" gives "/", and a name without a slash gives ".".
std::string ParentOf(const std::string& folder) {
  const size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

// Whoever may rename entries of the folder's parent may swap the folder for
// a link to one of theirs between two steps: the parent must be the user's
// own and closed to others (the runtime folder), or root's with the sticky
// bit (/tmp), where nobody else may rename what is ours.
bool CheckParent(const std::string& folder, std::string* why) {
  const std::string parent = ParentOf(folder);
  struct stat info;
  if (lstat(parent.c_str(), &info) != 0) {
    *why = "its parent " + parent + ": " + strerror(errno);
    return false;
  }
  // This case must come first: /tmp is usually mode 1777 and root's, which the next check would
  // refuse.
  if (S_ISDIR(info.st_mode) && info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0)
    return true;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    *why = "its parent " + parent + " is not a folder of this user closed to "
           "others (0700; " +
           (S_ISLNK(info.st_mode)  ? std::string("a symbolic link")
            : !S_ISDIR(info.st_mode) ? std::string("not a folder")
                                     : "uid " + std::to_string(info.st_uid) +
                                           ", mode " + ModeText(info.st_mode)) +
           "): set XDG_RUNTIME_DIR to the user's own runtime folder";
    errno = EACCES;
    return false;
  }
  return true;
}

}  // namespace

// An unset or relative XDG_RUNTIME_DIR falls through to /tmp. The effective uid names that folder,
// the same uid its owner is compared with later.
std::string ControlFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/qdv";
  return "/tmp/qdv-" + std::to_string(geteuid());
}

bool CheckControlFolder(const std::string& folder, bool make, std::string* why) {
  if (!CheckParent(folder, why)) return false;
  struct stat info;
  // lstat does not follow a symbolic link, so a link is judged as a link and refused below,
  // wherever it points.
  if (lstat(folder.c_str(), &info) != 0) {
    // Saved at once, because building the message may change errno before the caller reads it.
    const int error = errno;
    if (error != ENOENT || !make) {
      *why = error == ENOENT ? "no such folder" : strerror(error);
      errno = error;
      return false;
    }
    // EEXIST is no failure: another process may have made the folder since the lstat above.
    // Whatever is there now is looked at again and passes through the same checks.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = std::string("cannot make the folder: ") + strerror(errno);
      return false;
    }
    if (lstat(folder.c_str(), &info) != 0) {
      *why = strerror(errno);
      return false;
    }
  }
  if (!S_ISDIR(info.st_mode)) {
    *why = S_ISLNK(info.st_mode) ? "a symbolic link, not a folder"
                                 : "not a folder";
    errno = ENOTDIR;
    return false;
  }
  if (info.st_uid != geteuid()) {
    *why = "the folder belongs to another user (uid " +
           std::to_string(info.st_uid) + ")";
    errno = EPERM;
    return false;
  }
  if ((info.st_mode & 077) != 0) {
    *why = "the folder's mode is " + ModeText(info.st_mode) +
           "; it must give group and others no access (0700)";
    errno = EACCES;
    return false;
  }
  return true;
}

std::string ControlSocketPath(const std::string& folder, pid_t pid) {
  return folder + "/" + std::string(kPrefix) + std::to_string(pid) +
         std::string(kSuffix);
}

std::optional<pid_t> PidOfSocketName(std::string_view name) {
  // "<=" demands at least one character between prefix and suffix, so "vkbd-.sock" is refused here
  // and digits[0] below exists.
  if (name.size() <= kPrefix.size() + kSuffix.size() ||
      name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix)
    return std::nullopt;
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The number must fill the whole middle part, so "12x" is refused, as are values too large for
  // pid_t. Refusing a leading zero gives each pid just one name: "vkbd-042.sock" is not taken for
  // 42.
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0 ||
      digits[0] == '0')
    return std::nullopt;
  return pid;
}

}  // namespace vkbd
