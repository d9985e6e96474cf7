/*
 * Parses the host's byte stream and answers it as a keyboard would. Receive applies the line
 * faults and the indicator prefix, Take separates wire bytes from tunnelled ones, and Step
 * advances the state machine until a Start or Finish method acts on memory, display or readers.
 * Multi-byte input gathers in one buffer, and what is typed as text, reader data or hex digits is
 * built in one shared reply buffer. A handler may change the pending answer only before it
 * replies, because each reply sends that answer first.
 */
#include "vkbd/firmware.h"

#include <algorithm>

#include "vkbd/keystrokes.h"

namespace vkbd {
namespace {

namespace kb = qdv::keyboard;

// The barcode commands' text ends as a display sequence does.
constexpr uint8_t kStringArgumentEnd = kb::kDisplayEnd;

// Decides how StartCommand goes on: kRead, kWrite, kDeviceByte and kDeviceString leave the parser
// waiting for more bytes, while the other kinds are finished on the command byte itself.
enum class CommandKind {
  kProbe,         // 00: answer the transfer format
  kRead,          // 0E + `hex header`: type a block of memory back
  kWrite,         // 0F + block: write a block of memory
  kVersion,       // 10: the version string
  kChecksum,      // 12: recompute and store the checksum
  kReset,         // 88
  kDevice,        // a peripheral or device command without argument
  kDeviceByte,    // ... with one argument byte
  kDeviceString,  // ... with a string argument ending in 00
};

struct CommandEntry {
  uint8_t code;
  CommandKind kind;
};

// The bytes after the command prefix the keyboard knows, besides the
// readers' commands (FindCommand).
constexpr CommandEntry kCommands[] = {
    {kb::kModeProbe, CommandKind::kProbe},
    {kb::kReadBlock, CommandKind::kRead},
    {kb::kWriteBlock, CommandKind::kWrite},
    {kb::kVersionString, CommandKind::kVersion},
    {kb::kUpdateChecksum, CommandKind::kChecksum},
    {kb::kBarcodeConfig, CommandKind::kDeviceString},
    {kb::kBarcodeData, CommandKind::kDeviceString},
    {kb::kBeep, CommandKind::kDevice},
    {kb::kMsrDeleteData, CommandKind::kDevice},
    {kb::kFatFingerOff, CommandKind::kDevice},
    {kb::kFatFingerOn, CommandKind::kDevice},
    {kb::kMsrSetTracks, CommandKind::kDeviceByte},
    {kb::kMsrCancelRead, CommandKind::kDevice},
    {kb::kMsrLedsBase + 0, CommandKind::kDevice},  // card reader LEDs, state 0
    {kb::kMsrLedsBase + 1, CommandKind::kDevice},  // ... state 1
    {kb::kMsrLedsBase + 2, CommandKind::kDevice},  // ... state 2
    {kb::kReset, CommandKind::kReset},
};
static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == 17);

// Card, function card, key lock and barcode readers (automatic input on,
// off, read data) and the KVK reader (mode 2, mode 1, read data): the
// commands from kFirstReaderCommand to kLastReaderCommand, all without
// argument.
constexpr CommandEntry kReaderCommand = {kb::kFirstReaderCommand,
                                         CommandKind::kDevice};
static_assert(kb::kLastReaderCommand - kb::kFirstReaderCommand + 1 == 15);

// All reader commands share one entry, which holds the code of the first of them. A caller must
// therefore use the byte it received as the command, not the entry's code. Null means the byte is
// unknown.
const CommandEntry* FindCommand(uint8_t code) {
  if (code >= kb::kFirstReaderCommand && code <= kb::kLastReaderCommand)
    return &kReaderCommand;
  for (const CommandEntry& entry : kCommands)
    if (entry.code == code) return &entry;
  return nullptr;
}

}  // namespace

Firmware::Firmware(const FirmwareConfig& config, HostLink* link)
    : Firmware(config, link, PrivateMemoryStore(config.firmware_id)) {}

