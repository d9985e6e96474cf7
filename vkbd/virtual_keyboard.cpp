#include "vkbd/virtual_keyboard.h"

#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace vkbd {
namespace {

// A prefix byte belongs to the code after it: the typing delay comes before
// a whole keystroke, never between a prefix and its code.
bool EndsKeystroke(uint8_t scancode) {
  return scancode != 0xE0 && scancode != 0xE1;
}

}  // namespace

Attachment AttachmentOf(Path path) {
  switch (path) {
    case Path::kSerial:
      return Attachment::kSerial;
    case Path::kUsb:
      return Attachment::kUsb;
    default:
      return Attachment::kPs2;
  }
}

VirtualKeyboardConfig VirtualKeyboardConfig::From(const VkbdConfig& settings,
                                                  const KeyboardState& state) {
  KeyboardState fixed = state;
  settings.ApplyTo(&fixed);
  VirtualKeyboardConfig config;
  config.mode = fixed.mode;
  config.firmware_id = fixed.FirmwareId();
  config.language = settings.language;
  config.version = settings.version;
  config.faults = settings.faults;
  config.typing_delay_ms = settings.typing_delay_ms;
  config.wire = settings.wire;
  config.serial_line = settings.serial_line;
  config.usb_hid_download = settings.usb_hid_download;
  config.memory = fixed.memory;
  return config;
}

VirtualKeyboardConfig VirtualKeyboardConfig::From(
    const VkbdConfig& settings, std::shared_ptr<SharedState> shared) {
  KeyboardState state;
  shared->Change([&](KeyboardState* kept) {
    settings.ApplyTo(kept);
    state = *kept;
  });
  VirtualKeyboardConfig config = From(settings, state);
  config.memory.reset();
  config.shared = std::move(shared);
  return config;
}

VirtualKeyboard::VirtualKeyboard(const VirtualKeyboardConfig& config)
    : config_(config), wire_(config.wire) {
  if (config_.shared) {
    memory_ = config_.shared;
  } else {
    memory_ = PrivateMemoryStore(config_.firmware_id);
    if (config_.memory) KeyboardMemory(memory_).Write(0, *config_.memory);
  }
  config_.memory.reset();  // the store holds it from now on
  firmware_ = std::make_unique<Firmware>(FirmwareFor(Attachment::kPs2),
                                         static_cast<HostLink*>(this), memory_);
  if (config_.shared) publisher_.emplace(config_.shared, *firmware_);
}

VirtualKeyboard::~VirtualKeyboard() = default;

FirmwareConfig VirtualKeyboard::FirmwareFor(Attachment attachment) const {
  FirmwareConfig firmware;
  firmware.attachment = attachment;
  firmware.mode = config_.mode;
  firmware.usb_hid_download = config_.usb_hid_download;
  firmware.firmware_id = config_.firmware_id;
  firmware.version = config_.version;
  firmware.language = config_.language;
  firmware.faults = config_.faults;
  return firmware;
}

void VirtualKeyboard::Send(Path path, uint8_t byte, PathEnd* end) {
  Receive(path, byte, end, nullptr);
}

void VirtualKeyboard::SendUsb(uint8_t byte, HostLink* service) {
  Receive(Path::kUsb, byte, nullptr, service);
}

void VirtualKeyboard::Receive(Path path, uint8_t byte, PathEnd* end,
                              HostLink* usb) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (received_.size() < kMaxRecordedBytes) {
    received_.push_back({path, byte});
  } else {
    ++received_dropped_;
  }
  Plug(AttachmentOf(path));
  path_ = path;
  end_ = end;
  usb_ = usb;
  wire_.Begin();
  OnWire(path, 1);
  firmware_->Receive(byte);
  end_ = nullptr;
  usb_ = nullptr;
  if (publisher_) publisher_->Publish(*firmware_);
  // The host's call ends when the byte, its answer and what it made the
  // keyboard send are through.
  wire_.Wait();
}

void VirtualKeyboard::OnWire(Path path, size_t bytes) {
  if (!wire_.real() || path == Path::kUsb) return;
  wire_.Add(path == Path::kSerial ? SerialByteTime(bytes, serial_baud_)
                                  : Ps2ByteTime(bytes));
}

void VirtualKeyboard::SetSerialRate(uint32_t baud) {
  std::lock_guard<std::mutex> lock(mutex_);
  serial_baud_ = baud;
}

std::chrono::nanoseconds VirtualKeyboard::TakeWireTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  return wire_.TakeAdded();
}

std::vector<VirtualKeyboard::ReceivedByte> VirtualKeyboard::TakeReceived() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ReceivedByte> taken;
  taken.swap(received_);
  received_dropped_ = 0;
  return taken;
}

