// A named (or unnamed) block of memory shared between processes, with the
// lifetime rules of a Windows named kernel object: the groundwork of the
// events, sections and timer of ipc.h.
//
// A segment is a POSIX shared memory object "/qdv-<uid>-[<scope>-]<name>" (see
// IpcObjectPath in ipc.h), created with permissions 0600. Another local user
// is an adversary who may make the name first: before anything waits on the
// object it is opened without following a link and refused unless it is a
// regular file of this user that no one else may open (the error names the
// file and its owner). Every wait for one of its locks is bounded (2 s).
// Its first page is a SegmentHeader; a section's data follows at
// header()->data_offset, page aligned.
//
// Reference counting is left to the kernel, so that a process that dies
// holding a handle does not keep the name alive for ever: every open
// SharedSegment holds a shared open-file-description lock on byte 1 of the
// object ("holder" lock), which the kernel drops when the descriptor is
// closed, also by the death of the process. Creating, opening and closing
// run under an exclusive lock on byte 0 ("guard" lock). The handle that
// closes and finds no other holder removes the name. An object whose holders
// all died is found without holders by the next opener: Acquire with
// kCreateOrOpen then creates it afresh, kOpenExisting reports it absent.
//
// A SharedSegment belongs to the process that acquired it. A child made by
// fork() inherits the descriptor and with it the parent's holder lock; when
// the child destroys its copy it only unmaps, so the parent's reference
// stays intact. A child that needs the object opens it by name.
//
// Internal to libqdvplatform.so. Thread: a segment may be used by any number
// of threads; its header words are atomics.
#ifndef QDV_PLATFORM_SHARED_SEGMENT_H_
#define QDV_PLATFORM_SHARED_SEGMENT_H_

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class SegmentKind : uint32_t {
  kEvent = 1,
  kSection = 2,
  kTimer = 3,
};

// The shared first page. All fields are written before `magic` is, and an
// opener never reads a segment whose magic is wrong, so the plain fields are
// never seen half-written.
struct SegmentHeader {
  std::atomic<uint32_t> magic;
  SegmentKind kind;
  uint32_t flags;  // events: kEventManualReset
  uint32_t reserved;
  uint64_t data_offset;  // sections: where the data starts (page aligned)
  uint64_t data_size;    // sections: the data's size in bytes
  // Events and the timer: generation << 1 | signalled (events) or armed
  // (timer). Every set that signals adds a generation, so a waiter that slept
  // through a set and the reset that followed still knows it was released.
  std::atomic<uint32_t> word;
  uint32_t reserved2;
  std::atomic<int64_t> due_ns;  // timer: CLOCK_MONOTONIC due time
};
static_assert(std::atomic<int64_t>::is_always_lock_free);

inline constexpr uint32_t kSegmentMagic = 0x31564451;  // "QDV1"
inline constexpr uint32_t kEventManualReset = 1;

enum class SegmentDisposition {
  kCreateOrOpen,  // CreateEvent/CreateFileMapping/CreateWaitableTimer
  kOpenExisting,  // OpenEvent/OpenFileMapping/OpenWaitableTimer
};

// What a caller asks for. |data_size| is for sections: the least size of an
// existing one, the size of a new one. |init| fills in a new header's
// kind-specific fields (flags, word), before magic is set.
struct SegmentRequest {
  SegmentKind kind;
  SegmentDisposition disposition;
  uint64_t data_size = 0;
  void (*init)(SegmentHeader* header, const void* arg) = nullptr;
  const void* init_arg = nullptr;
};

class SharedSegment {
 public:
  // Creates or opens the object |name| ("" makes an unnamed object private
  // to this process and its children, as a NULL name does on Windows). On
  // success |already_existed|, if given, tells whether an existing object was
  // opened. On failure returns nullptr and sets |error|.
  static std::shared_ptr<SharedSegment> Acquire(std::string_view name,
                                                const SegmentRequest& request,
                                                bool* already_existed,
                                                std::string* error);

  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  SegmentHeader* header() const { return header_; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  SharedSegment(int fd, SegmentHeader* header, std::string name,
                std::string posix_name);

  int fd_;                  // owned; holds this handle's locks
  SegmentHeader* header_;   // mapping of the first page; owned
  std::string name_;        // the Windows name, for error texts
  std::string posix_name_;  // empty for an unnamed segment
  pid_t owner_pid_;         // the process whose reference this is
};

// Size of the header page (the system page size).
size_t SegmentHeaderSize();

// The file behind the POSIX shared memory name |posix_name| ("/qdv-0-X" is
// "/dev/shm/qdv-0-X"), as error texts show it.
std::string SegmentFilePath(const std::string& posix_name);

}  // namespace platform

#endif  // QDV_PLATFORM_SHARED_SEGMENT_H_