Firmware::Firmware(const FirmwareConfig& config, HostLink* link,
                   std::shared_ptr<MemoryStore> store)
    : config_(config), link_(link), memory_(std::move(store)) {
  // The cut is what lets SendVersion type the text without a length check: reply_storage_ is
  // asserted to hold kMaxVersionLength characters at their longest typing.
  if (config_.version.size() > kMaxVersionLength)
    config_.version.resize(kMaxVersionLength);
  // FinishDeviceCommand drops the oldest record before it would exceed this number, so recording
  // does not reallocate.
  device_commands_.reserve(kMaxRecordedCommands);
  PowerOn();
}

// The statistics (blocks written and refused, resets, enables, ignored bytes) run on across a
// power cycle; only the counts that the faults are measured against go back to 0.
void Firmware::PowerOn() {
  state_ = State::kIdle;
  awaiting_indicator_value_ = false;
  tunnel_.Reset();
  display_.PowerOn();
  // Counted up, not cleared, so that a watcher comparing with its last value notices the blanked
  // display.
  ++picture_changes_;
  connected_ = true;
  probe_armed_ = !config_.faults.probe_only_after_reset;
  hid_download_mode_ = false;
  indicators_ = 0;
  bytes_received_ = 0;
  blocks_seen_ = 0;
}

// Runs outside the handling of a received byte, when no answer is pending, so TypeBytes sends only
// the scancodes. The data may also produce nothing to type now; the picture counter still moves,
// since the readers may have changed.
Presented Firmware::PresentPeripheralData(PeripheralData type,
                                          std::string_view data) {
  if (!connected_ || config_.faults.no_keyboard) return Presented::kSilent;
  ReplyBuffer typed(reply_storage_);
  const Presented presented = peripherals_.Present(
      type, data, ReaderSetupNow(), TypingLanguage(), &typed);
  ++picture_changes_;
  if (typed.size() != 0) TypeBytes(typed.bytes());
  return presented;
}

bool Firmware::TypeKeys(std::string_view text) {
  // The length limit matches the assertion on reply_storage_, which has room for kMaxKeysText
  // characters at their longest typing.
  if (!connected_ || config_.faults.no_keyboard || text.size() > kMaxKeysText)
    return false;
  ReplyBuffer typed(reply_storage_);
  // The whole text is converted before any of it is sent, so a failure leaves nothing half typed.
  if (!AppendTypedText(text, TypingLanguage(), &typed)) return false;
  if (typed.size() != 0) TypeBytes(typed.bytes());
  return true;
}

// The keytable is read afresh each time: a download may have changed it.
ReaderSetup Firmware::ReaderSetupNow() const {
  const MemoryImage memory = memory_.Snapshot();
  return ReaderSetup::Of(memory);
}

// The attachment overrides the configured mode: a serial keyboard configured for kNew still works
// in kClassic, and USB with HID download is kNew even if kClassic was configured.
TransferMode Firmware::Mode() const {
  if (config_.attachment == Attachment::kSerial) return TransferMode::kClassic;
  if (config_.attachment == Attachment::kUsb && config_.usb_hid_download)
    return TransferMode::kNew;
  return config_.mode;
}

uint8_t Firmware::TypingLanguage() const {
  return vkbd::TypingLanguage(config_.language, memory_.LanguageByte());
}

void Firmware::Receive(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) Receive(b);
}

