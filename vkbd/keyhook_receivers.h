// The receivers of the virtual keyboard-hook service, as the section
// "OposSharedMemory" records them in the service's own part
// (common/keyhook.h): their count over all processes, and a table with one
// slot per registration, so that every instance of the service (one in each
// process that loaded libkeyhook-virtual.so) knows every receiver of every
// process.
//
// What it promises:
//   - Insert and Remove count a registration of the calling process in and
//     out, recording it in a free slot (a registration beyond the table is
//     counted but cannot be checked);
//   - Prune leaves out every registration whose process has ended (killed
//     while it held the link, say): its slot is freed and its count taken
//     back. A slot means one process: its pid, when that process started
//     and its pid namespace. A pid the kernel has since given to another
//     process does not keep the old registration alive; a slot of another
//     pid namespace cannot be checked from here and stays. A process of a
//     slot is checked once against its start time and then watched through
//     a pidfd, which refers to that process for good and reports its end
//     even while it is a zombie: a check is one poll, not a read of /proc;
//   - Reporters lists the registrations whose receiver reports the codes it
//     took (our USB transport's worker claims its process's slot for that).
//
// Not thread-safe: the service calls it under its own lock. Instances in
// other processes work on the same section at once; a slot changes hands
// only by compare-and-swap, and the count never goes below 0.
#ifndef QDV_VKBD_KEYHOOK_RECEIVERS_H_
#define QDV_VKBD_KEYHOOK_RECEIVERS_H_

#include <stdint.h>
#include <sys/types.h>

#include <array>
#include <cstddef>

#include "common/keyhook.h"

namespace vkbd {

class KeyhookReceivers {
 public:
  using SlotList = std::array<uint32_t, KEYHOOK_SLOTS>;

  KeyhookReceivers();
  ~KeyhookReceivers();  // closes the pidfds
  KeyhookReceivers(const KeyhookReceivers&) = delete;
  KeyhookReceivers& operator=(const KeyhookReceivers&) = delete;

  // The mapped section to work on (KEYHOOK_SHARED_MEMORY_SIZE bytes, not
  // owned), or nullptr. The section is marked as one whose service reads
  // its receivers' reports.
  void Attach(void* section);

  // One more / one fewer registration of this process. Remove frees one of
  // this process's slots, one without a reporter first.
  void Insert();
  void Remove();

  // Leaves out the registrations of processes that have ended; how many.
  uint32_t Prune();

  // Registrations over all processes.
  uint32_t Count() const;

  // The registered slots whose receiver reports; how many there are.
  size_t Reporters(SlotList* slots) const;
  // Whether `slot` is still registered with a reporter.
  bool Reporting(uint32_t slot) const;
  // The serial of the last code the reporter of `slot` took.
  const uint32_t* Taken(uint32_t slot, bool key_up) const;

 private:
  // What this process knows of the process a slot names.
  struct Watch {
    pid_t pid = 0;
    uint64_t start = 0;
    int pidfd = -1;  // owned
  };

  uint32_t* Word(size_t offset) const;
  uint64_t* Wide(size_t offset) const;
  static size_t SlotAt(uint32_t slot) {
    return KEYHOOK_TABLE + slot * KEYHOOK_SLOT_SIZE;
  }
  bool Ended(uint32_t slot, pid_t pid, uint64_t start);
  void Forget(uint32_t slot);
  bool Free(uint32_t slot);

  uint8_t* section_ = nullptr;
  pid_t self_;
  uint64_t self_start_;
  uint64_t self_pid_ns_;
  std::array<Watch, KEYHOOK_SLOTS> watches_;
};

}  // namespace vkbd

#endif  // QDV_VKBD_KEYHOOK_RECEIVERS_H_
