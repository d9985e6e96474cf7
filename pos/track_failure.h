// Why a track does not parse: a status of common/qdvpos.h (QDVPOS_TRACK_*)
// and a sentence naming the track, the field and the character, e.g.
// "track 2: account number: 'A' at position 6 is not a digit". Positions
// count from 1 at the first character the reader delivered (a start
// sentinel included). A reason never quotes a digit, so it never carries a
// piece of the account number.
//
// Header only; plain value type.
#ifndef QDV_POS_TRACK_FAILURE_H_
#define QDV_POS_TRACK_FAILURE_H_

#include <stdint.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/qdvpos.h"

namespace qdvpos {

struct TrackFailure {
  int32_t status = QDVPOS_TRACK_OK;
  std::string reason;

  bool failed() const { return status != QDVPOS_TRACK_OK; }
};

// "'A'" for a printable character that is not a digit, "a digit" for a
// digit, "byte 0xNN" for anything else.
inline std::string QuotedCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (c >= '0' && c <= '9') return "a digit";
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0x0F];
}

inline TrackFailure Fail(int track, int32_t status, std::string_view what) {
  return TrackFailure{status,
                      "track " + std::to_string(track) + ": " + std::string(what)};
}

// "<field>: <character> at position <n> <complaint>".
inline TrackFailure FailAt(int track, int32_t status, std::string_view field,
                           char c, size_t position, std::string_view complaint) {
  std::string what(field);
  if (!what.empty()) what += ": ";
  what += QuotedCharacter(c) + " at position " + std::to_string(position) +
          " " + std::string(complaint);
  return Fail(track, status, what);
}

}  // namespace qdvpos

#endif  // QDV_POS_TRACK_FAILURE_H_
