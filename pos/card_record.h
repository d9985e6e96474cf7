// One swipe's tracks made into a card record (QdvposCard of common/qdvpos.h):
// tracks 1 and 2 parsed (track_parser.h), track 3 kept as raw text, and the
// card's own account number, expiry and service code filled only when the
// tracks that came all parse and agree on them.
//
// Pure function on the caller's record; the texts are not kept.
#ifndef QDV_POS_CARD_RECORD_H_
#define QDV_POS_CARD_RECORD_H_

#include <array>
#include <optional>
#include <string_view>

#include "common/qdvpos.h"

namespace qdvpos {

constexpr int kTrackCount = 3;

// The texts of one swipe, by track number - 1; nullopt for a track that
// did not come.
using SwipeTracks = std::array<std::optional<std::string_view>, kTrackCount>;

// Fills *card (all of it; wiped first) and returns its status.
int32_t ComposeCard(const SwipeTracks& tracks, QdvposCard* card);

}  // namespace qdvpos

#endif  // QDV_POS_CARD_RECORD_H_
