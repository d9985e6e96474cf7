#include "pos/event_text.h"

#include <gtest/gtest.h>

#include <string>

#include "pos/card_record.h"
#include "pos/record_text.h"

namespace qdvpos {
namespace {

constexpr char kTrack1[] = "%B4111111111111111^MUSTERMANN/ERIKA Q^2912101998877665544?";
constexpr char kTrack2[] = ";4111111111111111=29121019988776655?";
constexpr char kTrack3[] = ";014111111111111111=7247241?";

QdvposEvent CardEvent(const SwipeTracks& tracks) {
  QdvposEvent event;
  Wipe(&event);
  event.kind = QDVPOS_EVENT_CARD;
  ComposeCard(tracks, &event.data.card);
  return event;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Neither the number, nor a run of the digits it hides, nor the
// discretionary data or track 3 appear in any text of a card.
void ExpectNothingSecret(const std::string& text) {
  EXPECT_FALSE(Has(text, "4111111111111111")) << text;
  EXPECT_FALSE(Has(text, "1111111111")) << text;
  EXPECT_FALSE(Has(text, "998877")) << text;
  EXPECT_FALSE(Has(text, "7247241")) << text;
}

TEST(EventTextTest, ACardShowsItsMaskedNumberNameAndExpiry) {
  const QdvposEvent event = CardEvent({kTrack1, kTrack2, kTrack3});
  const std::string text = EventText(event);
  EXPECT_EQ(text, "card 411111******1111 MUSTERMANN/ERIKA Q expires 12/29 (tracks 1 2 3)");
  EXPECT_EQ(CardText(event.data.card), text);
  ExpectNothingSecret(text);
  const std::string logged = EventLogText(event);
  EXPECT_EQ(logged, "card 411111******1111 expires 12/29 (tracks 1 2 3)");
}

TEST(EventTextTest, ABrokenCardSaysWhyAndStillHidesTheNumber) {
  const QdvposEvent event =
      CardEvent({kTrack1, ";41111111111111X1=2912101?", std::nullopt});
  const std::string text = EventText(event);
  EXPECT_EQ(text,
            "card 411111******1111 unreadable (tracks 1 2): track 2: account "
            "number: 'X' at position 16 is not a digit");
  ExpectNothingSecret(text);
  ExpectNothingSecret(EventLogText(event));
}

TEST(EventTextTest, OtherEvents) {
  QdvposEvent event;
  Wipe(&event);
  event.kind = QDVPOS_EVENT_BARCODE;
  SetField(event.data.barcode.text, "4006381333932");
  SetField(event.data.barcode.symbology_name, "EAN-13");
  event.data.barcode.check_digit = QDVPOS_CHECK_WRONG;
  EXPECT_EQ(EventText(event), "barcode 4006381333932 EAN-13, wrong check digit");

  Wipe(&event);
  event.kind = QDVPOS_EVENT_KEYLOCK;
  event.data.keylock.position = 3;
  EXPECT_EQ(EventText(event), "key lock 3");

  Wipe(&event);
  event.kind = QDVPOS_EVENT_FUNCTION_CARD;
  SetField(event.data.function_card.text, "CASHIER 0815");
  EXPECT_EQ(EventText(event), "function card CASHIER 0815");
  EXPECT_EQ(EventLogText(event), "function card (12 characters)");

  Wipe(&event);
  event.kind = QDVPOS_EVENT_ERROR;
  SetField(event.data.error.message, "the queue held 256 events: 1 event was lost");
  EXPECT_EQ(EventText(event), "error: the queue held 256 events: 1 event was lost");
}

}  // namespace
}  // namespace qdvpos
