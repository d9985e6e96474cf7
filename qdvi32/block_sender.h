// Writing one block of keyboard memory (EF 0F) in either transfer format,
// and the byte encodings the transfers put on the wire.
//
// The encodings are pure functions of their arguments:
//   - the hex header (address, length, check) that both the classic-mode
//     block and the memory read request EF 0E carry;
//   - the classic-mode block: EF 0F, hex header, two upper-case hex digits
//     per data byte and the data check;
//   - the new-mode block: EF 0F and 16 tagged bytes carrying the address,
//     the block counter's two low bits, 8 data bytes, their XOR and a check.
//
// SendBlock sends one block in the format the last mode probe chose
// (State().new_mode) and, in new mode, waits for the keyboard's typed
// acknowledgement. It runs on the caller's thread and dispatches that
// thread's messages while it waits (capture_wait.h).
#ifndef QDV_QDVI32_BLOCK_SENDER_H_
#define QDV_QDVI32_BLOCK_SENDER_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <span>

#include "common/keyboard_commands.h"

namespace qdvi32 {

using qdv::keyboard::kCommandPrefix;
inline constexpr uint8_t kWriteBlockCommand = qdv::keyboard::kWriteBlock;
inline constexpr uint8_t kReadBlockCommand = qdv::keyboard::kReadBlock;

inline constexpr size_t kHexHeaderSize = 8;
// A classic-mode block carries at most 64 data bytes: EF 0F, the header,
// two digits per byte and two check digits make 140 characters.
inline constexpr size_t kMaxClassicData = 64;
inline constexpr size_t kMaxClassicBlockSize =
    2 + kHexHeaderSize + 2 * kMaxClassicData + 2;
static_assert(kMaxClassicBlockSize == 140);
inline constexpr size_t kNewModeData = 8;
inline constexpr size_t kNewModeBlockSize = 2 + 16;
inline constexpr size_t kReadRequestSize = 2 + kHexHeaderSize;

// The acknowledgement codes of a new-mode block.
using qdv::keyboard::kBlockAcceptedBase;  // + (counter AND 3)
using qdv::keyboard::kBlockRejected;

// Block results beyond the transport's byte results.
inline constexpr uint8_t kBlockRefused = 1;  // new mode: 0x10 typed
inline constexpr uint8_t kNoAcknowledgement = 6;
inline constexpr uint8_t kWrongUsbAcknowledgement = 7;

// '0'-'9', 'A'-'F' for 0..15 (the low nibble of `nibble`).
char HexDigit(uint8_t nibble);

std::array<uint8_t, kHexHeaderSize> EncodeHexHeader(uint16_t address,
                                                    uint8_t length);

// The bytes of a classic-mode block; size() says how many of `bytes` count.
struct ClassicBlock {
  std::array<uint8_t, kMaxClassicBlockSize> bytes{};
  size_t size = 0;
  std::span<const uint8_t> span() const { return {bytes.data(), size}; }
};
// `data` holds at most kMaxClassicData bytes; more are not encoded.
ClassicBlock EncodeClassicBlock(uint16_t address,
                                std::span<const uint8_t> data);

// `counter` is the block counter after its increment for this block.
std::array<uint8_t, kNewModeBlockSize> EncodeNewModeBlock(
    uint16_t address, uint8_t counter,
    const std::array<uint8_t, kNewModeData>& data);

// EF 0E and the hex header: ask the keyboard to type `length` bytes from
// `address` back.
std::array<uint8_t, kReadRequestSize> EncodeReadRequest(uint16_t address,
                                                        uint8_t length);

// Sends one block at `address` in the current format. Classic mode sends
// `length` bytes of `data` (at most 64); new mode always sends 8, so `data`
// must hold at least 8 readable bytes whatever `length` says. Returns 0 =
// sent and accepted; else the first non-zero byte result of the transport,
// or in new mode kBlockRefused, kNoAcknowledgement or (USB download mode)
// kWrongUsbAcknowledgement. New mode increments the library's block counter.
uint8_t SendBlock(uint16_t address, const uint8_t* data, size_t length);

}  // namespace qdvi32

#endif  // QDV_QDVI32_BLOCK_SENDER_H_
