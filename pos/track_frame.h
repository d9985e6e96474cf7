// How a magnetic stripe track's text is framed (ISO/IEC 7811, 7813): a
// start sentinel, the data, the end sentinel '?' and the longitudinal
// redundancy check character (LRC). The reader may deliver the track with
// the sentinels and the LRC, with the sentinels only, or with neither (as
// the keytable's card reader settings say), so Unframe takes all three.
//
// The LRC: every character stands for a value of the track's code (track 1:
// 6 bits, the character minus 0x20; track 2: 4 bits, minus 0x30); the LRC
// is the exclusive or of the values from the start sentinel through the end
// sentinel, written as a character of the same code.
//
// Pure functions on the caller's text; the views point into it.
#ifndef QDV_POS_TRACK_FRAME_H_
#define QDV_POS_TRACK_FRAME_H_

#include <cstddef>
#include <string_view>

#include "pos/track_failure.h"

namespace qdvpos {

struct TrackCode {
  int track;            // 1 or 2
  char start_sentinel;  // '%', ';'
  char low;             // the character of value 0: 0x20, 0x30
  char high;            // the character of the highest value: 0x5F, 0x3F
  size_t max_length;    // characters, sentinels and LRC included: 79, 40
};

inline constexpr char kEndSentinel = '?';
inline constexpr TrackCode kTrack1Code = {1, '%', 0x20, 0x5F, 79};
inline constexpr TrackCode kTrack2Code = {2, ';', 0x30, 0x3F, 40};

struct FramedTrack {
  std::string_view data;       // between the sentinels (all of it without)
  size_t first_position = 1;   // where data[0] stands in the text, from 1
  std::string_view framed;     // start sentinel through end sentinel; empty without
  bool has_lrc = false;
  char lrc = 0;
  size_t lrc_position = 0;
};

// Finds the data in `text`. False, with the failure, for an empty or too
// long text, a start sentinel without an end sentinel (or the reverse), or
// more than the LRC after the end sentinel.
bool Unframe(std::string_view text, const TrackCode& code, FramedTrack* track,
             TrackFailure* failure);

// Whether `c` belongs to the track's character set (the sentinels do, but
// are not data).
inline bool InCode(char c, const TrackCode& code) {
  return c >= code.low && c <= code.high;
}

// The LRC character of `framed` (start through end sentinel, all of them in
// the code).
char LrcOf(std::string_view framed, const TrackCode& code);

}  // namespace qdvpos

#endif  // QDV_POS_TRACK_FRAME_H_