// Handles one byte completely, from a default answer of FA to sending it. Handlers overwrite
// answer_ to refuse or echo, and replies they cause push it out early through FlushAnswer.
void Firmware::Receive(uint8_t byte) {
  const FaultPlan& faults = config_.faults;
  if (!connected_ || faults.no_keyboard) return;
  ++bytes_received_;
  answer_ = kAnswerAck;
  answer_sent_ = false;

  // The refused byte counts too, but changes no parser state. With N = 3 the third byte gets FE,
  // and the host's repeat of it is the fourth byte and is taken normally. An indicator value
  // refused here is still awaited, so its repeat is read as the value.
  if (faults.resend_every_nth_byte != 0 &&
      bytes_received_ % faults.resend_every_nth_byte == 0) {
    answer_ = kAnswerResend;  // not taken: the host sends it again
  } else if (awaiting_indicator_value_) {
    awaiting_indicator_value_ = false;
    TakeIndicatorValue(byte);
  } else if (byte == kb::kSetIndicators) {
    // The parser's state is left alone, so a command or block arriving through the tunnel can have
    // an ED before every value without being broken off.
    awaiting_indicator_value_ = true;
  } else {
    Take(byte, Source::kRaw);
  }
  // Sends the answer if no reply has done so already. It comes before the disconnect check so that
  // the last byte before the keyboard falls silent is still answered.
  FlushAnswer();

  if (faults.disconnect_after_bytes != 0 &&
      bytes_received_ >= faults.disconnect_after_bytes) {
    connected_ = false;
    link_->Disconnected();
  }
}

// The value after ED: the lock lights, or half of a tunnelled byte.
void Firmware::TakeIndicatorValue(uint8_t value) {
  TunnelByte tunnelled{};
  // A tunnelled byte needs two values. The first half only waits inside tunnel_; the second yields
  // the whole byte, which then goes through the parser as if it had followed its stream's prefix.
  switch (tunnel_.Take(value, &tunnelled)) {
    case IndicatorTunnel::Outcome::kIndicators:
      indicators_ = value;
      ++picture_changes_;
      return;
    case IndicatorTunnel::Outcome::kLowNibble:
      return;
    case IndicatorTunnel::Outcome::kByte:
      Take(tunnelled.value, tunnelled.stream == TunnelStream::kDisplay
                                ? Source::kTunnelDisplay
                                : Source::kTunnelCommand);
      return;
    case IndicatorTunnel::Outcome::kDropped:
      Ignore();
      return;
  }
}

// Only wire bytes are checked for prefixes. A tunnelled byte with the value of EF or EC goes
// straight to Step as data or as a command byte.
void Firmware::Take(uint8_t byte, Source source) {
  switch (source) {
    case Source::kRaw:
      if (!TakeRawPrefix(byte)) Step(byte);
      return;
    case Source::kTunnelCommand:
      // Tunnelled bytes are pure data: the prefix EF is never sent, so a
      // command-stream byte between commands is itself a command byte.
      if (state_ == State::kIdle || state_ == State::kDisplay)
        state_ = State::kCommandByte;
      Step(byte);
      return;
    case Source::kTunnelDisplay:
      // Opens a sequence only when none is running, so successive tunnelled bytes continue the
      // same one. After its closing 0x00 the parser is idle, and the next display byte begins
      // another. A half-received command is dropped here.
      if (state_ != State::kDisplay) StartDisplay();
      Step(byte);
      return;
  }
}

// The raw bytes that mean something whatever the parser was doing; an
// unfinished command or display sequence is dropped.
bool Firmware::TakeRawPrefix(uint8_t byte) {
  // In these states any value may be text or an argument, so EE and F4 must reach Step as data. In
  // the block and header states they end the unfinished command instead.
  bool free_data = state_ == State::kDisplay ||
                   state_ == State::kDeviceArgument ||
                   state_ == State::kDeviceString;
  switch (byte) {
    case kb::kCommandPrefix:
      state_ = State::kCommandByte;
      return true;
    case kb::kDisplayPrefix:
      StartDisplay();
      return true;
    case kb::kEcho:
      if (free_data) return false;
      state_ = State::kIdle;
      answer_ = kAnswerEcho;
      return true;
    case kb::kEnable:
      if (free_data) return false;
      state_ = State::kIdle;
      ++enables_;
      return true;
    case kb::kResetByte:
      // Returning false passes the byte on to Step. That is how 88 after EF is found as a command
      // in kCommands, and how 88 inside a block stays block data.
      if (state_ != State::kIdle) return false;
      Reset();
      return true;
    default:
      return false;
  }
}

