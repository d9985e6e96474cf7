// Fuzz target of the memory read's reply checks: CheckTypedReply (key codes
// the hook captured) and CheckSerialReply (ASCII digits from the line).
//
// Input: byte 0 is the read's length byte, byte 1 picks the path (bit 0:
// serial) and whether the rest is taken as it is (bit 1 clear) or as the
// data of a block that is first encoded into a correct reply (bit 1 set;
// the length is then the data's, at most 16 bytes).
//
// Promises checked, each turned into an abort so the fuzzer keeps the input:
//   - `assembled` never exceeds the reply buffer, nor the bytes the codes
//     can complete (two codes each);
//   - the result is 0 or one of the defined block results 2..6;
//   - a typed reply of the wrong number of codes is kReadWrongCount;
//   - a correct reply is taken: result 0, every byte and the check byte
//     assembled as they were sent.
// The reply buffer lives on the heap, so a write past it is reported.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "qdvi32/keytable_upload.h"

namespace {

using qdvi32::kReplyBufferSize;
using Reply = std::array<uint8_t, kReplyBufferSize>;

constexpr size_t kMaxBlock = kReplyBufferSize - 1;  // the check byte is last

[[noreturn]] void Broken(const char* promise, long a, long b) {
  std::fprintf(stderr, "reply_fuzzer: %s (%ld, %ld)\n", promise, a, b);
  std::abort();
}

// The key code the keyboard types for a digit, found through the library's
// own table so both directions agree.
uint8_t KeyCodeFor(char digit) {
  static const std::array<uint8_t, 256> codes = [] {
    std::array<uint8_t, 256> table{};
    for (int code = 255; code > 0; --code) {  // the lowest code wins
      const char d = qdvi32::KeyCodeToDigit(static_cast<uint8_t>(code));
      if (d != '\0') table[static_cast<uint8_t>(d)] = static_cast<uint8_t>(code);
    }
    return table;
  }();
  const uint8_t code = codes[static_cast<uint8_t>(digit)];
  if (code == 0) Broken("no key code types the digit", digit, 0);
  return code;
}

char HexDigit(unsigned nibble) { return "0123456789ABCDEF"[nibble & 0x0F]; }

// The reply the keyboard sends for `data`: two digits a byte, then the sum
// of the data's nibbles modulo 256 as two digits.
std::vector<uint8_t> EncodeReply(std::span<const uint8_t> data, bool serial) {
  std::vector<char> digits;
  unsigned sum = 0;
  for (uint8_t b : data) {
    digits.push_back(HexDigit(b >> 4));
    digits.push_back(HexDigit(b));
    sum += (b >> 4) + (b & 0x0F);
  }
  digits.push_back(HexDigit(sum >> 4));
  digits.push_back(HexDigit(sum));
  std::vector<uint8_t> codes;
  for (char d : digits) {
    codes.push_back(serial ? static_cast<uint8_t>(d) : KeyCodeFor(d));
  }
  return codes;
}

qdvi32::ReplyCheck Check(std::span<const uint8_t> codes, uint8_t length, bool serial,
                         Reply* reply) {
  return serial ? qdvi32::CheckSerialReply(codes, length, reply)
                : qdvi32::CheckTypedReply(codes, length, reply);
}

void CheckAnyReply(std::span<const uint8_t> codes, uint8_t length, bool serial) {
  auto reply = std::make_unique<Reply>();
  const qdvi32::ReplyCheck check = Check(codes, length, serial, reply.get());
  if (check.assembled > kReplyBufferSize) {
    Broken("assembled past the reply buffer", static_cast<long>(check.assembled), 0);
  }
  if (check.assembled > (codes.size() + 1) / 2) {
    Broken("assembled more bytes than the codes hold",
           static_cast<long>(check.assembled), static_cast<long>(codes.size()));
  }
  const uint8_t r = check.result;
  if (r != 0 && (r < qdvi32::kReadWrongCount || r > qdvi32::kReadCodeZero)) {
    Broken("undefined result", r, 0);
  }
  if (!serial && codes.size() != 2 * size_t{length} + 2 && r != qdvi32::kReadWrongCount) {
    Broken("wrong number of codes not reported", r, static_cast<long>(codes.size()));
  }
}

void CheckCorrectReply(std::span<const uint8_t> data, bool serial) {
  data = data.first(std::min(data.size(), kMaxBlock));
  const std::vector<uint8_t> codes = EncodeReply(data, serial);
  auto reply = std::make_unique<Reply>();
  const uint8_t length = static_cast<uint8_t>(data.size());
  const qdvi32::ReplyCheck check = Check(codes, length, serial, reply.get());
  if (check.result != 0) Broken("a correct reply refused", check.result, length);
  if (check.assembled != data.size() + 1) {
    Broken("a correct reply not assembled whole", static_cast<long>(check.assembled), length);
  }
  unsigned sum = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if ((*reply)[i] != data[i]) Broken("a byte assembled wrong", static_cast<long>(i), data[i]);
    sum += (data[i] >> 4) + (data[i] & 0x0F);
  }
  if ((*reply)[data.size()] != (sum & 0xFF)) Broken("check byte assembled wrong", sum & 0xFF, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t length = data[0];
  const bool serial = (data[1] & 1) != 0;
  const std::span<const uint8_t> rest(data + 2, size - 2);
  if ((data[1] & 2) != 0) {
    CheckCorrectReply(rest, serial);
  } else {
    CheckAnyReply(rest, length, serial);
  }
  return 0;
}
