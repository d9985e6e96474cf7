// The kit's events and cards as one line of text, for a person: what
// qdvpos_event_text and qdvpos_card_text give, and (shorter) what the kit
// writes to the log. No text here carries a full account number: a card
// shows its masked number, never its track text, discretionary data or
// track 3; a log line leaves out the cardholder's name and a function
// card's text as well.
//
//   card 411111******1111 MUSTERMANN/ERIKA Q expires 12/29 (tracks 1 2)
//   card unreadable (tracks 1 2): track 2: account number: 'A' at position 6 is not a digit
//   barcode 4006381333931 EAN-13
//   barcode 4006381333932 EAN-13, wrong check digit
//   key lock 3
//   error: a track 1 frame was cut off by the start of a barcode frame; its data is lost
//
// Pure functions.
#ifndef QDV_POS_EVENT_TEXT_H_
#define QDV_POS_EVENT_TEXT_H_

#include <string>

#include "common/qdvpos.h"

namespace qdvpos {

std::string CardText(const QdvposCard& card);
std::string EventText(const QdvposEvent& event);
std::string EventLogText(const QdvposEvent& event);

// The name of data type 1-6 in a sentence: "track 1", ..., "function card".
std::string DataTypeName(uint32_t type);

}  // namespace qdvpos

#endif  // QDV_POS_EVENT_TEXT_H_