void Firmware::Step(uint8_t byte) {
  switch (state_) {
    case State::kIdle:
      Ignore();
      return;
    case State::kCommandByte:
      StartCommand(byte);
      return;
    case State::kBlockLead:
      // The lead byte both selects the format and is the first byte of what follows, so the count
      // is cleared here and the byte then goes through Collect like the rest.
      collected_ = 0;
      if (HexDigitValue(byte) >= 0) {
        state_ = State::kClassicHeader;
        expected_ = kHexHeaderChars;
      } else if (IsNewModeLeadByte(byte)) {
        state_ = State::kNewModeBlock;
        expected_ = kNewModeBlockBytes;
      } else {
        state_ = State::kIdle;
        Ignore();
        return;
      }
      Collect(byte);
      return;
    case State::kClassicHeader:
    case State::kClassicData:
    case State::kNewModeBlock:
    case State::kReadHeader:
      Collect(byte);
      return;
    case State::kDeviceArgument:
      pending_device_.argument[0] = byte;
      pending_device_.argument_length = 1;
      FinishDeviceCommand();
      return;
    case State::kDeviceString:
      // Bytes beyond kMaxDeviceArgument are dropped but still consumed, so the closing 00 is found
      // and the surplus is not parsed as commands. The record keeps the first 255 and is marked as
      // cut.
      if (byte == kStringArgumentEnd) {
        FinishDeviceCommand();
      } else if (pending_device_.argument_length < kMaxDeviceArgument) {
        pending_device_.argument[pending_device_.argument_length++] = byte;
      } else {
        pending_device_.argument_cut = true;
      }
      return;
    case State::kDisplay:
      if (!display_.Feed(byte)) state_ = State::kIdle;
      ++picture_changes_;
      return;
  }
}

void Firmware::StartCommand(uint8_t command) {
  // Idle is the default outcome; only commands that expect more bytes set another state below.
  state_ = State::kIdle;
  const CommandEntry* entry = FindCommand(command);
  if (entry == nullptr) {
    Ignore();
    return;
  }
  // A fresh record keeps the argument of an earlier command out of this one.
  pending_device_ = DeviceCommand{};
  pending_device_.command = command;
  switch (entry->kind) {
    case CommandKind::kProbe:
      AnswerProbe();
      return;
    case CommandKind::kRead:
      state_ = State::kReadHeader;
      collected_ = 0;
      expected_ = kHexHeaderChars;
      return;
    case CommandKind::kWrite:
      state_ = State::kBlockLead;
      return;
    case CommandKind::kVersion:
      SendVersion();
      return;
    case CommandKind::kChecksum:
      UpdateChecksum();
      return;
    case CommandKind::kReset:
      Reset();
      return;
    case CommandKind::kDevice: {
      // The command is recorded before the readers act on it, and anything they type follows the
      // byte's answer.
      FinishDeviceCommand();
      ReplyBuffer typed(reply_storage_);
      peripherals_.Command(command, ReaderSetupNow(), TypingLanguage(), &typed);
      ++picture_changes_;
      if (typed.size() != 0) TypeBytes(typed.bytes());
      return;
    }
    case CommandKind::kDeviceByte:
      state_ = State::kDeviceArgument;
      return;
    case CommandKind::kDeviceString:
      state_ = State::kDeviceString;
      return;
  }
}

void Firmware::StartDisplay() {
  state_ = State::kDisplay;
  display_.BeginSequence();
}

// Stores one byte and runs the matching Finish method when expected_ is reached. Whoever enters a
// collecting state must set collected_ and expected_ first. The longest input, a classic block of
// maximum length, fills collect_ exactly.
void Firmware::Collect(uint8_t byte) {
  collect_[collected_++] = byte;
  if (collected_ < expected_) return;
  switch (state_) {
    case State::kClassicHeader:
      FinishClassicHeader();
      return;
    case State::kClassicData:
      FinishClassicBlock();
      return;
    case State::kNewModeBlock:
      FinishNewModeBlock();
      return;
    case State::kReadHeader:
      FinishReadRequest();
      return;
    default:
      return;
  }
}

