// The arguments of the device commands as the user types them: command
// bytes in hexadecimal ("EF 10", "0xF4"), the refresh end address and the
// fill byte. Pure functions; each failure comes with a message that names
// the argument and what was expected.
#ifndef QDV_CLI_DEVICE_ARGUMENTS_H_
#define QDV_CLI_DEVICE_ARGUMENTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdv {

// The most command bytes one qdv_snd_cmd call takes: its buffer holds 257
// bytes, the answer and its terminating 0 included.
inline constexpr size_t kMaxCommandBytes = 256;

// The highest refresh end address: the keyboard's memory holds 8192 bytes
// (an upload reads addresses 0 to 8191). A fill beyond it would only make
// the keyboard refuse the blocks past its memory and fail the refresh after
// the keyboard had already been partly overwritten.
inline constexpr uint32_t kMaxRefreshEnd = 8192;

// One byte in hexadecimal: one or two hex digits in either case, with or
// without a 0x prefix ("F4", "f4", "0xF4", "7").
bool ParseHexByte(std::string_view text, uint8_t* byte, std::string* error);

// The bytes of `qdv send`, one per word; 1 to kMaxCommandBytes of them.
bool ParseCommandBytes(const std::vector<std::string>& words,
                       std::vector<uint8_t>* bytes, std::string* error);

// The refresh end address: decimal ("1000") or hexadecimal with 0x
// ("0x3E8"), 0 to kMaxRefreshEnd.
bool ParseRefreshEnd(std::string_view text, uint32_t* end, std::string* error);

}  // namespace qdv

#endif  // QDV_CLI_DEVICE_ARGUMENTS_H_
