// The process's one virtual keyboard: a Firmware every attachment feeds
// (controller ports, the two named devices, the serial line, the USB
// keyboard-hook service), with one memory, one fault plan and one lock.
//
// What it promises:
//   - A byte sent on a path is handled completely before Send returns: its
//     answer (FA, FE, EE) goes to the PathEnd given with it, the keystrokes
//     it makes the keyboard type are in the host's input queue
//     (platform::InjectScancodes), and bytes it makes the keyboard send on
//     the serial line are with the line's PathEnd.
//   - Keystrokes the keyboard types while on the serial line (reader data,
//     stray keys) go to the host's input as well: in this process the
//     keyboard is also the machine's keyboard. On the USB attachment all
//     output goes to the service that sent the byte (SendUsb).
//   - With the wire's timing (VirtualKeyboardConfig::wire, wire_pace.h) a
//     byte's call also lasts what the byte, its answer and what it makes
//     the keyboard send take on a real wire; typed keystrokes come in at
//     their pace. Instant by default.
//   - Typed keystrokes wait the typing delay (platform clock, scaled) before
//     each keystroke, and are held while the keyboard controller has the
//     keyboard interrupt switched off (HoldTyping): the keyboard keeps them
//     in its own buffer then and sends them once the host listens again.
//   - The keyboard is wired to one attachment at a time, as a real one is
//     plugged into one socket. The three PS/2 paths share the PS/2
//     attachment; a byte on a path of another attachment first plugs the
//     keyboard in there: a power-on that keeps the memory and the fault
//     plan and starts everything else (parser, display, readers) over.
//   - Its memory is its own, or the one kept in a state file and shared
//     with every process that attaches that file (shared_state.h): then a
//     block another process wrote is what the next read here types back,
//     and the picture of display, readers and indicators is written to the
//     file after every byte that changed it.
//
// Thread: every method may be called from any thread; bytes are handled one
// at a time in the order their callers took the lock. Keystrokes are
// injected with the lock held; the host layer never calls back into the
// keyboard from InjectScancodes (hooks run when a thread pumps), so this
// cannot deadlock. Held by shared_ptr: the attachments keep it alive.
#ifndef QDV_VKBD_VIRTUAL_KEYBOARD_H_
#define QDV_VKBD_VIRTUAL_KEYBOARD_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/calling_convention.h"
#include "vkbd/fault_plan.h"
#include "vkbd/firmware.h"
#include "vkbd/firmware_access.h"
#include "vkbd/host_link.h"
#include "vkbd/keyboard_memory.h"
#include "vkbd/shared_state.h"
#include "vkbd/state_file.h"
#include "vkbd/vkbd_config.h"
#include "vkbd/wire_pace.h"

namespace vkbd {

// The ways a byte reaches the keyboard.
enum class Path {
  kControllerPorts,  // ports 0x60/0x64 (Windows 95/98)
  kFilterDriver,     // "\\.\ZarnQdvDrv" (Windows 2000/XP)
  kKeyboardDevice,   // "\\.\KEYBOARD" (NT 4.0)
  kSerial,           // the in-process serial line
  kUsb,              // the USB keyboard-hook service
};

QDV_EXPORT Attachment AttachmentOf(Path path);

// Where the keyboard's output for the path that sent a byte goes.
class PathEnd {
 public:
  virtual ~PathEnd() = default;
  // The answer to the byte: FA, FE or EE.
  virtual void Answer(uint8_t byte) = 0;
  // Reply bytes on the serial line; only the serial attachment sends them.
  virtual void LineBytes(std::span<const uint8_t> bytes) { (void)bytes; }
};

struct VirtualKeyboardConfig {
  TransferMode mode = TransferMode::kNew;  // on PS/2 and USB
  uint16_t firmware_id = kDefaultFirmwareId;
  // The layout text is typed on (reader data, the version string); none:
  // the language of the keytable in memory, else US.
  std::optional<uint8_t> language;
  std::string version = "QDV VKBD V1.00";
  FaultPlan faults;
  uint32_t typing_delay_ms = 0;  // before each typed keystroke
  WireTiming wire = WireTiming::kInstant;
  // The settings at which the keyboard hears the serial line; bytes sent at
  // others are lost, and nothing comes back. By default it hears every
  // setting, as the [vkbd] settings do unless serial_line= narrows it.
  SerialLineRule serial_line;
  // USB: answer the probe 0x2C and reply over the service (firmware.h).
  bool usb_hid_download = false;
  // A private memory to start from, firmware ID included; none: the factory
  // keytable with `firmware_id`. Not looked at when `shared` is set.
  std::optional<MemoryImage> memory;
  // The keyboard kept in a state file: its memory is the one this keyboard
  // works on, and the picture goes there.
  std::shared_ptr<SharedState> shared;