void Firmware::FinishClassicHeader() {
  HexHeader header;
  if (DecodeHexHeader(std::span<const uint8_t, kHexHeaderChars>(
                          collect_.data(), kHexHeaderChars),
                      &header) != HeaderError::kNone) {
    // Without a trustworthy length the block's end is unknown: refuse now
    // and let the digits that follow fall on the idle parser.
    state_ = State::kIdle;
    answer_ = kAnswerResend;
    // Such a block counts as refused but not towards the stray key fault, which counts only blocks
    // received to their last byte.
    ++blocks_refused_;
    return;
  }
  // The address has to be saved now, because the data digits overwrite the header in collect_.
  block_address_ = header.address;
  state_ = State::kClassicData;
  collected_ = 0;
  // Two digits per byte and two check digits: a length of 8 makes 18 characters.
  // FinishClassicBlock works the length back out of this number.
  expected_ = 2 * size_t{header.length} + 2;
}

void Firmware::FinishClassicBlock() {
  state_ = State::kIdle;
  size_t length = (expected_ - 2) / 2;
  std::array<uint8_t, kClassicMaxLength> data{};
  std::span<uint8_t> out(data.data(), length);
  // The conditions are evaluated in order and the write comes last, so a block in the wrong mode,
  // out of range or with bad data leaves memory untouched. A block may end exactly at kMemorySize.
  bool good = Mode() == TransferMode::kClassic &&
              block_address_ >= kKeytableStart &&
              block_address_ + length <= kMemorySize &&
              DecodeClassicData(std::span<const uint8_t>(collect_.data(),
                                                         expected_),
                                out) == DataError::kNone &&
              memory_.WriteBlock(block_address_, out);
  if (good) {
    ++blocks_written_;
  } else {
    answer_ = kAnswerResend;  // the block is refused on its last byte
    ++blocks_refused_;
  }
  // Must follow the choice of answer: a stray key sends the pending answer, and if typed earlier
  // it would acknowledge a block that is then refused.
  CountBlockForStrayKey();
}

// Unlike a classic block, a refused one still has its last byte answered FA; the refusal is the
// separate code kBlockRejected.
void Firmware::FinishNewModeBlock() {
  state_ = State::kIdle;
  NewModeBlock block;
  bool good = DecodeNewModeBlock(std::span<const uint8_t, kNewModeBlockBytes>(
                                     collect_.data(), kNewModeBlockBytes),
                                 &block) == NewBlockError::kNone &&
              Mode() == TransferMode::kNew &&
              block.address >= kKeytableStart && block.address < kMemorySize;
  FaultPlan& faults = config_.faults;
  // The rejection faults apply only to blocks that are otherwise acceptable, so a malformed one
  // does not use up reject_next_new_blocks.
  if (good && faults.reject_all_new_blocks) good = false;
  if (good && faults.reject_next_new_blocks > 0) {
    --faults.reject_next_new_blocks;
    good = false;
  }
  // Placed before either reply code, so the host sees the stray key where it expects the
  // acknowledgement.
  CountBlockForStrayKey();
  if (!good) {
    ++blocks_refused_;
    ReplyCode(kBlockRejected);
    return;
  }
  // The format always carries 8 bytes; at the top of memory the ones past
  // its end are padding and are dropped.
  size_t fits = std::min<size_t>(kNewModeDataBytes, kMemorySize - block.address);
  memory_.WriteBlock(block.address,
                     std::span<const uint8_t>(block.data).first(fits));
  ++blocks_written_;
  // The host can match the acknowledgement to its block by the counter: bits of 2 give 0x22.
  ReplyCode(static_cast<uint8_t>(kBlockAcceptedBase + block.counter_bits));
}

