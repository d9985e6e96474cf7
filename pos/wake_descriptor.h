// The kit's one descriptor for the program's loop: an epoll set that polls
// readable when either of its two members does, the device service
// library's descriptor (something is due on the thread: a keystroke, a
// timer) and an eventfd of the kit's own that is kept readable exactly
// while an event can be delivered.
//
// Open fails, with the reason, when the kernel refuses a descriptor. The
// descriptors belong to this object and close with it. Not thread-safe.
#ifndef QDV_POS_WAKE_DESCRIPTOR_H_
#define QDV_POS_WAKE_DESCRIPTOR_H_

#include <string>

namespace qdvpos {

class WakeDescriptor {
 public:
  WakeDescriptor() = default;
  ~WakeDescriptor() { Close(); }
  WakeDescriptor(const WakeDescriptor&) = delete;
  WakeDescriptor& operator=(const WakeDescriptor&) = delete;

  // Watches `library_fd` (kept open by its owner) beside the kit's own.
  bool Open(int library_fd, std::string* error);
  void Close();

  int fd() const { return epoll_; }
  // The kit's own member readable (`ready`) or not.
  void SetReady(bool ready);

 private:
  int epoll_ = -1;
  int event_ = -1;
  bool ready_ = false;
};

}  // namespace qdvpos

#endif  // QDV_POS_WAKE_DESCRIPTOR_H_
