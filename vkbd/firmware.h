// The virtual POS keyboard's firmware: the keyboard memory, the command set
// the host libraries use, the customer display, the readers and the fault
// plan, driven one received byte at a time. The attachments (controller
// ports, named devices, serial line, USB service) feed it bytes and
// implement the HostLink it answers through.
//
// What it promises:
//   - Every byte gets exactly one answer (FA taken, FE send again, EE echo)
//     unless the keyboard is silent (no keyboard, disconnected); replies the
//     byte causes follow its answer, through the HostLink.
//   - Commands are EF plus a command byte (the command table is in
//     firmware.cpp); display sequences are EC ... 00; ED v is the
//     set-indicators command, whose tagged values carry the `indicator
//     tunnel`. A tunnelled command-stream byte stands for a byte after the
//     command prefix, a display-stream byte for one after the display prefix.
//   - Unknown or malformed input is dropped and counted; the parser
//     resynchronises on the next EF (or EC, ED). A raw EF, EC or ED is a
//     prefix in every state; EE and F4 are commands everywhere except inside
//     display text and device-command arguments, where any byte is data; 88
//     is the reset only between commands (it is a valid block byte).
//   - Memory outside 4..8191 is never written by a block; reads outside
//     0..8191 are refused.
//   - Replies: one-code replies (probe answer, block acknowledgement 0x20 +
//     counter bits or 0x10, checksum completion 0x02) are typed as a
//     keystroke; on the serial line they are a byte on the line. Memory
//     reads are typed as hex digit keys, sent as ASCII digits on the serial
//     line, and in USB HID download mode (entered by answering the probe
//     0x2C, left at a reset) sent as the raw bytes over the USB service,
//     where the acknowledgements and 0x02 go too. The version string is
//     typed or sent as bytes on the serial line. Reader data and stray keys
//     are always typed. Text is typed on the layout of the keyboard's
//     language (layout_keystrokes.h): the configured one, else the one the
//     keytable in memory names at the moment of typing, else US.
//   - Modes: on PS/2 and USB the keyboard works in the configured mode (new
//     by default) and refuses a block of the other format, in the way of the
//     block's own format (a `classic mode` block gets FE on its last byte, a
//     `new mode` block the typed code 0x10; on the serial line that code is
//     a byte on the line); on the serial line it works in `classic mode`.
//
// The memory lives in a MemoryStore (keyboard_memory.h): the firmware's own,
// or one it shares with other firmwares, in this process (a keyboard plugged
// into another socket) or in others (the state file, shared_state.h). All
// else (parser, display, readers, faults) is the firmware's own.
//
// Pure logic: no threads, no clocks, no platform calls. Not thread-safe: the
// attachment that owns it serialises the calls. The HostLink is not owned,
// must not be null and must outlive the firmware.
#ifndef QDV_VKBD_FIRMWARE_H_
#define QDV_VKBD_FIRMWARE_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/calling_convention.h"
#include "common/keyboard_commands.h"
#include "vkbd/block_format.h"
#include "vkbd/display_model.h"
#include "vkbd/fault_plan.h"
#include "vkbd/host_link.h"
#include "vkbd/indicator_tunnel.h"
#include "vkbd/keyboard_memory.h"
#include "vkbd/layout_keystrokes.h"
#include "vkbd/peripherals.h"

