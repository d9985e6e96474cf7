// The USB keyboard-hook service, backed by the virtual keyboard: the state
// and protocol behind the five exports of libkeyhook-virtual.so
// (common/keyhook.h), usable in process.
//
// How the keyboard's output reaches the host:
//   - Typed keystrokes (the answer to the mode probe, reply codes outside
//     HID download mode, reader data) go into the host's keyboard input
//     (platform::InjectScancodes), as a USB keyboard types into the system.
//     While the hook is active, the service's own keyboard hook sees every
//     keystroke that reaches it, hands it on to the receivers as a key-down
//     or key-up code and passes it down the chain. A newer hook that does not
//     pass keystrokes on (the device service library's capture) keeps them
//     from the service, as on Windows: so a captured probe answer never
//     lands in the USB transport's receive queue.
//   - Key events on the HID download channel (SendUsb: acknowledgements,
//     0x02 and memory reads in HID download mode) are handed to the
//     receivers directly, before the qdv_command that caused them returns.
//
// Hand-over (common/keyhook.h): one code at a time, in the keyboard's order;
// Post returns once every registered receiver has taken the code (or the
// hand-over time-out passed: a receiver that stopped, or died in the middle
// of a hand-over, and the others are let go; KEYHOOK_HANDOVER_TIMEOUTS
// counts those). With no receiver registered a code is dropped.
//
// When the next code may follow: the service counts itself as the last
// taker, so it sees when every receiver has decremented pending; it then
// resets the event and sets pending to 0, which lets the receivers take
// the code. When every counted receiver reports what it took (our USB
// transport does, in its slot of the receiver table), the next code goes
// as soon as each has reported this one's serial: no receiver can still be
// about to read the code or to look for pending == 0. A receiver that does
// not report gives the service only the one acknowledgement, which shows
// that one receiver is done; then the fields are reused only after a
// margin of time (kFieldReuseDelay). The service's waits look again at once
// for a few microseconds, then sleep on the fields, woken by the receivers
// that report.
//
// Receivers whose process has ended (killed while registered, without
// DeleteKeyboard) are left out before each code (keyhook_receivers.h), so
// they cost no time-out.
//
// Objects: the section "OposSharedMemory" (1408 bytes) and the manual-reset
// events "KeyboardHookEventDown" / "KeyboardHookEventUp" are created by
// CreateObjects (the library does so when it is loaded, because a receiver
// opens the events before it calls InitKeyhook), made again by Init if
// missing, and given up by Release: the names vanish when the receivers
// have closed theirs too. The receivers are recorded in the section
// (keyhook_receivers.h), so receivers in other processes count as well;
// each service instance remembers its own registrations and withdraws them
// when it goes.
//
// Thread: every method may be called from any thread. Commands are
// serialised (the keyboard is not thread-safe), and so are hand-overs.
#ifndef QDV_VKBD_KEYHOOK_SERVICE_H_
#define QDV_VKBD_KEYHOOK_SERVICE_H_

#include <stdint.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/ipc.h"
#include "platform/keyboard.h"
#include "vkbd/host_link.h"
#include "vkbd/keyhook_receivers.h"
#include "vkbd/keystrokes.h"

namespace vkbd {

// The keyboard behind the service. Receive answers and replies through the
// service's HostLink side before it returns. This is where the process-wide
// virtual keyboard plugs in.
class UsbKeyboard {
 public:
  virtual ~UsbKeyboard() = default;
  virtual void Receive(uint8_t byte) = 0;
};

// How long a hand-over waits for its receivers (real time: it guards against
// a receiver that stopped or went away, not a keyboard delay).
constexpr std::chrono::milliseconds kHandoverTimeout{2000};
// While a counted receiver does not report, a field is not reused until
// this long after its last hand-over. A receiver may still be reading the
// code when its acknowledgement arrives (it may acknowledge first); and
// with several receivers the acknowledgement shows only that one of them
// saw the count reach 0, while another may still be about to (one that
// sees the next code's count instead keeps waiting and misses a code).
// Without reports the fields offer nothing to wait on, so the margin is
// time.
constexpr std::chrono::milliseconds kFieldReuseDelay{2};
constexpr std::chrono::milliseconds kFieldReuseDelaySeveral{20};

class KeyhookService : public HostLink {
 public:
  KeyhookService() = default;
  ~KeyhookService() override;
  KeyhookService(const KeyhookService&) = delete;
  KeyhookService& operator=(const KeyhookService&) = delete;

  // The keyboard qdv_command talks to; not owned, may be null (then the
  // keyboard cannot be reached). Set it before Init.
  void Connect(UsbKeyboard* keyboard);

  // Creates (or opens) the section and the two events if this service does
  // not hold them. False with |error| set when one cannot be had.
  bool CreateObjects(std::string* error = nullptr);

  // InitKeyhook: objects, then the keyboard hook. A second call while active
  // succeeds without change. Fails without a keyboard or the objects.
  bool Init();
  // ReleaseKeyhook: removes the hook and gives up the objects. Always
  // succeeds; releasing an inactive service is allowed.
  bool Release();
  bool active() const;

  // qdv_command: feeds the bytes to the keyboard; the KEYHOOK_COMMAND_*
  // result of the first byte not taken, TAKEN when all were.
  uint8_t Command(std::span<const uint8_t> bytes);

  // InsertKeyboard / DeleteKeyboard for the calling process.
  bool InsertReceiver();
  bool DeleteReceiver();
  uint32_t Receivers() const;  // over all processes; 0 without objects

  // Hands one code to every registered receiver. False when the objects are
  // missing or a receiver did not take it in time.
  bool Post(UsbKeyEvent event);

  // HostLink: what the keyboard sends back.
  void Answer(uint8_t byte) override;
  void Type(std::span<const uint8_t> scancodes) override;
  void SendSerial(std::span<const uint8_t> bytes) override;
  void SendUsb(std::span<const UsbKeyEvent> events) override;

 private:
  struct Field;  // one direction's pending/code/ack offsets, event, timing

  static intptr_t QDV_STDCALL HookProc(int code, uintptr_t virtual_key,
                                       intptr_t flags);
  void PostKeystroke(uint32_t flags);
  bool CreateObjectsLocked(std::string* error);
  void CloseObjectsLocked();
  void WithdrawRegistrationsLocked();
  // Takes `count` of this process's registrations out of the section, the
  // one mapped or, after a release, the one still held by others.
  void RemoveRegistrationsLocked(uint32_t count);
  uint32_t* FieldAt(size_t offset) const;
  // Waits until done() or the hand-over time-out: spins, then sleeps on
  // the fields watch() lists with their current values, `step` at a time.
  template <class Done, class Watch>
  bool AwaitLocked(Done done, Watch watch, std::chrono::microseconds step);

  mutable std::mutex objects_mutex_;  // objects, hand-overs, receivers
  platform::SharedMemory section_;
  platform::SharedView view_;
  platform::Event down_event_;
  platform::Event up_event_;
  KeyhookReceivers receivers_;  // on view_, while it is mapped
  uint32_t own_receivers_ = 0;
  std::chrono::steady_clock::time_point down_free_at_{};
  std::chrono::steady_clock::time_point up_free_at_{};

  mutable std::mutex command_mutex_;  // keyboard, answer, hook; taken first
  UsbKeyboard* keyboard_ = nullptr;
  std::optional<uint8_t> answer_;
  platform::HookHandle hook_ = 0;
};

}  // namespace vkbd

#endif  // QDV_VKBD_KEYHOOK_SERVICE_H_
