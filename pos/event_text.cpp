#include "pos/event_text.h"

#include <array>
#include <string_view>

namespace qdvpos {

namespace {

// By data type; 0 is no type.
constexpr auto kDataTypeNames = std::to_array<std::string_view>(
    {"reader data", "track 1", "track 2", "track 3", "barcode", "key lock",
     "function card"});
static_assert(kDataTypeNames.size() == 1 + 6);

std::string Tracks(uint32_t tracks) {
  std::string text;
  int count = 0;
  for (int t = 1; t <= 3; ++t) {
    if ((tracks & (1u << (t - 1))) == 0) continue;
    text += ' ';
    text += static_cast<char>('0' + t);
    ++count;
  }
  return (count == 1 ? "(track" : "(tracks") + text + ")";
}

// "SURNAME/FIRST MIDDLE.TITLE" again, from the split name.
std::string Name(const QdvposTrack& track) {
  std::string name = track.surname;
  std::string given = track.first_name;
  if (track.middle_name[0] != '\0') given += std::string(" ") + track.middle_name;
  if (track.title[0] != '\0') given += std::string(".") + track.title;
  if (!given.empty()) name += "/" + given;
  return name;
}

std::string Expiry(const char* yymm) {
  if (yymm[0] == '\0') return "";
  return std::string(" expires ") + yymm[2] + yymm[3] + "/" + yymm[0] + yymm[1];
}

// The masked number of whichever track parsed, for a card that failed.
std::string AnyMaskedNumber(const QdvposCard& card) {
  for (const QdvposTrack* track : {&card.track1, &card.track2})
    if (track->status == QDVPOS_TRACK_OK) return track->masked_account_number;
  return "";
}

std::string CardLine(const QdvposCard& card, bool with_name) {
  if (card.status == QDVPOS_CARD_OK) {
    std::string text = std::string("card ") + card.masked_account_number;
    if (with_name && card.track1.status == QDVPOS_TRACK_OK) {
      const std::string name = Name(card.track1);
      if (!name.empty()) text += " " + name;
    }
    return text + Expiry(card.expiry) + " " + Tracks(card.tracks);
  }
  std::string text = "card ";
  const std::string number = AnyMaskedNumber(card);
  if (!number.empty()) text += number + " ";
  std::string_view what = card.status == QDVPOS_CARD_UNREADABLE ? "unreadable"
                          : card.status == QDVPOS_CARD_DISAGREE ? "inconsistent"
                                                                : "without account";
  return text + std::string(what) + " " + Tracks(card.tracks) + ": " + card.reason;
}

std::string BarcodeLine(const QdvposBarcode& barcode) {
  std::string text = std::string("barcode ") + barcode.text + " " +
                     barcode.symbology_name;
  if (barcode.check_digit == QDVPOS_CHECK_WRONG) text += ", wrong check digit";
  if (barcode.check_digit == QDVPOS_CHECK_INVALID)
    text += ", but the text cannot be one";
  return text;
}

std::string Line(const QdvposEvent& event, bool for_log) {
  switch (event.kind) {
    case QDVPOS_EVENT_CARD:
      return CardLine(event.data.card, !for_log);
    case QDVPOS_EVENT_BARCODE:
      return BarcodeLine(event.data.barcode);
    case QDVPOS_EVENT_KEYLOCK:
      return "key lock " + std::to_string(event.data.keylock.position);
    case QDVPOS_EVENT_FUNCTION_CARD: {
      const std::string_view text = event.data.function_card.text;
      if (for_log)
        return "function card (" + std::to_string(text.size()) + " characters)";
      return "function card " + std::string(text);
    }
    case QDVPOS_EVENT_ERROR:
      return std::string("error: ") + event.data.error.message;
    default:
      return "event of unknown kind " + std::to_string(event.kind);
  }
}

}  // namespace

std::string CardText(const QdvposCard& card) { return CardLine(card, true); }
std::string EventText(const QdvposEvent& event) { return Line(event, false); }
std::string EventLogText(const QdvposEvent& event) { return Line(event, true); }

std::string DataTypeName(uint32_t type) {
  return std::string(kDataTypeNames[type < kDataTypeNames.size() ? type : 0]);
}

}  // namespace qdvpos
