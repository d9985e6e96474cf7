// What a program of the tool set may write to, and opening it so: every
// keytable, listing, log and state file goes through these rules, because
// another local user is an adversary who may plant a link, a FIFO or a
// device where a file is expected (in /tmp, in a shared folder).
//
// The rules:
//   - A symbolic link is followed only where the kernel's protected-symlink
//     rule would follow it, whether or not that rule is switched on: the
//     link is the writer's own (effective user), or the folder holding it
//     is not both sticky and writable by others, or the link's owner owns
//     that folder. LinkRule::kOwnOnly follows the writer's own links only.
//   - Only regular files are written. A file is opened without blocking
//     (a FIFO with nobody reading fails at once, one with a reader is
//     refused after the open), without making it the controlling terminal,
//     and looked at with fstat: a FIFO, a device, a socket or a folder is
//     refused before a byte is written.
//   - Opening with O_CREAT an existing file in a folder that is sticky and
//     writable by others is refused unless the file is the writer's own or
//     the folder owner's, as the kernel's protected-regular rule does: a
//     file another user put there first is not taken as ours.
//
// Every refusal is false or -1 with a sentence that names the path and the
// reason ("will not follow /tmp/k.qdv: a link of user 65534 in /tmp, a
// sticky folder others may write to"); errno is set. Nothing is thrown.
//
// Pure functions over the file system; any thread.
#ifndef QDV_PLATFORM_WRITE_TARGET_H_
#define QDV_PLATFORM_WRITE_TARGET_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "common/calling_convention.h"

namespace platform {

// Which symbolic links a writer follows.
enum class LinkRule {
  kProtected,  // as the kernel's protected-symlink rule (above)
  kOwnOnly,    // only the writer's own links
  kNone,       // no link at all
};

// The folder part of `path` ("." when it has none, "/" for "/name").
QDV_EXPORT std::string FolderOfPath(const std::string& path);

// Whether the link at `link_path`, whose lstat is `link_info`, may be
// followed under `rule`. False with `why` (and errno EACCES) when not.
QDV_EXPORT bool MayFollowLink(const std::string& link_path,
                              const struct stat& link_info, LinkRule rule,
                              std::string* why);

// "user 65534 (nobody)" (without the name where none is known): how a
// refusal names the owner of what it refuses.
QDV_EXPORT std::string UserText(uid_t uid);

// "a FIFO", "a character device", ... for a file that is not regular.
QDV_EXPORT const char* KindOfFile(mode_t mode);

// Follows the symbolic links at the end of `path` under `rule` (at most 40,
// as the kernel does) to the path of the file they name, which need not
// exist: `*info_found` tells whether it does and `*info` is then its lstat.
// False with `why` when a link may not be followed or cannot be read.
QDV_EXPORT bool ResolveWriteTarget(const std::string& path, LinkRule rule,
                                   std::string* resolved, struct stat* info,
                                   bool* info_found, std::string* why);

// Whether `path` may be written under the rules above, looked at without
// opening or making anything: its links followed under `rule`, the file
// they name a regular file or none yet (its folder is not looked at). For
// a front end that refuses a target before a long transfer. False with
// `why`.
QDV_EXPORT bool CheckWriteTarget(const std::string& path, LinkRule rule,
                                 std::string* why);

// Opens `path` for writing under the rules above: the links at its end
// followed under `rule`, then the file itself opened without following a
// link. `flags` are open's (O_WRONLY or O_RDWR, and O_APPEND, O_CREAT,
// O_EXCL, O_TRUNC as wanted; O_TRUNC is applied only once the file is
// known to be regular). `mode` is for a file O_CREAT makes (less the umask).
// The descriptor (close-on-exec, blocking again) or -1 with `why`.
// `info`, when given, receives the open file's fstat.
QDV_EXPORT int OpenWriteTarget(const std::string& path, int flags, mode_t mode,
                               LinkRule rule, std::string* why,
                               struct stat* info = nullptr);

}  // namespace platform

#endif  // QDV_PLATFORM_WRITE_TARGET_H_
