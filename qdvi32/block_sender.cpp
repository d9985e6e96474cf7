#include "qdvi32/block_sender.h"

#include <algorithm>

#include "qdvi32/byte_path.h"
#include "qdvi32/capture_wait.h"
#include "qdvi32/captured_code_mask.h"
#include "qdvi32/library_state.h"
#include "qdvi32/operation_log.h"

namespace qdvi32 {
namespace {

// The capture waits of a new-mode acknowledgement (time units of 10 ms).
// The first block of a transfer (address 4) waits longer: its reply is the
// keyboard's first after the mode probe or the USB reset.
constexpr uint32_t kFirstBlockLook = 200;
constexpr uint32_t kBlockLook = 20;
constexpr uint32_t kLaterLook = 10;
constexpr uint32_t kDrainWait = 50;
constexpr uint16_t kFirstBlockAddress = 4;

// Bits 7-6 of the first 15 of the 16 bytes of a new-mode block, in order;
// the 16th, the check, carries 00.
constexpr std::array<uint8_t, 15> kNewModeTags = {
    0x80, 0x40, 0x00,  // address, counter
    0x80, 0x40, 0x00, 0x80, 0x40, 0x00, 0x80, 0x40, 0x00, 0x80, 0x40, 0x00};
static_assert(kNewModeTags.size() + 1 == kNewModeBlockSize - 2);

// The sum of the nibble values of `bytes`, modulo 256.
uint8_t NibbleSum(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += (b >> 4) + (b & 0x0F);
  return static_cast<uint8_t>(sum);
}

// Sends `bytes` one by one; the first non-zero byte result ends it.
uint8_t SendBytes(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    uint8_t result = SendInterface(b);
    if (result != 0) return result;
  }
  return 0;
}

// What a capture look found: 0 accepted, 1 refused, else not decided.
enum class Look { kAccepted, kRefused, kOther };

Look Classify(uint8_t reply, uint8_t expected, bool refusal_counts) {
  if (reply == expected) return Look::kAccepted;
  if (refusal_counts && reply == kBlockRejected) return Look::kRefused;
  return Look::kOther;
}

// Steps 4-7 of a new-mode block on the hook: three looks for the typed
// acknowledgement (a stray keystroke may come first), then a drain.
uint8_t AwaitTypedAcknowledgement(uint16_t address, uint8_t expected) {
  const platform::LogFile& log = OperationLog();
  uint32_t first = address == kFirstBlockAddress ? kFirstBlockLook : kBlockLook;
  if (!ArmCapture(first)) return kNoAcknowledgement;
  uint8_t reply = WaitForCapture();
  log.Write("%s download Receive %s should be %02X \n",
            LoggedReply(reply).c_str(), expected);
  Look look = Classify(reply, expected, true);
  if (look == Look::kAccepted) return 0;
  if (look == Look::kRefused) return kBlockRefused;

  if (ArmCapture(kLaterLook)) {
    reply = WaitForCapture();
    log.Write("%s download Receive2 %s should be %02X \n",
              LoggedReply(reply).c_str(), expected);
    look = Classify(reply, expected, true);
    if (look == Look::kAccepted) return 0;
    if (look == Look::kRefused) return kBlockRefused;
  }
  if (ArmCapture(kLaterLook)) {
    reply = WaitForCapture();
    log.Write("%s download Receive3 %s should be %02X \n",
              LoggedReply(reply).c_str(), expected);
    if (Classify(reply, expected, false) == Look::kAccepted) return 0;
  }
  CaptureWait(kDrainWait);
  return kNoAcknowledgement;
}

uint8_t SendNewModeBlock(uint16_t address, const uint8_t* data) {
  LibraryState& state = State();
  ++state.block_counter;
  uint8_t expected =
      static_cast<uint8_t>(kBlockAcceptedBase + (state.block_counter & 3));
  std::array<uint8_t, kNewModeData> bytes;
  std::copy_n(data, kNewModeData, bytes.begin());
  uint8_t result =
      SendBytes(EncodeNewModeBlock(address, state.block_counter, bytes));
  if (result != 0) return result;

  const BytePath& path = PathFor(PathUse::kDirect);
  if (path.replies_over_path()) {
    // In the USB keyboard's download mode the acknowledgement comes over
    // the USB transport, not as a keystroke.
    const platform::LogFile& log = OperationLog();
    log.Write("%s bHIDUSBDownloadMode=true \n");
    uint8_t reply = path.ReadReply();
    log.Write("%s download Receive %02X should be %02X \n", reply, expected);
    if (reply == expected) return 0;
    return reply == kBlockRejected ? kBlockRefused : kWrongUsbAcknowledgement;
  }
  return AwaitTypedAcknowledgement(address, expected);
}

}  // namespace

