#include "pos/card_record.h"

#include <string.h>

#include <string>

#include "pos/record_text.h"
#include "pos/track_parser.h"

namespace qdvpos {

namespace {

bool Parsed(const QdvposTrack& track) { return track.status == QDVPOS_TRACK_OK; }

void ReadTrack(int number, const std::optional<std::string_view>& text,
               QdvposTrack* record) {
  if (!text) {
    record->status = QDVPOS_TRACK_NOT_READ;
    return;
  }
  ParsedTrack parsed;
  const TrackFailure failure =
      number == 1 ? ParseTrack1(*text, &parsed) : ParseTrack2(*text, &parsed);
  FillTrackRecord(failure, parsed, record);
  parsed.Wipe();
}

// Why two parsed tracks do not describe one card; empty when they do.
std::string Disagreement(const QdvposTrack& a, const QdvposTrack& b) {
  if (strcmp(a.account_number, b.account_number) != 0)
    return "tracks 1 and 2 give different account numbers";
  if (strcmp(a.expiry, b.expiry) != 0)
    return "tracks 1 and 2 give different expiry dates";
  if (strcmp(a.service_code, b.service_code) != 0)
    return "tracks 1 and 2 give different service codes";
  return {};
}

int32_t Judge(QdvposCard* card) {
  const bool has1 = (card->tracks & 1) != 0;
  const bool has2 = (card->tracks & 2) != 0;
  if (!has1 && !has2) {
    SetField(card->reason, "the swipe brought neither track 1 nor track 2");
    return QDVPOS_CARD_NO_ACCOUNT;
  }
  for (const QdvposTrack* track : {&card->track1, &card->track2}) {
    if (track->status != QDVPOS_TRACK_NOT_READ && !Parsed(*track)) {
      SetField(card->reason, track->reason);
      return QDVPOS_CARD_UNREADABLE;
    }
  }
  if (has1 && has2) {
    const std::string why = Disagreement(card->track1, card->track2);
    if (!why.empty()) {
      SetField(card->reason, why);
      return QDVPOS_CARD_DISAGREE;
    }
  }
  const QdvposTrack& source = has1 ? card->track1 : card->track2;
  SetField(card->account_number, source.account_number);
  SetField(card->masked_account_number, source.masked_account_number);
  SetField(card->expiry, source.expiry);
  SetField(card->service_code, source.service_code);
  return QDVPOS_CARD_OK;
}

}  // namespace

int32_t ComposeCard(const SwipeTracks& tracks, QdvposCard* card) {
  Wipe(card);
  for (int t = 0; t < kTrackCount; ++t)
    if (tracks[t]) card->tracks |= 1u << t;
  ReadTrack(1, tracks[0], &card->track1);
  ReadTrack(2, tracks[1], &card->track2);
  if (tracks[2]) SetField(card->track3, *tracks[2]);
  card->status = Judge(card);
  return card->status;
}

}  // namespace qdvpos
