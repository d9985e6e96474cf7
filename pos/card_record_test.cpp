#include "pos/card_record.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qdvpos {
namespace {

constexpr std::string_view kTrack1 = "%B4111111111111111^MUSTERMANN/ERIKA Q^2912101000000000000?K";
constexpr std::string_view kTrack2 = ";4111111111111111=29121010000000000?4";

QdvposCard Compose(const SwipeTracks& tracks) {
  QdvposCard card;
  ComposeCard(tracks, &card);
  return card;
}

TEST(CardRecordTest, AgreeingTracksGiveTheCardItsFields) {
  const QdvposCard card = Compose({kTrack1, kTrack2, ";0123?"});
  EXPECT_EQ(card.status, QDVPOS_CARD_OK) << card.reason;
  EXPECT_EQ(card.tracks, 7u);
  EXPECT_STREQ(card.account_number, "4111111111111111");
  EXPECT_STREQ(card.masked_account_number, "411111******1111");
  EXPECT_STREQ(card.expiry, "2912");
  EXPECT_STREQ(card.service_code, "101");
  EXPECT_STREQ(card.track1.surname, "MUSTERMANN");
  EXPECT_STREQ(card.track2.discretionary, "0000000000");
  EXPECT_STREQ(card.track3, ";0123?");
}

TEST(CardRecordTest, OneTrackIsEnough) {
  const QdvposCard card = Compose({std::nullopt, kTrack2, std::nullopt});
  EXPECT_EQ(card.status, QDVPOS_CARD_OK);
  EXPECT_EQ(card.tracks, 2u);
  EXPECT_EQ(card.track1.status, QDVPOS_TRACK_NOT_READ);
  EXPECT_STREQ(card.account_number, "4111111111111111");
}

// A broken track makes the card unreadable, with that track's reason; the
// card's own fields stay empty, the other track's record is whole.
TEST(CardRecordTest, ABrokenTrackLeavesTheCardEmpty) {
  const QdvposCard card = Compose({kTrack1, ";4111111111111112=2912101?", std::nullopt});
  EXPECT_EQ(card.status, QDVPOS_CARD_UNREADABLE);
  EXPECT_STREQ(card.reason, "track 2: account number: its check digit is wrong (Luhn)");
  EXPECT_STREQ(card.account_number, "");
  EXPECT_STREQ(card.expiry, "");
  EXPECT_EQ(card.track1.status, QDVPOS_TRACK_OK);
  EXPECT_STREQ(card.track1.account_number, "4111111111111111");
  EXPECT_STREQ(card.track2.account_number, "");
}

TEST(CardRecordTest, TracksOfTwoCardsDisagree) {
  const QdvposCard card =
      Compose({kTrack1, ";5500005555555559=2912101?", std::nullopt});
  EXPECT_EQ(card.status, QDVPOS_CARD_DISAGREE);
  EXPECT_STREQ(card.reason, "tracks 1 and 2 give different account numbers");
  EXPECT_STREQ(card.account_number, "");
  const QdvposCard other_expiry =
      Compose({kTrack1, ";4111111111111111=3012101?", std::nullopt});
  EXPECT_STREQ(other_expiry.reason, "tracks 1 and 2 give different expiry dates");
}

TEST(CardRecordTest, Track3AloneHasNoAccount) {
  const QdvposCard card = Compose({std::nullopt, std::nullopt, ";0123456789?"});
  EXPECT_EQ(card.status, QDVPOS_CARD_NO_ACCOUNT);
  EXPECT_EQ(card.tracks, 4u);
  EXPECT_STREQ(card.track3, ";0123456789?");
}

}  // namespace
}  // namespace qdvpos