void Firmware::FinishReadRequest() {
  state_ = State::kIdle;
  HexHeader header;
  // A read may end exactly at the top of memory: address 8190 with length 2 is served, with length
  // 3 it gets FE and no data. Unlike block writes, reads may start below kKeytableStart.
  if (DecodeHexHeader(std::span<const uint8_t, kHexHeaderChars>(
                          collect_.data(), kHexHeaderChars),
                      &header) != HeaderError::kNone ||
      size_t{header.address} + header.length > kMemorySize) {
    answer_ = kAnswerResend;
    return;
  }
  SendMemory(header.address, header.length);
}

void Firmware::FinishDeviceCommand() {
  state_ = State::kIdle;
  if (pending_device_.command == kb::kMsrSetTracks &&
      pending_device_.argument_length == 1)
    peripherals_.SelectTracks(pending_device_.argument[0]);
  // Dropping the oldest keeps the numbering right without further work: after 257 commands 256 are
  // held, and first_device_command() gives 257 - 256 = 1.
  if (device_commands_.size() >= kMaxRecordedCommands)
    device_commands_.erase(device_commands_.begin());
  device_commands_.push_back(pending_device_);
  ++recorded_commands_;
}

// Numbers stay valid because recorded_commands_ is not touched. With 10 recorded and 4 held, the
// first is number 6: forgetting before 8 removes two, and before 20 removes all four.
void Firmware::ForgetDeviceCommandsBefore(uint64_t number) {
  const uint64_t first = first_device_command();
  // Also keeps the unsigned subtraction below from wrapping when the records were already dropped.
  if (number <= first) return;
  const size_t count = static_cast<size_t>(
      std::min<uint64_t>(number - first, device_commands_.size()));
  device_commands_.erase(device_commands_.begin(),
                         device_commands_.begin() + static_cast<long>(count));
}

void Firmware::Ignore() { ++ignored_bytes_; }

void Firmware::CountBlockForStrayKey() {
  ++blocks_seen_;
  uint32_t every = config_.faults.stray_key_every_nth_block;
  // With a setting of 3 the key follows blocks 3, 6 and so on, counted from power-on and including
  // those refused on their last byte.
  if (every != 0 && blocks_seen_ % every == 0)
    TypeKey(config_.faults.stray_key_code);
}

void Firmware::AnswerProbe() {
  // Only the probe's reply is withheld; the command byte itself is still answered FA.
  if (!probe_armed_) return;
  uint8_t code = Mode() == TransferMode::kNew ? kProbeNew : kProbeClassic;
  if (config_.attachment == Attachment::kUsb && config_.usb_hid_download)
    code = kProbeUsbDownload;
  // Applied last, so the fault's code replaces both the mode's answer and the download answer.
  if (config_.faults.probe_answer) code = *config_.faults.probe_answer;
  if (config_.attachment == Attachment::kSerial) {
    SerialBytes(std::span<const uint8_t>(&code, 1));
    return;
  }
  // The answer is always typed: the host catches it with its keyboard hook,
  // and only learns from it that later replies come over the USB service.
  TypeKey(code);
  // Depends on the code really typed, not on the configuration: a fault that replaces the download
  // answer leaves the replies on the typed channel.
  if (config_.attachment == Attachment::kUsb && code == kProbeUsbDownload)
    hid_download_mode_ = true;
}

void Firmware::UpdateChecksum() {
  memory_.UpdateChecksum(config_.faults.wrong_stored_checksum ? 1 : 0);
  // The completion code belongs to the new mode. In classic mode, and so always on the serial
  // line, the update is finished without a reply.
  if (Mode() == TransferMode::kNew && !config_.faults.no_checksum_completion)
    ReplyCode(kChecksumDone);
}

void Firmware::SendVersion() {
  const std::string& version = config_.version;
  if (config_.attachment == Attachment::kSerial) {
    SerialBytes(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(version.data()), version.size()));
    return;
  }
  ReplyBuffer typed(reply_storage_);
  AppendTypedText(version, TypingLanguage(), &typed);  // fits: it is bounded
  TypeBytes(typed.bytes());
}

