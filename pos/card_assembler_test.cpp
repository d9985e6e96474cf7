#include "pos/card_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdvpos {
namespace {

constexpr char kTrack1[] = "%B4111111111111111^DOE/JOHN^2912101?";
constexpr char kTrack2[] = ";4111111111111111=2912101?";

class CardAssemblerTest : public ::testing::Test {
 protected:
  // Each card made, as the tracks it holds ("12", "3").
  std::vector<std::string> cards_;
  CardAssembler assembler_{[this](const QdvposCard& card) {
    std::string tracks;
    for (int t = 0; t < 3; ++t)
      if (card.tracks & (1u << t)) tracks += static_cast<char>('1' + t);
    cards_.push_back(tracks);
  }};
};

TEST_F(CardAssemblerTest, Track3EndsTheSwipe) {
  assembler_.AddTrack(1, kTrack1, 0);
  assembler_.AddTrack(2, kTrack2, 0);
  EXPECT_TRUE(cards_.empty());
  assembler_.AddTrack(3, ";3?", 0);
  EXPECT_EQ(cards_, std::vector<std::string>{"123"});
  EXPECT_FALSE(assembler_.gathering());
}

TEST_F(CardAssemblerTest, TheHighestExpectedTrackEndsTheSwipe) {
  assembler_.AddTrack(1, kTrack1, 0x3);
  EXPECT_TRUE(cards_.empty());
  assembler_.AddTrack(2, kTrack2, 0x3);
  EXPECT_EQ(cards_, std::vector<std::string>{"12"});
}

TEST_F(CardAssemblerTest, ATrackThatDoesNotFollowBeginsTheNextCard) {
  assembler_.AddTrack(1, kTrack1, 0);
  assembler_.AddTrack(2, kTrack2, 0);
  assembler_.AddTrack(2, kTrack2, 0);
  EXPECT_EQ(cards_, std::vector<std::string>{"12"});
  assembler_.AddTrack(1, kTrack1, 0);
  EXPECT_EQ(cards_, (std::vector<std::string>{"12", "2"}));
  assembler_.Finish();
  EXPECT_EQ(cards_, (std::vector<std::string>{"12", "2", "1"}));
  assembler_.Finish();  // nothing gathered: no card
  EXPECT_EQ(cards_.size(), 3u);
}

TEST_F(CardAssemblerTest, DropMakesNoCard) {
  assembler_.AddTrack(2, kTrack2, 0);
  assembler_.Drop();
  assembler_.Finish();
  EXPECT_TRUE(cards_.empty());
}

}  // namespace
}  // namespace qdvpos
