// The USB link (UsbHookLink): the one object of the USB transport library,
// made when the library is loaded and destroyed when it is unloaded. It
// holds the bound keyboard-hook service, the service's shared memory and
// two events, whether the service's hook is armed, the receive queue and
// the worker that fills it; the six exports of common/qdvusb.h are its
// methods.
//
// States: Loaded (service bound, section mapped, events open; hook not
// armed, no worker) -> Open_USB -> Open (hook armed, registered as a
// receiver, worker running). Check_USB and snddata_USB arm the hook without
// registering or starting the worker; Close_USB stops the worker in any
// state and returns to Loaded when the service releases the hook.
//
// Load fails with a reason (and keeps nothing) when the service's path is
// not configured, its library cannot be loaded or lacks one of its five
// functions, the section cannot be had, or either event does not exist.
// The destructor stops the worker, withdraws from the service and releases
// everything, so no thread runs in the library's code after it.
//
// Thread: the exports are meant for one calling thread at a time; the
// worker adds to the queue while they run. The arming state is guarded, so
// concurrent calls do not corrupt it.
#ifndef QDV_QDVUSB_USB_HOOK_LINK_H_
#define QDV_QDVUSB_USB_HOOK_LINK_H_

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/ipc.h"
#include "qdvusb/hook_service.h"
#include "qdvusb/hook_worker.h"
#include "qdvusb/receive_queue.h"

namespace qdvusb {

class UsbHookLink {
 public:
  UsbHookLink() = default;
  ~UsbHookLink();
  UsbHookLink(const UsbHookLink&) = delete;
  UsbHookLink& operator=(const UsbHookLink&) = delete;

  // The library's loading; `self` is an address inside the library.
  bool Load(const void* self, std::string* reason);

  uint8_t Open();
  uint8_t Close();
  uint8_t Check();
  uint8_t Clear();
  uint8_t Read(uint8_t* buffer, uint32_t count, uint32_t timeout_ms);
  uint8_t Send(uint32_t byte);

 private:
  // InitKeyhook; a refusal is followed by ReleaseKeyhook. True when armed.
  bool Arm();
  void Unload();

  std::mutex control_;  // the arming state and the worker
  HookService service_;
  bool hook_active_ = false;
  platform::SharedMemory section_;
  platform::SharedView view_;
  platform::Event down_event_;
  platform::Event up_event_;
  ReceiveQueue receive_queue_;  // receiveQueue
  std::unique_ptr<HookWorker> worker_;
};

}  // namespace qdvusb

#endif  // QDV_QDVUSB_USB_HOOK_LINK_H_