namespace vkbd {

enum class Attachment { kPs2, kSerial, kUsb };
enum class TransferMode { kClassic, kNew };

// The keyboard's answers and typed reply codes, by the names the firmware's
// side gives them (the values are the command set's, one definition).
inline constexpr uint8_t kAnswerAck = qdv::keyboard::kAcknowledge;
inline constexpr uint8_t kAnswerResend = qdv::keyboard::kResend;
inline constexpr uint8_t kAnswerEcho = qdv::keyboard::kEcho;

inline constexpr uint8_t kProbeClassic = qdv::keyboard::kClassicModeAnswer;
inline constexpr uint8_t kProbeNew = qdv::keyboard::kNewModeAnswer;
inline constexpr uint8_t kProbeUsbDownload =
    qdv::keyboard::kUsbHidDownloadAnswer;
// Plus the counter's two bits.
inline constexpr uint8_t kBlockAcceptedBase = qdv::keyboard::kBlockAcceptedBase;
inline constexpr uint8_t kBlockRejected = qdv::keyboard::kBlockRejected;
inline constexpr uint8_t kChecksumDone = qdv::keyboard::kChecksumDone;

constexpr size_t kMaxVersionLength = 64;
constexpr size_t kMaxDeviceArgument = 255;
constexpr size_t kMaxRecordedCommands = 256;
constexpr size_t kMaxKeysText = 256;

struct FirmwareConfig {
  Attachment attachment = Attachment::kPs2;
  TransferMode mode = TransferMode::kNew;  // PS/2 and USB only
  // USB only: answer the probe with 0x2C and from then on send replies as
  // raw bytes over the keyboard-hook service (HID download mode). Implies
  // `new mode`.
  bool usb_hid_download = false;
  uint16_t firmware_id = kDefaultFirmwareId;
  std::string version = "QDV VKBD V1.00";  // cut to kMaxVersionLength
  // The language whose layout text is typed on (0-7); none: the keytable's.
  std::optional<uint8_t> language;
  FaultPlan faults;
};

// A peripheral or device command as the keyboard received it.
struct DeviceCommand {
  uint8_t command = 0;  // the byte after EF
  uint8_t argument_length = 0;
  bool argument_cut = false;  // a string argument longer than the record
  std::array<uint8_t, kMaxDeviceArgument> argument{};

  std::span<const uint8_t> Argument() const {
    return std::span<const uint8_t>(argument).first(argument_length);
  }
};

class QDV_EXPORT Firmware {
 public:
  // With a memory of its own: the factory keytable with the configured ID.
  Firmware(const FirmwareConfig& config, HostLink* link);
  // With the memory in `store` as it stands (not null); the configured
  // firmware ID is not written.
  Firmware(const FirmwareConfig& config, HostLink* link,
           std::shared_ptr<MemoryStore> store);

  // One byte from the host, on the attachment's path.
  void Receive(uint8_t byte);
  void Receive(std::span<const uint8_t> bytes);

  // Power on (or plug in again): everything but the memory and the recorded
  // commands starts over; the disconnect fault's count restarts.
  void PowerOn();

  // Data arrives at one of the keyboard's readers; typed as a frame now or
  // when the host asks for it, framed and switched as the keytable in
  // memory says at that moment (peripherals.h, reader_setup.h). Lost while
  // the keyboard is silent.
  Presented PresentPeripheralData(PeripheralData type, std::string_view data);

  // Keys pressed on the keyboard itself: `text` typed as plain keys on the
  // layout of the keyboard's language (control characters skipped). False,
  // with nothing typed, when the keyboard is silent or the text is longer
  // than kMaxKeysText.
  bool TypeKeys(std::string_view text);

  // The mode the keyboard transfers in on its attachment.
  TransferMode Mode() const;
  // The language whose layout the keyboard types text on now.
  uint8_t TypingLanguage() const;

  KeyboardMemory& memory() { return memory_; }
  const KeyboardMemory& memory() const { return memory_; }
  const DisplayModel& display() const { return display_; }
  const Peripherals& peripherals() const { return peripherals_; }
  FaultPlan& faults() { return config_.faults; }
  const FirmwareConfig& config() const { return config_; }

  const std::vector<DeviceCommand>& device_commands() const {
    return device_commands_;
  }
  void ClearDeviceCommands() { device_commands_.clear(); }
  // Every recorded command has a number, counted from 0 at the first since
  // this firmware was made: device_commands()[i] is number
  // first_device_command() + i. A reader that pages through them forgets
  // only what it was shown.
  uint64_t first_device_command() const {
    return recorded_commands_ - device_commands_.size();
  }
  void ForgetDeviceCommandsBefore(uint64_t number);

  uint8_t indicators() const { return indicators_; }  // last real LED value
  // Counts the bytes and events that may have changed what the display, the
  // readers' input modes or the indicators show: while it stands still,
  // none of them changed (so a picture of them need not be taken again).
  uint32_t picture_changes() const { return picture_changes_; }
  bool hid_download_mode() const { return hid_download_mode_; }
  bool connected() const { return connected_; }
  uint32_t blocks_written() const { return blocks_written_; }
  uint32_t blocks_refused() const { return blocks_refused_; }
  uint32_t resets() const { return resets_; }
  uint32_t enables() const { return enables_; }
  // Bytes dropped as unknown or malformed.
  uint32_t ignored_bytes() const { return ignored_bytes_; }

