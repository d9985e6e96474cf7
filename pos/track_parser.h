// Tracks 1 and 2 of a payment card (ISO/IEC 7813) read into their fields,
// as the card reader delivers them (with or without the sentinels and the
// LRC; see track_frame.h):
//
//   track 1, format B:  %B PAN ^ NAME ^ YYMM SSS DISCRETIONARY ? LRC
//   track 2:            ;  PAN = YYMM SSS DISCRETIONARY ? LRC
//
// PAN: 12-19 digits (track 1 may carry blanks between them, which are
// dropped), checked with the Luhn algorithm; NAME: 2-26 characters, split
// by cardholder_name.h; YYMM the expiry (month 01-12) and SSS the service
// code, each replaced by a field separator when the card has none (a track
// that ends after a whole field has none of the fields after it). The
// checks run in the order: frame, fields and their characters, LRC, Luhn;
// the first that fails is the reason, and nothing of the track is kept.
//
// Pure functions. The ParsedTrack holds the full account number: wipe it
// (Wipe below) once its fields are copied.
#ifndef QDV_POS_TRACK_PARSER_H_
#define QDV_POS_TRACK_PARSER_H_

#include <string>
#include <string_view>

#include "common/qdvpos.h"
#include "pos/cardholder_name.h"
#include "pos/track_failure.h"

namespace qdvpos {

struct ParsedTrack {
  std::string account_number;
  std::string expiry;
  std::string service_code;
  std::string discretionary;
  CardholderName name;  // track 1 only

  void Wipe();
};

// The failure (status QDVPOS_TRACK_OK when it parsed); *track is filled
// only then.
TrackFailure ParseTrack1(std::string_view text, ParsedTrack* track);
TrackFailure ParseTrack2(std::string_view text, ParsedTrack* track);

// The C record of a parse: all fields when it parsed, else status and
// reason and every field empty.
void FillTrackRecord(const TrackFailure& failure, const ParsedTrack& parsed,
                     QdvposTrack* record);

}  // namespace qdvpos

#endif  // QDV_POS_TRACK_PARSER_H_