  // The set-up the [vkbd] settings and a state give: what the settings fix,
  // else what the state holds (vkbd_config.h); a private memory.
  QDV_EXPORT static VirtualKeyboardConfig From(const VkbdConfig& settings,
                                               const KeyboardState& state);
  // The same for the keyboard kept in `shared`: what the settings fix (mode,
  // firmware ID) is written there first.
  QDV_EXPORT static VirtualKeyboardConfig From(
      const VkbdConfig& settings, std::shared_ptr<SharedState> shared);
};

class QDV_EXPORT VirtualKeyboard final : public FirmwareAccess, private HostLink {
 public:
  explicit VirtualKeyboard(const VirtualKeyboardConfig& config);
  ~VirtualKeyboard() override;
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  // One byte from the host on `path`. `end` (may be null: output for the
  // path is dropped) must stay valid for the call.
  void Send(Path path, uint8_t byte, PathEnd* end);

  // A byte from the USB keyboard-hook service: everything the keyboard
  // sends back goes to `service` (answer, typed keys, USB key events).
  void SendUsb(uint8_t byte, HostLink* service);

  // The controller's keyboard interrupt: while held, typed keystrokes wait;
  // releasing delivers them in order before it returns.
  void HoldTyping(bool hold);

  // Plugs the keyboard in again (after the disconnect fault).
  void PowerOn();

  // The serial line's rate, for the wire's timing (the serial attachment
  // tells it when the host sets the line).
  void SetSerialRate(uint32_t baud);
  // The wire time spent since the last call (unscaled; 0 with the instant
  // timing).
  std::chrono::nanoseconds TakeWireTime();

  // Runs `fn` with the firmware under the lock (tests, the state file).
  // `fn` must not call back into this object.
  void WithFirmware(const std::function<void(Firmware&)>& fn) override;

  const SerialLineRule& serial_line() const { return config_.serial_line; }
  // Keystrokes lost because the held buffer or the input queue was full.
  uint32_t keystrokes_dropped() const;

  // Every byte the host sent, with its path, in order since the last call
  // (tests read what a library really put on the wire). The record keeps
  // the first kMaxRecordedBytes bytes after a take; later ones are counted
  // in received_dropped() only.
  struct ReceivedByte {
    Path path;
    uint8_t byte;
    friend bool operator==(const ReceivedByte&, const ReceivedByte&) = default;
  };
  static constexpr size_t kMaxRecordedBytes = 1 << 16;
  std::vector<ReceivedByte> TakeReceived();
  // TakeReceived, the bytes alone.
  std::vector<uint8_t> TakeReceivedBytes();
  uint32_t received_dropped() const;

 private:
  void Receive(Path path, uint8_t byte, PathEnd* end, HostLink* usb);
  void Plug(Attachment attachment);
  FirmwareConfig FirmwareFor(Attachment attachment) const;
  void Deliver(std::span<const uint8_t> scancodes);
  void DeliverAtTheWiresPace(std::span<const uint8_t> scancodes);
  // Bytes on the wire of `path` (the serial line or PS/2; USB takes none).
  void OnWire(Path path, size_t bytes);

  // HostLink: routes the firmware's output to the byte's path.
  void Answer(uint8_t byte) override;
  void Type(std::span<const uint8_t> scancodes) override;
  void SendSerial(std::span<const uint8_t> bytes) override;
  void SendUsb(std::span<const UsbKeyEvent> events) override;
  void Disconnected() override;

  mutable std::mutex mutex_;  // taken before the memory's lock
  VirtualKeyboardConfig config_;
  std::shared_ptr<MemoryStore> memory_;  // every firmware plugged works on it
  std::unique_ptr<Firmware> firmware_;
  std::optional<PicturePublisher> publisher_;  // with a shared state
  WirePace wire_;
  uint32_t serial_baud_ = 9600;
  Path path_ = Path::kControllerPorts;  // of the byte being handled
  PathEnd* end_ = nullptr;    // the path of the byte being handled
  HostLink* usb_ = nullptr;   // the service, while a USB byte is handled

  bool holding_ = false;
  // Holds the longest reply: three held tracks in their frames, each
  // character typed by its code, or a memory read typed back as make and
  // break codes.
  std::array<uint8_t, 4096> held_{};
  static_assert(sizeof(held_) >= 3 * kMaxFrameBytes);
  size_t held_size_ = 0;
  uint32_t keystrokes_dropped_ = 0;
  std::vector<ReceivedByte> received_;
  uint32_t received_dropped_ = 0;
};

}  // namespace vkbd

#endif  // QDV_VKBD_VIRTUAL_KEYBOARD_H_
