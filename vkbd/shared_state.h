// One keyboard per state file: the state file (state_file.h, version 2)
// mapped shared into every process that attaches it, so its memory is one
// memory. What one process downloads is what every other reads at once;
// nothing is saved whole any more, so no process can bring back an older
// keytable. The firmware's protocol state (parser, display, readers, fault
// counts) stays each process's own; the file keeps a picture of display,
// readers and indicators as the last process that changed them left them.
//
// Opening (Open):
//   - The folder is made if missing (0700). It must belong to the user (or
//     root) and be closed to writing by others: in a folder others may
//     write to (/tmp), another user could make the file first, swap it or
//     hold its lock. It is locked (flock) while the file is looked at, made
//     or taken over, so two processes starting together find one file; the
//     lock is waited for at most StateLockWait() (state_file.h).
//   - No file: the factory state is written (platform::WriteFileAtomically,
//     mode 0600). A version-1 file is taken over: its state is written as
//     version 2 the same way. A bad file (truncated, corrupt, foreign) gives
//     one warning ("qdv-vkbd: warning: <path>: <why>; using the factory
//     state") and is replaced by the factory state. No other process maps a
//     file while it is replaced: every process opens under the folder lock,
//     and a mapped file is always a good version-2 one.
//   - A symbolic link at the path is followed only when it is the user's
//     own, and the file itself must be the user's own regular file (a
//     device is never opened); its mode is set to 0600 if it has another.
//   - Refused, with no keyboard at all: a folder of another user or one
//     others may write to, a link or a file of another user, a folder lock
//     or a file lock held past the bound. Open prints "qdv-vkbd: error:
//     <path>: <why>; not used (keep the state file in a folder of your
//     own)", writes the same to the log (platform/log.h) and returns null,
//     so a program finds no keyboard instead of one that forgets what it
//     was given.
//   - When the file cannot be shared for a reason of the user's own (a
//     read-only folder or file system, a file that is no regular file, a
//     format newer than this program's, a file system that refuses shared
//     mappings) the keyboard runs on a private memory, started from what
//     the file holds where it can be read, with one warning: "qdv-vkbd:
//     warning: <path>: <why>; this process keeps its keyboard to itself".
//     Nothing is written to the file then, ever.
//
// The lock: an open file description lock on the file's first byte
// (LockStateFile), taken around every read or change of the mapping (a
// memory read, the checksum update, a picture, a change of the state),
// together with a mutex for the threads of this process. The kernel drops
// it when its holder dies, so a process killed in the middle blocks nobody;
// what that process had written of a block stays written, as in a keyboard
// that lost its host mid-transfer. A process stopped while it holds it
// (Ctrl-Z) is waited for StateLockWait(); then this process warns once
// ("...; going on unlocked") and from then on asks for the lock without
// waiting until it gets it again, so no access waits for a stopped process
// twice.
//
// A block of a transfer is written under the mutex alone: the file lock
// would cost every block of a download two system calls, most of the
// host's work for it. Another process may then find a block half written,
// as it finds the download itself half done, but never loses one: a
// change of the state (Change) writes back only the bytes it changed.
//
// The mapping is written back by the kernel as any shared file mapping is;
// truncating the file under a running process is not supported (its next
// access faults). A process forked from one that opened the keyboard shares
// that opening's lock with its parent, so the two do not exclude each
// other: a child that uses the keyboard opens it anew.
//
// Thread: every method may be called from any thread.
#ifndef QDV_VKBD_SHARED_STATE_H_
#define QDV_VKBD_SHARED_STATE_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/calling_convention.h"
#include "vkbd/firmware.h"
#include "vkbd/keyboard_memory.h"
#include "vkbd/state_file.h"

namespace vkbd {

class QDV_EXPORT SharedState final : public MemoryStore {
 public:
  // The keyboard kept at `path` (see above); null, after the error, when
  // the path is refused.
  static std::shared_ptr<SharedState> Open(const std::string& path);
  ~SharedState() override;
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // False when this process runs on a private memory (see above).
  bool shared() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // MemoryStore: the memory in the mapping.
  std::span<uint8_t, kMemorySize> bytes() override;
  void Lock() override;
  void Unlock() override;
  // The mutex alone (see above).
  void LockForBlock() override { mutex_.lock(); }
  void UnlockForBlock() override { mutex_.unlock(); }

  // The whole state at one moment. A picture field that is out of range
  // reads as the power-on picture.
  KeyboardState Read();
  // Reads, lets `change` change the state, writes back what it changed:
  // one step.
  void Change(const std::function<void(KeyboardState*)>& change);
  // Writes the picture, keeping memory and mode.
  void WritePicture(const KeyboardPicture& picture);

 private:
  SharedState(std::string path, int fd, uint8_t* image);
  // A private memory holding `state`, after the warning.
  static std::shared_ptr<SharedState> Private(const std::string& path,
                                              const KeyboardState& state,
                                              const std::string& why);
  // Null, after the error.
  static std::shared_ptr<SharedState> Refused(const std::string& path,
                                              const std::string& why);
  KeyboardState ReadLocked();

  std::string path_;
  int fd_ = -1;               // the mapped file; -1 for a private memory
  uint8_t* image_ = nullptr;  // kStateFileSize bytes: the file's layout
  std::vector<uint8_t> private_image_;
  std::mutex mutex_;   // this process's threads; taken before the file lock
  bool lock_warned_ = false;
  bool locked_ = false;         // the file lock is held now
  bool lock_given_up_ = false;  // its last wait ran out (see Lock)
};

// Keeps the picture in a SharedState up to date with one firmware: writes
// it when it differs from what this publisher wrote (or found) last. A byte
// that cannot have changed it (Firmware::picture_changes stands still: a
// block of a download) costs one comparison of two counts. Not
// thread-safe: used by the thread that feeds the firmware.
class QDV_EXPORT PicturePublisher {
 public:
  // `firmware`'s picture as it is now counts as published.
  PicturePublisher(std::shared_ptr<SharedState> state, const Firmware& firmware);

  void Publish(const Firmware& firmware);
  // Writes the picture whether or not it changed.
  void PublishNow(const Firmware& firmware);
  // The firmware was replaced by another (the keyboard plugged into another
  // socket), whose count starts over: the next Publish takes the picture.
  void FirmwareReplaced() { look_ = true; }

 private:
  std::shared_ptr<SharedState> state_;
  uint32_t seen_changes_;
  bool look_ = false;
  KeyboardPicture last_;
};

}  // namespace vkbd

#endif  // QDV_VKBD_SHARED_STATE_H_
