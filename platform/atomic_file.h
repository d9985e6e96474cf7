// Writing a whole file so that a reader finds either the old content or the
// new, never half of it: every keytable the tool set writes (compiled or
// uploaded) and the virtual keyboard's state file go through here.
//
// How a file is replaced:
//   - The target is resolved first: a symbolic link at the target is
//     followed (up to 40 links) and the file it names is written, so the
//     link stays a link, but only where the kernel's protected-symlink rule
//     would follow it (write_target.h): the writer's own link, or one in a
//     folder that is not sticky and open to others, or one whose owner owns
//     that folder. A link another user planted in /tmp is not followed: the
//     write fails (EACCES) and says whose link it is. With
//     FollowLinks::kOwnOnly only the writer's own links are followed. A
//     link planted after the look is replaced by the rename, never
//     followed.
//   - Only a regular file (or no file yet) is a target: a FIFO, a device or
//     a socket at the target is refused with its kind, before anything is
//     opened, so nothing blocks on a FIFO and no device is written.
//   - The new content goes to a temporary file created exclusively (O_EXCL,
//     never through a link) under an unpredictable name in the target's
//     folder, is synced, and is renamed over the target; the folder is
//     synced after the rename. A failure removes the temporary file and
//     leaves the target as it was.
//   - An existing target keeps its permission bits (and, where the process
//     may, its owner and group); a new file gets `new_file_mode` less the
//     process umask, which is never changed (the kernel applies it).
//   - A target with more than one hard link is rewritten in place, since a
//     rename would cut it off from its other names; so is a target in a
//     folder this process may not write to but which it may write itself.
//     In place means: opened without O_CREAT, without following a link and
//     without blocking, written only while it is still the regular file that
//     was looked at, then cut to length and synced; a failure there can
//     leave the target short.
//
// Errors are returned as false with a text for the user, "cannot create a
// temporary file in /srv/keys: Permission denied", "will not write /tmp/k.qdv:
// a FIFO, not a regular file", and the step that failed:
// making the new file (the target could not be created) or writing it;
// nothing is thrown.
//
// Thread: any thread; two writers of one target leave one of the two
// contents whole.
#ifndef QDV_PLATFORM_ATOMIC_FILE_H_
#define QDV_PLATFORM_ATOMIC_FILE_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <span>
#include <string>

#include "common/calling_convention.h"

namespace platform {

enum class AtomicFileStep {
  kNone,
  kCreate,  // no file could be made or opened for the target
  kWrite,   // writing, syncing or renaming the new content failed
};

// Which symbolic links at the target are followed: as the kernel's
// protected-symlink rule would, or only the writer's own.
enum class FollowLinks { kProtected, kOwnOnly };

QDV_EXPORT bool WriteFileAtomically(const std::string& path,
                                    std::span<const uint8_t> content,
                                    mode_t new_file_mode,
                                    std::string* error = nullptr,
                                    AtomicFileStep* failed_step = nullptr,
                                    FollowLinks follow = FollowLinks::kProtected);

}  // namespace platform

#endif  // QDV_PLATFORM_ATOMIC_FILE_H_
