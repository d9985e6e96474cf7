// Where the control sockets of a user's processes live (control_server.h),
// and what makes that folder safe to use.
//
//   - The folder: $XDG_RUNTIME_DIR/qdv when XDG_RUNTIME_DIR is an absolute
//     path (the per-user runtime folder a login session gets), else
//     /tmp/qdv-<uid> (a session without one: a container, cron, su).
//   - A socket: vkbd-<pid>.sock, the pid of the process that listens on it.
//   - The folder is used only when it is a real folder (not a symbolic
//     link), owned by the user, with no access for group or others (0700);
//     it is made so when missing, its parent must exist. Its parent must be
//     a real folder nobody else may rename entries of: the user's own with
//     no access for others (an XDG_RUNTIME_DIR of mode 0755, or another
//     user's, is refused), or root's with the sticky bit (/tmp). Anything
//     else (a folder another user made in /tmp first, say) is refused with
//     the reason, and nothing is listened on or connected to there.
//
// Pure functions over the file system; no shared state; any thread.
#ifndef QDV_VKBD_CONTROL_FOLDER_H_
#define QDV_VKBD_CONTROL_FOLDER_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/calling_convention.h"

namespace vkbd {

// The folder for the effective user of this process (see above).
QDV_EXPORT std::string ControlFolder();

// Checks `folder` as above, making it first when `make` is set and it is
// missing. False with `why` and errno set: ENOENT for a missing folder (when
// not making it), ENOTDIR, EPERM (another user's) or EACCES (open to others,
// or a parent that is not safe) for one that is not safe, another value when
// it cannot be looked at.
QDV_EXPORT bool CheckControlFolder(const std::string& folder, bool make,
                                   std::string* why);

QDV_EXPORT std::string ControlSocketPath(const std::string& folder, pid_t pid);
// The pid a socket's file name carries; none for other names.
QDV_EXPORT std::optional<pid_t> PidOfSocketName(std::string_view name);

}  // namespace vkbd

#endif  // QDV_VKBD_CONTROL_FOLDER_H_
