#include "pos/card_assembler.h"

#include <bit>

#include "pos/record_text.h"

namespace qdvpos {

namespace {

// The highest track of `expected`, 0 for none.
int HighestTrack(uint32_t expected) {
  expected &= 0x07;
  return expected == 0 ? 0 : std::bit_width(expected);
}

}  // namespace

void CardAssembler::AddTrack(int track, std::string_view text,
                             uint32_t expected) {
  if (track < 1 || track > kTrackCount) return;
  if (gathering() && track <= last_) Finish();
  if (tracks_[track - 1]) WipeString(&*tracks_[track - 1]);
  tracks_[track - 1].emplace(text);
  last_ = track;
  if (track == kTrackCount || track == HighestTrack(expected)) Finish();
}

void CardAssembler::Finish() {
  if (!gathering()) return;
  SwipeTracks texts;
  for (int t = 0; t < kTrackCount; ++t)
    if (tracks_[t]) texts[t] = *tracks_[t];
  QdvposCard card;
  ComposeCard(texts, &card);
  Drop();
  sink_(card);
  Wipe(&card);
}

void CardAssembler::Drop() {
  for (std::optional<std::string>& text : tracks_) {
    if (text) WipeString(&*text);
    text.reset();
  }
  last_ = 0;
}

}  // namespace qdvpos