 private:
  // The parser's states, between two received bytes.
  enum class State {
    kIdle,            // between commands
    kCommandByte,     // after EF
    kBlockLead,       // after EF 0F: the next byte tells the format
    kClassicHeader,   // EF 0F: collecting the 8-digit `hex header`
    kClassicData,     // EF 0F: collecting 2n data digits and 2 check digits
    kNewModeBlock,    // EF 0F: collecting the 16 tagged bytes
    kReadHeader,      // EF 0E: collecting the 8-digit `hex header`
    kDeviceArgument,  // EF 36: one argument byte
    kDeviceString,    // EF 27 / EF 28: bytes up to 00
    kDisplay,         // after EC: display bytes up to 00
  };
  // Where a byte came from: the wire itself, or out of the tunnel.
  enum class Source { kRaw, kTunnelCommand, kTunnelDisplay };

  void TakeIndicatorValue(uint8_t value);
  void Take(uint8_t byte, Source source);
  bool TakeRawPrefix(uint8_t byte);
  void Step(uint8_t byte);
  void StartCommand(uint8_t command);
  void StartDisplay();
  void Collect(uint8_t byte);
  void FinishClassicHeader();
  void FinishClassicBlock();
  void FinishNewModeBlock();
  void FinishReadRequest();
  void FinishDeviceCommand();
  void Ignore();
  ReaderSetup ReaderSetupNow() const;

  void AnswerProbe();
  void UpdateChecksum();
  void SendVersion();
  void SendMemory(uint16_t address, uint8_t length);
  void Reset();
  void CountBlockForStrayKey();

  // Replies. Each first sends the pending answer of the current byte.
  void FlushAnswer();
  void ReplyCode(uint8_t code);  // a one-code reply on the reply channel
  void TypeKey(uint8_t code);    // always a keystroke
  void TypeBytes(std::span<const uint8_t> scancodes);
  void SerialBytes(std::span<const uint8_t> bytes);

  FirmwareConfig config_;
  HostLink* link_;
  KeyboardMemory memory_;
  DisplayModel display_;
  IndicatorTunnel tunnel_;
  Peripherals peripherals_;

  State state_ = State::kIdle;
  bool awaiting_indicator_value_ = false;  // the byte after a raw ED
  std::array<uint8_t, 2 * kClassicMaxLength + 2> collect_{};
  size_t collected_ = 0;
  size_t expected_ = 0;
  uint16_t block_address_ = 0;
  DeviceCommand pending_device_{};

  uint8_t answer_ = kAnswerAck;
  bool answer_sent_ = true;  // false only while a received byte is handled
  // Room for the longest reply of each kind: a 255-byte read typed as make
  // and break codes, three held tracks in their frames, the version string
  // and keys pressed (each character at its longest typing).
  std::array<uint8_t, 4096> reply_storage_{};
  static_assert(sizeof(reply_storage_) >= 2 * (2 * kClassicMaxLength + 2));
  static_assert(sizeof(reply_storage_) >= 3 * kMaxFrameBytes);
  static_assert(sizeof(reply_storage_) >=
                kMaxKeystrokeBytesPerCharacter * kMaxVersionLength);
  static_assert(sizeof(reply_storage_) >=
                kMaxKeystrokeBytesPerCharacter * kMaxKeysText);

  bool connected_ = true;
  bool probe_armed_ = true;
  bool hid_download_mode_ = false;
  uint8_t indicators_ = 0;
  uint32_t picture_changes_ = 0;
  uint64_t bytes_received_ = 0;
  uint32_t blocks_seen_ = 0;
  uint32_t blocks_written_ = 0;
  uint32_t blocks_refused_ = 0;
  uint32_t resets_ = 0;
  uint32_t enables_ = 0;
  uint32_t ignored_bytes_ = 0;
  std::vector<DeviceCommand> device_commands_;
  uint64_t recorded_commands_ = 0;  // ever, including those dropped since
};

}  // namespace vkbd

#endif  // QDV_VKBD_FIRMWARE_H_