char HexDigit(uint8_t nibble) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  static_assert(sizeof(kDigits) == 16 + 1);
  return kDigits[nibble & 0x0F];
}

std::array<uint8_t, kHexHeaderSize> EncodeHexHeader(uint16_t address,
                                                    uint8_t length) {
  std::array<uint8_t, 6> nibbles = {
      static_cast<uint8_t>(address >> 12), static_cast<uint8_t>(address >> 8),
      static_cast<uint8_t>(address >> 4),  static_cast<uint8_t>(address),
      static_cast<uint8_t>(length >> 4),   static_cast<uint8_t>(length)};
  unsigned check = 0;
  std::array<uint8_t, kHexHeaderSize> header{};
  for (size_t i = 0; i < nibbles.size(); ++i) {
    nibbles[i] &= 0x0F;
    check += nibbles[i];
    header[i] = static_cast<uint8_t>(HexDigit(nibbles[i]));
  }
  header[6] = static_cast<uint8_t>(HexDigit(static_cast<uint8_t>(check >> 4)));
  header[7] = static_cast<uint8_t>(HexDigit(static_cast<uint8_t>(check)));
  return header;
}

ClassicBlock EncodeClassicBlock(uint16_t address,
                                std::span<const uint8_t> data) {
  data = data.first(std::min(data.size(), kMaxClassicData));
  ClassicBlock block;
  size_t n = 0;
  block.bytes[n++] = kCommandPrefix;
  block.bytes[n++] = kWriteBlockCommand;
  for (uint8_t c : EncodeHexHeader(address, static_cast<uint8_t>(data.size())))
    block.bytes[n++] = c;
  for (uint8_t b : data) {
    block.bytes[n++] = static_cast<uint8_t>(HexDigit(b >> 4));
    block.bytes[n++] = static_cast<uint8_t>(HexDigit(b));
  }
  uint8_t check = NibbleSum(data);
  block.bytes[n++] = static_cast<uint8_t>(HexDigit(check >> 4));
  block.bytes[n++] = static_cast<uint8_t>(HexDigit(check));
  block.size = n;
  return block;
}

std::array<uint8_t, kNewModeBlockSize> EncodeNewModeBlock(
    uint16_t address, uint8_t counter,
    const std::array<uint8_t, kNewModeData>& data) {
  std::array<uint8_t, kNewModeData + 1> nine;
  std::copy(data.begin(), data.end(), nine.begin());
  nine[kNewModeData] = 0;
  for (uint8_t b : data) nine[kNewModeData] ^= b;

  // Payloads: the address and counter, then the nine bytes as twelve
  // 6-bit groups, most significant bit first.
  std::array<uint8_t, 15> payload{};
  payload[0] = static_cast<uint8_t>((address >> 10) & 0x3F);
  payload[1] = static_cast<uint8_t>((address >> 4) & 0x3F);
  payload[2] = static_cast<uint8_t>(((counter & 3) << 4) | (address & 0x0F));
  for (size_t group = 0; group < 12; ++group) {
    uint8_t value = 0;
    for (size_t bit = 0; bit < 6; ++bit) {
      size_t index = group * 6 + bit;  // 0 = bit 7 of the first byte
      uint8_t b = (nine[index / 8] >> (7 - index % 8)) & 1;
      value = static_cast<uint8_t>((value << 1) | b);
    }
    payload[3 + group] = value;
  }

  std::array<uint8_t, kNewModeBlockSize> block{};
  block[0] = kCommandPrefix;
  block[1] = kWriteBlockCommand;
  uint8_t x = 0;
  for (size_t i = 0; i < payload.size(); ++i) {
    block[2 + i] = static_cast<uint8_t>(kNewModeTags[i] | payload[i]);
    x ^= block[2 + i];
  }
  block[kNewModeBlockSize - 1] = x & 0x3F;
  return block;
}

std::array<uint8_t, kReadRequestSize> EncodeReadRequest(uint16_t address,
                                                        uint8_t length) {
  std::array<uint8_t, kReadRequestSize> request{};
  request[0] = kCommandPrefix;
  request[1] = kReadBlockCommand;
  std::array<uint8_t, kHexHeaderSize> header = EncodeHexHeader(address, length);
  std::copy(header.begin(), header.end(), request.begin() + 2);
  return request;
}

uint8_t SendBlock(uint16_t address, const uint8_t* data, size_t length) {
  if (State().new_mode != 0) return SendNewModeBlock(address, data);
  // Classic mode: no reply is awaited after the last byte; the keyboard
  // refuses a bad block by its answer to that byte.
  return SendBytes(
      EncodeClassicBlock(address, std::span<const uint8_t>(data, length))
          .span());
}

}  // namespace qdvi32
