#include "pos/track_frame.h"

#include <string>

namespace qdvpos {

namespace {

std::string Number(size_t n) { return std::to_string(n); }

}  // namespace

bool Unframe(std::string_view text, const TrackCode& code, FramedTrack* track,
             TrackFailure* failure) {
  const int t = code.track;
  if (text.empty()) {
    *failure = Fail(t, QDVPOS_TRACK_EMPTY, "no characters");
    return false;
  }
  if (text.size() > code.max_length) {
    *failure = Fail(t, QDVPOS_TRACK_TOO_LONG,
                    Number(text.size()) + " characters; a track " + Number(t) +
                        " holds at most " + Number(code.max_length));
    return false;
  }
  const size_t end = text.find(kEndSentinel);
  if (text[0] != code.start_sentinel) {
    if (end != std::string_view::npos) {
      *failure = Fail(t, QDVPOS_TRACK_BAD_SENTINEL,
                      "end sentinel '?' at position " + Number(end + 1) +
                          " without a start sentinel '" +
                          std::string(1, code.start_sentinel) + "'");
      return false;
    }
    *track = FramedTrack{text, 1, {}, false, 0, 0};
    return true;
  }
  if (end == std::string_view::npos) {
    *failure = Fail(t, QDVPOS_TRACK_BAD_SENTINEL,
                    "start sentinel '" + std::string(1, code.start_sentinel) +
                        "' without an end sentinel '?'");
    return false;
  }
  const size_t after = text.size() - end - 1;
  if (after > 1) {
    *failure = Fail(t, QDVPOS_TRACK_BAD_SENTINEL,
                    Number(after) +
                        " characters after the end sentinel; only the LRC "
                        "may follow it");
    return false;
  }
  *track = FramedTrack{text.substr(1, end - 1), 2, text.substr(0, end + 1),
                       after == 1, after == 1 ? text[end + 1] : '\0', end + 2};
  return true;
}

char LrcOf(std::string_view framed, const TrackCode& code) {
  const unsigned mask = static_cast<unsigned>(code.high - code.low);
  unsigned lrc = 0;
  for (char c : framed) lrc ^= static_cast<unsigned>(c - code.low) & mask;
  return static_cast<char>(code.low + static_cast<char>(lrc));
}

}  // namespace qdvpos