// Sends the bytes in one of three forms: raw USB events, ASCII hex digits on the serial line, or
// typed hex digit keys. The last two end with a check byte. The caller must have checked the
// range.
void Firmware::SendMemory(uint16_t address, uint8_t length) {
  std::array<uint8_t, kClassicMaxLength> data{};
  std::span<uint8_t> bytes(data.data(), length);
  memory_.Read(address, bytes);  // range checked by the caller

  if (hid_download_mode_) {
    // The USB download channel carries the bytes themselves, no check.
    std::array<UsbKeyEvent, kClassicMaxLength> events{};
    for (size_t i = 0; i < length; ++i) events[i] = UsbEventForByte(bytes[i]);
    // Needed here because SendUsb is called on the link directly; TypeBytes and SerialBytes do
    // this themselves.
    FlushAnswer();
    link_->SendUsb(std::span<const UsbKeyEvent>(events.data(), length));
    return;
  }

  std::array<uint8_t, 2 * kClassicMaxLength + 2> nibbles{};
  unsigned sum = 0;
  size_t n = 0;
  for (uint8_t b : bytes) {
    nibbles[n++] = b >> 4;
    nibbles[n++] = b & 0x0F;
    // The check is the sum of the nibbles, not of the bytes. For 1E A0 it is 1 + 14 + 10 + 0 = 25
    // = 0x19, so the digits sent are 1 E A 0 1 9. Only the low 8 bits of a larger sum are sent.
    sum += (b >> 4) + (b & 0x0F);
  }
  nibbles[n++] = static_cast<uint8_t>(sum) >> 4;
  nibbles[n++] = static_cast<uint8_t>(sum) & 0x0F;

  ReplyBuffer reply(reply_storage_);
  if (config_.attachment == Attachment::kSerial) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t ch = HexDigitChar(nibbles[i]);
      reply.Append(std::span<const uint8_t>(&ch, 1));
    }
    SerialBytes(reply.bytes());
    return;
  }
  for (size_t i = 0; i < n; ++i)
    AppendKeystroke(KeyCodeOfHexDigit(nibbles[i]), &reply);
  TypeBytes(reply.bytes());
}

// Reached by a bare 88 between commands and by EF 88. It ends download mode and arms a probe held
// back by probe_only_after_reset; memory, display, indicators and recorded commands stay as they
// are.
void Firmware::Reset() {
  state_ = State::kIdle;
  awaiting_indicator_value_ = false;
  tunnel_.Reset();
  hid_download_mode_ = false;
  probe_armed_ = true;
  ++resets_;
}

// May be called repeatedly: the first call for a received byte sends the answer, later ones do
// nothing. Outside Receive the flag is already true, so keys and reader data go out without an
// answer.
void Firmware::FlushAnswer() {
  if (answer_sent_) return;
  answer_sent_ = true;
  link_->Answer(answer_);
}

// Follows the current reply channel, so in download mode block acknowledgements go over USB. The
// probe answer does not come through here, because it is typed even then.
void Firmware::ReplyCode(uint8_t code) {
  if (config_.attachment == Attachment::kSerial) {
    SerialBytes(std::span<const uint8_t>(&code, 1));
  } else if (hid_download_mode_) {
    FlushAnswer();
    const UsbKeyEvent event = UsbEventForByte(code);
    link_->SendUsb(std::span<const UsbKeyEvent>(&event, 1));
  } else {
    TypeKey(code);
  }
}

// Sends press and release together, so the host never sees the key held down.
void Firmware::TypeKey(uint8_t code) {
  const uint8_t keystroke[] = {code, static_cast<uint8_t>(code | kBreakBit)};
  TypeBytes(keystroke);
}

void Firmware::TypeBytes(std::span<const uint8_t> scancodes) {
  FlushAnswer();
  link_->Type(scancodes);
}

void Firmware::SerialBytes(std::span<const uint8_t> bytes) {
  FlushAnswer();
  link_->SendSerial(bytes);
}

}  // namespace vkbd