std::vector<uint8_t> VirtualKeyboard::TakeReceivedBytes() {
  std::vector<uint8_t> bytes;
  for (const ReceivedByte& r : TakeReceived()) bytes.push_back(r.byte);
  return bytes;
}

uint32_t VirtualKeyboard::received_dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_dropped_;
}

// Moving to another socket is a power-on: only what the keyboard keeps
// without power (memory) and what the tester set (faults, including the
// counts already used up) go along.
void VirtualKeyboard::Plug(Attachment attachment) {
  if (firmware_->config().attachment == attachment) return;
  config_.faults = firmware_->faults();
  firmware_ = std::make_unique<Firmware>(FirmwareFor(attachment),
                                         static_cast<HostLink*>(this), memory_);
  if (publisher_) publisher_->FirmwareReplaced();
}

void VirtualKeyboard::HoldTyping(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = hold;
  if (hold || held_size_ == 0) return;
  const size_t size = held_size_;
  held_size_ = 0;
  wire_.Begin();
  Deliver(std::span<const uint8_t>(held_.data(), size));
}

void VirtualKeyboard::PowerOn() {
  std::lock_guard<std::mutex> lock(mutex_);
  firmware_->PowerOn();
  if (publisher_) publisher_->Publish(*firmware_);
}

void VirtualKeyboard::WithFirmware(const std::function<void(Firmware&)>& fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  fn(*firmware_);
  if (publisher_) publisher_->Publish(*firmware_);
}

uint32_t VirtualKeyboard::keystrokes_dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keystrokes_dropped_;
}

// To the host's input, one keystroke at a time when a typing delay is set,
// so a host that waits with a time-out sees the keys trickle in.
void VirtualKeyboard::Deliver(std::span<const uint8_t> scancodes) {
  if (wire_.real()) {
    DeliverAtTheWiresPace(scancodes);
    return;
  }
  if (config_.typing_delay_ms == 0) {
    if (!platform::InjectScancodes(scancodes.data(), scancodes.size()))
      ++keystrokes_dropped_;
    return;
  }
  size_t start = 0;
  for (size_t i = 0; i < scancodes.size(); ++i) {
    if (!EndsKeystroke(scancodes[i])) continue;
    platform::Sleep(config_.typing_delay_ms);
    if (!platform::InjectScancodes(scancodes.data() + start, i + 1 - start))
      ++keystrokes_dropped_;
    start = i + 1;
  }
}

// Each keystroke after the typing interval and its own bytes on the PS/2
// wire (wire_pace.h), the keyboard's output following on without gaps.
void VirtualKeyboard::DeliverAtTheWiresPace(std::span<const uint8_t> scancodes) {
  const std::chrono::nanoseconds interval = std::chrono::milliseconds(config_.typing_delay_ms);
  size_t start = 0;
  for (size_t i = 0; i < scancodes.size(); ++i) {
    if (!EndsKeystroke(scancodes[i]) && i + 1 < scancodes.size()) continue;
    const std::span<const uint8_t> keystroke = scancodes.subspan(start, i + 1 - start);
    wire_.Add(interval + Ps2ByteTime(Ps2WireBytes(keystroke)));
    wire_.Wait();
    if (!platform::InjectScancodes(keystroke.data(), keystroke.size())) ++keystrokes_dropped_;
    start = i + 1;
  }
}

void VirtualKeyboard::Answer(uint8_t byte) {
  if (usb_ == nullptr) OnWire(path_, 1);
  if (usb_ != nullptr) {
    usb_->Answer(byte);
  } else if (end_ != nullptr) {
    end_->Answer(byte);
  }
}

void VirtualKeyboard::Type(std::span<const uint8_t> scancodes) {
  if (usb_ != nullptr) {
    usb_->Type(scancodes);
    return;
  }
  if (!holding_) {
    Deliver(scancodes);
    return;
  }
  // A reply longer than the buffer keeps what fits, whole bytes in order;
  // the host's decoder copes with a cut keystroke as with a lost one.
  const size_t room = held_.size() - held_size_;
  const size_t n = std::min(room, scancodes.size());
  std::copy_n(scancodes.begin(), n, held_.begin() + held_size_);
  held_size_ += n;
  if (n < scancodes.size()) ++keystrokes_dropped_;
}

void VirtualKeyboard::SendSerial(std::span<const uint8_t> bytes) {
  OnWire(Path::kSerial, bytes.size());
  if (end_ != nullptr) end_->LineBytes(bytes);
}

void VirtualKeyboard::SendUsb(std::span<const UsbKeyEvent> events) {
  if (usb_ != nullptr) usb_->SendUsb(events);
}

void VirtualKeyboard::Disconnected() {
  if (usb_ != nullptr) usb_->Disconnected();
}

}  // namespace vkbd
